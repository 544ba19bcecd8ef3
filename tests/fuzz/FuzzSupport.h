// What the fuzz targets share: a check that stops the run with the broken
// property, a character scan for each code page written out from its rule
// (so that the targets do not judge the code by itself; UTF-8 by the Unicode
// standard's table of well-formed sequences), and a private folder for the files some targets
// write.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Stops the run: libFuzzer keeps the input that did it as the finding.
#define FUZZ_CHECK(condition)                                                                     \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      (void)std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                               \
    }                                                                                             \
  } while (0)

namespace fuzz {

// The code pages the rules are tried in, picked by an input byte.
inline unsigned PickCodePage(std::uint8_t byte) {
  static const unsigned kCodePages[] = {932, 936, 949, 950, 1252, 65001};
  return kCodePages[byte % (sizeof kCodePages / sizeof kCodePages[0])];
}

// Bytes that open a double-byte character: 0x81-0x9F and 0xE0-0xFC in 932,
// 0x81-0xFE in 936, 949 and 950; the byte after a lead byte belongs to it
// whatever its value.
inline bool IsLead(unsigned codePage, unsigned char b) {
  switch (codePage) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

// The well-formed UTF-8 byte sequences, as the Unicode standard tables them:
// for each length, the range each byte may take.
struct Utf8Row {
  size_t length;
  unsigned char low[4], high[4];
};
inline constexpr Utf8Row kUtf8Rows[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// What the UTF-8 bytes at the start of `text` are: the length of a whole
// character, (size_t)-2 for one cut off at the end, (size_t)-1 for bytes that
// are none.
inline size_t Utf8Decode(std::string_view text) {
  for (const Utf8Row& row : kUtf8Rows) {
    size_t i = 0;
    while (i < row.length && i < text.size() && static_cast<unsigned char>(text[i]) >= row.low[i] &&
           static_cast<unsigned char>(text[i]) <= row.high[i])
      ++i;
    if (i == row.length) return row.length;
    if (i == text.size() && i > 0) return static_cast<size_t>(-2);
  }
  return static_cast<size_t>(-1);
}

// The length of the character at `i`: in UTF-8 a whole valid sequence, and
// any byte that starts none a character alone.
inline size_t CharLengthAt(std::string_view text, size_t i, unsigned codePage) {
  if (codePage == 65001) {
    const size_t length = Utf8Decode(text.substr(i));
    return (length == 0 || length > 4) ? 1 : length;
  }
  return IsLead(codePage, static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// For each byte of `text`: true when it is a character of its own.
inline std::vector<bool> SingleBytes(std::string_view text, unsigned codePage) {
  std::vector<bool> single(text.size(), false);
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    length = CharLengthAt(text, i, codePage);
    single[i] = length == 1;
  }
  return single;
}

// Where the last character starts (text not empty).
inline size_t LastCharStart(std::string_view text, unsigned codePage) {
  size_t last = 0;
  for (size_t i = 0; i < text.size(); i += CharLengthAt(text, i, codePage)) last = i;
  return last;
}

// How many bytes at the end open a character whose other bytes are missing.
inline size_t HalfCharacterAtEnd(std::string_view text, unsigned codePage) {
  if (text.empty()) return 0;
  if (codePage == 65001) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back)
      if (Utf8Decode(text.substr(text.size() - back)) == static_cast<size_t>(-2)) return back;
    return 0;
  }
  const size_t last = LastCharStart(text, codePage);
  return last + 1 == text.size() && IsLead(codePage, static_cast<unsigned char>(text[last])) ? 1
                                                                                             : 0;
}

// A folder of the process's own on a memory file system where there is one,
// removed when the process ends.
inline const std::string& PrivateFolder() {
  // Never destroyed, so that the removal at exit can still read it.
  static const std::string* const folder = [] {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path base =
        fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // Folders of runs that ended without their removal (a finding aborts, and
    // some ways out of libFuzzer skip it) go when their process is gone.
    for (const auto& entry : fs::directory_iterator(base, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("stash-fuzz-", 0) != 0) continue;
      const long pid = std::atol(name.c_str() + 11);
      if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        fs::remove_all(entry.path(), ignored);
    }
    const fs::path path = base / ("stash-fuzz-" + std::to_string(getpid()));
    fs::create_directories(path);
    return new std::string(path.string() + "/");
  }();
  static const bool removal = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(*folder, ignored);
           }) == 0;
  }();
  (void)removal;
  return *folder;
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  FUZZ_CHECK(std::fclose(f) == 0);
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(f != nullptr);
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
  FUZZ_CHECK(!std::ferror(f));
  (void)std::fclose(f);  // read only: nothing a failed close could lose
  return bytes;
}

}  // namespace fuzz
