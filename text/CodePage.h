// Reading byte texts by the characters of a code page.
//
// A text of a double-byte code page (932, 936, 949, 950) is read from its
// start: a lead byte opens a two-byte character and the byte after it is that
// character's second byte, whatever its value, so a second byte (0x5C in 表
// of code page 932) is never taken for the single-byte character of the same
// value. Which bytes are second bytes follows only from reading the text from
// its start. Code page 65001 is read as UTF-8, a character being one whole
// UTF-8 sequence; a byte that starts no valid sequence is a character alone.
// In any other code page every byte is a character.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mbcs {

inline constexpr unsigned kUtf8CodePage = 65001;

class CodePage {
 public:
  // One byte, one character.
  static CodePage SingleByte(unsigned id);
  // Two-byte characters opened by the bytes marked in `leadBytes`.
  static CodePage DoubleByte(unsigned id, const std::array<bool, 256>& leadBytes);
  static CodePage Utf8();

  unsigned Id() const { return id_; }
  bool IsUtf8() const { return id_ == kUtf8CodePage; }

  // True for a byte that opens a character of more than one byte.
  bool IsLeadByte(unsigned char byte) const;

  // The length of the character that starts at `pos` (< text.size()): 1 or
  // more, never past the end of the text.
  std::size_t CharLength(std::string_view text, std::size_t pos) const;

  // How many bytes at the end of the text open a character whose other bytes
  // are missing: a lead byte alone, or the first bytes of a UTF-8 sequence;
  // 0 when the text ends with a whole character.
  std::size_t IncompleteTail(std::string_view text) const;

 private:
  CodePage(unsigned id, const std::array<bool, 256>& leadBytes) : id_(id), lead_(leadBytes) {}
  unsigned id_;
  std::array<bool, 256> lead_;
};

// The code pages this program knows without asking the system: 932 (Shift_JIS),
// 936 (GBK), 949 (Unified Hangul), 950 (Big5) with their lead bytes, 65001
// (UTF-8), and any other as one byte a character.
CodePage KnownCodePage(unsigned id);

// Position of the last single-byte character of `text` that is one of
// `delimiters`, or npos when there is none.
std::size_t LastDelimiter(std::string_view text, std::string_view delimiters,
                          const CodePage& codePage);

// Position of the first single-byte character `c` at or after `from` (which
// must start a character), or npos.
std::size_t FindChar(std::string_view text, char c, const CodePage& codePage, std::size_t from = 0);

// Position of the first byte of the last character, or npos for an empty text.
std::size_t LastCharStart(std::string_view text, const CodePage& codePage);

}  // namespace mbcs
