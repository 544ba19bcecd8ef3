#include <gtest/gtest.h>

#include <string>

#include "CodePages.h"
#include "FileStream.h"
#include "Fixture.h"
#include "Profile.h"
#include "TitleField.h"

namespace {

using mbcs::KnownCodePage;
using savecopy::SuggestedName;
using savecopy::TitleRule;
using namespace std::string_literals;

// A 30-byte title field: `text`, then `fill` up to the end.
std::string Field(const std::string& text, char fill) {
  return text + std::string(30 - text.size(), fill);
}

struct TitleCase {
  const char* what;
  unsigned codePage;
  TitleRule rule;
  std::string field;
  std::string name;
};

constexpr TitleRule X = TitleRule::Trimmed;
constexpr TitleRule P = TitleRule::Raw;

// 932: ア is 83 41, 表 is 95 5C. 936: 万 is CD F2. 949: 결 is B0 E1. 950: 許 is
// B3 5C. 1252: é is E9. 65001: 月次報告 is E6 9C 88, E6 AC A1, E5 A0 B1, E5 91 8A.
const TitleCase kTitles[] = {
    {"X blanks after", 932, X, Field("ABC", ' '), "AB"},
    {"X NULs after", 932, X, Field("ABC", '\0'), "AB"},
    {"X four bytes", 932, X, Field("ABC*", '\0'), "ABC"},
    {"X stops at NUL", 932, X, Field("ABC\0DEFG"s, ' '), "AB"},
    {"X inner blank kept", 932, X, Field("  A B", ' '), "A "},
    {"X control bytes", 932, X, Field("\t\x01Q\x1fZ\r\n", '\0'), "Q\x1f"},
    {"X all blanks", 932, X, Field("", ' '), ""},
    {"X all NULs", 932, X, Field("", '\0'), ""},
    {"X one byte", 932, X, Field("A", '\0'), ""},
    {"X double-byte last", 932, X, Field("AB\x95\x5c", '\0'), "AB"},
    {"X only double-byte", 932, X, Field("\x83\x41", ' '), ""},
    {"X lone lead at end", 932, X, Field("AB\x83", '\0'), "AB"},
    {"X 30 bytes", 932, X, std::string(30, 'Q'), std::string(29, 'Q')},
    {"P NULs after", 932, P, Field("ABC", '\0'), "ABC"},
    {"P blanks kept", 932, P, Field("ABC", ' '), "ABC" + std::string(27, ' ')},
    {"P 30 bytes", 932, P, std::string(30, 'Q'), std::string(30, 'Q')},
    {"P stops at NUL", 932, P, Field("AB\0CD"s, 'E'), "AB"},
    {"P control bytes kept", 932, P, Field("\tA\r", '\0'), "\tA\r"},
    {"P double-byte kept", 932, P, Field("\x83\x41\x95\x5c", '\0'), "\x83\x41\x95\x5c"},
    {"P partner cut by NUL", 932, P, Field("AB\x83", '\0'), "AB"},
    {"P partner cut by field end", 932, P, std::string(29, 'Q') + "\x95", std::string(29, 'Q')},
    {"X 936 double-byte last", 936, X, Field("A\xcd\xf2", ' '), "A"},
    {"P 936 partner cut", 936, P, Field("A\xcd\xf2\xcd", '\0'), "A\xcd\xf2"},
    {"X 949 double-byte last", 949, X, Field("\xb0\xe1\xb0\xe1", '\0'), "\xb0\xe1"},
    {"X 950 second byte 5C", 950, X, Field("A\xb3\x5c", ' '), "A"},
    {"P 950 partner cut", 950, P, std::string(29, 'Q') + "\xb3", std::string(29, 'Q')},
    // A byte that opens a character in 932 is a whole letter here.
    {"X 1252 last letter", 1252, X, Field("Caf\xe9 ", ' '), "Caf"},
    {"P 1252 accented end", 1252, P, Field("Caf\xe9", '\0'), "Caf\xe9"},
    {"X 65001 last character", 65001, X,
     Field("\xe6\x9c\x88\xe6\xac\xa1\xe5\xa0\xb1\xe5\x91\x8a", ' '),
     "\xe6\x9c\x88\xe6\xac\xa1\xe5\xa0\xb1"},
    {"X 65001 four bytes", 65001, X, Field("a\xf0\x9f\x98\x80", '\0'), "a"},
    {"P 65001 cut by NUL", 65001, P, Field("\xe6\x9c\x88\xe5\xa0\0\xb1"s, '\0'), "\xe6\x9c\x88"},
    {"P 65001 cut by field end", 65001, P, std::string(28, 'Q') + "\xe5\xa0", std::string(28, 'Q')},
    // The last character of a broken sequence goes, and what is left of it.
    {"X 65001 broken end", 65001, X, Field("ab\xe6\x9c", '\0'), "ab"},
    // What the cut leaves may itself be cut off.
    {"P 65001 cut twice", 65001, P, Field("ab\xe6\x93\xf1", '\0'), "ab"},
    {"X 65001 cut twice", 65001, X, Field("ab\xe6\x93\xf1\x94", '\0'), "ab"},
};

TEST(SuggestedName, FromTitleFields) {
  for (const auto& c : kTitles) {
    ASSERT_EQ(c.field.size(), 30u) << c.what;
    EXPECT_EQ(SuggestedName(c.rule, savecopy::TitleText(c.field), KnownCodePage(c.codePage)),
              c.name)
        << c.what;
  }
}

// The working file: `size` bytes of 'z', then `field` at `offset` (which may
// run past `size`, making the file longer).
std::string WorkingFile(size_t size, size_t offset, const std::string& field) {
  std::string bytes(size, 'z');
  if (offset + field.size() > bytes.size()) bytes.resize(offset + field.size(), 'z');
  bytes.replace(offset, field.size(), field);
  return bytes;
}

TEST(ReadSuggestedName, ReadsTheFieldAtEachProfilesOffset) {
  fixture::TempFolder folder;
  const std::string path = folder / "temp";
  // Bytes right after the field must not be taken.
  fixture::WriteFile(path, WorkingFile(400, 149, std::string(30, 'X')));
  TFileStream x(SystemText(path), fmOpenRead | fmShareExclusive);
  EXPECT_EQ(savecopy::ReadSuggestedName(x, savecopy::ProfileX), std::string(29, 'X'));

  fixture::WriteFile(folder / "temp2", WorkingFile(400, 106, std::string(30, 'P')));
  TFileStream p(SystemText(folder / "temp2"), fmOpenRead | fmShareExclusive);
  EXPECT_EQ(savecopy::ReadSuggestedName(p, savecopy::ProfileP), std::string(30, 'P'));
}

TEST(ReadSuggestedName, ShortFilesCountAsNul) {
  struct Case {
    std::string bytes;
    const savecopy::Profile& profile;
    std::string name;
  };
  const Case cases[] = {
      {std::string(100, 'z'), savecopy::ProfileX, ""},
      {"", savecopy::ProfileP, ""},
      // The file ends inside the field.
      {WorkingFile(149, 149, "ABCD"), savecopy::ProfileX, "ABC"},
      {WorkingFile(106, 106, "AB "), savecopy::ProfileP, "AB "},
  };
  fixture::TempFolder folder;
  for (const auto& c : cases) {
    fixture::WriteFile(folder / "temp", c.bytes);
    TFileStream file(SystemText(folder / "temp"), fmOpenRead | fmShareExclusive);
    EXPECT_EQ(savecopy::ReadSuggestedName(file, c.profile), c.name) << c.bytes.size();
  }
}

}  // namespace

namespace {

// The host writes its title in Shift_JIS on a Japanese system. The rule reads
// those bytes, and only the name it makes is converted where the system's
// code page is another: the last character (0x80, no character of Shift_JIS
// but one byte of its own there) goes, and 月次報告 stays whole.
TEST(ReadSuggestedName, ComesOutInTheSystemsCodePage) {
  const std::string sjis = "\x8c\x8e\x8e\x9f\x95\xf1\x8d\x90";  // 月次報告
  fixture::TempFolder folder;
  fixture::WriteFile(folder / "temp", WorkingFile(400, 149, sjis + "\x80" + std::string(21, ' ')));
  TFileStream file(SystemText(folder / "temp"), fmOpenRead | fmShareExclusive);
  const std::string suggested = savecopy::ReadSuggestedName(file, savecopy::ProfileX);
  if (SystemCodePage().Id() == FileTextCodePage()) {
    EXPECT_EQ(suggested, sjis);
  } else {
    ASSERT_EQ(SystemCodePage().Id(), 65001u) << "the suite runs in code page 932 or 65001";
    EXPECT_EQ(suggested, "\xe6\x9c\x88\xe6\xac\xa1\xe5\xa0\xb1\xe5\x91\x8a");  // 月次報告
  }
}

}  // namespace
