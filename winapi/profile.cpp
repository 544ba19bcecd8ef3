// GetPrivateProfileStringA and WritePrivateProfileStringA over POSIX files.

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "profile_file.h"
#include "replace.h"
#include "replacement_file.h"
#include "unix_file.h"
#include "utf16.h"

namespace {

// The whole file, or nothing when it cannot be read (absent counts as empty)
// or is no file (a pipe at the name is refused, not waited on).
bool ReadWholeFile(const char* path, std::string& bytes) {
  bytes.clear();
  const int fd = unixfs::OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  const bool read = unixfs::ReadToEnd(fd, bytes);
  close(fd);
  return read;
}

DWORD CopyOut(std::string_view value, LPSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  const size_t count = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), count);
  out[count] = '\0';
  return static_cast<DWORD>(count);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// What is written over a file in place, and the length it keeps after.
struct Padded {
  std::string bytes;
  off_t length;
};

// `text` to be written over an old text of `old` bytes from its first byte,
// its end set after: where it is shorter, blank lines (a line end each,
// which no reader takes for a line with content) follow it up to the old
// length and are then cut off, so that a stop between the write and the cut
// leaves the new text and blank lines, never the old text's last bytes.
// In a UTF-16 file they are UTF-16 line ends; one whose text ends in an odd
// byte (no character) gets them before that byte, where they stay.
Padded PaddedTo(const std::string& text, off_t old, bool utf16) {
  Padded padded{text, static_cast<off_t>(text.size())};
  if (static_cast<off_t>(text.size()) >= old) return padded;
  const size_t gap = static_cast<size_t>(old) - text.size();
  if (!utf16) {
    padded.bytes.append(gap, '\n');
    return padded;
  }
  std::string breaks;
  for (size_t i = 0; i < gap; i += 2) breaks.append("\n\0", 2);
  if (text.size() % 2 == 0) {
    padded.bytes += breaks;
  } else {
    padded.bytes.insert(text.size() - 1, breaks);
    padded.length = static_cast<off_t>(padded.bytes.size());
  }
  return padded;
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return CopyOut({}, lpReturnedString, nSize);
  std::string bytes;
  if (lpFileName != nullptr && ReadWholeFile(lpFileName, bytes)) {
    if (const auto value = winapi_impl::FindValueInFile(bytes, lpAppName, lpKeyName))
      return CopyOut(*value, lpReturnedString, nSize);
  }
  // As on Windows, blanks at the end of the default are not returned.
  std::string_view fallback = lpDefault != nullptr ? lpDefault : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyOut(fallback, lpReturnedString, nSize);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                       LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr || lpString == nullptr || lpFileName == nullptr)
    return FALSE;
  // A line break inside a name or a value would write lines of its own.
  if (HasLineBreak(lpAppName) || HasLineBreak(lpKeyName) || HasLineBreak(lpString)) return FALSE;

  // A profile file that is a link stays one: the file it names is written, in
  // that file's folder. Its writers take turns for their read, change and
  // replacement, so that neither loses the other's entry: a write lock of
  // the file itself, which only those who may write it can hold, waited for
  // a few seconds at most (past that, or without a file yet, the write goes
  // ahead: the file stays whole, and a file that changed meanwhile is read
  // again rather than replaced).
  const std::optional<std::string> final = unixfs::FinalTarget(lpFileName);
  if (!final) return FALSE;
  const std::string& path = *final;
  const unixfs::WriterTurn turn(path, std::chrono::seconds(3));

  constexpr int kReads = 4;
  for (int read = 0; read < kReads; ++read) {
    std::string bytes;
    if (!ReadWholeFile(path.c_str(), bytes) && errno != ENOENT) return FALSE;

    // Nothing when the entry has no form in a UTF-16 file.
    const auto updated = winapi_impl::WithValueInFile(bytes, lpAppName, lpKeyName, lpString);
    if (!updated) return FALSE;
    const bool utf16 = bytes.substr(0, winapi_impl::kUtf16Bom.size()) == winapi_impl::kUtf16Bom;
    // Replaced at once as a rule; in place where a rename would change what
    // the file is (its owner, its other names, its folder's rules), the new
    // text then written over the old in one write, never after emptying it.
    const unixfs::NewBytes content{
        static_cast<off_t>(updated->size()),
        [&](int fd, bool empty) {
          struct stat st {};
          const off_t old = empty || fstat(fd, &st) != 0 ? 0 : st.st_size;
          const Padded text = PaddedTo(*updated, old, utf16);
          return unixfs::WriteFull(fd, text.bytes.data(), text.bytes.size()) ? text.length
                                                                             : off_t{-1};
        },
        nullptr, nullptr, true};
    switch (unixfs::ReplaceFile(path, content)) {
      case unixfs::Way::Renamed:
      case unixfs::Way::InPlace:
        return TRUE;
      case unixfs::Way::Stale:
        continue;
      case unixfs::Way::Failed:
      case unixfs::Way::Damaged:
        return FALSE;
    }
  }
  return FALSE;
}
