// Texts for the Unicode window functions.
#pragma once

#include <string>
#include <string_view>

// `text`, read in `codePage`, as UTF-16.
std::wstring ToUnicode(std::string_view text, unsigned codePage);
