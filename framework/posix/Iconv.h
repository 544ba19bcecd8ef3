// Conversions between code pages by iconv, one character at a time where a
// character does not convert.
#pragma once

#include <string>
#include <string_view>

namespace posix_text {

// What takes the place of a character of the source that does not convert.
using Replacement = std::string (*)(std::string_view character);

// `text` from code page `from` into code page `to`.
std::string Convert(std::string_view text, unsigned from, unsigned to, Replacement replace);

// The character left out.
std::string LeaveOut(std::string_view character);
// The character's bytes as \xNN, for a terminal.
std::string Escape(std::string_view character);

}  // namespace posix_text
