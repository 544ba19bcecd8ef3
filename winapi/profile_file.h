// A profile file's bytes in either of the two forms Windows reads: text in
// the system's code page, or UTF-16LE text that starts with its byte-order
// mark (Notepad's "Unicode"). The profile functions answer in the system's
// code page either way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winapi_impl {

// The value of `key` in `section` (as FindProfileValue reads it), in the
// system's code page.
std::optional<std::string> FindValueInFile(std::string_view bytes, std::string_view section,
                                           std::string_view key);

// The file's bytes with `key` in `section` set to `value` (as
// WithProfileValue sets it), in the file's own form; every other byte stays.
// Nothing when the new text has no form in a UTF-16 file: part of it is no
// character of the system's code page.
std::optional<std::string> WithValueInFile(std::string_view bytes, std::string_view section,
                                           std::string_view key, std::string_view value);

}  // namespace winapi_impl
