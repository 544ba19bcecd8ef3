// The replacing copy where only Windows can show it: file attributes, and a
// target that another program holds open.
#include <gtest/gtest.h>

#include <windows.h>

#include "FileCopy.h"
#include "Fixture.h"

namespace {

constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE;

class WindowsReplacingCopy : public ::testing::Test {
 protected:
  void SetUp() override { fixture::WriteFile(source, "new bytes"); }
  fixture::TempFolder folder;
  std::string source = folder / "temp.qvx";
};

// A user who hid a file, or cleared its archive mark, finds it so after the
// save; a new copy has the attributes of the working file, as CopyFileA
// gives them, and is never left hidden as it was written. Expected are the
// attributes as the system reports them back (Wine marks every file for
// archiving).
TEST_F(WindowsReplacingCopy, TheReplacedFileKeepsItsAttributesAndNoneStaysHidden) {
  const DWORD sourceAttributes = GetFileAttributesA(source.c_str()) & kShown;
  ASSERT_EQ(sourceAttributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  const struct {
    const char* what;
    DWORD before;  // 0: no old file
  } cases[] = {
      {"new file", 0},
      {"plain old file", FILE_ATTRIBUTE_ARCHIVE},
      {"hidden old file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {"old file without archive mark", FILE_ATTRIBUTE_NORMAL},
      {"system old file", FILE_ATTRIBUTE_SYSTEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempFolder out;
    const std::string target = out / "report.qvx";
    DWORD expected = sourceAttributes;
    if (c.before != 0) {
      fixture::WriteFile(target, "old");
      ASSERT_TRUE(SetFileAttributesA(target.c_str(), c.before));
      expected = GetFileAttributesA(target.c_str()) & kShown;
    }
    EXPECT_TRUE(CopyFileReplacing(source, target));
    EXPECT_EQ(fixture::ReadFile(target), "new bytes");
    EXPECT_EQ(GetFileAttributesA(target.c_str()) & kShown, expected);
    EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
  }
}

TEST_F(WindowsReplacingCopy, ATargetHeldOpenByAnotherProgramStaysWhole) {
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  fixture::WriteFile(target, "old");
  const HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CopyFileReplacing(source, target));
  CloseHandle(held);
  EXPECT_EQ(fixture::ReadFile(target), "old");
  EXPECT_EQ(fixture::CountEntries(out.path()), 1u) << "a hidden file was left";
}

}  // namespace
