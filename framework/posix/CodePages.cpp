#include "CodePages.h"

#include <locale.h>
#include <sys/stat.h>
#include <clocale>
#include <cwchar>
#include <cwctype>

#include "Iconv.h"
#include "iconv_converter.h"

// Files that Windows programs leave for a Linux system come from Japanese
// Windows programs.
unsigned FileTextCodePage() { return 932; }

std::string ConvertCodePage(std::string_view text, unsigned from, unsigned to) {
  if (from == to) return std::string(text);
  return posix_text::Convert(text, from, to, posix_text::LeaveOut);
}

std::optional<std::string> ConvertExactly(std::string_view text, unsigned from, unsigned to) {
  if (from == to) return std::string(text);
  unixfs::IconvConverter converter(unixfs::IconvName(to), unixfs::IconvName(from));
  std::string result;
  if (!converter.Append(text, result)) return std::nullopt;
  return result;
}

namespace {

// One UTF-8 character in lower case, by Unicode's case rules; as it was when
// it has no lower case.
std::string LowerUtf8Character(std::string_view character) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (unicode == nullptr) return std::string(character);
  wchar_t wide = 0;
  std::mbstate_t state{};
  const locale_t previous = uselocale(unicode);
  std::string lower(character);
  if (std::mbrtowc(&wide, character.data(), character.size(), &state) == character.size()) {
    char bytes[8];
    std::mbstate_t out{};
    const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(std::towlower(wide)), &out);
    if (length != static_cast<size_t>(-1)) lower.assign(bytes, length);
  }
  uselocale(previous);
  return lower;
}

}  // namespace

std::string AnsiLowerCase(std::string_view text, const mbcs::CodePage& codePage) {
  std::string lower;
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = codePage.CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    const auto byte = static_cast<unsigned char>(character[0]);
    if (byte < 0x80) {
      lower += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      continue;
    }
    // By way of UTF-8; a character that does not come back whole stays.
    const std::string utf8 = ConvertCodePage(character, codePage.Id(), mbcs::kUtf8CodePage);
    const std::string back = utf8.empty() ? std::string()
                                          : ConvertCodePage(LowerUtf8Character(utf8),
                                                            mbcs::kUtf8CodePage, codePage.Id());
    lower += back.empty() ? std::string(character) : back;
  }
  return lower;
}
