#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "Fixture.h"
#include "Terminal.h"
#include "Texts.h"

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
        AskSavePath({texts::FilterQvx, 1, proposal, folder.path(), 4096}, 65001, in, out);
    std::optional<std::string> expected = c.chosen;
    if (expected && expected->front() != '/') expected = folder.path() + *expected;
    EXPECT_EQ(path, expected) << c.what;
  }
}

TEST(TerminalSaveDialog, AnEmptyLineCancelsWhereNothingIsProposed) {
  fixture::TempFolder folder;
  std::istringstream in("\nx\n");
  std::ostringstream out;
  EXPECT_EQ(AskSavePath({texts::FilterQvx, 1, "", folder.path(), 4096}, 65001, in, out),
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
  };
  for (const auto& c : cases) {
    std::istringstream in(c.typed + "ok\n");
    std::ostringstream out;
    const auto path =
        AskSavePath({texts::FilterQvx, 1, c.proposal, folder.path(), limit}, 65001, in, out);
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
  EXPECT_EQ(AskSavePath({texts::FilterQvx, 1, "", folder.path(), limit}, 65001, in, out),
            folder.path() + std::string(19, 'n'));
}

// A name longer than its folder takes (255 bytes on Linux's file systems) is
// refused however short the path.
TEST(TerminalSaveDialog, RefusesANameLongerThanItsFolderTakes) {
  fixture::TempFolder folder;
  const std::string longest(pathconf(folder.path().c_str(), _PC_NAME_MAX), 'n');
  std::istringstream in(longest + "n\n" + longest + "\n");
  std::ostringstream out;
  EXPECT_EQ(AskSavePath({texts::FilterQvx, 1, "", folder.path(), 4096}, 65001, in, out),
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
  } cases[] = {
      {65001, "名前を付けて保存", "ｸｳﾞｧﾙﾌｧｲﾙ(*.qvx)"},
      {932, std::string(texts::SaveAsTitle), "\xb8\xb3\xde\xa7\xd9\xcc\xa7\xb2\xd9(*.qvx)"},
      // EUC-JP: the half-width katakana take 8E before each.
      {20932, "\xcc\xbe\xc1\xb0\xa4\xf2\xc9\xd5\xa4\xb1\xa4\xc6\xca\xdd\xc2\xb8",
       "\x8e\xb8\x8e\xb3\x8e\xde\x8e\xa7\x8e\xd9"},
      // GB18030: 名前 are Chinese characters there; ｸ is four bytes.
      {54936, "\xc3\xfb\xc7\xb0\xa4\xf2\xb8\xb6\xa4\xb1\xa4\xc6\xb1\xa3\xb4\xe6",
       "\x84\x31\x98\x30\x84\x31\x97\x35"},
      // No form in Latin-1: shown as the bytes' values.
      {1252, "\\x96\\xBC\\x91\\x4F", "\\xB8\\xB3\\xDE"},
  };
  for (const auto& c : cases) {
    std::istringstream in("");
    std::ostringstream out;
    AskSavePath({texts::FilterQvx, 1, "\xe8\xa1\xa8Z.qvx", folder.path(), 260}, c.codePage, in,
                out);
    const std::string shown = out.str();
    EXPECT_NE(shown.find(c.title), std::string::npos) << c.codePage << shown;
    EXPECT_NE(shown.find(folder.path()), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.filter), std::string::npos) << c.codePage << shown;
    EXPECT_EQ(shown.find("*.*"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[\xe8\xa1\xa8Z.qvx]"), std::string::npos) << shown;
  }
}

// Paths and names reach the terminal as their bytes, but for control
// characters, which could drive it: those are shown as \xNN.
TEST(TerminalShown, ControlCharactersAsTheirBytesValues) {
  const struct {
    unsigned codePage;
    std::string text, shown;
    bool control;  // a name holding it is refused
  } cases[] = {
      {65001, "a\x1b]0;x\x07", "a\\x1B]0;x\\x07", true},
      {65001, "\t\r\n\x7f", "\\x09\\x0D\\x0A\\x7F", true},
      {65001, "\xc2\x9b[m", "\\xC2\\x9B[m", true},  // CSI as a C1 character
      {65001, "\x9b[m", "\\x9B[m", false},          // CSI as a byte that is no character
      {65001, "\xe8\xa1\xa8\xc2\xa0\xff/", "\xe8\xa1\xa8\xc2\xa0\xff/", false},
      // 表 with 5C second; a lead byte cut off by "/" or ESC stands alone,
      // as the bytes it is.
      {932, "\x95\x5c\x83/\xb8", "\x95\x5c\x83/\xb8", false},
      {932, "\x83\x1b[m", "\x83\\x1B[m", true},
      // EUC-JP: 8E before a half-width kana; 9B alone is CSI.
      {20932, "\x8e\xb8\x9b", "\x8e\xb8\\x9B", true},
      {54936, "\x81\x30\x81\x30\x1b", "\x81\x30\x81\x30\\x1B", true},
      // 80 is the euro sign in 1252, a C1 control in Latin-1.
      {1252, "\x80\x9b", "\x80\x9b", false},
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
  AskSavePath({texts::FilterQvx, 1, "\x1b]0;pwned\x07.qvx", folder, 4096}, 65001, in, out);
  const std::string shown = out.str();
  EXPECT_NE(shown.find("[\\x1B]0;pwned\\x07.qvx]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("a\\x1B[2Jb/"), std::string::npos) << shown;
  for (const char c : shown)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

TEST(TerminalSaveDialog, AMissingFolderOpensInTheCurrentOne) {
  std::istringstream in("x\n");
  std::ostringstream out;
  const auto path = AskSavePath({texts::FilterQvx, 1, "", "/no/such/folder/", 260}, 65001, in, out);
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
