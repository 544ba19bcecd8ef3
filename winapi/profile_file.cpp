#include "profile_file.h"

#include <windows.h>

#include "profile_text.h"
#include "utf16.h"

namespace winapi_impl {

namespace {

bool IsUtf16(std::string_view bytes) { return bytes.substr(0, kUtf16Bom.size()) == kUtf16Bom; }

}  // namespace

// Windows reads a file that starts with the UTF-16LE mark as UTF-16 text and
// answers the ANSI functions in the system's code page, so names are matched
// and values found in the converted text.
std::optional<std::string> FindValueInFile(std::string_view bytes, std::string_view section,
                                           std::string_view key) {
  if (!IsUtf16(bytes)) return FindProfileValue(bytes, section, key);
  const FromUtf16 text = DecodeUtf16(bytes.substr(kUtf16Bom.size()), GetACP());
  return FindProfileValue(text.text, section, key);
}

// Windows writes such a file back in UTF-16LE. The change is worked out in
// the converted text and made in the UTF-16 bytes at the same place, so that
// the rest stays byte for byte, characters with no form in the code page too.
std::optional<std::string> WithValueInFile(std::string_view bytes, std::string_view section,
                                           std::string_view key, std::string_view value) {
  if (!IsUtf16(bytes)) return WithProfileValue(bytes, section, key, value);
  const unsigned codePage = GetACP();
  const std::string_view utf16 = bytes.substr(kUtf16Bom.size());
  const FromUtf16 text = DecodeUtf16(utf16, codePage);
  const TextEdit edit = ProfileValueEdit(text.text, section, key, value);
  const std::optional<std::string> inserted = EncodeUtf16(edit.inserted, codePage);
  if (!inserted) return std::nullopt;

  const std::size_t begin = kUtf16Bom.size() + text.origin[edit.at];
  const std::size_t end = kUtf16Bom.size() + text.origin[edit.at + edit.removed];
  std::string out;
  out.reserve(bytes.size() - (end - begin) + inserted->size());
  out.append(bytes.substr(0, begin)).append(*inserted).append(bytes.substr(end));
  return out;
}

}  // namespace winapi_impl
