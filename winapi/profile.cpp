// GetPrivateProfileStringA and WritePrivateProfileStringA over POSIX files.

#include <windows.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "profile_file.h"
#include "settings_write.h"
#include "unix_file.h"

namespace {

DWORD CopyOut(std::string_view value, LPSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  const size_t count = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), count);
  out[count] = '\0';
  return static_cast<DWORD>(count);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return CopyOut({}, lpReturnedString, nSize);
  std::string bytes;
  if (lpFileName != nullptr && unixfs::ReadWholeFile(lpFileName, bytes)) {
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

  // Replaced whole, never cut and written anew: the backend follows a link
  // to its file, lets writers take turns and chooses the way
  // (replacing/posix/settings_write.h). Nothing is written when the entry
  // has no form in a UTF-16 file.
  return replacing::posix::WriteSettings(lpFileName,
                                         [&](const std::string& bytes) {
                                           return winapi_impl::WithValueInFile(bytes, lpAppName,
                                                                               lpKeyName, lpString);
                                         })
             ? TRUE
             : FALSE;
}
