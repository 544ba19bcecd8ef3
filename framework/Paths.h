// Paths on this platform: what ends a folder, and whether a file is there.
#pragma once

#include <string_view>

#include "CodePages.h"

// True when an entry that is not a folder exists under `path`.
bool FileExists(const mbcs::Text& path);

// The system's handle of the existing file `path`, opened for reading with
// the system's share flags `share`; INVALID_HANDLE_VALUE when it cannot be
// opened. On Windows a path in the system's code page is opened by its bytes,
// as the ANSI functions take them; one in another code page (UTF-8 where the
// system's cannot hold the name) by its Unicode name.
void* OpenForReading(const mbcs::Text& path, unsigned long share);

// The characters that end a folder in a path on this platform, and the one
// that joins a folder and a name.
extern const std::string_view PathDelimiters;
extern const char PathDelim;

// The delimiters that end a name wherever they stand, even right after a byte
// that would open a character: a POSIX kernel ends a name at every "/" byte,
// so no name holds one, whatever the locale's character set. A Windows path
// is read by characters alone: "\" is the second byte of 表 in code page 932.
extern const std::string_view AlwaysDelimiters;
