// Reading and writing one entry of a settings file, a Windows profile (INI)
// file.
#pragma once

#include <string>

#include "CodePages.h"

// The value of `key` in `section` of the profile file `file`, or `fallback`
// when the file, the section or the key is absent, as
// GetPrivateProfileStringA reads it into a buffer of which it is told
// `announced` characters: at most announced - 1 come back. `section` and
// `key` are in the system's code page; the value comes back in the code page
// of `fallback`. On Windows a file whose name and fallback are in the
// system's code page is read by that name, as the ANSI function reads it,
// and any other by its Unicode name through the Unicode function; the file's
// text is in the system's code page either way, and a value read that way
// comes back in the fallback's code page, cut to `announced` - 1 UTF-16
// units.
mbcs::Text ReadSettingsString(const std::string& section, const std::string& key,
                              const mbcs::Text& fallback, const mbcs::Text& file,
                              unsigned announced);

// Sets `key` in `section` of the profile file `file` to `value`, as
// WritePrivateProfileStringA does, creating the file, section or key as
// needed and leaving every other line's meaning as it was. Unlike the
// system's own write, an existing file is never left half written: the new
// text is made beside it and takes its place in one step, as the save's copy
// does; and writers of one file take turns. False when nothing was written.
// `section`, `key` and `value` are in the system's code page, and so is the
// file's text; the file's name is in its own (on Windows UTF-8 for a name
// the system's code page cannot hold, written by its Unicode name).
bool WriteSettingsString(const std::string& section, const std::string& key,
                         const std::string& value, const mbcs::Text& file);
