#include "CodePage.h"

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

}  // namespace

CodePage CodePage::SingleByte(unsigned id) { return CodePage(id, LeadBytes{}); }

CodePage CodePage::DoubleByte(unsigned id, const LeadBytes& leadBytes) {
  return CodePage(id, leadBytes);
}

CodePage CodePage::Utf8() { return CodePage(kUtf8CodePage, Range(0xC2, 0xF4)); }

bool CodePage::IsLeadByte(unsigned char byte) const { return lead_[byte]; }

std::size_t CodePage::CharLength(std::string_view text, std::size_t pos) const {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (!lead_[byte]) return 1;
  if (!IsUtf8()) return pos + 1 < text.size() ? 2 : 1;
  const Utf8Lead lead = Utf8LeadOf(byte);
  return Utf8ValidPrefix(text, pos, lead) == lead.length ? lead.length : 1;
}

std::size_t CodePage::IncompleteTail(std::string_view text) const {
  if (text.empty()) return 0;
  if (!IsUtf8()) {
    const std::size_t last = LastCharStart(text, *this);
    return last + 1 == text.size() && lead_[static_cast<unsigned char>(text[last])] ? 1 : 0;
  }
  // A UTF-8 sequence is at most 4 bytes, so a cut one starts in the last 3.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::size_t pos = text.size() - back;
    const Utf8Lead lead = Utf8LeadOf(static_cast<unsigned char>(text[pos]));
    if (lead.length > back && Utf8ValidPrefix(text, pos, lead) == back) return back;
  }
  return 0;
}

CodePage KnownCodePage(unsigned id) {
  switch (id) {
    case 932:
      return CodePage::DoubleByte(id, kLead932);
    case 936:
    case 949:
    case 950:
      return CodePage::DoubleByte(id, kLead81ToFe);
    case kUtf8CodePage:
      return CodePage::Utf8();
    default:
      return CodePage::SingleByte(id);
  }
}

std::size_t LastDelimiter(std::string_view text, std::string_view delimiters,
                          const CodePage& codePage) {
  std::size_t found = std::string_view::npos;
  for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = codePage.CharLength(text, pos);
    if (length == 1 && delimiters.find(text[pos]) != std::string_view::npos) found = pos;
  }
  return found;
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
