// The replacing copy where only POSIX can show it: a copy that fails half
// way, and a replacement really under way beside the copy.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include "FileCopy.h"
#include "Fixture.h"
#include "replacement_file.h"

namespace {

class PosixReplacingCopy : public ::testing::Test {
 protected:
  void SetUp() override { fixture::WriteFile(source, std::string(3 << 20, 'n')); }
  fixture::TempFolder folder;
  fixture::TempFolder out;
  std::string source = folder / "temp.qvx";
  std::string target = out / "report.qvx";
};

// Files of this process may grow to 1 MiB only, so the 3 MiB copy fails
// after its hidden file is made, as on a disk that fills up.
TEST_F(PosixReplacingCopy, ACopyThatFailsHalfWayLeavesTheOldTargetAndNoHiddenFile) {
  fixture::WriteFile(target, "old");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool copied = CopyFileReplacing(source, target);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(copied);
  EXPECT_EQ(fixture::ReadFile(target), "old");
  EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
}

// A replacement of the target that is still being written, in this process:
// the copy made meanwhile leaves its file alone, and it can still finish.
TEST_F(PosixReplacingCopy, AReplacementUnderWayKeepsItsFile) {
  fixture::WriteFile(target, "old");
  fixture::WriteFile(ReplacementNameFor(target, "Leftover"), "partial");
  unixfs::ReplacementFile underWay(target);
  ASSERT_TRUE(underWay.ok());

  EXPECT_TRUE(CopyFileReplacing(source, target));
  EXPECT_EQ(fixture::CountEntries(out.path()), 2u);  // the target and the one under way
  ASSERT_TRUE(underWay.WriteAll("latest", 6));
  EXPECT_TRUE(underWay.Commit(0644));
  EXPECT_EQ(fixture::ReadFile(target), "latest");
  EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
}

}  // namespace
