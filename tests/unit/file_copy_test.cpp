// The copy the save makes: byte for byte, into the target's place in one
// step, refusing what the system's copy refuses, and tidy after itself.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "FileCopy.h"
#include "Fixture.h"
#include "ReplacementName.h"

namespace {

class ReplacingCopy : public ::testing::Test {
 protected:
  // Every byte value, over more than one of the chunks the copy moves.
  static std::string NewBytes() {
    std::string bytes(2 * 1024 * 1024 + 12345, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
  }
  void SetUp() override { fixture::WriteFile(source, NewBytes()); }

  fixture::TempFolder folder;
  fixture::TempFolder out;
  std::string source = folder / "temp.qvx";
  std::string target = out / "report.qvx";
};

TEST_F(ReplacingCopy, WritesANewFileOrReplacesAnOldOne) {
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an old file" : "new file");
    fixture::TempFolder out;
    const std::string target = out / "\x95\x5c.qvx";  // 表: its second byte is "\"
    if (old) fixture::WriteFile(target, std::string(5000, 'o'));

    EXPECT_TRUE(CopyFileReplacing(SystemText(source), SystemText(target)));
    EXPECT_TRUE(fixture::ReadFile(target) == NewBytes());
    EXPECT_TRUE(fixture::ReadFile(source) == NewBytes());
    EXPECT_EQ(fixture::CountEntries(out.path()), 1u) << "a hidden file was left";
  }
}

TEST_F(ReplacingCopy, RefusedOrFailedCopiesChangeNothing) {
  const std::string readOnly = out / "ro.qvx";
  fixture::WriteFile(readOnly, "old");
  fixture::MakeReadOnly(readOnly);
  const std::string folderTarget = out / "dir.qvx";
  fixture::MakeFolder(folderTarget);
  const std::string sourceFolder = folder / "dir";
  fixture::MakeFolder(sourceFolder);

  const struct {
    const char* what;
    std::string from;
    std::string to;
  } cases[] = {
      {"target is read-only", source, readOnly},
      {"target is a folder", source, folderTarget},
      {"target folder missing", source, out / "missing/report.qvx"},
      {"target is the source", source, source},
      {"source missing", folder / "absent.qvx", target},
      {"source is a folder", sourceFolder, target},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(CopyFileReplacing(SystemText(c.from), SystemText(c.to))) << c.what;
  EXPECT_EQ(fixture::ReadFile(readOnly), "old");
  EXPECT_EQ(fixture::CountEntries(folderTarget), 0u);
  EXPECT_TRUE(fixture::ReadFile(source) == NewBytes());
  EXPECT_EQ(fixture::CountEntries(out.path()), 2u) << "something was created beside the targets";
  EXPECT_EQ(fixture::CountEntries(folder.path()), 2u) << "something was created beside the source";
}

TEST_F(ReplacingCopy, RemovesLeftoversOfCopiesCutShortButNotOneUnderWay) {
  fixture::WriteFile(target, "old");
  const std::string leftover = ReplacementNameFor(SystemText(target), "Leftover");
  const std::string running = ReplacementNameFor(SystemText(target), "Running1");
  // Not leftovers of this target: another target's, another form of name,
  // a folder.
  const std::string others[] = {ReplacementNameFor(SystemText(out / "other.qvx"), "Leftover"),
                                ReplacementNameFor(SystemText(target), "Short"),
                                ReplacementNameFor(SystemText(target), "Leftover") + "x"};
  const std::string folderAtName = ReplacementNameFor(SystemText(target), "Folder01");
  for (const auto& name : {leftover, running, others[0], others[1], others[2]})
    fixture::WriteFile(name, "partial");
  fixture::MakeFolder(folderAtName);

  {
    const fixture::HeldLikeACopy underWay(running);
    ASSERT_TRUE(underWay.held());
    EXPECT_TRUE(CopyFileReplacing(SystemText(source), SystemText(target)));
    EXPECT_FALSE(fixture::ReadFile(leftover)) << "a leftover stayed";
    EXPECT_EQ(fixture::ReadFile(running), "partial") << "the file of a copy under way went";
  }
  for (const auto& name : others) EXPECT_EQ(fixture::ReadFile(name), "partial") << name;
  EXPECT_EQ(fixture::CountEntries(folderAtName), 0u);
  EXPECT_TRUE(fixture::ReadFile(target) == NewBytes());
  EXPECT_EQ(fixture::CountEntries(out.path()), 6u);

  // Let go, it is a leftover like any other.
  EXPECT_TRUE(CopyFileReplacing(SystemText(source), SystemText(target)));
  EXPECT_FALSE(fixture::ReadFile(running));
  EXPECT_EQ(fixture::CountEntries(out.path()), 5u);
}

// Files a user keeps beside the target under names like the hidden files'
// (a dated copy, the original), hidden or not, are theirs: no save removes
// them. The hidden prefix is this platform's ("." or "~").
TEST_F(ReplacingCopy, KeepsTheUsersOwnFilesThatLookLikeHiddenCopies) {
  const std::string hiddenName = ReplacementNameFor(SystemText(target), "Abcd1234");
  const std::string prefix =
      hiddenName.substr(out.path().size(), hiddenName.find("report.qvx") - out.path().size());
  ASSERT_FALSE(prefix.empty()) << hiddenName;
  const std::string names[] = {prefix + "report.qvx.original", prefix + "report.qvx.20260101",
                               "report.qvx.original", "report.qvx.20260101",
                               prefix + "report.qvx.Abcd1234"};
  fixture::WriteFile(target, "old");
  for (const auto& name : names) fixture::WriteFile(out / name, "the user's");

  EXPECT_TRUE(CopyFileReplacing(SystemText(source), SystemText(target)));
  EXPECT_TRUE(CopyFileReplacing(SystemText(source), SystemText(target)));
  for (const auto& name : names) EXPECT_EQ(fixture::ReadFile(out / name), "the user's") << name;
  EXPECT_EQ(fixture::CountEntries(out.path()), 6u);
}

// The old file gives way to the new one in one step: someone looking at the
// target's name during saves over it always finds a file there.
TEST_F(ReplacingCopy, TheTargetsNameNeverGoesMissingDuringASave) {
  fixture::WriteFile(source, std::string(4096, 'n'));
  fixture::WriteFile(target, "old");
  std::atomic<bool> done{false};
  std::atomic<int> missing{0}, looks{0};
  std::thread watcher([&] {
    while (!done) {
      if (!std::filesystem::exists(target)) ++missing;
      ++looks;
    }
  });
  for (int save = 0; save < 200; ++save)
    EXPECT_TRUE(CopyFileReplacing(SystemText(source), SystemText(target)));
  done = true;
  watcher.join();
  EXPECT_EQ(missing, 0) << "in " << looks << " looks";
  EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
}

}  // namespace
