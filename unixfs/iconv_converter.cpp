#include "iconv_converter.h"

#include <cerrno>
#include <mutex>
#include <vector>

namespace unixfs {

namespace {

// A set's name as it is compared: capitals, without "-" and "_", so that
// EUC-JP, eucJP and EUCJP are one.
std::string Normalized(std::string_view name) {
  std::string normalized;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    normalized += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return normalized;
}

struct WindowsSet {
  unsigned codePage;
  const char* iconvName;
  const char* names[5];  // normalized, as locales and iconv spell them
};

bool IconvKnows(const std::string& name) {
  const iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// EUC-JP as Japanese systems write it: iconv's EUC-JP-MS holds the NEC and
// IBM characters of Shift_JIS (① Ⅰ ∥ ￢ 纊...) and takes the wave dash and
// its kin to the same two bytes (～ A1 C1) as the Shift_JIS text they come
// from; plain EUC-JP lacks those, or gives them as JIS X 0212 (8F A2 B7). For
// the characters both hold the two give the same bytes.
const char* EucJpName() {
  static const char* const name = IconvKnows("EUC-JP-MS") ? "EUC-JP-MS" : "EUC-JP";
  return name;
}

// The sets Windows has a number for. Windows' 1252 and 874 hold characters at
// 0x80-0x9F that ISO-8859-1 and TIS-620 lack, so these two keep their own.
const WindowsSet kWindowsSets[] = {
    {65001, "UTF-8", {"UTF8"}},
    {932, "CP932", {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI"}},
    {936, "CP936", {"GBK", "CP936"}},
    {949, "CP949", {"UHC", "CP949"}},
    {950, "CP950", {"BIG5", "CP950", "BIGFIVE", "CNBIG5"}},
    {20932, nullptr, {"EUCJP", "EUCJPMS", "UJIS"}},  // EucJpName()
    {54936, "GB18030", {"GB18030"}},
    {51949, "EUC-KR", {"EUCKR"}},
    {51936, "EUC-CN", {"GB2312", "EUCCN"}},
    {20866, "KOI8-R", {"KOI8R"}},
    {21866, "KOI8-U", {"KOI8U"}},
    {874, "CP874", {"CP874", "WINDOWS874"}},
    {1250, "CP1250", {"CP1250", "WINDOWS1250"}},
    {1251, "CP1251", {"CP1251", "WINDOWS1251"}},
    {1252, "CP1252", {"CP1252", "WINDOWS1252"}},
    {1253, "CP1253", {"CP1253", "WINDOWS1253"}},
    {1254, "CP1254", {"CP1254", "WINDOWS1254"}},
    {1255, "CP1255", {"CP1255", "WINDOWS1255"}},
    {1256, "CP1256", {"CP1256", "WINDOWS1256"}},
    {1257, "CP1257", {"CP1257", "WINDOWS1257"}},
    {1258, "CP1258", {"CP1258", "WINDOWS1258"}},
    {28591, "ISO-8859-1", {"ISO88591", "LATIN1"}},
    {28592, "ISO-8859-2", {"ISO88592", "LATIN2"}},
    {28593, "ISO-8859-3", {"ISO88593"}},
    {28594, "ISO-8859-4", {"ISO88594"}},
    {28595, "ISO-8859-5", {"ISO88595"}},
    {28596, "ISO-8859-6", {"ISO88596"}},
    {28597, "ISO-8859-7", {"ISO88597"}},
    {28598, "ISO-8859-8", {"ISO88598"}},
    {28599, "ISO-8859-9", {"ISO88599"}},
    {28603, "ISO-8859-13", {"ISO885913"}},
    {28605, "ISO-8859-15", {"ISO885915"}},
};

// The C and POSIX locales' set: file names there are taken as UTF-8.
bool IsAscii(const std::string& normalized) {
  return normalized == "ANSIX3.41968" || normalized == "ASCII" || normalized == "USASCII";
}

// The sets that took a number of the run's own, by that number's order.
std::mutex ownLock;
std::vector<std::string>& OwnSets() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

unsigned CodePageOfCharset(std::string_view charset) {
  const std::string normalized = Normalized(charset);
  if (IsAscii(normalized)) return 65001;
  for (const WindowsSet& set : kWindowsSets) {
    for (const char* name : set.names)
      if (name != nullptr && normalized == name) return set.codePage;
  }
  const std::string name(charset);
  if (name.empty() || !IconvKnows(name)) return 65001;
  const std::lock_guard<std::mutex> hold(ownLock);
  std::vector<std::string>& own = OwnSets();
  for (std::size_t i = 0; i < own.size(); ++i)
    if (Normalized(own[i]) == normalized) return FirstOwnCodePage + static_cast<unsigned>(i);
  own.push_back(name);
  return FirstOwnCodePage + static_cast<unsigned>(own.size() - 1);
}

std::string IconvName(unsigned codePage) {
  for (const WindowsSet& set : kWindowsSets)
    if (set.codePage == codePage) return set.iconvName != nullptr ? set.iconvName : EucJpName();
  if (codePage >= FirstOwnCodePage) {
    const std::lock_guard<std::mutex> hold(ownLock);
    const std::size_t i = codePage - FirstOwnCodePage;
    if (i < OwnSets().size()) return OwnSets()[i];
  }
  return "CP" + std::to_string(codePage);
}

std::size_t MeasureCharacter(unsigned codePage, std::string_view bytes) {
  // No character set a locale can use has characters longer than this.
  constexpr std::size_t kLongest = 8;
  IconvConverter converter("UTF-8", IconvName(codePage));
  // The shortest start of the bytes that converts whole is the character;
  // iconv tells a start that wants more bytes (EINVAL) from bytes that are
  // none (EILSEQ).
  for (std::size_t length = 1; length <= bytes.size() && length <= kLongest; ++length) {
    switch (converter.Convert(bytes.substr(0, length))) {
      case IconvConverter::Result::Converted:
        return length;
      case IconvConverter::Result::Incomplete:
        continue;
      case IconvConverter::Result::Invalid:
        return static_cast<std::size_t>(-1);
    }
  }
  return bytes.size() < kLongest ? 0 : static_cast<std::size_t>(-1);
}

IconvConverter::IconvConverter(const std::string& to, const std::string& from)
    : cd_(iconv_open(to.c_str(), from.c_str())) {}

IconvConverter::~IconvConverter() {
  if (ok()) iconv_close(cd_);
}

IconvConverter::Result IconvConverter::Convert(std::string_view input) {
  if (!ok()) return Result::Invalid;
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[64];
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  const std::size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
  const int error = errno;
  Reset();
  if (result != static_cast<std::size_t>(-1) && inLeft == 0) return Result::Converted;
  return result == static_cast<std::size_t>(-1) && error == EINVAL ? Result::Incomplete
                                                                   : Result::Invalid;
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
  // A stateful encoder may still hold the last character (SHIFT_JISX0213 keeps
  // a kana back in case a combining mark follows; BIG5-HKSCS keeps Ê and ê):
  // it is written out before the state is thrown away.
  if (converted) {
    char buffer[64];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    converted = iconv(cd_, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    output.append(buffer, static_cast<std::size_t>(out - buffer));
  }
  Reset();
  if (!converted) output.resize(before);
  return converted;
}

void IconvConverter::Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

}  // namespace unixfs
