// Converting text between encodings by iconv, for the stand-ins and the
// Linux side of the framework alike.
#pragma once

#include <iconv.h>
#include <string>
#include <string_view>

namespace unixfs {

// iconv's name of a Windows code page: UTF-8 for 65001, CPnnn otherwise.
std::string IconvName(unsigned codePage);

// One direction of conversion, open for as long as the object lives.
class IconvConverter {
 public:
  IconvConverter(const std::string& to, const std::string& from);
  ~IconvConverter();
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the whole of `input`, converted, to `output`; false, with
  // `output` as it was, when part of it does not convert.
  bool Append(std::string_view input, std::string& output);

 private:
  iconv_t cd_;
};

}  // namespace unixfs
