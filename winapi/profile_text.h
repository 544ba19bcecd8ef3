// The text of a profile (INI) file: finding an entry and rewriting one.
//
// A line is a section header ("[name]"), an entry ("key=value"), a comment
// (first non-blank character ";") or blank. Lines end in LF, CR LF or a CR
// alone, as Windows reads them; new lines get CR LF. Nothing here touches a
// file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace winapi_impl {

// The value of `key` in the first section named `section`, with the blanks
// around it and one pair of matching quotes removed; nothing when the section
// or the key is absent.
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);

// A change of a text: the `removed` bytes at `at` give way to `inserted`.
struct TextEdit {
  size_t at;
  size_t removed;
  std::string inserted;
};

// The change that sets `key` in `section` to `value`: the value replaced in
// place, or the entry added after the section's last line, or the section
// added at the end. It starts and ends at a line's start or end or just after
// an entry's "=", so never inside a character.
TextEdit ProfileValueEdit(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value);

// `text` with that change made. Every other byte stays.
std::string WithProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);

}  // namespace winapi_impl
