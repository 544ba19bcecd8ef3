// Rules on paths, scanned by the characters of the system's code page so that
// the second byte of a double-byte character (0x5C in 表 of code page 932) is
// never taken for a separator or a dot. The platform's AlwaysDelimiters
// ("/" on Linux) end a name wherever they stand.
#pragma once

#include <string>
#include <string_view>

#include "CodePage.h"

namespace savecopy {

// The path up to and including its last separator; empty when it has none.
std::string FolderPart(std::string_view path, std::string_view separators,
                       const mbcs::CodePage& codePage);

// The text from the last "." after the last separator, dot included; empty
// when there is no such dot.
std::string ExtensionOf(std::string_view path, std::string_view separators,
                        const mbcs::CodePage& codePage);

// The chosen path with `extension` appended unless its own extension is
// `extension`, byte for byte (case counts).
std::string TargetPath(std::string_view chosen, std::string_view extension,
                       std::string_view separators, const mbcs::CodePage& codePage);

}  // namespace savecopy
