// The settings read on POSIX: a Linux name is bytes, whatever code page it
// came in.

#include <windows.h>

#include "SettingsFile.h"

mbcs::Text ReadSettingsString(const std::string& section, const std::string& key,
                              const mbcs::Text& fallback, const mbcs::Text& file,
                              unsigned announced) {
  std::string value(announced + 1, '\0');
  GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.bytes.c_str(), value.data(),
                           announced, file.bytes.c_str());
  return {value.c_str(), fallback.codePage};
}
