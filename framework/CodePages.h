// Code pages as the system knows them, and conversions between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CodePage.h"
#include "Text.h"

// The code page of the program's fixed texts.
inline constexpr unsigned FixedTextCodePage = 932;

// The system's ANSI code page, with its lead bytes as the system knows them.
// The system is asked once per run.
const mbcs::CodePage& SystemCodePage();

// `bytes` in the system's code page.
inline mbcs::Text SystemText(std::string bytes) {
  return {std::move(bytes), SystemCodePage().Id()};
}

// Code page `id` as the system knows it.
mbcs::CodePage CodePageOf(unsigned id);

// The code page of texts that Windows programs leave in files: on Windows
// the system's own; elsewhere code page 932, since such files come from
// Japanese Windows programs.
unsigned FileTextCodePage();

// `text` from code page `from` into code page `to`. Bytes that are no
// character of `from`, and characters that `to` cannot hold, are left out.
std::string ConvertCodePage(std::string_view text, unsigned from, unsigned to);

// `text` from code page `from` into code page `to` when `to` holds every
// character of it exactly; nothing otherwise.
std::optional<std::string> ConvertExactly(std::string_view text, unsigned from, unsigned to);

// `text` with its letters in lower case, by the case rules of the system for
// the characters of `codePage`.
std::string AnsiLowerCase(std::string_view text, const mbcs::CodePage& codePage);
