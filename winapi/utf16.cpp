#include "utf16.h"

#include <windows.h>

#include <iconv.h>
#include <cerrno>

namespace winapi_impl {

namespace {

std::string IconvName(unsigned codePage) {
  return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// One direction of conversion, open for as long as the object lives.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the whole of `input`, converted, to `output`; false, with
  // `output` as it was, when part of it does not convert.
  bool Append(std::string_view input, std::string& output) {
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

 private:
  iconv_t cd_;
};

unsigned UnitAt(std::string_view utf16, std::size_t pos) {
  return static_cast<unsigned char>(utf16[pos]) |
         static_cast<unsigned>(static_cast<unsigned char>(utf16[pos + 1])) << 8;
}

// The bytes of the character at `pos`: 4 for a surrogate pair, 2 for any
// other unit, a surrogate without its partner included.
std::size_t CharacterLength(std::string_view utf16, std::size_t pos) {
  const unsigned unit = UnitAt(utf16, pos);
  if (unit < 0xD800 || unit > 0xDBFF || pos + 4 > utf16.size()) return 2;
  const unsigned next = UnitAt(utf16, pos + 2);
  return next >= 0xDC00 && next <= 0xDFFF ? 4 : 2;
}

// What Windows gives for a character that has no form in the code page.
std::string_view DefaultCharacter(unsigned codePage) {
  return codePage == CP_UTF8 ? "\xEF\xBF\xBD" : "?";
}

}  // namespace

FromUtf16 DecodeUtf16(std::string_view utf16, unsigned codePage) {
  Converter converter(IconvName(codePage), "UTF-16LE");
  FromUtf16 result;
  result.text.reserve(utf16.size() / 2);
  result.origin.reserve(utf16.size() / 2 + 1);
  const std::size_t whole = utf16.size() - utf16.size() % 2;
  for (std::size_t pos = 0, length = 0; pos < whole; pos += length) {
    length = CharacterLength(utf16, pos);
    const unsigned unit = UnitAt(utf16, pos);
    // ASCII has the same bytes in every code page the system may have.
    if (unit < 0x80) {
      result.text += static_cast<char>(unit);
    } else if (!converter.Append(utf16.substr(pos, length), result.text)) {
      result.text += DefaultCharacter(codePage);
    }
    result.origin.resize(result.text.size(), pos);
  }
  result.origin.push_back(whole);
  return result;
}

std::optional<std::string> EncodeUtf16(std::string_view text, unsigned codePage) {
  Converter converter("UTF-16LE", IconvName(codePage));
  std::string utf16;
  if (!converter.Append(text, utf16)) return std::nullopt;
  return utf16;
}

}  // namespace winapi_impl
