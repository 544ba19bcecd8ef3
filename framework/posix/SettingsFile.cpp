// The settings write on POSIX: the profile stand-in already replaces the file
// in one step, writers in turn.

#include "SettingsFile.h"

#include <windows.h>

bool WriteSettingsString(const std::string& section, const std::string& key,
                         const std::string& value, const mbcs::Text& file) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                    file.bytes.c_str()) != FALSE;
}
