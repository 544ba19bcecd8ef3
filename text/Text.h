// A path or a text as it crosses the framework: its bytes and the code page
// they are in, never one without the other.
#pragma once

#include <string>
#include <utility>

namespace mbcs {

// There is no code page by default: a text in the system's code page says
// so (SystemText in the framework's CodePages.h), and one in another code
// page (UTF-8 for a name the system's cannot hold, on Windows) names it.
struct Text {
  Text(std::string bytes, unsigned codePage) : bytes(std::move(bytes)), codePage(codePage) {}

  bool operator==(const Text&) const = default;

  std::string bytes;
  unsigned codePage;
};

}  // namespace mbcs
