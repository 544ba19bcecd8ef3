// UTF-16LE text and text in a code page of the system, converted by iconv.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winapi_impl {

// The byte-order mark that opens a UTF-16LE text file (Notepad's "Unicode").
inline constexpr std::string_view kUtf16Bom{"\xFF\xFE", 2};

struct FromUtf16 {
  std::string text;
  // For each byte of `text`, and for its end, where the character it comes
  // from starts in the UTF-16 bytes.
  std::vector<std::size_t> origin;
};

// UTF-16LE bytes (after the mark) as text of code page `codePage`. A
// character with no form there becomes that code page's default character,
// as Windows makes it when it has no look-alike for it: "?", or U+FFFD in
// UTF-8. (Windows has look-alikes for some, é as e in code page 932; this
// conversion has none.) A last odd byte is no character and is left out.
FromUtf16 DecodeUtf16(std::string_view utf16, unsigned codePage);

// Text of code page `codePage` as UTF-16LE bytes; nothing when part of it is
// no character of that code page.
std::optional<std::string> EncodeUtf16(std::string_view text, unsigned codePage);

}  // namespace winapi_impl
