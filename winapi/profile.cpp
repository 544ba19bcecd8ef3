// GetPrivateProfileStringA and WritePrivateProfileStringA over POSIX files.

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "profile_file.h"
#include "replacement_file.h"
#include "unix_file.h"

namespace {

// The whole file, or nothing when it cannot be read (absent counts as empty)
// or is no file (a pipe at the name is refused, not waited on).
bool ReadWholeFile(const char* path, std::string& bytes, mode_t& mode) {
  bytes.clear();
  struct stat st {};
  const int fd = unixfs::OpenRegularFile(path, O_RDONLY, &st);
  if (fd < 0) return false;
  mode = st.st_mode & 07777;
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

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return CopyOut({}, lpReturnedString, nSize);
  std::string bytes;
  mode_t mode = 0;
  if (lpFileName != nullptr && ReadWholeFile(lpFileName, bytes, mode)) {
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

  const std::string path = lpFileName;
  const unixfs::FolderLock lock(unixfs::FolderOf(path));
  if (!lock.locked()) return FALSE;

  std::string bytes;
  mode_t mode = NewFileMode();
  if (!ReadWholeFile(path.c_str(), bytes, mode) && errno != ENOENT) return FALSE;

  // Nothing when the entry has no form in a UTF-16 file.
  const auto updated = winapi_impl::WithValueInFile(bytes, lpAppName, lpKeyName, lpString);
  if (!updated) return FALSE;
  unixfs::ReplacementFile file(path);
  if (!file.ok() || !file.WriteAll(updated->data(), updated->size())) return FALSE;
  return file.Commit(mode) ? TRUE : FALSE;
}
