// The settings read over the Windows API.

#include <windows.h>

#include "SettingsFile.h"
#include "Unicode.h"

mbcs::Text ReadSettingsString(const std::string& section, const std::string& key,
                              const mbcs::Text& fallback, const mbcs::Text& file,
                              unsigned announced) {
  const unsigned system = SystemCodePage().Id();
  const unsigned codePage = fallback.codePage;
  if (codePage == system && file.codePage == system) {
    std::string value(announced + 1, '\0');
    GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.bytes.c_str(), value.data(),
                             announced, file.bytes.c_str());
    return {value.c_str(), codePage};
  }
  // The profile function converts the file's text from the system's code
  // page, as the ANSI one does.
  std::wstring value(announced + 1, L'\0');
  GetPrivateProfileStringW(ToUnicode(section, system).c_str(), ToUnicode(key, system).c_str(),
                           ToUnicode(fallback).c_str(), value.data(), announced,
                           ToUnicode(file).c_str());
  value.resize(value.find(L'\0'));
  // A value cut short may end in half of a pair.
  if (!value.empty() && value.back() >= 0xD800 && value.back() <= 0xDBFF) value.pop_back();
  return {ExactlyIn(value, codePage).value_or(std::string()), codePage};
}
