#include "Paths.h"

#include <sys/stat.h>

#include <windows.h>

const std::string_view PathDelimiters = "/";
const std::string_view AlwaysDelimiters = "/";
const char PathDelim = '/';

// A Linux name is bytes, whatever code page they were chosen in.
bool FileExists(const mbcs::Text& path) {
  struct stat st {};
  return stat(path.bytes.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void* OpenForReading(const mbcs::Text& path, unsigned long share) {
  return CreateFileA(path.bytes.c_str(), GENERIC_READ, static_cast<DWORD>(share), nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
