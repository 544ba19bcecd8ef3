// The profile stand-ins on any qv.ini. The input is a line and a file: its
// first byte picks the key written (bit 0: Name or PName), the bytes up to the
// first LF are the folder written (CR and NUL dropped, as the programs never
// write them, leading blanks dropped and a "\" put at the end, as a folder
// has), and everything after that LF is the file's old content. The system's
// code page is UTF-8.
//
// After the write, the folder reads back, the other key of the section and
// the same key of another section read as before, and the file is the old
// one with one line changed or the new lines added: every other byte stays.
// A file that starts with FF FE is UTF-16LE and is judged by its 16-bit
// units; it stays UTF-16LE, and a folder that is no well-formed UTF-8 has no
// form there, so its write is refused and the file stays as it was.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"

namespace {

constexpr const char* kSection = "RWfolder";
constexpr const char* kMissing = "\x01(none)";
constexpr std::string_view kUtf16Mark{"\xFF\xFE", 2};

using Units = std::u16string;
using UnitsView = std::u16string_view;

std::string Read(const std::string& ini, const char* section, const char* key, size_t room) {
  std::string buffer(room + 2, '\x7f');
  const DWORD count = GetPrivateProfileStringA(section, key, kMissing, buffer.data(),
                                               static_cast<DWORD>(room + 1), ini.c_str());
  FUZZ_CHECK(count <= room);
  FUZZ_CHECK(buffer[count] == '\0');
  return buffer.substr(0, count);
}

bool IsWellFormedUtf8(std::string_view text) {
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    length = fuzz::Utf8Decode(text.substr(i));
    if (length == 0 || length > 4) return false;
  }
  return true;
}

// Well-formed UTF-8 as UTF-16 units, decoded by the bits of its bytes.
Units Utf16Of(std::string_view utf8) {
  Units units;
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = fuzz::Utf8Decode(utf8.substr(i));
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
    std::uint32_t code = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = code << 6 | (byte(k) & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (code >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
    i += length;
  }
  return units;
}

// Bytes as units, one a byte.
Units Widened(std::string_view bytes) {
  Units units;
  for (const char c : bytes) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return units;
}

// A file's text as units: one a byte, or, in a UTF-16 file, the 16-bit units
// after the mark, a last odd byte left out.
Units UnitsOf(std::string_view bytes, bool utf16) {
  if (!utf16) return Widened(bytes);
  Units units;
  for (size_t i = kUtf16Mark.size(); i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  return units;
}

// The lines of a text, each with its line end (LF, CR LF or a CR alone); the
// last may have none.
std::vector<UnitsView> Lines(UnitsView text) {
  std::vector<UnitsView> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t next = text.find_first_of(u"\r\n", pos);
    if (next == UnitsView::npos) {
      next = text.size();
    } else {
      next += text.substr(next, 2) == u"\r\n" ? 2 : 1;
    }
    lines.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return lines;
}

// The line end of a line: LF, CR LF, CR, or nothing at the end of the file.
UnitsView LineEnd(UnitsView line) {
  if (line.empty() || (line.back() != u'\n' && line.back() != u'\r')) return {};
  return line.size() >= 2 && line.substr(line.size() - 2) == u"\r\n" ? line.substr(line.size() - 2)
                                                                     : line.substr(line.size() - 1);
}

// The old text and the new one differ by the written entry alone.
void CheckOnlyTheEntryChanged(UnitsView before, UnitsView after, std::string_view key,
                              UnitsView value) {
  const auto old_lines = Lines(before);
  const auto new_lines = Lines(after);
  size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head])
    ++head;
  size_t tail = 0;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail])
    ++tail;
  const auto from = static_cast<std::ptrdiff_t>(head);
  const auto to = static_cast<std::ptrdiff_t>(tail);
  const std::vector<UnitsView> removed(old_lines.begin() + from, old_lines.end() - to);
  std::vector<UnitsView> added(new_lines.begin() + from, new_lines.end() - to);
  const Units entry = Widened(key) + u"=" + Units(value) + u"\r\n";
  const Units header = u"[" + Widened(kSection) + u"]\r\n";

  if (removed.empty() && added.empty()) return;  // the same value again
  if (removed.size() == 1 && !added.empty()) {
    const UnitsView old_line = removed[0];
    const UnitsView old_end = LineEnd(old_line);
    if ((old_end.empty() || old_end == u"\r") && added.size() >= 2) {
      // The line before the new ones had no line end and got CR LF, or
      // ended in a CR alone and got LF after it; new lines follow.
      FUZZ_CHECK(added[0].substr(0, old_line.size()) == old_line);
      const UnitsView end = added[0].substr(old_line.size());
      FUZZ_CHECK(end == (old_end.empty() ? u"\r\n" : u"\n"));
      added.erase(added.begin());
    } else {
      // The entry's own line: its text up to "=" stays, the value after it
      // is new, the line end stays.
      FUZZ_CHECK(added.size() == 1);
      const UnitsView text = old_line.substr(0, old_line.size() - old_end.size());
      const size_t eq = text.find(u'=');
      const Units kept = eq == UnitsView::npos ? Units(text) + u"=" : Units(text.substr(0, eq + 1));
      FUZZ_CHECK(added[0] == kept + Units(value) + Units(old_end));
      return;
    }
  } else {
    FUZZ_CHECK(removed.empty());
  }
  // Lines added: the entry, after the section's header when it was new.
  if (added.size() == 2) {
    FUZZ_CHECK(added[0] == header);
    added.erase(added.begin());
  }
  FUZZ_CHECK(added.size() == 1);
  FUZZ_CHECK(added[0] == entry);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C.UTF-8", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool pname = data[0] & 1;
  const char* key = pname ? "PName" : "Name";
  const char* other_key = pname ? "Name" : "PName";
  const size_t lf = input.find('\n', 1);
  const std::string_view line = input.substr(1, lf == std::string_view::npos ? lf : lf - 1);
  const std::string_view before =
      lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);

  std::string value;
  for (char c : line)
    if (c != '\r' && c != '\0' && !(value.empty() && (c == ' ' || c == '\t'))) value += c;
  value += '\\';

  const std::string ini = fuzz::PrivateFolder() + "qv.ini";
  fuzz::WriteBytes(ini, before);
  // A UTF-16 unit gives at most three bytes of UTF-8.
  const size_t room = 2 * before.size() + value.size();
  const std::string mine = Read(ini, kSection, key, room);
  const std::string other = Read(ini, kSection, other_key, room);
  const std::string elsewhere = Read(ini, "Other", key, room);

  const bool utf16 = before.substr(0, kUtf16Mark.size()) == kUtf16Mark;
  const bool storable = !utf16 || IsWellFormedUtf8(value);
  FUZZ_CHECK(WritePrivateProfileStringA(kSection, key, value.c_str(), ini.c_str()) == storable);
  const std::string after = fuzz::ReadBytes(ini);
  if (!storable) {
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(Read(ini, kSection, key, room) == mine);
    return 0;
  }
  FUZZ_CHECK(Read(ini, kSection, key, room) == value);
  FUZZ_CHECK(Read(ini, kSection, other_key, room) == other);
  FUZZ_CHECK(Read(ini, "Other", key, room) == elsewhere);
  if (utf16) {
    // The mark stays first and a last odd byte stays last.
    FUZZ_CHECK(after.substr(0, kUtf16Mark.size()) == kUtf16Mark);
    FUZZ_CHECK(after.size() % 2 == before.size() % 2);
    if (before.size() % 2 == 1) FUZZ_CHECK(after.back() == before.back());
  }
  CheckOnlyTheEntryChanged(UnitsOf(before, utf16), UnitsOf(after, utf16), key,
                           utf16 ? Utf16Of(value) : Widened(value));
  return 0;
}
