#include "Exception.h"

#include "CodePages.h"

// No argument: an empty one, which reads the same in any code page; the
// fixed texts' is as good as another.
Exception::Exception(std::string_view pattern) : Exception(pattern, {{}, FixedTextCodePage}) {}

Exception::Exception(std::string_view pattern, mbcs::Text argument)
    : pattern_(pattern),
      argument_(std::move(argument)),
      message_(Format(pattern_, argument_.bytes)) {}

std::string Format(std::string_view pattern, std::string_view argument) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}
