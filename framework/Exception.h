// The framework's failures.
#pragma once

#include <string>
#include <string_view>

#include "Text.h"

// The framework's failure. Its message is a fixed text of the program, in
// code page 932, whose first "%s" (if any) stands for an argument in a code
// page of its own, a path say: the system's, or UTF-8 for a name the
// system's code page cannot hold. A failure that leaves an event handler is
// shown in the error box, which shows both parts in their own code pages.
class Exception {
 public:
  // A failure told by its fixed text alone; a "%s" in it stands for nothing.
  explicit Exception(std::string_view pattern);
  Exception(std::string_view pattern, mbcs::Text argument);
  virtual ~Exception() = default;

  // The whole message as bytes: the pattern with the argument in place of its
  // "%s". On a system whose code page is 932, with an argument in it, this is
  // exactly what is shown.
  const std::string& Message() const { return message_; }
  const std::string& Pattern() const { return pattern_; }
  const mbcs::Text& Argument() const { return argument_; }

 private:
  std::string pattern_;
  mbcs::Text argument_;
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
