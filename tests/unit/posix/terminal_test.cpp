#include <gtest/gtest.h>

#include <sstream>

#include "Fixture.h"
#include "Terminal.h"
#include "Texts.h"

namespace {

using terminal::AskSavePath;

struct SaveCase {
  const char* what;
  std::string typed;
  std::optional<std::string> chosen;  // after the folder, or whole when it starts with "/"
};

TEST(TerminalSaveDialog, TakesWhatIsTypedAsTheBytesItIs) {
  fixture::TempFolder folder;
  // The proposal is taken with its own bytes, whatever they are.
  const std::string proposal = "AB\x83.qvx";
  const SaveCase cases[] = {
      {"empty line takes the proposal", "\n", proposal},
      {"a name in the folder", "report\r\n", "report"},
      {"a sub-path in the folder", "sub/report\n", "sub/report"},
      {"a full path", "/elsewhere/r.qvx\n", "/elsewhere/r.qvx"},
      {"Japanese typed in UTF-8 stays UTF-8", "\xe8\xa1\xa8\n", "\xe8\xa1\xa8"},
      {"no line ending", "last", "last"},
      {"end of input cancels", "", std::nullopt},
      {"too long for the buffer", std::string(300, 'n') + "\n", std::nullopt},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    const auto path =
        AskSavePath({texts::FilterQvx, 1, proposal, folder.path(), 260}, 65001, in, out);
    std::optional<std::string> expected = c.chosen;
    if (expected && expected->front() != '/') expected = folder.path() + *expected;
    EXPECT_EQ(path, expected) << c.what;
  }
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
    AskSavePath({texts::FilterQvx, 1, "\xe8\xa1\xa8\x83.qvx", folder.path(), 260}, c.codePage, in,
                out);
    const std::string shown = out.str();
    EXPECT_NE(shown.find(c.title), std::string::npos) << c.codePage << shown;
    EXPECT_NE(shown.find(folder.path()), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.filter), std::string::npos) << c.codePage << shown;
    EXPECT_EQ(shown.find("*.*"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[\xe8\xa1\xa8\x83.qvx]"), std::string::npos) << shown;
  }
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
