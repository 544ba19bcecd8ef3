// The names of the hidden files a replacement writes first, and of the
// leftovers a save cut short leaves behind.
//
// A hidden name is a prefix ('.' on Linux, '~' on Windows), the target's
// own name cut to fit, the mark "~stashtmp~" and a suffix of exactly 8 ASCII
// letters or digits: ".report.qvx~stashtmp~Ab3dE9xZ". Nobody types such a
// name, and a leftover is a file of exactly this form: a user's own
// ".report.qvx~stashtmp~old" or "~report.qvx.original" is none.
//
// Names are strings of the platform's units: bytes on Linux, UTF-16 units
// on Windows, cut where the platform's characters allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace replacing {

inline constexpr std::string_view kMark = "~stashtmp~";
inline constexpr std::size_t kSuffixLength = 8;
// How many names a replacement tries before it gives up.
inline constexpr unsigned kNameAttempts = 100;

// The suffix made of random bits: eight letters or digits.
std::string SuffixFrom(std::uint64_t randomBits);

template <class Char>
bool IsSuffix(std::basic_string_view<Char> text) {
  if (text.size() != kSuffixLength) return false;
  for (const Char c : text) {
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return false;
  }
  return true;
}

// The first part of every hidden name of the file called `name`: the prefix
// and as much of the name as leaves room for the mark and a suffix within
// `room` units. `keep(name, units)` tells how many of the name's first units
// end at a character boundary within `units`. Empty where nothing of the
// name fits.
template <class Char, class Keep>
std::basic_string<Char> HiddenStem(Char prefix, std::basic_string_view<Char> name, std::size_t room,
                                   Keep keep) {
  const std::size_t fixed = 1 + kMark.size() + kSuffixLength;
  if (room <= fixed || name.empty()) return {};
  const std::size_t kept = name.size() <= room - fixed ? name.size() : keep(name, room - fixed);
  if (kept == 0) return {};
  std::basic_string<Char> stem(1, prefix);
  stem.append(name.substr(0, kept));
  return stem;
}

// stem + the mark + suffix.
template <class Char>
std::basic_string<Char> HiddenName(std::basic_string_view<Char> stem, std::string_view suffix) {
  std::basic_string<Char> name(stem);
  for (const char c : kMark) name += static_cast<Char>(c);
  for (const char c : suffix) name += static_cast<Char>(static_cast<unsigned char>(c));
  return name;
}

// True when `entry`, a name in the folder, is one of the stem's hidden names.
template <class Char>
bool IsHiddenNameOf(std::basic_string_view<Char> entry, std::basic_string_view<Char> stem) {
  const std::size_t head = stem.size() + kMark.size();
  if (entry.size() != head + kSuffixLength || entry.substr(0, stem.size()) != stem) return false;
  for (std::size_t i = 0; i < kMark.size(); ++i)
    if (entry[stem.size() + i] != static_cast<Char>(kMark[i])) return false;
  return IsSuffix(entry.substr(head));
}

}  // namespace replacing
