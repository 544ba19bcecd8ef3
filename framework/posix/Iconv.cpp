#include "Iconv.h"

#include <cstdio>

#include "CodePage.h"
#include "iconv_converter.h"

namespace posix_text {

std::string Convert(std::string_view text, unsigned from, unsigned to, Replacement replace) {
  unixfs::IconvConverter converter(unixfs::IconvName(to), unixfs::IconvName(from));
  std::string result;
  if (!converter.ok()) return text.empty() ? result : replace(text);
  // Whole when it can be; else a character at a time, so that only what
  // does not convert is replaced.
  if (converter.Append(text, result)) return result;
  const mbcs::CodePage source = mbcs::KnownCodePage(from);
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = source.CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    if (!converter.Append(character, result)) result += replace(character);
  }
  return result;
}

std::string LeaveOut(std::string_view) { return {}; }

std::string Escape(std::string_view character) {
  std::string escaped;
  for (const char c : character) {
    char hex[5];
    (void)std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
    escaped += hex;
  }
  return escaped;
}

}  // namespace posix_text
