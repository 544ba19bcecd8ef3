#include "Paths.h"

#include <windows.h>

#include "Unicode.h"

const std::string_view PathDelimiters = "\\:";
const std::string_view AlwaysDelimiters = "";
const char PathDelim = '\\';

bool FileExists(const mbcs::Text& path) {
  const DWORD attributes = GetFileAttributesW(ToUnicode(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void* OpenForReading(const mbcs::Text& path, unsigned long share) {
  if (path.codePage == GetACP())
    return CreateFileA(path.bytes.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return CreateFileW(ToUnicode(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
