#include "Iconv.h"

#include <iconv.h>
#include <cerrno>
#include <cstdio>

#include "CodePage.h"

namespace posix_text {

namespace {

std::string IconvName(unsigned codePage) {
  return codePage == mbcs::kUtf8CodePage ? "UTF-8" : "CP" + std::to_string(codePage);
}

class Converter {
 public:
  Converter(unsigned from, unsigned to)
      : cd_(iconv_open(IconvName(to).c_str(), IconvName(from).c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole of `input` onto `output`; false, with `output` as it
  // was, when any of it does not convert.
  bool Convert(std::string_view input, std::string& output) {
    const size_t before = output.size();
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    bool ok = true;
    while (inLeft > 0 && ok) {
      char buffer[256];
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      const size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
      output.append(buffer, static_cast<size_t>(out - buffer));
      ok = result != static_cast<size_t>(-1) || errno == E2BIG;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (!ok) output.resize(before);
    return ok;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string Convert(std::string_view text, unsigned from, unsigned to, Replacement replace) {
  Converter converter(from, to);
  std::string result;
  if (!converter.ok()) return text.empty() ? result : replace(text);
  // Whole when it can be; else a character at a time, so that only what
  // does not convert is replaced.
  if (converter.Convert(text, result)) return result;
  const mbcs::CodePage source = mbcs::KnownCodePage(from);
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = source.CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    if (!converter.Convert(character, result)) result += replace(character);
  }
  return result;
}

std::string LeaveOut(std::string_view) { return {}; }

std::string Escape(std::string_view character) {
  std::string escaped;
  for (const char c : character) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
    escaped += hex;
  }
  return escaped;
}

}  // namespace posix_text
