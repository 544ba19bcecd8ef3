// Converting text between encodings by iconv, for the stand-ins and the
// Linux side of the framework alike.
#pragma once

#include <iconv.h>
#include <string>
#include <string_view>

namespace unixfs {

// The code page that stands for the character set named `charset` (a
// locale's CODESET): Windows' number of that set where Windows has one
// (EUC-JP 20932, converted as EUC-JP-MS where iconv has it; GB18030 54936, ISO-8859-5 28595, KOI8-R
// 20866, CP1251 1251...; Shift_JIS, GBK, UHC and Big5 932, 936, 949 and 950 as on the Windows
// systems that use them), else a number of this run's own, from FirstOwnCodePage on, remembered
// with the name. ASCII, the set of the C locale, and a set iconv does not know give UTF-8 (65001),
// the set of Linux file names when nothing else is said.
unsigned CodePageOfCharset(std::string_view charset);

// Code pages from here on are this run's own: Windows' numbers stay below.
inline constexpr unsigned FirstOwnCodePage = 0x10000;

// iconv's name of a code page: that of its set for the numbers above and the
// run's own, CPnnn for any other.
std::string IconvName(unsigned codePage);

// What iconv finds at the start of `bytes` (not empty) in `codePage`: the
// length of a whole character, or 0 for the start of one that the end of the
// bytes cuts off, or (size_t)-1 for bytes that start no character.
std::size_t MeasureCharacter(unsigned codePage, std::string_view bytes);

// One direction of conversion, open for as long as the object lives.
class IconvConverter {
 public:
  IconvConverter(const std::string& to, const std::string& from);
  ~IconvConverter();
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the whole of `input`, converted, to `output`, with what a
  // stateful encoder still holds at its end; false, with `output` as it was,
  // when part of it does not convert.
  bool Append(std::string_view input, std::string& output);

  // Whether `input` (a few bytes) converts whole, ends in a character cut off,
  // or holds bytes that are no character; the output is not kept.
  enum class Result { Converted, Incomplete, Invalid };
  Result Convert(std::string_view input);

 private:
  // Back to the initial state, whatever the last conversion left.
  void Reset();

  iconv_t cd_;
};

}  // namespace unixfs
