#include <gtest/gtest.h>

#include "CodePage.h"
#include "CodePages.h"
#include "Exception.h"
#include "Forms.h"
#include "Paths.h"
#include "Texts.h"

namespace {

using mbcs::KnownCodePage;

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstDot) {
  const std::string d(1, PathDelim);
  const struct {
    unsigned codePage;
    std::string exe;
    const char* title;
  } cases[] = {
      {932, d + "app" + d + "stashx.exe", "stashx"},
      {932, d + "app" + d + "STASHP.EXE", "Stashp"},
      {932, d + "a.b" + d + "Save.Copy.exe", "Save"},
      {932, "stashx", "stashx"},
      // ア (83 41) keeps its second byte, which looks like "A".
      {932, d + "x" + d + "X\x83\x41Z.exe", "X\x83\x41z"},
      {936, d + "x" + d + "X\x81\x41Z.exe", "X\x81\x41z"},
      // A folder whose name ends in a byte that would open a character in
      // 932: é (E9), 万 (CD F2), 결 (B0 E1), 月 (E6 9C 88).
      {1252, d + "Caf\xe9" + d + "stashx.exe", "stashx"},
      {936, d + "\xcd\xf2" + d + "STASHX.exe", "Stashx"},
      {949, d + "\xb0\xe1" + d + "stashx.exe", "stashx"},
      {65001, d + "\xe6\x9c\x88" + d + "stashx.exe", "stashx"},
      // Letters beyond ASCII follow the code page's case rules.
      {1252,
       "\xc9"
       "COLE.EXE",
       "\xc9"
       "cole"},
      {1252, "X\xc9.exe", "X\xe9"},
      {65001, "\xc3\x80\xc3\x89.exe", "\xc3\x80\xc3\xa9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplicationTitleFor(c.exe, KnownCodePage(c.codePage)), c.title)
        << c.codePage << " " << c.exe;
}

TEST(ErrorBox, AddsAFullStopAfterCharactersThatSortAfterIt) {
  const std::string path = "C:\\app\\qvfilex\\temp.qvx";
  const struct {
    Exception failure;
    std::string text;
  } cases[] = {
      {Exception(texts::FileOpenError, {path, 932}), Format(texts::FileOpenError, path) + "."},
      {Exception(texts::FileOpenError, {path, 1252}), Format(texts::FileOpenError, path) + "."},
      {Exception("done."), "done."},
      {Exception("a-"), "a-"},
      {Exception("a/"), "a/."},
      {Exception(""), ""},
      // A message that ends in its argument: the argument's last character,
      // read in the argument's own code page. In 932, 81 2E is one character.
      {Exception("%s", {"\x81.", 932}), "\x81.."},
      {Exception("%s", {"\x81.", 1252}), "\x81."},
      {Exception("%s", {"\xc3\xa9", 65001}), "\xc3\xa9."},
      {Exception("x%s", {"", 932}), "x."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.failure), c.text) << c.failure.Message();
}

TEST(ConvertCodePage, LeavesOutWhatHasNoForm) {
  const struct {
    unsigned from, to;
    std::string text, converted;
  } cases[] = {
      {932, 65001, "\x8c\x8e\x8e\x9f\x95\xf1\x8d\x90",
       "\xe6\x9c\x88\xe6\xac\xa1\xe5\xa0\xb1\xe5\x91\x8a"},
      {932, 65001, "\xb8\xb3\xde", "\xef\xbd\xb8\xef\xbd\xb3\xef\xbe\x9e"},  // ｸｳﾞ
      {65001, 932, "\xe8\xa1\xa8\xe3\x82\xbd", "\x95\x5c\x83\x5c"},          // 表ソ
      {936, 65001, "\xcd\xf2", "\xe4\xb8\x87"},                              // 万
      {950, 65001, "\xb3\x5c", "\xe8\xa8\xb1"},                              // 許
      {1252, 65001, "Caf\xe9", "Caf\xc3\xa9"},
      // A lead byte whose second byte is no second byte, and a lead byte cut
      // off at the end.
      {932, 65001, "A\x81 B\x83", "AB"},
      // é has no form in Shift_JIS.
      {65001, 932, "Caf\xc3\xa9!", "Caf!"},
      // The same code page: the bytes as they are.
      {932, 932, "A\x80\x83", "A\x80\x83"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConvertCodePage(c.text, c.from, c.to), c.converted) << c.from << " " << c.text;
}

TEST(AnsiLowerCase, LowersLettersByTheCodePagesCharacters) {
  const struct {
    unsigned codePage;
    std::string text, lower;
  } cases[] = {
      {932, "ABC\x83\x41Z", "abc\x83\x41z"},
      {936, "\x81\x41Q", "\x81\x41q"},
      {1252,
       "\xc9"
       "T\xc9",
       "\xe9t\xe9"},
      {65001, "\xc3\x89T\xc3\x80", "\xc3\xa9t\xc3\xa0"},
      {65001, "\xe6\x9c\x88", "\xe6\x9c\x88"},
      // Lower cases shorter and longer than their capitals: the L and the A
      // with a stroke.
      {65001, "\xe2\xb1\xa2Q", "\xc9\xabq"},
      {65001, "\xc8\xbaQ", "\xe2\xb1\xa5q"},
      // A byte that is no character stays.
      {65001, "\xffQ", "\xffq"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnsiLowerCase(c.text, KnownCodePage(c.codePage)), c.lower) << c.codePage;
}

}  // namespace
