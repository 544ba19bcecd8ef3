// Writing one entry of a settings file, a Windows profile (INI) file.
#pragma once

#include <string>

// Sets `key` in `section` of the profile file `file` to `value`, as
// WritePrivateProfileStringA does, creating the file, section or key as
// needed and leaving every other line's meaning as it was. Unlike the
// system's own write, an existing file is never left half written: the new
// text is made beside it and takes its place in one step, as the save's copy
// does; and writers of one file take turns. False when nothing was written.
bool WriteSettingsString(const std::string& section, const std::string& key,
                         const std::string& value, const std::string& file);
