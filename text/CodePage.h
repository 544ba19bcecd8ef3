// Reading byte texts by the characters of a code page.
//
// A text of a double-byte code page (932, 936, 949, 950) is read from its
// start: a lead byte opens a two-byte character and the byte after it is that
// character's second byte, whatever its value, so a second byte (0x5C in 表
// of code page 932) is never taken for the single-byte character of the same
// value. Which bytes are second bytes follows only from reading the text from
// its start. Code page 65001 is read as UTF-8, a character being one whole
// UTF-8 sequence; a byte that starts no valid sequence is a character alone.
// EUC-JP (20932) and GB18030 (54936) are read by their own structure, with
// characters of up to three and four bytes, and so is a character set that
// the system named at run time and that has no Windows number (it is read by
// a measure the system gives). In any other code page every byte is a
// character.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mbcs {

inline constexpr unsigned kUtf8CodePage = 65001;
// EUC-JP: ASCII, two bytes A1-FE A1-FE (JIS X 0208), 8E then A1-DF (the
// half-width katakana), 8F then two bytes A1-FE (JIS X 0212).
inline constexpr unsigned kEucJpCodePage = 20932;
// GB18030: ASCII, two bytes 81-FE then 40-7E or 80-FE, four bytes 81-FE 30-39
// 81-FE 30-39.
inline constexpr unsigned kGb18030CodePage = 54936;

// What a measure finds at the start of a text, besides the length of a whole
// character: the start of one that the end of the text cuts off, or bytes that
// start no character.
inline constexpr std::size_t kCutOff = 0;
inline constexpr std::size_t kNoCharacter = static_cast<std::size_t>(-1);

// The character at the start of `bytes` in code page `id`: its length, or
// kCutOff, or kNoCharacter. `bytes` is not empty.
using CharacterMeasure = std::size_t (*)(unsigned id, std::string_view bytes);

class CodePage {
 public:
  // One byte, one character.
  static CodePage SingleByte(unsigned id);
  // Two-byte characters opened by the bytes marked in `leadBytes`.
  static CodePage DoubleByte(unsigned id, const std::array<bool, 256>& leadBytes);
  static CodePage Utf8();
  static CodePage EucJp(unsigned id);
  static CodePage Gb18030(unsigned id);
  // Characters of up to `maxCharSize` bytes, as `measure` finds them.
  static CodePage Measured(unsigned id, std::size_t maxCharSize, CharacterMeasure measure);

  unsigned Id() const { return id_; }
  bool IsUtf8() const { return id_ == kUtf8CodePage; }
  // True for a code page whose characters are a lead byte and one byte more,
  // or one byte: all the system's description of a code page tells.
  bool IsDescribedByLeadBytes() const {
    return kind_ == Kind::SingleByte || kind_ == Kind::DoubleByte;
  }
  std::size_t MaxCharSize() const { return maxCharSize_; }

  // True for a byte that opens a character of more than one byte.
  bool IsLeadByte(unsigned char byte) const;

  // The length of the character that starts at `pos` (< text.size()): 1 or
  // more, never past the end of the text.
  std::size_t CharLength(std::string_view text, std::size_t pos) const;

  // How many bytes at the end of the text open a character whose other bytes
  // are missing: a lead byte alone, or the first bytes of a longer sequence;
  // 0 when the text ends with a whole character.
  std::size_t IncompleteTail(std::string_view text) const;

 private:
  enum class Kind { SingleByte, DoubleByte, Utf8, EucJp, Gb18030, Measured };
  CodePage(unsigned id, Kind kind, std::size_t maxCharSize)
      : id_(id), kind_(kind), maxCharSize_(maxCharSize) {}
  // The character at `pos`: its length, kCutOff or kNoCharacter.
  std::size_t Scan(std::string_view text, std::size_t pos) const;

  unsigned id_;
  Kind kind_;
  std::size_t maxCharSize_;
  std::array<bool, 256> lead_{};
  CharacterMeasure measure_ = nullptr;
};

// The code pages this program knows without asking the system: 932
// (Shift_JIS), 936 (GBK), 949 (Unified Hangul), 950 (Big5) with their lead
// bytes, 51949 (EUC-KR) and 51936 (EUC-CN) with A1-FE, 65001 (UTF-8), 20932
// (EUC-JP), 54936 (GB18030), those learnt this run, and any other as one byte
// a character.
CodePage KnownCodePage(unsigned id);

// From now on KnownCodePage(codePage.Id()) is `codePage`: for a character set
// the system names with no number of Windows', which takes a number of its
// own for the run.
void Learn(const CodePage& codePage);

// Position of the last single-byte character of `text` that is one of
// `delimiters`, or npos when there is none. The bytes of `standAlone` end a
// character wherever they stand, even one a lead byte before them opened,
// and reading starts afresh after them.
std::size_t LastDelimiter(std::string_view text, std::string_view delimiters,
                          const CodePage& codePage, std::string_view standAlone = {});

// Position of the first single-byte character `c` at or after `from` (which
// must start a character), or npos.
std::size_t FindChar(std::string_view text, char c, const CodePage& codePage, std::size_t from = 0);

// Position of the first byte of the last character, or npos for an empty text.
std::size_t LastCharStart(std::string_view text, const CodePage& codePage);

}  // namespace mbcs
