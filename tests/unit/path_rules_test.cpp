#include <gtest/gtest.h>

#include "CodePage.h"
#include "PathRules.h"

namespace {

using mbcs::KnownCodePage;
using savecopy::FolderPart;
using savecopy::TargetPath;

constexpr std::string_view kWindows = "\\:";

struct FolderCase {
  unsigned codePage;
  const char* path;
  const char* folder;
};

// 932: 表 is 95 5C and ソ is 83 5C, their second byte the value of "\".
// 936: 燶 is A0 5C; 万 is CD F2, whose F2 932 would read as a lead byte.
// 949: 결 is B0 E1 (E1 a lead byte of 932).
// 950: 許 is B3 5C; 丞 is A5 E0.
// 1252: é is E9, a lead byte of 932.
// 65001: 月 is E6 9C 88 and ā is C4 81 (88 and 81 lead bytes of 932).
const FolderCase kWindowsFolders[] = {
    {932, "D:\\out\\report.qvx", "D:\\out\\"},
    {932, "D:\\out\\\x95\x5c.qvx", "D:\\out\\"},
    {932, "D:\\\x83\x5c\\report.qvx", "D:\\\x83\x5c\\"},
    {932, "D:\\\x95\x5c", "D:\\"},
    {932, "C:report.qvx", "C:"},
    {932, "report.qvx", ""},
    {932, "", ""},
    {932, "\\\\server\\share\\a.qvx", "\\\\server\\share\\"},
    // A lead byte takes the byte after it, whatever that is.
    {932, "D:\\ab\x83\\", "D:\\"},
    {936, "D:\\out\\\xa0\x5c.qvx", "D:\\out\\"},
    {936, "D:\\\xcd\xf2\\stashx.exe", "D:\\\xcd\xf2\\"},
    {949, "D:\\\xb0\xe1\\stashx.exe", "D:\\\xb0\xe1\\"},
    {950, "D:\\out\\\xb3\x5c.qvx", "D:\\out\\"},
    {950, "D:\\\xb3\x5c\\a.qvx", "D:\\\xb3\x5c\\"},
    {950, "D:\\\xa5\xe0\\a.qvx", "D:\\\xa5\xe0\\"},
    {1252, "C:\\Caf\xe9\\stashx.exe", "C:\\Caf\xe9\\"},
    {1252, "C:\\\x95\x5c", "C:\\\x95\x5c"},
    {65001, "D:\\\xe6\x9c\x88\\a.qvx", "D:\\\xe6\x9c\x88\\"},
    {65001, "D:\\\xc4\x81\\a.qvx", "D:\\\xc4\x81\\"},
    // A byte that opens no valid sequence is a character alone.
    {65001, "D:\\\xe6\\a.qvx", "D:\\\xe6\\"},
};

TEST(FolderPart, WindowsSeparatorsScanByCharactersOfTheCodePage) {
  for (const auto& c : kWindowsFolders) {
    EXPECT_EQ(FolderPart(c.path, kWindows, KnownCodePage(c.codePage)), c.folder)
        << c.codePage << " " << c.path;
  }
}

TEST(FolderPart, PosixSeparator) {
  const mbcs::CodePage utf8 = KnownCodePage(65001);
  EXPECT_EQ(FolderPart("/home/u/\xe8\xa1\xa8/a.qvx", "/", utf8), "/home/u/\xe8\xa1\xa8/");
  EXPECT_EQ(FolderPart("a.qvx", "/", utf8), "");
  // "\" and ":" are ordinary name characters there.
  EXPECT_EQ(FolderPart("/tmp/a\\b:c", "/", utf8), "/tmp/");
}

struct TargetCase {
  unsigned codePage;
  const char* chosen;
  const char* target;
};

const TargetCase kTargets[] = {
    {932, "D:\\out\\report", "D:\\out\\report.qvx"},
    {932, "D:\\out\\report.qvx", "D:\\out\\report.qvx"},
    {932, "D:\\out\\report.QVX", "D:\\out\\report.QVX.qvx"},
    {932, "D:\\out\\report.txt", "D:\\out\\report.txt.qvx"},
    {932, "D:\\out\\report.qvx.bak", "D:\\out\\report.qvx.bak.qvx"},
    {932, "D:\\out\\.qvx", "D:\\out\\.qvx"},
    // A dot in a folder's name is no extension of the file.
    {932, "D:\\a.qvx\\report", "D:\\a.qvx\\report.qvx"},
    {932, "C:.qvx", "C:.qvx"},
    {932, "D:\\out\\\x95\x5c.qvx", "D:\\out\\\x95\x5c.qvx"},
    {932, "D:\\out\\report.qvxx", "D:\\out\\report.qvxx.qvx"},
    // A dot right after a lead byte is that character's second byte.
    {932, "D:\\out\\\x83.qvx", "D:\\out\\\x83.qvx.qvx"},
    // The same bytes where that byte is a character of its own.
    {1252, "D:\\out\\Caf\xe9.qvx", "D:\\out\\Caf\xe9.qvx"},
    {936, "D:\\out\\\xcd\xf2.qvx", "D:\\out\\\xcd\xf2.qvx"},
    {949, "D:\\out\\\xb0\xe1.qvx", "D:\\out\\\xb0\xe1.qvx"},
    {950, "D:\\\xb3\x5c.qvx\\r", "D:\\\xb3\x5c.qvx\\r.qvx"},
    {65001, "D:\\out\\\xc4\x81.qvx", "D:\\out\\\xc4\x81.qvx"},
    {65001, "D:\\out\\\xe6\x9c\x88", "D:\\out\\\xe6\x9c\x88.qvx"},
};

TEST(TargetPath, AppendsTheExtensionUnlessItIsThereExactly) {
  for (const auto& c : kTargets) {
    EXPECT_EQ(TargetPath(c.chosen, ".qvx", kWindows, KnownCodePage(c.codePage)), c.target)
        << c.codePage << " " << c.chosen;
  }
  const mbcs::CodePage utf8 = KnownCodePage(65001);
  EXPECT_EQ(TargetPath("/out/report.qvp", ".qvp", "/", utf8), "/out/report.qvp");
  EXPECT_EQ(TargetPath("/out/report.qvx", ".qvp", "/", utf8), "/out/report.qvx.qvp");
}

}  // namespace
