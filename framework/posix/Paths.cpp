#include "Paths.h"

#include <sys/stat.h>

const std::string_view PathDelimiters = "/";
const std::string_view AlwaysDelimiters = "/";
const char PathDelim = '/';

// A Linux name is bytes, whatever code page they were chosen in.
bool FileExists(const std::string& path, unsigned) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
