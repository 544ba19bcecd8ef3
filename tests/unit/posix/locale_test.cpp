// The Linux port in the character set of any locale: which code page stands
// for each set, how a set with no Windows number is read, the "/" that ends
// every name, and the proposed name that is the same text in every locale.
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <set>
#include <string>
#include <vector>

#include "CodePage.h"
#include "CodePages.h"
#include "Forms.h"
#include "PathRules.h"
#include "Paths.h"
#include "Profile.h"
#include "TitleField.h"
#include "iconv_converter.h"

namespace {

using namespace std::string_literals;

TEST(Charsets, EachSetTakesWindowsNumberForIt) {
  const struct {
    const char* charset;  // as a locale's CODESET names it
    unsigned codePage;
    const char* iconvName;
  } cases[] = {
      {"UTF-8", 65001, "UTF-8"},
      {"ANSI_X3.4-1968", 65001, "UTF-8"},  // the C locale
      {"SHIFT_JIS", 932, "CP932"},
      // EUC-JP as Japanese systems write it, NEC and IBM characters included.
      {"EUC-JP", 20932, "EUC-JP-MS"},
      {"eucJP", 20932, "EUC-JP-MS"},
      {"GB18030", 54936, "GB18030"},
      {"GBK", 936, "CP936"},
      {"GB2312", 51936, "EUC-CN"},
      {"EUC-KR", 51949, "EUC-KR"},
      {"BIG5", 950, "CP950"},
      {"ISO-8859-1", 28591, "ISO-8859-1"},
      {"ISO-8859-15", 28605, "ISO-8859-15"},
      {"KOI8-R", 20866, "KOI8-R"},
      {"CP1251", 1251, "CP1251"},
      {"no-such-set", 65001, "UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unixfs::CodePageOfCharset(c.charset), c.codePage) << c.charset;
    EXPECT_EQ(unixfs::IconvName(c.codePage), c.iconvName) << c.charset;
    EXPECT_TRUE(unixfs::IconvConverter(unixfs::IconvName(c.codePage), "UTF-8").ok()) << c.charset;
  }
}

// Sets Windows has no number for (TIS-620 and ISO-8859-1 are not 874 and
// 1252, which hold more at 0x80-0x9F) take numbers of their own, one each,
// the same every time they are asked for.
TEST(Charsets, ASetWithNoWindowsNumberTakesOneOfItsOwn) {
  std::set<unsigned> taken;
  for (const char* charset : {"EUC-TW", "BIG5-HKSCS", "TIS-620", "ISO-8859-16"}) {
    const unsigned codePage = unixfs::CodePageOfCharset(charset);
    EXPECT_GE(codePage, unixfs::FirstOwnCodePage) << charset;
    EXPECT_TRUE(taken.insert(codePage).second) << charset;
    EXPECT_EQ(unixfs::IconvName(codePage), charset);
    EXPECT_EQ(unixfs::CodePageOfCharset(charset), codePage) << charset;
  }
}

// A set read as iconv reads it: EUC-TW has four-byte characters after 8E
// (8E A2 A1 A1) and two-byte ones (A4 A1); 8E cut off at the end is a byte
// alone, and the A2 A1 after it a character;
// Big5-HKSCS opens characters with 0x88, which Big5 does not.
TEST(Charsets, ASetOfItsOwnIsReadByItsCharacters) {
  const mbcs::CodePage eucTw =
      mbcs::CodePage::Measured(unixfs::CodePageOfCharset("EUC-TW"), 4, unixfs::MeasureCharacter);
  const std::string text = "\x8e\xa2\xa1\xa1\xa4\xa1/a\x8e\xa2\xa1";
  std::vector<size_t> lengths;
  for (size_t pos = 0; pos < text.size(); pos += lengths.back())
    lengths.push_back(eucTw.CharLength(text, pos));
  EXPECT_EQ(lengths, (std::vector<size_t>{4, 2, 1, 1, 1, 2}));
  EXPECT_EQ(eucTw.IncompleteTail(text), 3u);
  EXPECT_EQ(eucTw.IncompleteTail(text.substr(0, 6)), 0u);
  EXPECT_EQ(mbcs::LastCharStart(text.substr(0, 6), eucTw), 4u);
  EXPECT_TRUE(eucTw.IsLeadByte(0x8e));
  EXPECT_FALSE(eucTw.IsLeadByte('/'));

  const mbcs::CodePage hkscs = mbcs::CodePage::Measured(unixfs::CodePageOfCharset("BIG5-HKSCS"), 2,
                                                        unixfs::MeasureCharacter);
  EXPECT_EQ(hkscs.CharLength("\x88\x40", 0), 2u);
  EXPECT_EQ(hkscs.CharLength("\xff\x40", 0), 1u);
}

// A Linux name never holds "/": it ends a folder whatever byte comes before
// it, even one that would open a character. 月 in UTF-8 (E6 9C 88) ends in a
// lead byte of code page 932.
TEST(PosixPaths, SlashEndsAFolderWhateverStandsBeforeIt) {
  const struct {
    unsigned codePage;
    std::string path, folder;
  } cases[] = {
      {932, "/out8/\xe6\x9c\x88/r.qvx", "/out8/\xe6\x9c\x88/"},
      {932, "/a/\x95/b", "/a/\x95/"},
      {936, "/a/\xcd/b", "/a/\xcd/"},
      {20932, "/a/\x8f\xd4/b", "/a/\x8f\xd4/"},
      {54936, "/a/\x81\x30\x81/b", "/a/\x81\x30\x81/"},
      {65001, "/a/\xe6\x9c/b", "/a/\xe6\x9c/"},
      // After the "/" the name is read afresh: 95 5C is 表 again.
      {932, "/a\x83/\x95\x5c/b", "/a\x83/\x95\x5c/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(savecopy::FolderPart(c.path, PathDelimiters, mbcs::KnownCodePage(c.codePage)),
              c.folder)
        << c.codePage << " " << c.path;
  }
  // The program's own name, and so the application title, is what follows
  // the last "/".
  EXPECT_EQ(ApplicationTitleFor("/opt/app9\xe6\x9c\x88/stashx", mbcs::KnownCodePage(932)),
            "stashx");
}

// The title is Shift_JIS as the host wrote it. The rule reads those bytes, so
// every locale of the table proposes the same text, each in its own set.
TEST(SuggestedNameIn, IsTheSameTextInEveryLocale) {
  const unsigned kLocales[] = {65001, 932, 20932, 54936};
  const std::string ascii29 = std::string(26, 'x') + "012";
  const struct {
    const char* what;
    savecopy::TitleRule rule;
    std::string field;  // Shift_JIS, up to its first NUL
    std::string name;   // UTF-8
  } cases[] = {
      {"last byte no Shift_JIS character", savecopy::TitleRule::Trimmed,
       "\x8c\x8e\x8e\x9f\x95\xf1\x8d\x90\x80  ", "月次報告"},
      {"lone lead byte at the end", savecopy::TitleRule::Trimmed, ascii29 + "\x83", ascii29},
      {"lone lead byte kept out", savecopy::TitleRule::Raw, ascii29 + "\x83", ascii29},
      {"second byte 5C", savecopy::TitleRule::Trimmed, "\x95\x5c\x91\xe8\x41\x62   ", "表題A"},
      {"half-width katakana", savecopy::TitleRule::Trimmed, "\xb8\xb3\xde\xa7\xd9", "ｸｳﾞｧ"},
      {"three bytes in EUC-JP", savecopy::TitleRule::Trimmed, "\xfa\x5c\xfa\x5c", "纊"},
      {"raw", savecopy::TitleRule::Raw, "A\x95\x5c \x83", "A表 "},
      // A－1～2①X: the full-width hyphen-minus (81 7C), the wave dash as
      // Windows reads it (81 60, U+FF5E) and an NEC character (87 40).
      {"vendor characters", savecopy::TitleRule::Trimmed,
       "A\x81\x7c"
       "1\x81\x60"
       "2\x87\x40X",
       "A\xef\xbc\x8d"
       "1\xef\xbd\x9e"
       "2\xe2\x91\xa0"},
  };
  const mbcs::CodePage shiftJis = mbcs::KnownCodePage(932);
  for (const auto& c : cases) {
    for (const unsigned system : kLocales) {
      const std::string name = savecopy::SuggestedNameIn(c.rule, c.field, shiftJis, system);
      EXPECT_EQ(name, ConvertCodePage(c.name, 65001, system)) << c.what << " in " << system;
      // Nothing left out, nothing changed on the way.
      EXPECT_EQ(ConvertCodePage(name, system, 65001), c.name) << c.what << " in " << system;
    }
  }
  // In EUC-JP the bytes a Japanese system writes: － A1 DD, ～ A1 C1, ① AD A1.
  EXPECT_EQ(savecopy::SuggestedNameIn(savecopy::TitleRule::Trimmed,
                                      "A\x81\x7c"
                                      "1\x81\x60"
                                      "2\x87\x40X",
                                      shiftJis, 20932),
            "A\xa1\xdd"
            "1\xa1\xc1"
            "2\xad\xa1");
}

// Encoders that keep a character back until they know what follows (a kana
// that a combining mark may join in the JIS X 0213 sets, Ê and ê in
// BIG5-HKSCS) give it up at the end of the text.
TEST(Charsets, AStatefulEncoderGivesUpItsLastCharacter) {
  const struct {
    const char* charset;
    std::string text;  // UTF-8
  } cases[] = {
      {"SHIFT_JISX0213", "テスト"},
      {"EUC-JISX0213", "テスト"},
      {"BIG5-HKSCS", "\xc3\x8a"},  // Ê
      {"BIG5-HKSCS",
       "A\xc3\x8a"
       "B\xc3\xaa"},  // AÊBê
  };
  for (const auto& c : cases) {
    const unsigned codePage = unixfs::CodePageOfCharset(c.charset);
    const std::optional<std::string> converted = ConvertExactly(c.text, 65001, codePage);
    ASSERT_TRUE(converted) << c.charset;
    EXPECT_EQ(ConvertExactly(*converted, codePage, 65001), c.text) << c.charset;
    EXPECT_EQ(ConvertCodePage(ConvertCodePage(c.text, 65001, codePage), codePage, 65001), c.text)
        << c.charset;
  }
}

// The proposal from the title テスト (variant P keeps it whole) in a locale of
// JIS X 0213, where the machine has one (scripts/setup makes it).
TEST(SuggestedNameIn, RoundTripsInAJisX0213Locale) {
  const locale_t jisX0213 = newlocale(LC_CTYPE_MASK, "ja_JP.SHIFT_JISX0213", nullptr);
  if (jisX0213 == nullptr) GTEST_SKIP() << "no ja_JP.SHIFT_JISX0213 locale";
  const unsigned system = unixfs::CodePageOfCharset(nl_langinfo_l(CODESET, jisX0213));
  freelocale(jisX0213);
  EXPECT_EQ(unixfs::IconvName(system), "SHIFT_JISX0213");
  const std::string name = savecopy::SuggestedNameIn(
      savecopy::TitleRule::Raw, "\x83\x65\x83\x58\x83\x67", mbcs::KnownCodePage(932), system);
  EXPECT_EQ(name, "\x83\x65\x83\x58\x83\x67");
  EXPECT_EQ(ConvertCodePage(name, system, 65001), "テスト");
}

}  // namespace
