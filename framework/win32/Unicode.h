// Texts for the Unicode window functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Text.h"

// `text`, read in `codePage`, as UTF-16.
std::wstring ToUnicode(std::string_view text, unsigned codePage);
inline std::wstring ToUnicode(const mbcs::Text& text) {
  return ToUnicode(text.bytes, text.codePage);
}

// `wide` in `codePage`, when that code page holds each of its characters
// exactly: no best-fit look-alike, no default character. Nothing otherwise.
std::optional<std::string> ExactlyIn(std::wstring_view wide, unsigned codePage);
