#include "SysUtils.h"

#include <windows.h>

#include "Unicode.h"

const std::string_view PathDelimiters = "\\:";
const char PathDelim = '\\';

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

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

// The UTF-16 text in `codePage`, or nothing when a character has no form
// there.
std::string Narrow(std::wstring_view wide, unsigned codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  std::string text(static_cast<size_t>(size) * 4, '\0');
  BOOL usedDefault = FALSE;
  // UTF-8 holds every character, and the call refuses the question for it.
  BOOL* asked = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(),
                                         static_cast<int>(text.size()), nullptr, asked);
  if (length <= 0 || usedDefault) return {};
  text.resize(static_cast<size_t>(length));
  return text;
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
    if (!wide.empty()) result += Narrow(wide, to);
  }
  return result;
}

std::string AnsiLowerCase(std::string_view text, const mbcs::CodePage& codePage) {
  std::string lower(text);
  if (lower.empty()) return lower;
  if (codePage.Id() == GetACP()) {
    CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
    return lower;
  }
  // Another code page than the system's: by way of UTF-16, as the system
  // does for its own.
  std::wstring wide = Wide(text, codePage.Id(), 0);
  CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  const std::string back = Narrow(wide, codePage.Id());
  return back.empty() ? lower : back;
}

std::wstring ToUnicode(std::string_view text, unsigned codePage) { return Wide(text, codePage, 0); }
