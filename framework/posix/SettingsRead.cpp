// The settings read on POSIX: a Linux name is bytes, whatever code page it
// came in.

#include <windows.h>

#include "SettingsFile.h"

std::string ReadSettingsString(const std::string& section, const std::string& key,
                               const std::string& fallback, const std::string& file,
                               unsigned announced, unsigned) {
  std::string value(announced + 1, '\0');
  GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), value.data(), announced,
                           file.c_str());
  return value.c_str();
}
