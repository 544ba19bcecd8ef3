// The save-copy job end to end, with the user's answers scripted.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "Exception.h"
#include "FileStream.h"
#include "Fixture.h"
#include "Job.h"
#include "JobFixture.h"
#include "Texts.h"

namespace {

using fixture::SaveCopyJob;
using fixture::ScriptedHost;

TEST_F(SaveCopyJob, SavesACopyAndRemembersItsFolder) {
  host.target = out / "report";
  Run();
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].proposedName, SystemText("Repor.qvx"));
  EXPECT_EQ(host.dialogs[0].initialDir, SystemText(app / "qvfilex/"));
  EXPECT_EQ(host.dialogs[0].filter, texts::FilterQvx);
  EXPECT_EQ(fixture::ReadFile(out / "report.qvx"), WorkingBytes());
  EXPECT_EQ(Remembered(), out.path());
  EXPECT_EQ(Remembered("PName"), "(none)");
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});

  // The next run opens where this one saved.
  ScriptedHost next;
  savecopy::RunSaveCopy(savecopy::ProfileX, SystemText(exe), next);
  ASSERT_EQ(next.dialogs.size(), 1u);
  EXPECT_EQ(next.dialogs[0].initialDir, SystemText(out.path()));
}

TEST_F(SaveCopyJob, CancelledDialogLeavesEverythingAlone) {
  Run();
  EXPECT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(fixture::CountEntries(out.path()), 0u);
  EXPECT_FALSE(fixture::ReadFile(ini));
  EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});
}

TEST_F(SaveCopyJob, AsksBeforeReplacing) {
  const std::string target = out / "report.qvx";
  for (bool allow : {false, true}) {
    fixture::WriteFile(target, "old bytes");
    host = ScriptedHost{};
    host.target = target;
    host.allowOverwrite = allow;
    Run();
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], texts::OverwriteQuestion);
    EXPECT_EQ(host.questions[0].size(), 42u);
    if (allow) {
      EXPECT_EQ(fixture::ReadFile(target), WorkingBytes());
      EXPECT_EQ(Remembered(), out.path());
      EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});
    } else {
      EXPECT_EQ(fixture::ReadFile(target), "old bytes");
      EXPECT_FALSE(fixture::ReadFile(ini));
      EXPECT_EQ(host.endings, std::vector<std::string>{"stop"});
    }
  }
}

// The job asks for the working file with no sharing at all, so a host that
// holds it open fails the run, also a host that would let readers in.
TEST_F(SaveCopyJob, WorkingFileHeldOpenEndsTheJobBeforeAnyDialog) {
  for (const DWORD hostSharing : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    HANDLE held = CreateFileA(working.c_str(), GENERIC_READ, hostSharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    host = ScriptedHost{};
    host.target = out / "report";
    try {
      Run();
      ADD_FAILURE() << "the job went on; the host shares " << hostSharing;
    } catch (const EFOpenError& failure) {
      EXPECT_EQ(failure.Message(), Format(texts::FileOpenError, working));
    }
    CloseHandle(held);
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(host.endings.empty());
    EXPECT_FALSE(fixture::ReadFile(ini));
  }
}

TEST_F(SaveCopyJob, FailedCopyIsReportedAfterTheFolderIsRemembered) {
  // A folder stands where the copy would go: no prompt, the copy fails.
  const std::string target = out / "report.qvx";
  fixture::MakeFolder(target);
  host.target = target;
  try {
    Run();
    ADD_FAILURE() << "the failure went unreported";
  } catch (const EFOpenError&) {
    ADD_FAILURE() << "wrong failure";
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.Message(), Format(texts::FileSaveError, target));
  }
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(Remembered(), out.path());
  EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});
}

// A program that cannot learn its own path knows no folder of its own: the
// run ends in the error box, even where the current folder holds a working
// file of its own, which is neither read nor copied, and no qv.ini is
// written there.
TEST_F(SaveCopyJob, NoProgramPathEndsTheRunBeforeAnythingIsTouched) {
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(app.path());
  host.target = out / "report";
  try {
    savecopy::RunSaveCopy(savecopy::ProfileX, SystemText(""), host);
    ADD_FAILURE() << "the job went on";
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.Message(), texts::ProgramPathUnknown);
  }
  std::filesystem::current_path(started);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_TRUE(host.endings.empty());
  EXPECT_EQ(fixture::CountEntries(out.path()), 0u);
  EXPECT_FALSE(fixture::ReadFile(ini));
  EXPECT_EQ(fixture::CountEntries(app / "qvfilex"), 1u);
}

TEST_F(SaveCopyJob, TheTwoProgramsKeepApart) {
  fixture::WriteFile(app / "qvfilex/temp.qvp",
                     std::string(106, 'p') + "P title" + std::string(23, '\0'));
  exe = app / "stashp.exe";
  host.target = out / "p.qvx";
  Run(savecopy::ProfileP);
  EXPECT_EQ(host.dialogs.at(0).proposedName, SystemText("P title.qvp"));
  EXPECT_EQ(host.dialogs.at(0).filter, texts::FilterQvp);
  EXPECT_TRUE(fixture::ReadFile(out / "p.qvx.qvp"));
  EXPECT_EQ(Remembered("PName"), out.path());
  EXPECT_EQ(Remembered("Name"), "(none)");
}

}  // namespace
