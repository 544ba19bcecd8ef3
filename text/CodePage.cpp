#include "CodePage.h"

#include <vector>

namespace mbcs {

namespace {

using LeadBytes = std::array<bool, 256>;

constexpr LeadBytes Range(unsigned char first, unsigned char last, LeadBytes lead = {}) {
  for (unsigned byte = first; byte <= last; ++byte) lead[byte] = true;
  return lead;
}

// Shift_JIS: 0x81-0x9F and 0xE0-0xFC; 0xA1-0xDF are the half-width katakana,
// one byte each.
constexpr LeadBytes kLead932 = Range(0xE0, 0xFC, Range(0x81, 0x9F));
// GBK, Unified Hangul and Big5 all open their two-byte characters with
// 0x81-0xFE.
constexpr LeadBytes kLead81ToFe = Range(0x81, 0xFE);
// EUC-KR and EUC-CN: two bytes, each A1-FE.
constexpr LeadBytes kLeadA1ToFe = Range(0xA1, 0xFE);

// UTF-8: the range the second byte of a sequence opened by `lead` must lie in
// (narrower than 0x80-0xBF after E0, ED, F0 and F4, which rules out overlong
// forms, surrogates and code points past U+10FFFF), and the sequence's length.
struct Utf8Lead {
  std::size_t length;
  unsigned char secondMin, secondMax;
};

Utf8Lead Utf8LeadOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {1, 0, 0};
}

// How many bytes from `pos` on (at most the sequence's length) continue the
// UTF-8 sequence that the byte at `pos` opens, the lead byte counted.
std::size_t Utf8ValidPrefix(std::string_view text, std::size_t pos, const Utf8Lead& lead) {
  std::size_t n = 1;
  for (; n < lead.length && pos + n < text.size(); ++n) {
    const auto byte = static_cast<unsigned char>(text[pos + n]);
    const unsigned char min = n == 1 ? lead.secondMin : 0x80;
    const unsigned char max = n == 1 ? lead.secondMax : 0xBF;
    if (byte < min || byte > max) break;
  }
  return n;
}

// The range each byte after the first must lie in, and how many there are.
struct Tail {
  std::size_t length;
  unsigned char min, max;
};

// How the bytes from `pos` on continue a character of `1 + tail.length`
// bytes: its length, or kCutOff, or kNoCharacter.
std::size_t ScanTail(std::string_view text, std::size_t pos, const Tail& tail) {
  for (std::size_t n = 1; n <= tail.length; ++n) {
    if (pos + n >= text.size()) return kCutOff;
    const auto byte = static_cast<unsigned char>(text[pos + n]);
    if (byte < tail.min || byte > tail.max) return kNoCharacter;
  }
  return tail.length + 1;
}

bool Within(unsigned char byte, unsigned char min, unsigned char max) {
  return byte >= min && byte <= max;
}

std::size_t ScanEucJp(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return 1;
  if (byte == 0x8E) return ScanTail(text, pos, {1, 0xA1, 0xDF});
  if (byte == 0x8F) return ScanTail(text, pos, {2, 0xA1, 0xFE});
  if (Within(byte, 0xA1, 0xFE)) return ScanTail(text, pos, {1, 0xA1, 0xFE});
  return kNoCharacter;
}

std::size_t ScanGb18030(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return 1;
  if (!Within(byte, 0x81, 0xFE)) return kNoCharacter;
  if (pos + 1 >= text.size()) return kCutOff;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (Within(second, 0x40, 0x7E) || Within(second, 0x80, 0xFE)) return 2;
  if (!Within(second, 0x30, 0x39)) return kNoCharacter;
  if (pos + 2 >= text.size()) return kCutOff;
  if (!Within(static_cast<unsigned char>(text[pos + 2]), 0x81, 0xFE)) return kNoCharacter;
  if (pos + 3 >= text.size()) return kCutOff;
  return Within(static_cast<unsigned char>(text[pos + 3]), 0x30, 0x39) ? 4 : kNoCharacter;
}

std::size_t ScanUtf8(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return 1;
  const Utf8Lead lead = Utf8LeadOf(byte);
  if (lead.length == 1) return kNoCharacter;
  const std::size_t valid = Utf8ValidPrefix(text, pos, lead);
  if (valid == lead.length) return lead.length;
  return pos + valid == text.size() ? kCutOff : kNoCharacter;
}

// The code pages learnt of the system this run. The programs ask on their
// one thread.
std::vector<CodePage>& Learnt() {
  static std::vector<CodePage> learnt;
  return learnt;
}

}  // namespace

CodePage CodePage::SingleByte(unsigned id) { return CodePage(id, Kind::SingleByte, 1); }

CodePage CodePage::DoubleByte(unsigned id, const LeadBytes& leadBytes) {
  bool any = false;
  for (const bool lead : leadBytes) any = any || lead;
  CodePage codePage(id, Kind::DoubleByte, any ? 2 : 1);
  codePage.lead_ = leadBytes;
  return codePage;
}

CodePage CodePage::Utf8() { return CodePage(kUtf8CodePage, Kind::Utf8, 4); }

CodePage CodePage::EucJp(unsigned id) { return CodePage(id, Kind::EucJp, 3); }

CodePage CodePage::Gb18030(unsigned id) { return CodePage(id, Kind::Gb18030, 4); }

CodePage CodePage::Measured(unsigned id, std::size_t maxCharSize, CharacterMeasure measure) {
  CodePage codePage(id, Kind::Measured, maxCharSize);
  codePage.measure_ = measure;
  return codePage;
}

std::size_t CodePage::Scan(std::string_view text, std::size_t pos) const {
  switch (kind_) {
    case Kind::SingleByte:
      return 1;
    case Kind::DoubleByte:
      if (!lead_[static_cast<unsigned char>(text[pos])]) return 1;
      return pos + 1 < text.size() ? 2 : kCutOff;
    case Kind::Utf8:
      return ScanUtf8(text, pos);
    case Kind::EucJp:
      return ScanEucJp(text, pos);
    case Kind::Gb18030:
      return ScanGb18030(text, pos);
    case Kind::Measured: {
      const std::size_t length = measure_(id_, text.substr(pos));
      return length == kNoCharacter || pos + length <= text.size() ? length : kNoCharacter;
    }
  }
  return 1;
}

bool CodePage::IsLeadByte(unsigned char byte) const {
  if (kind_ == Kind::DoubleByte) return lead_[byte];
  const char alone = static_cast<char>(byte);
  return Scan(std::string_view(&alone, 1), 0) == kCutOff;
}

std::size_t CodePage::CharLength(std::string_view text, std::size_t pos) const {
  const std::size_t length = Scan(text, pos);
  return length == kCutOff || length == kNoCharacter ? 1 : length;
}

std::size_t CodePage::IncompleteTail(std::string_view text) const {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = Scan(text, pos);
    if (length == kCutOff) return text.size() - pos;
    pos += length == kNoCharacter ? 1 : length;
  }
  return 0;
}

void Learn(const CodePage& codePage) {
  for (CodePage& learnt : Learnt()) {
    if (learnt.Id() == codePage.Id()) {
      learnt = codePage;
      return;
    }
  }
  Learnt().push_back(codePage);
}

CodePage KnownCodePage(unsigned id) {
  switch (id) {
    case 932:
      return CodePage::DoubleByte(id, kLead932);
    case 936:
    case 949:
    case 950:
      return CodePage::DoubleByte(id, kLead81ToFe);
    case 51936:
    case 51949:
      return CodePage::DoubleByte(id, kLeadA1ToFe);
    case kEucJpCodePage:
      return CodePage::EucJp(id);
    case kGb18030CodePage:
      return CodePage::Gb18030(id);
    case kUtf8CodePage:
      return CodePage::Utf8();
    default: {
      for (const CodePage& learnt : Learnt())
        if (learnt.Id() == id) return learnt;
      return CodePage::SingleByte(id);
    }
  }
}

std::size_t LastDelimiter(std::string_view text, std::string_view delimiters,
                          const CodePage& codePage, std::string_view standAlone) {
  std::size_t found = std::string_view::npos;
  for (std::size_t begin = 0;;) {
    // Each stretch between two bytes that stand alone is read on its own.
    const std::size_t end =
        standAlone.empty() ? std::string_view::npos : text.find_first_of(standAlone, begin);
    const std::string_view stretch = text.substr(begin, end == text.npos ? end : end - begin);
    for (std::size_t pos = 0, length = 0; pos < stretch.size(); pos += length) {
      length = codePage.CharLength(stretch, pos);
      if (length == 1 && delimiters.find(stretch[pos]) != text.npos) found = begin + pos;
    }
    if (end == std::string_view::npos) return found;
    if (delimiters.find(text[end]) != text.npos) found = end;
    begin = end + 1;
  }
}

std::size_t FindChar(std::string_view text, char c, const CodePage& codePage, std::size_t from) {
  for (std::size_t pos = from, length = 0; pos < text.size(); pos += length) {
    length = codePage.CharLength(text, pos);
    if (length == 1 && text[pos] == c) return pos;
  }
  return std::string_view::npos;
}

std::size_t LastCharStart(std::string_view text, const CodePage& codePage) {
  std::size_t last = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size(); pos += codePage.CharLength(text, pos)) last = pos;
  return last;
}

}  // namespace mbcs
