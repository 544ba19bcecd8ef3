// The replacing copy where only Windows can show it: what kind of file the
// target is, and what it must still be after the save; file attributes; a
// target that another program holds open.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "Facts.h"
#include "FileCopy.h"
#include "Fixture.h"
#include "ReplacementName.h"
#include "Rules.h"
#include "SaveWatch.h"
#include "WayName.h"

namespace {

constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE;

class WindowsReplacingCopy : public ::testing::Test {
 protected:
  void SetUp() override { fixture::WriteFile(source, "new bytes"); }
  fixture::TempFolder folder;
  std::string source = folder / "temp.qvx";
};

struct FileId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileId& o) const {
    return volume == o.volume && high == o.high && low == o.low;
  }
};

std::optional<FileId> IdOf(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Where the system says a path leads, links followed.
std::string FinalPathOf(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  char buffer[MAX_PATH + 16] = {};
  const DWORD length = GetFinalPathNameByHandleA(file, buffer, sizeof buffer, 0);
  CloseHandle(file);
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Runs a Linux command in `folder` under Wine, which starts it as it would a
// Windows program but does not wait for it (its process ends at once): the
// shell that runs it leaves a mark beside the folder once it has ended,
// which this waits for however long it takes (the test's own time limit
// ends a hang), and then asks `done` whether it did its work.
bool RunLinuxProgram(const std::string& folder, const std::string& command,
                     const std::function<bool()>& done) {
  const std::string mark = "stash-ended-" + std::to_string(GetCurrentProcessId());
  const std::string markPath = folder.substr(0, folder.rfind('\\', folder.size() - 2) + 1) + mark;
  std::string commandLine = "/bin/sh -c \"" + command + "; : >../" + mark + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA("Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process))
    return false;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  while (GetFileAttributesA(markPath.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  DeleteFileA(markPath.c_str());
  return done();
}

// A symbolic link `link` to `pointee` (a name relative to the link's
// folder). Windows makes it itself; Wine pretends to (its
// CreateSymbolicLinkA makes nothing), so there the Unix link is made by
// Linux's ln. False when neither can.
bool MakeLink(const std::string& folder, const std::string& link, const std::string& pointee) {
  const std::string path = folder + link;
  const auto exists = [&path] {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  if (CreateSymbolicLinkA(path.c_str(), pointee.c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      exists() && (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
    return true;
  if (!UnderWine()) return false;
  std::string unixPointee = pointee;
  for (char& c : unixPointee)
    if (c == '\\') c = '/';
  return RunLinuxProgram(folder, "ln -s " + unixPointee + " " + link, exists);
}

// Removes a link made by MakeLink, which the temporary folder's removal
// does not know how to under Wine.
void RemoveLink(const std::string& folder, const std::string& link) {
  const std::string path = folder + link;
  if (!UnderWine()) {
    DeleteFileA(path.c_str());
    return;
  }
  RunLinuxProgram(folder, "rm " + link,
                  [&path] { return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

std::optional<FILETIME> CreatedAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return data.ftCreationTime;
}

// Every kind of target, the way its save must go, and what must hold after.
// A row that the system cannot set up is skipped with its reason.
TEST_F(WindowsReplacingCopy, EachKindOfTargetGoesItsWayAndStaysWhatItWas) {
  struct Row {
    const char* what;
    CopyWay way;
    // Makes the target in `out`; returns its path, or "" to skip the row.
    std::function<std::string(const fixture::TempFolder& out, std::string& why)> make;
    // What must hold after the save.
    std::function<void(const std::string& target, const std::optional<FileId>& before)> check;
    std::string oldBytes = "old";
  };
  HANDLE holder = INVALID_HANDLE_VALUE;
  std::string rulesBefore;
  FILETIME created{};
  // Under Wine no new file is given rules (they would become a mode that
  // lets the group in): one whose rules it lacks as made is written over.
  const CopyWay ownRulesWay = UnderWine() ? CopyWay::InPlace : CopyWay::Renamed;
  // The last two have the hidden names' length, but not only letters and
  // digits: one ends in a full-width Ａ, one unit, two bytes in 932.
  const std::string lookAlikes[] = {
      "~report.qvx.original",          "~report.qvx.20260101",
      "report.qvx.original",           "report.qvx.20260101",
      "~report.qvx~stashtmp~Short",    "~report.qvx~stashtmp~Leftover1",
      "~report.qvx~stashtmp~Copy (2)", "~report.qvx~stashtmp~Leftove\x82\x60"};
  // A name of 248 letters at a drive root: its hidden name must be cut to
  // fit 255 characters.
  const std::string root = std::string(1, folder.path()[0]) + ":\\";
  const std::string tag = "st" + std::to_string(GetCurrentProcessId());
  const std::string longName = tag + std::string(244 - tag.size(), 'n') + ".qvx";
  const auto atRoot = [&root](const std::string& name, std::string& why) {
    std::string target = root + name;
    fixture::WriteFile(target, "old");
    if (!fixture::ReadFile(target)) {
      why = "no file can be made at " + root;
      return std::string();
    }
    return target;
  };
  const auto removed = [](const std::string& target, const std::optional<FileId>&) {
    DeleteFileA(target.c_str());
  };

  const std::vector<Row> rows = {
      {"plain file", CopyWay::Renamed,
       [](const fixture::TempFolder& out, std::string&) { return out / "report.qvx"; },
       [](const std::string& target, const std::optional<FileId>& before) {
         EXPECT_FALSE(IdOf(target) == before) << "the old file is still there";
       }},
      {"hidden file", CopyWay::Renamed,
       [](const fixture::TempFolder& out, std::string&) {
         std::string target = out / "report.qvx";
         fixture::WriteFile(target, "old");
         SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN);
         return target;
       },
       [](const std::string& target, const std::optional<FileId>&) {
         EXPECT_TRUE(fixture::IsHidden(target));
       }},
      {"read-only file", CopyWay::Failed,
       [](const fixture::TempFolder& out, std::string&) {
         std::string target = out / "report.qvx";
         fixture::WriteFile(target, "old");
         SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
         return target;
       },
       [](const std::string& target, const std::optional<FileId>& before) {
         EXPECT_EQ(fixture::ReadFile(target), "old");
         EXPECT_TRUE(IdOf(target) == before);
         SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
       }},
      {"symbolic link", CopyWay::Renamed,
       [](const fixture::TempFolder& out, std::string& why) {
         fixture::MakeFolder(out / "real");
         fixture::WriteFile(out / "real/report.qvx", "old");
         if (!MakeLink(out.path(), "report.qvx", "real\\report.qvx")) {
           why = "this system makes no symbolic link";
           return std::string();
         }
         return out / "report.qvx";
       },
       [](const std::string& target, const std::optional<FileId>&) {
         const std::string pointee = target.substr(0, target.size() - 10) + "real\\report.qvx";
         EXPECT_EQ(fixture::ReadFile(pointee), "new bytes");
         EXPECT_NE(FinalPathOf(target),
                   FinalPathOf(target.substr(0, target.size() - 10)) + "\\report.qvx")
             << "the link was replaced by a file";
         EXPECT_EQ(FinalPathOf(target), FinalPathOf(pointee));
         EXPECT_EQ(fixture::CountEntries(target.substr(0, target.size() - 10) + "real"), 1u);
         RemoveLink(target.substr(0, target.size() - 10), "report.qvx");
       }},
      {"file of two names", CopyWay::InPlace,
       [](const fixture::TempFolder& out, std::string&) {
         std::string target = out / "report.qvx";
         fixture::WriteFile(target, "old bytes, longer than the new");
         CreateHardLinkA((out / "other name.qvx").c_str(), target.c_str(), nullptr);
         return target;
       },
       [](const std::string& target, const std::optional<FileId>& before) {
         const std::string other = target.substr(0, target.size() - 10) + "other name.qvx";
         EXPECT_EQ(fixture::ReadFile(other), "new bytes");
         EXPECT_TRUE(IdOf(target) == before);
         EXPECT_TRUE(IdOf(other) == before);
       },
       "old bytes, longer than the new"},
      {"held with writes shared, deletes not", CopyWay::InPlace,
       [&holder](const fixture::TempFolder& out, std::string&) {
         std::string target = out / "report.qvx";
         fixture::WriteFile(target, "old");
         holder =
             CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
         return target;
       },
       [&holder](const std::string& target, const std::optional<FileId>& before) {
         EXPECT_TRUE(IdOf(target) == before);
         char bytes[32] = {};
         DWORD got = 0;
         EXPECT_TRUE(ReadFile(holder, bytes, sizeof bytes, &got, nullptr))
             << "the holder's handle no longer reads";
         EXPECT_EQ(std::string(bytes, got), "new bytes");
         CloseHandle(holder);
       }},
      {"held with writes not shared", CopyWay::Failed,
       [&holder](const fixture::TempFolder& out, std::string&) {
         std::string target = out / "report.qvx";
         fixture::WriteFile(target, "old");
         holder = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
         return target;
       },
       [&holder](const std::string& target, const std::optional<FileId>&) {
         CloseHandle(holder);
         EXPECT_EQ(fixture::ReadFile(target), "old");
       }},
      {"the user's look-alike files beside it, hidden and not", CopyWay::Renamed,
       [&lookAlikes](const fixture::TempFolder& out, std::string&) {
         for (const auto& name : lookAlikes) {
           fixture::WriteFile(out / name, "the user's");
           SetFileAttributesA((out / name).c_str(),
                              name[0] == '~' ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL);
         }
         return out / "report.qvx";
       },
       [&lookAlikes](const std::string& target, const std::optional<FileId>&) {
         const std::string out = target.substr(0, target.size() - 10);
         for (const auto& name : lookAlikes)
           EXPECT_EQ(fixture::ReadFile(out + name), "the user's") << name;
       }},
      {"248 letters at a drive root", CopyWay::Renamed,
       [&](const fixture::TempFolder&, std::string& why) { return atRoot(longName, why); },
       removed},
      {"creation time", CopyWay::Renamed,
       [&created](const fixture::TempFolder& out, std::string& why) {
         std::string target = out / "report.qvx";
         fixture::WriteFile(target, "old");
         const HANDLE file = CreateFileA(target.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
         SYSTEMTIME then{2001, 2, 0, 3, 4, 5, 6, 0};
         SystemTimeToFileTime(&then, &created);
         SetFileTime(file, &created, nullptr, nullptr);
         CloseHandle(file);
         const auto kept = CreatedAt(target);
         if (!kept || CompareFileTime(&*kept, &created) != 0) {
           why = "this system sets no creation time (Linux under Wine has none to set)";
           return std::string();
         }
         return target;
       },
       [&created](const std::string& target, const std::optional<FileId>&) {
         const auto after = CreatedAt(target);
         ASSERT_TRUE(after);
         EXPECT_EQ(CompareFileTime(&*after, &created), 0);
       }},
      {"access rules of its own", ownRulesWay,
       [&rulesBefore](const fixture::TempFolder& out, std::string& why) {
         std::string target = out / "report.qvx";
         fixture::WriteFile(target, "old");
         // Everyone may do anything: under Wine a mode of 0777, which no new
         // file has.
         if (!SetRules(target, "D:P(A;;FA;;;WD)") || RulesOf(target).empty()) {
           why = "this system keeps no access rules";
           return std::string();
         }
         rulesBefore = RulesOf(target);
         return target;
       },
       [&rulesBefore](const std::string& target, const std::optional<FileId>&) {
         EXPECT_EQ(RulesOf(target), rulesBefore);
       }},
  };

  std::string skipped;  // the rows this system cannot set up, each with its reason
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fixture::TempFolder out;
    std::string why;
    const std::string target = row.make(out, why);
    if (target.empty()) {
      skipped += std::string(" row \"") + row.what + "\": " + why + ";";
      continue;
    }
    if (!fixture::ReadFile(target)) fixture::WriteFile(target, row.oldBytes);
    const auto before = IdOf(target);
    const std::string folderOfTarget = target.substr(0, target.rfind('\\') + 1);
    const size_t entriesBefore = fixture::CountEntries(folderOfTarget);

    const CopyResult result = CopyFileReplacing(SystemText(source), SystemText(target));
    EXPECT_STREQ(fixture::NameOf(result.way), fixture::NameOf(row.way));
    if (row.way != CopyWay::Failed) {
      EXPECT_EQ(fixture::ReadFile(target), "new bytes");
    }
    EXPECT_EQ(fixture::CountEntries(folderOfTarget), entriesBefore)
        << "a hidden file was left, or a file of the user's went";
    row.check(target, before);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Under Wine a file's access rules are its Unix mode, and rules given to a
// new file are turned into a mode of their own (a user's rights go to the
// group too, the folder's rules beside them): a save never leaves the file
// readable, or writable, by more than before. A new file that has the old
// file's rules as made is given none; one that does not come out with
// exactly them is dropped, and the old file written where it stands.
TEST_F(WindowsReplacingCopy, ASaveNeverWidensWhoMayReadTheFile) {
  if (!UnderWine()) GTEST_SKIP() << "Windows keeps no Unix mode";
  const struct {
    unsigned mode;
    CopyWay way;
    unsigned folderMode = 0755;
  } rows[] = {{0600, CopyWay::InPlace}, {0640, CopyWay::InPlace},      {0644, CopyWay::Renamed},
              {0660, CopyWay::InPlace}, {0664, CopyWay::Renamed},      {0700, CopyWay::InPlace},
              {0755, CopyWay::Renamed}, {0644, CopyWay::Renamed, 0700}};
  for (const auto& row : rows) {
    char what[40];
    (void)std::snprintf(what, sizeof what, "mode %o in a folder of %o", row.mode, row.folderMode);
    SCOPED_TRACE(what);
    fixture::TempFolder out;
    ASSERT_TRUE(fixture::SetUnixMode(out.path(), row.folderMode));
    const std::string target = out / "report.qvx";
    fixture::WriteFile(target, "old");
    ASSERT_TRUE(fixture::SetUnixMode(target, row.mode));
    const auto before = IdOf(target);
    const CopyWay way = CopyFileReplacing(SystemText(source), SystemText(target)).way;
    EXPECT_STREQ(fixture::NameOf(way), fixture::NameOf(row.way));
    EXPECT_EQ(fixture::ReadFile(target), "new bytes");
    EXPECT_EQ(IdOf(target) == before, way == CopyWay::InPlace);
    const auto after = fixture::UnixMode(target);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after & ~row.mode, 0u)
        << "the save widened mode " << std::oct << row.mode << " to " << *after;
    EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
  }
}

// The hidden name of a long name is cut to fit: the whole path within
// MAX_PATH UTF-16 units, its name within 255, and never inside a character
// (表's second byte is "\", which would split the path anew; a character
// beyond the basic plane takes two units).
TEST(ReplacementName, ALongNameIsCutToFitAtACharacterBoundary) {
  std::string hyos, faces;
  for (int i = 0; i < 122; ++i) hyos += "\x95\x5c";
  for (int i = 0; i < 122; ++i) faces += "\xf0\x9f\x98\x80";  // U+1F600, 2 units
  const std::string letters = std::string(244, 'n') + ".qvx";
  const struct {
    const char* what;
    std::string folder;
    std::string name;
    unsigned codePage;
    size_t cutBytes;  // of the name, kept in the hidden name
  } cases[] = {
      {"short name", "C:\\out\\", "report.qvx", 932, 10},
      // 255 units: "~", 236 of the name, the mark and the suffix.
      {"248 letters at a drive root", "C:\\", letters, 932, 236},
      // 259 units: the folder's 10, 230 of the name, 19.
      {"248 letters in a folder", "C:\\folder\\", letters, 932, 230},
      // 126 units: no cut.
      {"122 double-byte characters in a folder", "C:\\folder1\\", hyos + ".qvx", 932, 248},
      // 118 pairs, 236 units.
      {"244 units of pairs at a drive root", "C:\\", faces + ".qvx", 65001, 118 * 4},
      // 229 units would fit, but not half a pair.
      {"244 units of pairs in a folder", "C:\\folder1\\", faces + ".qvx", 65001, 114 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReplacementNameFor({c.folder + c.name, c.codePage}, "Abc45678"),
              c.folder + "~" + c.name.substr(0, c.cutBytes) + "~stashtmp~Abc45678");
  }
}

// A user who hid a file finds it so after the save; a new copy has the
// attributes of the working file, as CopyFileA gives them, and is never
// left hidden as it was written. Expected are the attributes as the system
// reports them back, and the archive mark on every one (Wine reports it on
// every file).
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
    EXPECT_TRUE(CopyFileReplacing(SystemText(source), SystemText(target)));
    EXPECT_EQ(fixture::ReadFile(target), "new bytes");
    EXPECT_EQ(GetFileAttributesA(target.c_str()) & kShown, expected | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
  }
}

// A folder of `length` characters with its delimiter, below `base`: where
// no hidden name fits beside a file, from 240 on.
std::string DeepFolder(const std::string& base, size_t length) {
  std::string folder = base;
  while (folder.size() < length) {
    folder += std::string(std::min<size_t>(100, length - folder.size() - 1), 'd') + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  return folder;
}

// Whichever way a file is saved, it carries the archive mark, so that the
// next backup takes it, also where the old file's or the working file's
// mark was cleared by the last backup; a hidden old file stays hidden, a
// new one is not left hidden. Wine reports the mark on every file and
// cannot clear it: the watch reports every file without it, and what is
// checked is what the save gives. A hidden file that takes the target's
// name is held up to the rename.
TEST_F(WindowsReplacingCopy, EveryWayOfSavingGivesTheArchiveMark) {
  HANDLE holder = INVALID_HANDLE_VALUE;
  const struct {
    const char* what;
    CopyWay way;
    // Makes what stands at the name; returns the target.
    std::function<std::string(const fixture::TempFolder& out)> make;
    DWORD hidden;  // FILE_ATTRIBUTE_HIDDEN where the saved file must be hidden
  } rows[] = {
      {"new file", CopyWay::Renamed,
       [](const fixture::TempFolder& out) { return out / "report.qvx"; }, 0},
      {"new file where no hidden name fits", CopyWay::AtTheName,
       [](const fixture::TempFolder& out) { return DeepFolder(out.path(), 245) + "r.qvx"; }, 0},
      {"old file", CopyWay::Renamed,
       [](const fixture::TempFolder& out) {
         fixture::WriteFile(out / "report.qvx", "old");
         return out / "report.qvx";
       },
       0},
      {"hidden old file", CopyWay::Renamed,
       [](const fixture::TempFolder& out) {
         fixture::WriteFile(out / "report.qvx", "old");
         SetFileAttributesA((out / "report.qvx").c_str(), FILE_ATTRIBUTE_HIDDEN);
         return out / "report.qvx";
       },
       FILE_ATTRIBUTE_HIDDEN},
      {"file of two names, in place", CopyWay::InPlace,
       [](const fixture::TempFolder& out) {
         fixture::WriteFile(out / "report.qvx", "old");
         CreateHardLinkA((out / "other.qvx").c_str(), (out / "report.qvx").c_str(), nullptr);
         return out / "report.qvx";
       },
       0},
      {"file held with writes shared, in place", CopyWay::InPlace,
       [&holder](const fixture::TempFolder& out) {
         fixture::WriteFile(out / "report.qvx", "old");
         holder =
             CreateFileA((out / "report.qvx").c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
         return out / "report.qvx";
       },
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fixture::TempFolder out;
    const std::string target = row.make(out);
    CopyWay way;
    {
      const fixture::SaveWatch watch;
      ASSERT_TRUE(watch.watching());
      way = CopyFileReplacing(SystemText(source), SystemText(target)).way;
      ASSERT_FALSE(watch.attributesGiven().empty());
      const DWORD given = watch.attributesGiven().back();
      EXPECT_TRUE(given & FILE_ATTRIBUTE_ARCHIVE) << std::hex << given;
      EXPECT_EQ(given & FILE_ATTRIBUTE_HIDDEN, row.hidden) << std::hex << given;
      EXPECT_EQ(watch.renames(), way == CopyWay::Renamed ? 1u : 0u);
      EXPECT_EQ(watch.renamesOfAFileNotHeld(), 0u)
          << "the hidden file was let go before its rename";
    }
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    holder = INVALID_HANDLE_VALUE;
    EXPECT_STREQ(fixture::NameOf(way), fixture::NameOf(row.way));
    EXPECT_EQ(fixture::ReadFile(target), "new bytes");
  }
}

// An in-place save has succeeded once its bytes are written and flushed:
// a file that refuses its new times (another user's, under Wine) is saved.
TEST_F(WindowsReplacingCopy, AnInPlaceSaveWhoseTimeCannotBeSetIsSaved) {
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  fixture::WriteFile(target, "old bytes, longer than the new");
  ASSERT_TRUE(CreateHardLinkA((out / "other.qvx").c_str(), target.c_str(), nullptr));
  fixture::SaveWatch::Answers refused;
  refused.timesRefused = true;
  const fixture::SaveWatch watch(refused);
  ASSERT_TRUE(watch.watching());
  EXPECT_STREQ(fixture::NameOf(CopyFileReplacing(SystemText(source), SystemText(target)).way),
               fixture::NameOf(CopyWay::InPlace));
  EXPECT_EQ(fixture::ReadFile(target), "new bytes");
  EXPECT_EQ(fixture::ReadFile(out / "other.qvx"), "new bytes");
}

std::wstring Wide(const std::string& path) {
  return std::wstring(path.begin(), path.end());  // the tests' paths are ASCII
}

// What the copy finds out about a target before any byte moves, and the way
// the plan gives for it. Encryption, compression, sparseness and streams,
// which Wine cannot make, are answered by the watch as Windows would.
TEST_F(WindowsReplacingCopy, TheFactsOfEachTargetAreFoundBeforeTheSave) {
  using replacing::Entry;
  using replacing::Holder;
  using replacing::Way;
  HANDLE holder = INVALID_HANDLE_VALUE;
  const auto file = [](const fixture::TempFolder& out) {
    fixture::WriteFile(out / "report.qvx", "old");
    return out / "report.qvx";
  };
  const auto held = [&holder, file](DWORD sharing) {
    return [&holder, file, sharing](const fixture::TempFolder& out) {
      std::string target = file(out);
      holder =
          CreateFileA(target.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
      return target;
    };
  };
  const auto answered = [](DWORD attributes, bool stream) {
    fixture::SaveWatch::Answers answers;
    answers.noArchiveMark = false;
    answers.moreAttributes = attributes;
    answers.otherStream = stream;
    return answers;
  };
  const fixture::SaveWatch::Answers asIs = answered(0, false);
  const struct {
    const char* what;
    std::function<std::string(const fixture::TempFolder& out)> make;
    std::function<void(replacing::Facts&)> facts;  // from a plain file's
    Way way;
    fixture::SaveWatch::Answers answers;
  } rows[] = {
      {"nothing at the name", [](const fixture::TempFolder& out) { return out / "report.qvx"; },
       [](replacing::Facts& f) { f.entry = Entry::Nothing; }, Way::Rename, asIs},
      {"nothing at a name no hidden name fits beside",
       [](const fixture::TempFolder& out) { return DeepFolder(out.path(), 245) + "r.qvx"; },
       [](replacing::Facts& f) {
         f.entry = Entry::Nothing;
         f.hiddenNameFits = false;
       },
       Way::AtTheName, asIs},
      {"a plain file", file, [](replacing::Facts&) {}, Way::Rename, asIs},
      {"a folder",
       [](const fixture::TempFolder& out) {
         fixture::MakeFolder(out / "report.qvx");
         return out / "report.qvx";
       },
       [](replacing::Facts& f) { f.entry = Entry::NotAFile; }, Way::Refused, asIs},
      {"the working file itself", [this](const fixture::TempFolder&) { return source; },
       [](replacing::Facts& f) { f.entry = Entry::Source; }, Way::Refused, asIs},
      {"a read-only file",
       [file](const fixture::TempFolder& out) {
         std::string target = file(out);
         SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
         return target;
       },
       [](replacing::Facts& f) { f.readOnly = true; }, Way::Refused, asIs},
      {"a file of two names",
       [file](const fixture::TempFolder& out) {
         std::string target = file(out);
         CreateHardLinkA((out / "other.qvx").c_str(), target.c_str(), nullptr);
         return target;
       },
       [](replacing::Facts& f) { f.severalNames = true; }, Way::InPlace, asIs},
      {"held with writes shared, deletes not", held(FILE_SHARE_READ | FILE_SHARE_WRITE),
       [](replacing::Facts& f) { f.holder = Holder::SharesWrites; }, Way::InPlace, asIs},
      {"held with writes not shared", held(FILE_SHARE_READ),
       [](replacing::Facts& f) { f.holder = Holder::Exclusive; }, Way::Refused, asIs},
      {"held with writes and deletes shared",
       held(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), [](replacing::Facts&) {},
       Way::Rename, asIs},
      {"an encrypted file", file, [](replacing::Facts& f) { f.carriesAll = false; }, Way::InPlace,
       answered(FILE_ATTRIBUTE_ENCRYPTED, false)},
      {"a compressed file", file, [](replacing::Facts& f) { f.carriesAll = false; }, Way::InPlace,
       answered(FILE_ATTRIBUTE_COMPRESSED, false)},
      {"a sparse file", file, [](replacing::Facts& f) { f.carriesAll = false; }, Way::InPlace,
       answered(FILE_ATTRIBUTE_SPARSE_FILE, false)},
      {"a file with a stream of its own", file, [](replacing::Facts& f) { f.carriesAll = false; },
       Way::InPlace, answered(0, true)},
      {"a hidden, system file not content-indexed", file, [](replacing::Facts&) {}, Way::Rename,
       answered(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
                false)},
  };
  BY_HANDLE_FILE_INFORMATION sourceInfo{};
  {
    const HANDLE from = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(GetFileInformationByHandle(from, &sourceInfo));
    CloseHandle(from);
  }
  const auto wanted = [](const replacing::Facts& f) {
    return std::vector<int>{static_cast<int>(f.entry),
                            f.readOnly,
                            f.writable,
                            f.severalNames,
                            f.carriesAll,
                            static_cast<int>(f.holder),
                            f.folderTakesNewNames,
                            f.folderLetsNameGo,
                            f.hiddenNameFits};
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fixture::TempFolder out;
    const std::string target = row.make(out);
    replacing::Facts expected;
    expected.entry = Entry::File;
    row.facts(expected);
    {
      const fixture::SaveWatch watch(row.answers);
      ASSERT_TRUE(watch.watching());
      const replacing::windows::Plan plan = replacing::windows::PlanFor(Wide(target), &sourceInfo);
      EXPECT_EQ(wanted(plan.facts), wanted(expected))
          << "entry, read-only, writable, several names, carries all, holder, folder takes new "
             "names, lets names go, hidden name fits";
      EXPECT_STREQ(fixture::NameOf(plan.way), fixture::NameOf(row.way));
      // What the system cannot make is saved as the plan says.
      if (row.answers.moreAttributes != 0 || row.answers.otherStream) {
        const auto before = IdOf(target);
        const bool inPlace = row.way == Way::InPlace;
        EXPECT_STREQ(fixture::NameOf(CopyFileReplacing(SystemText(source), SystemText(target)).way),
                     fixture::NameOf(inPlace ? CopyWay::InPlace : CopyWay::Renamed));
        EXPECT_EQ(fixture::ReadFile(target), "new bytes");
        EXPECT_EQ(IdOf(target) == before, inPlace);
      }
    }
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    holder = INVALID_HANDLE_VALUE;
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// While a copy is under way, its hidden file is hidden, and held so that
// no one can take it: not another save's cleanup, which would take a file
// nobody holds for a leftover, nor anyone who would delete it, rename it
// or write into it. Looked at from the save watch, just before the copy's
// first write into it and just before its rename (by then it has the
// target's attributes).
TEST_F(WindowsReplacingCopy, TheHiddenFileOfACopyUnderWayIsHeld) {
  using Step = fixture::SaveWatch::Step;
  fixture::WriteFile(source, std::string(3 << 16, 'b'));
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  fixture::WriteFile(target, "old");
  unsigned looked = 0;
  std::vector<std::string> taken;
  const auto look = [&taken](const std::wstring& hidden, const char* when, bool stillHidden) {
    const std::string at = std::string(when) + ": ";
    const DWORD attributes = GetFileAttributesW(hidden.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (stillHidden && !(attributes & FILE_ATTRIBUTE_HIDDEN)))
      taken.push_back(at + "not hidden");
    const HANDLE remover =
        CreateFileW(hidden.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (remover != INVALID_HANDLE_VALUE) {
      taken.push_back(at + "opened to be deleted, as a cleanup would");
      CloseHandle(remover);
    }
    const HANDLE writer = CreateFileW(hidden.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
      taken.push_back(at + "opened to be written");
      CloseHandle(writer);
    }
    const std::wstring moved = hidden + L".moved";
    if (MoveFileExW(hidden.c_str(), moved.c_str(), 0)) {
      taken.push_back(at + "renamed");
      MoveFileExW(moved.c_str(), hidden.c_str(), 0);
    }
    if (DeleteFileW(hidden.c_str())) taken.push_back(at + "deleted");
  };
  {
    fixture::SaveWatch watch;
    ASSERT_TRUE(watch.watching());
    bool written = false;
    watch.OnEachStep([&](unsigned, const Step& step, bool after) {
      if (after || !step.hidden || step.name.empty()) return;
      const bool rename =
          step.call == fixture::SaveWatch::Call::SetInformation && step.what == FileRenameInfo;
      if (step.call == fixture::SaveWatch::Call::Write && !written) {
        written = true;
        ++looked;
        look(step.name, "at its first write", true);
      } else if (rename) {
        ++looked;
        // Given the target's attributes by now.
        look(step.name, "at its rename", false);
      }
    });
    EXPECT_EQ(CopyFileReplacing(SystemText(source), SystemText(target)).way, CopyWay::Renamed);
  }
  EXPECT_EQ(looked, 2u) << "the hidden file was not seen at its first write and its rename";
  for (const std::string& what : taken) ADD_FAILURE() << "the hidden file, " << what;
  EXPECT_EQ(fixture::ReadFile(target), std::string(3 << 16, 'b'));
  EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
}

// The hidden file has the old file's rules from the moment it is made, and
// no one else can open it until it has the target's name: no one the
// folder's rules let read takes a handle to it meanwhile. Under Wine the
// save is told it runs on Windows, so that it gives the rules as it would
// there (Wine makes them mode 0750, which it reads back as 0600's rules).
TEST_F(WindowsReplacingCopy, TheHiddenFileHasTheOldRulesFromItsMakingAndNoOneElseOpensIt) {
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  fixture::WriteFile(target, "old");
  // Rules a new file does not have as made.
  ASSERT_TRUE(UnderWine() ? fixture::SetUnixMode(target, 0600)
                          : SetRules(target, "D:P(A;;FA;;;WD)"));
  const std::string rules = RulesOf(target);
  ASSERT_FALSE(rules.empty());
  fixture::SaveWatch::Answers asWindows;
  asWindows.asWindows = true;
  const fixture::SaveWatch watch(asWindows);
  ASSERT_TRUE(watch.watching());
  EXPECT_STREQ(fixture::NameOf(CopyFileReplacing(SystemText(source), SystemText(target)).way),
               fixture::NameOf(CopyWay::Renamed));
  EXPECT_EQ(watch.rulesOfTheFirstHiddenFileMade(), rules);
  ASSERT_FALSE(watch.rulesOfTheFirstHiddenFileWritten().empty()) << "no hidden file was written";
  EXPECT_FALSE(watch.hiddenFileOpenedByAnother()) << "the hidden file was open to others";
  EXPECT_EQ(fixture::ReadFile(target), "new bytes");
  EXPECT_EQ(RulesOf(target), rules);
}

// An in-place save writes the file the plan looked at, or plans anew: a
// file put at the name since (here, just before the save opens the target
// to write it) is saved the way its own plan gives, never written over as
// if it were the old one.
TEST_F(WindowsReplacingCopy, AnInPlaceSaveWritesOnlyTheFileThePlanLookedAt) {
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  fixture::WriteFile(target, "old bytes of a file of two names");
  ASSERT_TRUE(CreateHardLinkA((out / "other.qvx").c_str(), target.c_str(), nullptr));
  std::optional<FileId> planted;
  fixture::SaveWatch::Answers answers;
  answers.beforeOpen = [&](const wchar_t* path, DWORD access) {
    if (planted || access != GENERIC_WRITE || Wide(target) != path) return;
    if (!MoveFileA(target.c_str(), (out / "aside.qvx").c_str())) return;
    fixture::WriteFile(target, "a file put there since");
    planted = IdOf(target);
  };
  CopyWay way;
  {
    const fixture::SaveWatch watch(answers);
    ASSERT_TRUE(watch.watching());
    way = CopyFileReplacing(SystemText(source), SystemText(target)).way;
  }
  ASSERT_TRUE(planted) << "the save never opened the target to write it";
  EXPECT_STREQ(fixture::NameOf(way), fixture::NameOf(CopyWay::Renamed));
  EXPECT_FALSE(IdOf(target) == planted) << "the file put there was written over";
  EXPECT_EQ(fixture::ReadFile(target), "new bytes");
  EXPECT_EQ(fixture::ReadFile(out / "other.qvx"), "old bytes of a file of two names");
}

// A holder that maps the file and shares its writes sends the save in
// place. The system refuses to cut a mapped file: a shorter copy fails
// before any byte is written, leaving every old byte; a longer one, which
// cuts nothing, is saved.
TEST_F(WindowsReplacingCopy, AMappedTargetIsWrittenOnlyWhereItsEndCanBeSet) {
  const struct {
    const char* what;
    std::string old;
    CopyWay way;
  } rows[] = {
      {"a shorter copy", "old bytes, longer than the new", CopyWay::Failed},
      {"a longer copy", "old", CopyWay::InPlace},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fixture::TempFolder out;
    const std::string target = out / "report.qvx";
    fixture::WriteFile(target, row.old);
    const HANDLE holder =
        CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const HANDLE mapping = CreateFileMappingA(holder, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    const CopyWay way = CopyFileReplacing(SystemText(source), SystemText(target)).way;
    EXPECT_EQ(
        std::string(static_cast<const char*>(view), row.old.size()),
        row.way == CopyWay::Failed ? row.old : ("new bytes" + row.old).substr(0, row.old.size()));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(holder);
    EXPECT_STREQ(fixture::NameOf(way), fixture::NameOf(row.way));
    EXPECT_EQ(fixture::ReadFile(target), row.way == CopyWay::Failed ? row.old : "new bytes");
    EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
  }
}

// The last path of file `file` ends with `name`.
bool Names(HANDLE file, const char* name) {
  char path[MAX_PATH + 16] = {};
  const DWORD length = GetFinalPathNameByHandleA(file, path, sizeof path, 0);
  const size_t size = std::strlen(name);
  return length > size && length < sizeof path && std::strcmp(path + length - size, name) == 0;
}

// An in-place save that fails: before its first byte, the file is as it
// was (Failed: a disk short of what a sparse file lacks, counted with its
// holes, or of what a file lacks where the file system reserves nothing, as
// Wine's; a shorter copy whose cut is refused); after it, the cut
// included, the user is told that the file was overwritten part of the way
// (Damaged).
TEST_F(WindowsReplacingCopy, AFailedInPlaceSaveSaysWhetherTheFileWasTouched) {
  constexpr size_t kSize = 4 << 20;  // 64 writes
  fixture::WriteFile(source, std::string(kSize, 'b'));
  const struct {
    const char* what;
    DWORD attributes;     // answered besides the file's own
    ULONGLONG freeSpace;  // answered, 0: as it is
    ULONGLONG onDisk;     // answered, 0: as it is
    const char* failing;  // the call on the target that fails
    unsigned failingAt;   // its count
    size_t oldSize;       // the target's size, its first bytes written
    CopyWay way;
    DWORD error = ERROR_IO_DEVICE;  // what the failing call answers
  } rows[] = {
      {"a sparse file on a disk short of its holes", FILE_ATTRIBUTE_SPARSE_FILE, 1 << 20, 4096,
       nullptr, 0, kSize, CopyWay::Failed},
      {"a sparse file on a disk with room for its holes", FILE_ATTRIBUTE_SPARSE_FILE, 1ull << 40,
       4096, nullptr, 0, kSize, CopyWay::InPlace},
      {"a file system that reserves nothing, on a disk short of what the file lacks", 0, 1 << 20, 0,
       "FileAllocationInfo", 1, 4, CopyWay::Failed, ERROR_NOT_SUPPORTED},
      {"a cut refused", 0, 0, 0, "SetEndOfFile", 1, kSize + 100, CopyWay::Failed},
      {"the first write after the cut refused", 0, 0, 0, "WriteFile", 1, kSize + 100,
       CopyWay::Damaged},
      {"the second write refused", 0, 0, 0, "WriteFile", 2, kSize, CopyWay::Damaged},
      {"the flush refused", 0, 0, 0, "FlushFileBuffers", 1, kSize, CopyWay::Damaged},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fixture::TempFolder out;
    const std::string target = out / "report.qvx";
    fixture::WriteFile(target, "old");
    {
      // Made long without writing: holes, under Wine too.
      const HANDLE file =
          CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      LARGE_INTEGER end;
      end.QuadPart = static_cast<LONGLONG>(row.oldSize);
      ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
      CloseHandle(file);
    }
    // Of two names, so that it is written in place.
    ASSERT_TRUE(CreateHardLinkA((out / "other.qvx").c_str(), target.c_str(), nullptr));
    fixture::SaveWatch::Answers answers;
    answers.noArchiveMark = false;
    answers.moreAttributes = row.attributes;
    answers.freeSpace = row.freeSpace;
    answers.onDisk = row.onDisk;
    unsigned calls = 0;
    answers.before = [&](const char* function, HANDLE file) -> DWORD {
      if (row.failing == nullptr || std::strcmp(function, row.failing) != 0 ||
          !Names(file, "report.qvx"))
        return 0;
      return ++calls == row.failingAt ? row.error : 0;
    };
    CopyWay way;
    {
      const fixture::SaveWatch watch(answers);
      ASSERT_TRUE(watch.watching());
      way = CopyFileReplacing(SystemText(source), SystemText(target)).way;
    }
    EXPECT_STREQ(fixture::NameOf(way), fixture::NameOf(row.way));
    if (row.failing != nullptr) {
      EXPECT_GE(calls, row.failingAt) << row.failing << " never called";
    }
    const auto after = fixture::ReadFile(target);
    ASSERT_TRUE(after);
    if (row.way == CopyWay::Failed) {
      EXPECT_EQ(after->size(), row.oldSize);
      EXPECT_EQ(after->substr(0, 4), std::string("old\0", 4)) << "an old byte was written over";
    } else if (row.way == CopyWay::InPlace) {
      EXPECT_EQ(*after, std::string(kSize, 'b'));
    }
  }
}

}  // namespace
