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

void* OpenForReading(const std::string& path, unsigned long share, unsigned codePage) {
  if (codePage == GetACP())
    return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return CreateFileW(ToUnicode(path, codePage).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
