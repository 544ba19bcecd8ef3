// The settings write where only Windows can show it: qv.ini replaced by a
// new file that keeps its attributes, and the copies of other writers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Rules no new file has as made: everyone may do anything, or under Wine,
// where rules are a mode, 0600.
bool GiveRulesOfItsOwn(const std::string& path) {
  return UnderWine() ? fixture::SetUnixMode(path, 0600) : SetRules(path, "D:P(A;;FA;;;WD)");
}

// Not cut and written anew where it stands: a new file takes its place, as
// hidden as it was, with the archive mark (also where a backup cleared it:
// the watch reports every file without it, as Wine cannot), and held up to
// the rename. The copy has qv.ini's own rules from its making, and no one
// else can open it, so that a copy left by a writer killed meanwhile is no
// easier to read than qv.ini. Under Wine the write is told it runs on
// Windows, so that it gives the rules as it would there.
TEST(WindowsSettingsWrite, ReplacesQvIniByANewFileWithItsAttributesAndRules) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, "[Host]\r\nKey=v\r\n[RWfolder]\r\nName=C:\\old\\\r\n");
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const DWORD attributes = GetFileAttributesA(ini.c_str());
  const std::string rulesOfANewFile = RulesOf(ini);
  const bool rulesKept = GiveRulesOfItsOwn(ini) && RulesOf(ini) != rulesOfANewFile;
  const std::string rules = RulesOf(ini);
  const ULONGLONG before = FileIndex(ini);

  {
    fixture::SaveWatch::Answers asWindows;
    asWindows.asWindows = true;
    const fixture::SaveWatch watch(asWindows);
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", SystemText(ini)));
    ASSERT_FALSE(watch.attributesGiven().empty());
    const DWORD given = watch.attributesGiven().back();
    EXPECT_EQ(given, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE) << std::hex << given;
    EXPECT_EQ(watch.renames(), 1u);
    EXPECT_EQ(watch.renamesOfAFileNotHeld(), 0u) << "the copy was let go before its rename";
    EXPECT_FALSE(watch.hiddenFileOpenedByAnother()) << "the copy was open to others";
    if (rulesKept) {
      EXPECT_EQ(watch.rulesOfTheFirstHiddenFileMade(), rules);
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
    ASSERT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", SystemText(ini)));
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
  EXPECT_FALSE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", SystemText(ini)));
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
  const std::string leftover = ReplacementNameFor(SystemText(ini), "Leftover");
  const std::string atWork = ReplacementNameFor(SystemText(ini), "AtWork01");
  fixture::WriteFile(leftover, "[RWfolder]\r\nName=cut sh");
  fixture::WriteFile(atWork, "[RWfolder]\r\n");
  const fixture::HeldLikeACopy held(atWork);
  ASSERT_TRUE(held.held());

  EXPECT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", SystemText(ini)));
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
        WriteSettingsString("RWfolder", key + std::to_string(round), "v", SystemText(file));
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

// What a reader of qv.ini finds in `text`: the remembered folder, or
// "(cut)" where a host section was lost.
std::string Meaning(const std::string& text, int sections) {
  fixture::TempFolder folder;
  const std::string file = folder / "read.ini";
  fixture::WriteFile(file, text);
  for (int i = 0; i < sections; ++i) {
    char value[64] = {};
    const std::string section = "Host" + std::to_string(i);
    GetPrivateProfileStringA(section.c_str(), "Key", "", value, sizeof value, file.c_str());
    if (value != "value " + std::to_string(i)) return "(cut)";
  }
  return Read(file, "Name");
}

// The bytes of a file read as another program reads them.
std::string BytesOf(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (file != INVALID_HANDLE_VALUE && ::ReadFile(file, chunk, sizeof chunk, &got, nullptr) &&
         got > 0)
    bytes.append(chunk, got);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return bytes;
}

// True when no one but the saving user may open the file: under Wine its
// mode lets neither the group nor others in; on Windows its rules are kept
// from the folder's and let only that user in.
bool OnlyTheSaverMayOpen(HANDLE file, std::string path) {
  if (UnderWine()) {
    if (path.rfind("\\\\?\\", 0) == 0) path = path.substr(4);
    const auto mode = fixture::UnixMode(path);
    return mode && (*mode & 077) == 0;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  HANDLE token = nullptr;
  alignas(TOKEN_USER) char user[256];
  DWORD size = 0;
  bool only = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
              GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  if (token != nullptr) CloseHandle(token);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ACL_SIZE_INFORMATION aces{};
  only = only && dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision) &&
         (control & SE_DACL_PROTECTED) &&
         GetAclInformation(dacl, &aces, sizeof aces, AclSizeInformation);
  for (DWORD i = 0; only && i < aces.AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    only = GetAce(dacl, i, reinterpret_cast<void**>(&ace)) &&
           (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            EqualSid(&ace->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
  }
  LocalFree(descriptor);
  return only;
}

// A qv.ini no new file can replace (of two names; under Wine one of mode
// 0600 too) is written where it stands, and never left cut short: read
// before every write, cut and flush of it, as a kill there would leave it,
// and after a failure injected at each, it holds the old folder or the new
// one and every host section, and where it holds the new one, nothing of
// the old text's tail; it is cut only once its new text is flushed. The
// new text is the shorter, so that the old tail must go. The copy the
// new text is made on lets no one in but the saver while it holds
// qv.ini's text.
TEST(WindowsSettingsWrite, AQvIniWrittenWhereItStandsIsNeverLeftCutShort) {
  constexpr int kSections = 300;
  std::string text;
  for (int i = 0; i < kSections; ++i)
    text += "[Host" + std::to_string(i) + "]\r\nKey=value " + std::to_string(i) + "\r\n";
  text += "[RWfolder]\r\nName=C:\\a folder with a long name\\\r\n";
  const std::string oldFolder = "C:\\a folder with a long name\\", newFolder = "C:\\new\\";
  const bool wine = UnderWine();
  const struct {
    const char* what;
    const char* failing;  // the call on qv.ini that fails, or none
    bool written;         // the new folder is there after
  } failures[] = {
      {"nothing fails", nullptr, true},
      {"its end cannot be set, as when a holder maps it", "SetEndOfFile", true},
      {"the write fails", "WriteFile", false},
      {"the flush fails", "FlushFileBuffers", true},
  };
  for (const char* kind : {"two names", "mode 600"}) {
    if (std::string(kind) == "mode 600" && !wine) continue;
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(kind) + ", " + failure.what);
      fixture::TempFolder folder;
      const std::string ini = folder / "qv.ini";
      fixture::WriteFile(ini, text);
      if (std::string(kind) == "two names") {
        ASSERT_TRUE(CreateHardLinkA((folder / "other.ini").c_str(), ini.c_str(), nullptr));
      } else {
        ASSERT_TRUE(fixture::SetUnixMode(ini, 0600));
      }
      const ULONGLONG before = FileIndex(ini);
      std::vector<std::string> seen, calls;
      bool failed = false;
      unsigned copiesWritten = 0;
      fixture::SaveWatch::Answers answers;
      answers.before = [&](const char* function, HANDLE file) -> DWORD {
        char path[MAX_PATH + 16] = {};
        const DWORD length = GetFinalPathNameByHandleA(file, path, sizeof path, 0);
        if (length >= sizeof path) return 0;
        if (std::strstr(path, "~stashtmp~") != nullptr && std::strcmp(function, "WriteFile") == 0) {
          ++copiesWritten;
          EXPECT_TRUE(OnlyTheSaverMayOpen(file, path)) << "others may open " << path;
        }
        if (length < 7 || std::strcmp(path + length - 7, "\\qv.ini") != 0) return 0;
        calls.emplace_back(function);
        const std::string bytes = BytesOf(ini);
        seen.push_back(Meaning(bytes, kSections));
        if (seen.back() == newFolder && bytes.find("long name") != std::string::npos)
          seen.back() += " followed by the old text's tail";
        if (failed || failure.failing == nullptr || std::strcmp(function, failure.failing) != 0)
          return 0;
        failed = true;
        return ERROR_USER_MAPPED_FILE;
      };
      bool written;
      {
        const fixture::SaveWatch watch(answers);
        ASSERT_TRUE(watch.watching());
        written = WriteSettingsString("RWfolder", "Name", newFolder, SystemText(ini));
      }
      EXPECT_FALSE(seen.empty()) << "qv.ini was never written where it stands";
      if (failure.failing != nullptr) {
        EXPECT_TRUE(failed) << failure.failing << " was never called on qv.ini";
      }
      EXPECT_GE(copiesWritten, 1u) << "the new text was made on no marked copy";
      for (const std::string& meaning : seen)
        EXPECT_TRUE(meaning == oldFolder || meaning == newFolder) << meaning;
      for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "SetEndOfFile") {
          EXPECT_TRUE(i > 0 && calls[i - 1] == "FlushFileBuffers")
              << "qv.ini was cut before its new text was flushed";
        }
      const std::string after = BytesOf(ini);
      EXPECT_EQ(Meaning(after, kSections), failure.written ? newFolder : oldFolder);
      EXPECT_EQ(failure.written, after.find("long name") == std::string::npos)
          << "the old text's tail is left after the new";
      EXPECT_EQ(written,
                failure.failing == nullptr || std::string(failure.failing) == "SetEndOfFile");
      EXPECT_EQ(FileIndex(ini), before);
      if (std::string(kind) == "mode 600") {
        EXPECT_EQ(fixture::UnixMode(ini), 0600u);
      }
      EXPECT_EQ(fixture::CountEntries(folder.path()), std::string(kind) == "two names" ? 2u : 1u);
    }
  }
}

// The turn is waited for three seconds at most: a writer holding it longer
// (anyone in the session can) does not stop the write, which goes ahead.
TEST(WindowsSettingsWrite, WaitsForItsTurnThreeSecondsAtMost) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, "[Host]\r\nKey=host value\r\n[RWfolder]\r\nName=C:\\old\\\r\n");
  fixture::SaveWatch::Answers held;
  held.mutexesHeld = true;
  const fixture::SaveWatch watch(held);
  ASSERT_TRUE(watch.watching());
  EXPECT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", SystemText(ini)));
  EXPECT_EQ(watch.mutexWaits(), std::vector<DWORD>{3000});
  EXPECT_EQ(Read(ini, "Name"), "C:\\new\\");
}

}  // namespace
