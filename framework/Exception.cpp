#include "Exception.h"

Exception::Exception(std::string_view pattern, std::string argument, unsigned argumentCodePage)
    : pattern_(pattern),
      argument_(std::move(argument)),
      argumentCodePage_(argumentCodePage),
      message_(Format(pattern_, argument_)) {}

std::string Format(std::string_view pattern, std::string_view argument) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}
