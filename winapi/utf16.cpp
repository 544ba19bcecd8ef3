#include "utf16.h"

#include "iconv_converter.h"

#include <windows.h>

namespace winapi_impl {

namespace {

unsigned UnitAt(std::string_view utf16, std::size_t pos) {
  return static_cast<unsigned char>(utf16[pos]) |
         static_cast<unsigned>(static_cast<unsigned char>(utf16[pos + 1])) << 8;
}

// The bytes of the character at `pos`: 4 for a surrogate pair, 2 for any
// other unit, a surrogate without its partner included.
std::size_t CharacterLength(std::string_view utf16, std::size_t pos) {
  const unsigned unit = UnitAt(utf16, pos);
  if (unit < 0xD800 || unit > 0xDBFF || pos + 4 > utf16.size()) return 2;
  const unsigned next = UnitAt(utf16, pos + 2);
  return next >= 0xDC00 && next <= 0xDFFF ? 4 : 2;
}

// What Windows gives for a character that has no form in the code page.
std::string_view DefaultCharacter(unsigned codePage) {
  return codePage == CP_UTF8 ? "\xEF\xBF\xBD" : "?";
}

}  // namespace

FromUtf16 DecodeUtf16(std::string_view utf16, unsigned codePage) {
  unixfs::IconvConverter converter(unixfs::IconvName(codePage), "UTF-16LE");
  FromUtf16 result;
  result.text.reserve(utf16.size() / 2);
  result.origin.reserve(utf16.size() / 2 + 1);
  const std::size_t whole = utf16.size() - utf16.size() % 2;
  for (std::size_t pos = 0, length = 0; pos < whole; pos += length) {
    length = CharacterLength(utf16, pos);
    const unsigned unit = UnitAt(utf16, pos);
    // ASCII has the same bytes in every code page the system may have.
    if (unit < 0x80) {
      result.text += static_cast<char>(unit);
    } else if (!converter.Append(utf16.substr(pos, length), result.text)) {
      result.text += DefaultCharacter(codePage);
    }
    result.origin.resize(result.text.size(), pos);
  }
  result.origin.push_back(whole);
  return result;
}

std::optional<std::string> EncodeUtf16(std::string_view text, unsigned codePage) {
  unixfs::IconvConverter converter("UTF-16LE", unixfs::IconvName(codePage));
  std::string utf16;
  if (!converter.Append(text, utf16)) return std::nullopt;
  return utf16;
}

}  // namespace winapi_impl
