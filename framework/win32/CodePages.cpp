#include "CodePages.h"

#include <windows.h>

#include "Unicode.h"

// A host on Windows writes its texts in the system's own code page.
unsigned FileTextCodePage() { return GetACP(); }

namespace {

std::wstring Wide(std::string_view text, unsigned codePage, DWORD flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<size_t>(size), L'\0');
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), size);
  wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return wide;
}

}  // namespace

std::string ConvertCodePage(std::string_view text, unsigned from, unsigned to) {
  if (from == to) return std::string(text);
  // One character at a time, so that one that cannot be converted is left
  // out alone.
  const mbcs::CodePage source = CodePageOf(from);
  std::string result;
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = source.CharLength(text, pos);
    const std::wstring wide = Wide(text.substr(pos, length), from, MB_ERR_INVALID_CHARS);
    if (!wide.empty()) result += ExactlyIn(wide, to).value_or(std::string());
  }
  return result;
}

// A character at a time, by way of UTF-16: a lower case may take more or
// fewer bytes than its capital (the Kelvin sign, Ⱥ in UTF-8), and a byte
// that is no character stays as it is.
std::string AnsiLowerCase(std::string_view text, const mbcs::CodePage& codePage) {
  std::string lower;
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = codePage.CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    std::wstring wide = Wide(character, codePage.Id(), MB_ERR_INVALID_CHARS);
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    lower += wide.empty() ? std::string(character)
                          : ExactlyIn(wide, codePage.Id()).value_or(std::string(character));
  }
  return lower;
}

std::wstring ToUnicode(std::string_view text, unsigned codePage) { return Wide(text, codePage, 0); }

std::optional<std::string> ExactlyIn(std::wstring_view wide, unsigned codePage) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  std::string text(static_cast<size_t>(size) * 4, '\0');
  BOOL usedDefault = FALSE;
  // UTF-8 holds every character but half of a pair; the call refuses the
  // question of a default character for it.
  const bool utf8 = codePage == CP_UTF8;
  const int length = WideCharToMultiByte(
      codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide.data(), size, text.data(),
      static_cast<int>(text.size()), nullptr, utf8 ? nullptr : &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  text.resize(static_cast<size_t>(length));
  // Read back, it must be the same text: a code page may have a character
  // of its own for one it does not hold.
  if (Wide(text, codePage, MB_ERR_INVALID_CHARS) != wide) return std::nullopt;
  return text;
}

std::optional<std::string> ConvertExactly(std::string_view text, unsigned from, unsigned to) {
  if (from == to) return std::string(text);
  const std::wstring wide = Wide(text, from, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !text.empty()) return std::nullopt;
  return ExactlyIn(wide, to);
}
