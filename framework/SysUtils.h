// The framework's exceptions, text helpers, code pages and file-system tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CodePage.h"

// The code page of the program's fixed texts.
inline constexpr unsigned FixedTextCodePage = 932;

// The system's ANSI code page, with its lead bytes as the system knows them.
// The system is asked once per run.
const mbcs::CodePage& SystemCodePage();

// Code page `id` as the system knows it.
mbcs::CodePage CodePageOf(unsigned id);

// The framework's failure. Its message is a fixed text of the program, in
// code page 932, whose first "%s" (if any) stands for an argument in a code
// page of its own, a path say: the system's, or UTF-8 for a name the
// system's code page cannot hold. A failure that leaves an event handler is
// shown in the error box, which shows both parts in their own code pages.
class Exception {
 public:
  explicit Exception(std::string_view pattern, std::string argument = {},
                     unsigned argumentCodePage = 0);
  virtual ~Exception() = default;

  // The whole message as bytes: the pattern with the argument in place of its
  // "%s". On a system whose code page is 932, with an argument in it, this is
  // exactly what is shown.
  const std::string& Message() const { return message_; }
  const std::string& Pattern() const { return pattern_; }
  const std::string& Argument() const { return argument_; }
  // 0: the system's.
  unsigned ArgumentCodePage() const { return argumentCodePage_; }

 private:
  std::string pattern_;
  std::string argument_;
  unsigned argumentCodePage_;
  std::string message_;
};

// A file stream that cannot open its file.
class EFOpenError : public Exception {
  using Exception::Exception;
};

// A read from an open file stream that fails.
class EReadError : public Exception {
  using Exception::Exception;
};

// `pattern` with its first "%s" replaced by `argument`.
std::string Format(std::string_view pattern, std::string_view argument);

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

// True when an entry that is not a folder exists under `path`, whose bytes
// are in `codePage`.
bool FileExists(const std::string& path, unsigned codePage = SystemCodePage().Id());

// The characters that end a folder in a path on this platform, and the one
// that joins a folder and a name.
extern const std::string_view PathDelimiters;
extern const char PathDelim;

// The delimiters that end a name wherever they stand, even right after a byte
// that would open a character: a POSIX kernel ends a name at every "/" byte,
// so no name holds one, whatever the locale's character set. A Windows path
// is read by characters alone: "\" is the second byte of 表 in code page 932.
extern const std::string_view AlwaysDelimiters;
