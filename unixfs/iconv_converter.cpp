#include "iconv_converter.h"

#include <cerrno>

namespace unixfs {

std::string IconvName(unsigned codePage) {
  return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

IconvConverter::IconvConverter(const std::string& to, const std::string& from)
    : cd_(iconv_open(to.c_str(), from.c_str())) {}

IconvConverter::~IconvConverter() {
  if (ok()) iconv_close(cd_);
}

bool IconvConverter::Append(std::string_view input, std::string& output) {
  if (!ok()) return false;
  const std::size_t before = output.size();
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  bool converted = true;
  while (inLeft > 0 && converted) {
    char buffer[1024];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
    output.append(buffer, static_cast<std::size_t>(out - buffer));
    converted = result != static_cast<std::size_t>(-1) || errno == E2BIG;
  }
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  if (!converted) output.resize(before);
  return converted;
}

}  // namespace unixfs
