#include "Paths.h"

#include <windows.h>

#include "Unicode.h"

const std::string_view PathDelimiters = "\\:";
const std::string_view AlwaysDelimiters = "";
const char PathDelim = '\\';

bool FileExists(const std::string& path, unsigned codePage) {
  const DWORD attributes = GetFileAttributesW(ToUnicode(path, codePage).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
