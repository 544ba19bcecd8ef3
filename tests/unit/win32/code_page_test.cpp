// The program's own code-page tables, which the Linux build goes by, held
// against what Windows itself knows of each code page.
#include <gtest/gtest.h>

#include <windows.h>

#include "CodePage.h"
#include "SysUtils.h"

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

}  // namespace
