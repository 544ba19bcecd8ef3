// The settings write over the Windows API: the file's name, in its code
// page, made UTF-16 for the backend (replacing/win32/SettingsWrite.h), which
// has the profile function write a copy of the file and brings the copy to
// the file by the way the plan gives. The profile function's own write is
// this side's: it takes the names in the system's code page.

#include "SettingsFile.h"

#include <windows.h>

#include <optional>
#include <string>

#include "CodePages.h"
#include "SettingsWrite.h"
#include "Unicode.h"

namespace {

// The profile function's own write of the file `name`: by its name in the
// system's code page where that holds it, as the ANSI function takes it,
// else by its Unicode name. The file's format and its text's code page are
// the profile function's own either way.
bool WriteProfile(const std::string& section, const std::string& key, const std::string& value,
                  const std::wstring& name) {
  const unsigned system = SystemCodePage().Id();
  if (const std::optional<std::string> narrow = ExactlyIn(name, system))
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                      narrow->c_str()) != FALSE;
  return WritePrivateProfileStringW(ToUnicode(section, system).c_str(),
                                    ToUnicode(key, system).c_str(),
                                    ToUnicode(value, system).c_str(), name.c_str()) != FALSE;
}

}  // namespace

bool WriteSettingsString(const std::string& section, const std::string& key,
                         const std::string& value, const mbcs::Text& file) {
  const std::wstring wideFile = ToUnicode(file);
  const replacing::windows::WritersTurn turn(wideFile);
  // A process whose writes are virtualized leaves them to the profile
  // function, whose redirection is the documented one.
  if (replacing::windows::Virtualized()) {
    if (file.codePage != SystemCodePage().Id()) return WriteProfile(section, key, value, wideFile);
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                      file.bytes.c_str()) != FALSE;
  }
  return replacing::windows::WriteSettings(
      wideFile, [&](const std::wstring& name) { return WriteProfile(section, key, value, name); });
}
