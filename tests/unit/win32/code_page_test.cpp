// The program's own code-page tables, which the Linux build goes by, held
// against what Windows itself knows of each code page.
#include <gtest/gtest.h>

#include <windows.h>

#include "CodePage.h"
#include "CodePages.h"
#include "win32/Unicode.h"

namespace {

// The unit suite runs on a Japanese system.
TEST(CodePage, TheSystemIsJapanese) {
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(SystemCodePage().Id(), 932u);
}

TEST(CodePage, LeadBytesAreTheSystems) {
  for (const unsigned id : {932u, 936u, 949u, 950u, 1252u}) {
    const mbcs::CodePage known = mbcs::KnownCodePage(id);
    const mbcs::CodePage system = CodePageOf(id);
    for (unsigned byte = 0; byte < 256; ++byte) {
      const auto b = static_cast<BYTE>(byte);
      EXPECT_EQ(known.IsLeadByte(b), IsDBCSLeadByteEx(id, b) != FALSE) << id << " " << byte;
      EXPECT_EQ(system.IsLeadByte(b), known.IsLeadByte(b)) << id << " " << byte;
    }
  }
}

// UTF-8 is not described by lead bytes: the sequences the program takes for
// whole characters are those Windows converts without complaint.
TEST(CodePage, Utf8SequencesAreTheSystems) {
  const mbcs::CodePage utf8 = mbcs::KnownCodePage(CP_UTF8);
  for (unsigned first = 0x80; first < 0x100; ++first) {
    for (unsigned second = 0; second < 0x100; ++second) {
      // Filled out with continuation bytes to the length the first byte asks.
      std::string text{static_cast<char>(first), static_cast<char>(second), '\x80', '\x80'};
      const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
      text.resize(length);
      wchar_t wide[4];
      const bool valid = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), wide, 4) > 0;
      EXPECT_EQ(utf8.CharLength(text, 0) == text.size(), valid) << first << " " << second;
    }
  }
}

// What the save dialog gives back goes on in a code page only when that code
// page holds every character as it is. A look-alike would save the file
// under another name, or in another folder: on 932, a best fit makes "¥" the
// path separator "\" and WAVE DASH the FULLWIDTH TILDE.
TEST(ExactlyIn, TakesOnlyCharactersTheCodePageHoldsAsTheyAre) {
  constexpr const char* kNone = nullptr;
  const struct {
    std::wstring typed;
    unsigned codePage;
    const char* bytes;  // kNone: the code page cannot hold it
  } cases[] = {
      {L"C:\\out\\\u5831\u544a.qvx", 932, "C:\\out\\\x95\xf1\x8d\x90.qvx"},  // 報告
      {L"\u8868", 932, "\x95\x5c"},                                          // 表
      {L"\uff5e", 932, "\x81\x60"},                                          // ～
      {L"\u2170", 932, "\xfa\x40"},  // ⅰ, which 932 holds twice
      {L"", 932, ""},
      {L"a\u00a5b", 932, kNone},      // ¥
      {L"\u301c", 932, kNone},        // 〜
      {L"Caf\u00e9", 932, kNone},     // é
      {L"\ud55c\uae00", 932, kNone},  // 한글
      {L"\U0001F600", 932, kNone},    // beyond the basic plane
      {L"Caf\u00e9", 1252, "Caf\xe9"},
      {L"\u0108", 1252, kNone},  // Ĉ, a best fit C
      {L"a\u00a5b", CP_UTF8,
       "a\xc2\xa5"
       "b"},
      {L"\U0001F600", CP_UTF8, "\xf0\x9f\x98\x80"},
      // Half of a pair is no character: no path at all.
      {std::wstring(1, L'\xd83d'), 932, kNone},
      {std::wstring(1, L'\xd83d'), CP_UTF8, kNone},
      {L"a" + std::wstring(1, L'\xde00'), CP_UTF8, kNone},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> bytes = ExactlyIn(c.typed, c.codePage);
    const size_t index = static_cast<size_t>(&c - cases);
    if (c.bytes == kNone) {
      EXPECT_FALSE(bytes) << index << ": " << *bytes;
    } else {
      EXPECT_EQ(bytes, std::optional<std::string>(c.bytes)) << index;
    }
  }
}

}  // namespace
