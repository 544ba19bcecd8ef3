#include "Paths.h"

#include <sys/stat.h>

#include <windows.h>

const std::string_view PathDelimiters = "/";
const std::string_view AlwaysDelimiters = "/";
const char PathDelim = '/';

// A Linux name is bytes, whatever code page they were chosen in.
bool FileExists(const std::string& path, unsigned) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void* OpenForReading(const std::string& path, unsigned long share, unsigned) {
  return CreateFileA(path.c_str(), GENERIC_READ, static_cast<DWORD>(share), nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
