#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "CodePage.h"
#include "Fixture.h"
#include "PathRules.h"
#include "Terminal.h"
#include "Texts.h"
#include "iconv_converter.h"

namespace {

using terminal::AskSavePath;

// How many times the save dialog asked for a name.
std::size_t Prompts(const std::string& shown) {
  std::size_t count = 0;
  for (size_t at = shown.find("ファイル名 ["); at != std::string::npos;
       at = shown.find("ファイル名 [", at + 1))
    ++count;
  return count;
}

struct SaveCase {
  const char* what;
  std::string typed;
  std::optional<std::string> chosen;  // after the folder, or whole when it starts with "/"
};

TEST(TerminalSaveDialog, TakesWhatIsTypedAsTheBytesItIs) {
  fixture::TempFolder folder;
  fixture::MakeFolder(folder / "sub");
  // The proposal is taken with its own bytes, whatever they are.
  const std::string proposal = "AB\x83.qvx";
  const SaveCase cases[] = {
      {"empty line takes the proposal", "\n", proposal},
      {"a name in the folder", "report\r\n", "report"},
      {"a sub-path in the folder", "sub/report\n", "sub/report"},
      {"a full path", folder.path() + "sub/r.qvx\n", folder.path() + "sub/r.qvx"},
      {"Japanese typed in UTF-8 stays UTF-8", "\xe8\xa1\xa8\n", "\xe8\xa1\xa8"},
      {"no line ending", "last", "last"},
      {"end of input cancels", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    const auto path =
        AskSavePath({texts::FilterQvx, 1, proposal, folder.path(), 4096, ""}, 65001, in, out);
    std::optional<std::string> expected = c.chosen;
    if (expected && expected->front() != '/') expected = folder.path() + *expected;
    EXPECT_EQ(path, expected) << c.what;
  }
}

TEST(TerminalSaveDialog, AnEmptyLineCancelsWhereNothingIsProposed) {
  fixture::TempFolder folder;
  std::istringstream in("\nx\n");
  std::ostringstream out;
  EXPECT_EQ(AskSavePath({texts::FilterQvx, 1, "", folder.path(), 4096, ""}, 65001, in, out),
            std::nullopt);
}

// An answer the system would not take, or that names no folder, is refused
// in the terminal and asked for again; the next answer is taken.
TEST(TerminalSaveDialog, RefusesWhatCannotBeSavedAndAsksAgain) {
  fixture::TempFolder folder;
  fixture::WriteFile(folder / "file", "x");
  // A path of the folder and a name of 19 bytes, and its NUL, fit.
  const std::size_t limit = folder.path().size() + 20;
  const struct {
    const char* what;
    std::string proposal, typed;
    std::string said;  // UTF-8, "@" standing for the folder
  } cases[] = {
      {"path over the limit", "p.qvx", std::string(20, 'n') + "\n", "パス名が長すぎます"},
      {"full path over the limit", "p.qvx", folder.path() + std::string(20, 'n') + "\n",
       "パス名が長すぎます"},
      {"no such folder", "p.qvx", "no/x\n", "フォルダ @no/ が見つかりません"},
      {"a proposal into no folder", "24/3\xe6\x9c\x88.qvx", "\n", "フォルダ @24/ が見つかりません"},
      {"folder part is a file", "p.qvx", "file/x\n", "@file/ はフォルダではありません"},
      {"a file on the way", "p.qvx", "file/d/x\n", "@file/d/ はフォルダではありません"},
      {"escape", "p.qvx", "a\x1b]0;t\x07\n", "ファイル名に制御文字は使えません"},
      {"a proposal holding a control byte", "a\tb.qvx", "\n", "ファイル名に制御文字は使えません"},
      {"DEL", "p.qvx", "a\x7f\n", "ファイル名に制御文字は使えません"},
      {"C1 control", "p.qvx",
       "a\xc2\x9b"
       "0m\n",
       "ファイル名に制御文字は使えません"},
      // The extension would make a hidden file of no name, ".qvx", or of a
      // name that is a folder's, "..qvx".
      {"a folder and no name", "p.qvx", folder.path() + "\n", "ファイル名が正しくありません"},
      {"a name in a folder, then no name", "p.qvx", "sub/\n", "ファイル名が正しくありません"},
      {"a dot", "p.qvx", ".\n", "ファイル名が正しくありません"},
      {"two dots", "p.qvx", folder.path() + "file/..\n", "ファイル名が正しくありません"},
      // Read to its end, never held whole.
      {"a line longer than any path", "p.qvx", std::string(1 << 20, 'n') + "\n",
       "パス名が長すぎます"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.typed + "ok\n");
    std::ostringstream out;
    const auto path =
        AskSavePath({texts::FilterQvx, 1, c.proposal, folder.path(), limit, ""}, 65001, in, out);
    EXPECT_EQ(path, folder.path() + "ok") << c.what;
    std::string said = c.said;
    if (const size_t at = said.find('@'); at != std::string::npos)
      said.replace(at, 1, folder.path());
    EXPECT_NE(out.str().find(": " + said + "\n"), std::string::npos) << c.what << out.str();
    EXPECT_EQ(Prompts(out.str()), 2u) << c.what << out.str();
  }
  // Up to the limit the path is taken.
  std::istringstream in(std::string(19, 'n') + "\n");
  std::ostringstream out;
  EXPECT_EQ(AskSavePath({texts::FilterQvx, 1, "", folder.path(), limit, ""}, 65001, in, out),
            folder.path() + std::string(19, 'n'));
}

// A line longer than any path, cut off by the end of input: refused, and
// the end of input then cancels.
TEST(TerminalSaveDialog, TheEndOfInputAfterALineTooLongCancels) {
  fixture::TempFolder folder;
  std::istringstream in(std::string(1 << 20, 'n'));
  std::ostringstream out;
  EXPECT_EQ(
      AskSavePath({texts::FilterQvx, 1, "p.qvx", folder.path(), 4096, ".qvx"}, 65001, in, out),
      std::nullopt);
  EXPECT_NE(out.str().find(": パス名が長すぎます\n"), std::string::npos);
  EXPECT_EQ(Prompts(out.str()), 2u);
}

// The program adds its extension to a chosen name that does not end in it,
// and the path is measured as it will be saved: a name that fits only
// without the extension is refused, not taken to fail at the copy.
TEST(TerminalSaveDialog, MeasuresThePathWithTheExtensionToCome) {
  fixture::TempFolder folder;
  fixture::MakeFolder(folder / "sub");
  const auto longest = static_cast<std::size_t>(pathconf(folder.path().c_str(), _PC_NAME_MAX));
  const std::string n(longest - 8, 'n');  // and 8 bytes more make the longest name
  // A path limit that "sub/", a name of 15 bytes and .qvx fill, with the NUL.
  const std::size_t limit = (folder / "sub/").size() + 20;
  const struct {
    const char* what;
    unsigned codePage;
    std::string typed;  // in the folder
    bool taken;
    std::size_t pathLimit;
  } cases[] = {
      {"the longest name with .qvx added", 65001, n + "nnnn", true, 4096},
      {"a name that fits only without .qvx", 65001, n + "nnnnn", false, 4096},
      {"ends in .qvx: nothing is added", 65001, n + "nnnn.qvx", true, 4096},
      {"ends in .QVX: .qvx is added", 65001, n + "nnnn.QVX", false, 4096},
      {"ends in .qvx. : .qvx is added", 65001, n + "nnn.qvx.", false, 4096},
      // In code page 932 the "." is the second byte of 83 2E, so .qvx is
      // added; in UTF-8 83 is a byte alone and the name ends in .qvx.
      {"a dot that is a second byte", 932, n + "nnn\x83.qvx", false, 4096},
      {"a dot after a byte alone", 65001, n + "nnn\x83.qvx", true, 4096},
      {"the longest path with .qvx added", 65001, "sub/" + std::string(15, 'p'), true, limit},
      {"a path that fits only without .qvx", 65001, "sub/" + std::string(16, 'p'), false, limit},
      {"the longest path ending in .qvx", 65001, "sub/" + std::string(15, 'p') + ".qvx", true,
       limit},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.typed + "\nok\n");
    std::ostringstream out;
    const auto path = AskSavePath({texts::FilterQvx, 1, "", folder.path(), c.pathLimit, ".qvx"},
                                  c.codePage, in, out);
    EXPECT_EQ(path, folder / (c.taken ? c.typed : "ok")) << c.what;
    // The job's own rule makes the same path of it.
    const std::string saved =
        savecopy::TargetPath(folder / c.typed, ".qvx", "/", mbcs::KnownCodePage(c.codePage));
    EXPECT_EQ(saved.size() - folder.path().size() <= longest && saved.size() < c.pathLimit, c.taken)
        << c.what;
    if (!c.taken) {
      const std::string said = c.codePage == 932 ? "\x83p\x83X\x96\xbc" : "パス名が長すぎます";
      EXPECT_NE(out.str().find(": " + said), std::string::npos) << c.what << out.str();
    }
  }
}

// A name longer than its folder takes (255 bytes on Linux's file systems) is
// refused however short the path.
TEST(TerminalSaveDialog, RefusesANameLongerThanItsFolderTakes) {
  fixture::TempFolder folder;
  const std::string longest(pathconf(folder.path().c_str(), _PC_NAME_MAX), 'n');
  std::istringstream in(longest + "n\n" + longest + "\n");
  std::ostringstream out;
  EXPECT_EQ(AskSavePath({texts::FilterQvx, 1, "", folder.path(), 4096, ""}, 65001, in, out),
            folder.path() + longest);
  EXPECT_NE(out.str().find(": パス名が長すぎます\n"), std::string::npos) << out.str();
}

// The fixed texts in the terminal's code page; the folder and the proposal
// as the bytes they are.
TEST(TerminalSaveDialog, ShowsFixedTextsInTheTerminalsCodePage) {
  fixture::TempFolder folder;
  const struct {
    unsigned codePage;
    std::string title, filter;
    std::string proposal;  // 表Z.qvx, or éZ.qvx in 1252
  } cases[] = {
      {65001, "名前を付けて保存", "ｸｳﾞｧﾙﾌｧｲﾙ(*.qvx)", "表Z.qvx"},
      {932, std::string(texts::SaveAsTitle), "\xb8\xb3\xde\xa7\xd9\xcc\xa7\xb2\xd9(*.qvx)",
       "\x95\x5cZ.qvx"},
      // EUC-JP: the half-width katakana take 8E before each.
      {20932, "\xcc\xbe\xc1\xb0\xa4\xf2\xc9\xd5\xa4\xb1\xa4\xc6\xca\xdd\xc2\xb8",
       "\x8e\xb8\x8e\xb3\x8e\xde\x8e\xa7\x8e\xd9", "\xc9\xbdZ.qvx"},
      // GB18030: 名前 are Chinese characters there; ｸ is four bytes.
      {54936, "\xc3\xfb\xc7\xb0\xa4\xf2\xb8\xb6\xa4\xb1\xa4\xc6\xb1\xa3\xb4\xe6",
       "\x84\x31\x98\x30\x84\x31\x97\x35", "\xb1\xedZ.qvx"},
      // No form in Latin-1: shown as the bytes' values.
      {1252, "\\x96\\xBC\\x91\\x4F", "\\xB8\\xB3\\xDE", "\xe9Z.qvx"},
  };
  for (const auto& c : cases) {
    std::istringstream in("");
    std::ostringstream out;
    AskSavePath({texts::FilterQvx, 1, c.proposal, folder.path(), 260, ""}, c.codePage, in, out);
    const std::string shown = out.str();
    EXPECT_NE(shown.find(c.title), std::string::npos) << c.codePage << shown;
    EXPECT_NE(shown.find(folder.path()), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.filter), std::string::npos) << c.codePage << shown;
    EXPECT_EQ(shown.find("*.*"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[" + c.proposal + "]"), std::string::npos) << shown;
  }
}

// Paths and names reach the terminal as their bytes, but for control
// characters of the set, which could drive it, and bytes that are no
// character of it: those are shown as \xNN.
TEST(TerminalShown, ControlCharactersAsTheirBytesValues) {
  // Sets with no Windows number, read as a locale of theirs reads them.
  const unsigned eucTw = unixfs::CodePageOfCharset("EUC-TW");
  mbcs::Learn(mbcs::CodePage::Measured(eucTw, 4, unixfs::MeasureCharacter));
  const unsigned tis620 = unixfs::CodePageOfCharset("TIS-620");
  const struct {
    unsigned codePage;
    std::string text, shown;
    bool control;  // a name holding it is refused
  } cases[] = {
      {65001, "a\x1b]0;x\x07", "a\\x1B]0;x\\x07", true},
      {65001, "\t\r\n\x7f", "\\x09\\x0D\\x0A\\x7F", true},
      {65001, "\xc2\x9b[m", "\\xC2\\x9B[m", true},  // CSI as a C1 character
      {65001, "\x9b[m", "\\x9B[m", false},          // CSI as a byte that is no character
      {65001, "\xe8\xa1\xa8\xc2\xa0\xff/", "\xe8\xa1\xa8\xc2\xa0\\xFF/", false},
      // 表 with 5C second; a lead byte cut off by "/" or ESC stands alone,
      // a byte that is no character.
      {932, "\x95\x5c\x83/\xb8", "\x95\x5c\\x83/\xb8", false},
      {932, "\x83\x1b[m", "\\x83\\x1B[m", true},
      // EUC-JP: 8E before a half-width kana; 9B alone is CSI.
      {20932, "\x8e\xb8\x9b", "\x8e\xb8\\x9B", true},
      // GB18030: 81 30 84 36 is ¥, 81 30 81 30 U+0080 and 81 30 83 37 CSI,
      // controls both; 80 is no character.
      {54936, "\x81\x30\x84\x36\xb1\xed\x1b", "\x81\x30\x84\x36\xb1\xed\\x1B", true},
      {54936,
       "a\x81\x30\x83\x37"
       "0m\x81\x30\x81\x30",
       "a\\x81\\x30\\x83\\x37"
       "0m\\x81\\x30\\x81\\x30",
       true},
      {54936, "\x80[m", "\\x80[m", false},
      // In EUC-CN, EUC-TW and TIS-620 a byte 80-9F is no character.
      {51936, "\xb1\xed\x9b[m", "\xb1\xed\\x9B[m", false},
      {eucTw, "\x8e\xa2\xa1\xa1\x9b\x90", "\x8e\xa2\xa1\xa1\\x9B\\x90", false},
      {tis620, "\xa1\x9b[m", "\xa1\\x9B[m", false},
      // 80 is the euro sign in 1252, a C1 control in Latin-1; 90 (DCS in
      // Latin-1) and 9D (OSC) are no character in 1252 and 874.
      {1252, "\x80\x9b\x90\x9d", "\x80\x9b\\x90\\x9D", false},
      {874, "\xa1\x90\x9d", "\xa1\\x90\\x9D", false},
      {1250, "\x8a\x90", "\x8a\\x90", false},
      {1251, "\x90\x98", "\x90\\x98", false},
      {1253, "\x9d", "\\x9D", false},
      {1258, "\x9d", "\\x9D", false},
      {28591, "\x80\x9b\xa0", "\\x80\\x9B\xa0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal::Shown(c.text, c.codePage), c.shown) << c.codePage << " " << c.text;
    EXPECT_EQ(terminal::HoldsControl(c.text, c.codePage), c.control) << c.codePage << " " << c.text;
  }
}

// What the working file and the folders hold reaches the terminal with no
// control byte: the proposal and the starting folder are shown escaped.
TEST(TerminalSaveDialog, ShowsNoControlByte) {
  fixture::TempFolder root;
  const std::string folder = root / "a\x1b[2Jb";
  fixture::MakeFolder(folder);
  std::istringstream in("");
  std::ostringstream out;
  AskSavePath({texts::FilterQvx, 1, "\x1b]0;pwned\x07.qvx", folder, 4096, ""}, 65001, in, out);
  const std::string shown = out.str();
  EXPECT_NE(shown.find("[\\x1B]0;pwned\\x07.qvx]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("a\\x1B[2Jb/"), std::string::npos) << shown;
  for (const char c : shown)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

TEST(TerminalSaveDialog, AMissingFolderOpensInTheCurrentOne) {
  std::istringstream in("x\n");
  std::ostringstream out;
  const auto path =
      AskSavePath({texts::FilterQvx, 1, "", "/no/such/folder/", 260, ""}, 65001, in, out);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->rfind("/no/such", 0), std::string::npos);
}

TEST(TerminalOkCancel, OnlyOkOrAnEmptyLineConfirms) {
  const struct {
    const char* typed;
    bool ok;
  } cases[] = {{"\n", true},    {"OK\n", true},    {"ok\r\n", true}, {"oK\n", true},
               {"no\n", false}, {"okay\n", false}, {"", false},      {"x\n", false}};
  for (const auto& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    EXPECT_EQ(terminal::AskOkCancel(texts::Warning, texts::OverwriteQuestion, 65001, in, out), c.ok)
        << c.typed;
    EXPECT_NE(out.str().find("警告"), std::string::npos);
    EXPECT_NE(out.str().find("同名ﾌｧｲﾙがあります\n\r上書きして良いですか。"), std::string::npos);
    EXPECT_NE(out.str().find("キャンセル"), std::string::npos);
  }
}

}  // namespace
