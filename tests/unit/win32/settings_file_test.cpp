// The settings write where only Windows can show it: qv.ini replaced by a
// new file that keeps its attributes, and the copies of other writers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <thread>

#include <aclapi.h>
#include <sddl.h>

#include "FileCopy.h"
#include "Fixture.h"
#include "ReplacementName.h"
#include "Rules.h"
#include "SaveWatch.h"
#include "SettingsFile.h"

namespace {

std::string Read(const std::string& file, const char* key) {
  char buffer[256] = {};
  GetPrivateProfileStringA("RWfolder", key, "(default)", buffer, 255, file.c_str());
  return buffer;
}

ULONGLONG FileIndex(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  return (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Everyone may do anything: rules no new file has (under Wine a mode of
// 0777).
bool GiveEveryoneAll(const std::string& path) { return SetRules(path, "D:P(A;;FA;;;WD)"); }

// Not cut and written anew where it stands: a new file takes its place, as
// hidden as it was, with the archive mark (also where a backup cleared it:
// the watch reports every file without it, as Wine cannot), and held up to
// the rename. The copy has qv.ini's own rules before any byte of it goes
// in, so that a copy left by a writer killed meanwhile is no easier to read
// than qv.ini.
TEST(WindowsSettingsWrite, ReplacesQvIniByANewFileWithItsAttributesAndRules) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, "[Host]\r\nKey=v\r\n[RWfolder]\r\nName=C:\\old\\\r\n");
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const DWORD attributes = GetFileAttributesA(ini.c_str());
  const std::string rulesOfANewFile = RulesOf(ini);
  const bool rulesKept = GiveEveryoneAll(ini) && RulesOf(ini) != rulesOfANewFile;
  const std::string rules = RulesOf(ini);
  const ULONGLONG before = FileIndex(ini);

  {
    const fixture::SaveWatch watch;
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", ini));
    ASSERT_FALSE(watch.attributesGiven().empty());
    const DWORD given = watch.attributesGiven().back();
    EXPECT_EQ(given, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE) << std::hex << given;
    EXPECT_EQ(watch.renames(), 1u);
    EXPECT_EQ(watch.renamesOfAFileNotHeld(), 0u) << "the copy was let go before its rename";
    if (rulesKept) {
      EXPECT_EQ(watch.rulesOfTheFirstHiddenFileWritten(), rules);
    }
  }
  EXPECT_EQ(Read(ini, "Name"), "C:\\new\\");
  EXPECT_NE(FileIndex(ini), before) << "qv.ini was written where it stands";
  EXPECT_EQ(GetFileAttributesA(ini.c_str()), attributes);
  EXPECT_EQ(RulesOf(ini), rules);
  EXPECT_EQ(fixture::CountEntries(folder.path()), 1u);
  if (!rulesKept) GTEST_SKIP() << "the rules: this system keeps none of a file's own";
}

// A qv.ini only its owner may read stays so: under Wine, where the rules a
// new file is given become a mode that lets the group and everyone in, it
// is written where it stands. One of an ordinary mode is still replaced.
TEST(WindowsSettingsWrite, NeverLetsMoreReadQvIniThanBefore) {
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr)
    GTEST_SKIP() << "Windows keeps no Unix mode";
  for (const unsigned mode : {0600u, 0644u}) {
    SCOPED_TRACE(mode == 0600u ? "mode 600" : "mode 644");
    fixture::TempFolder folder;
    const std::string ini = folder / "qv.ini";
    fixture::WriteFile(ini, "[RWfolder]\r\nName=C:\\old\\\r\n");
    ASSERT_TRUE(fixture::SetUnixMode(ini, mode));
    const ULONGLONG before = FileIndex(ini);
    ASSERT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", ini));
    EXPECT_EQ(Read(ini, "Name"), "C:\\new\\");
    EXPECT_EQ(fixture::UnixMode(ini), mode);
    EXPECT_EQ(FileIndex(ini) == before, mode == 0600u);
    EXPECT_EQ(fixture::CountEntries(folder.path()), 1u);
  }
}

// A read-only qv.ini is the profile function's to refuse, as it always was.
TEST(WindowsSettingsWrite, LeavesAReadOnlyQvIniAsItWas) {
  if (fixture::UnderWineAsRoot()) GTEST_SKIP() << "Wine as root writes over read-only files";
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  const std::string text = "[RWfolder]\r\nName=C:\\old\\\r\n";
  fixture::WriteFile(ini, text);
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", ini));
  SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(fixture::ReadFile(ini), text);
  EXPECT_EQ(fixture::CountEntries(folder.path()), 1u);
}

// What a killed writer left beside qv.ini goes; the copy of a writer still
// at work, held open, stays.
TEST(WindowsSettingsWrite, RemovesLeftoversButNotTheCopyOfAWriterAtWork) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, "[RWfolder]\r\nName=C:\\old\\\r\n");
  const std::string leftover = ReplacementNameFor(ini, "Leftover");
  const std::string atWork = ReplacementNameFor(ini, "AtWork01");
  fixture::WriteFile(leftover, "[RWfolder]\r\nName=cut sh");
  fixture::WriteFile(atWork, "[RWfolder]\r\n");
  const fixture::HeldLikeACopy held(atWork);
  ASSERT_TRUE(held.held());

  EXPECT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", ini));
  EXPECT_EQ(Read(ini, "Name"), "C:\\new\\");
  EXPECT_FALSE(fixture::ReadFile(leftover));
  EXPECT_EQ(fixture::ReadFile(atWork), "[RWfolder]\r\n");
}

// stashx and stashp reaching one qv.ini by two names (as they were started)
// still take turns: each keeps the keys the other wrote, and the file its
// other sections.
TEST(WindowsSettingsWrite, WritersReachingQvIniByTwoNamesKeepEachOthersKeys) {
  fixture::TempFolder folder;
  const std::string programs = folder / "the programs' folder";
  fixture::MakeFolder(programs);
  const std::string ini = programs + "\\qv.ini";
  std::string upper = ini;
  CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  char shortName[MAX_PATH] = {};
  const DWORD length = GetShortPathNameA(programs.c_str(), shortName, sizeof shortName);
  const struct {
    const char* what;
    std::string other;  // "": this system has no such name
  } cases[] = {
      {"in capitals", upper},
      {"by its folder's short name",
       length > 0 && length < sizeof shortName && lstrcmpiA(shortName, programs.c_str()) != 0
           ? std::string(shortName) + "\\qv.ini"
           : std::string()},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other.empty()) {
      skipped += std::string(" case \"") + c.what + "\": no such name here;";
      continue;
    }
    fixture::WriteFile(ini, "[Host]\r\nKey=host value\r\n");
    constexpr int kRounds = 50;
    const auto writer = [](const std::string& file, const char* key) {
      for (int round = 0; round < kRounds; ++round)
        WriteSettingsString("RWfolder", key + std::to_string(round), "v", file);
    };
    std::thread stashx(writer, ini, "Name");
    std::thread stashp(writer, c.other, "PName");
    stashx.join();
    stashp.join();
    for (int round = 0; round < kRounds; ++round)
      for (const char* key : {"Name", "PName"})
        EXPECT_EQ(Read(ini, (key + std::to_string(round)).c_str()), "v") << key << round;
    char host[64] = {};
    GetPrivateProfileStringA("Host", "Key", "", host, sizeof host, ini.c_str());
    EXPECT_STREQ(host, "host value");
    EXPECT_EQ(fixture::CountEntries(programs), 1u);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
