// A save cut off at each of its steps. The copy and the settings write run
// in a process of their own (cutoff_driver.exe, beside the suite), which
// the save watch ends just before or just after the chosen call: the hidden
// file made (with the old file's rules, or dropped where it lacks them),
// given attributes, written, flushed, renamed, a leftover deleted, the
// profile written, qv.ini's text written over it. After each cut the
// target must hold exactly the old or the new bytes (a copy in place: what
// an in-place write may leave, the new bytes' start over the old; qv.ini
// in place: the old text or the new, blank lines aside), keep what it
// was, have beside it nothing but files of the hidden names' form, and the
// next save must run to its end and leave none of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sddl.h>

#include "Cutoff.h"
#include "FileCopy.h"
#include "Fixture.h"
#include "ReplacementName.h"
#include "Rules.h"
#include "SaveWatch.h"
#include "SettingsFile.h"
#include "WayName.h"

namespace {

using Call = fixture::SaveWatch::Call;
using Step = fixture::SaveWatch::Step;

// A step as the driver wrote it down.
struct Written {
  std::string call;
  bool hidden = false;
  int what = 0;
  std::string name;
};

std::vector<Written> ReadSteps(const std::string& path) {
  std::vector<Written> steps;
  std::istringstream lines(fixture::ReadFile(path).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Written step;
    int hidden = 0;
    fields >> step.call >> hidden >> step.what;
    step.hidden = hidden != 0;
    std::getline(fields, step.name);
    steps.push_back(step);
  }
  return steps;
}

std::string Driver() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1) + "cutoff_driver.exe";
}

std::string Quoted(const std::string& argument) { return "\"" + argument + "\""; }

// The driver's exit code, or nothing where it did not start or end (a
// bound for a driver that hangs, which fails the test: never a trigger).
std::optional<DWORD> RunDriver(const std::string& arguments) {
  const std::string program = Driver();
  std::string line = Quoted(program) + " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return std::nullopt;
  CloseHandle(process.hThread);
  std::optional<DWORD> code;
  DWORD exit = 0;
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process.hProcess, &exit))
    code = exit;
  else
    TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hProcess);
  return code;
}

// Bytes no shifted or cut copy of the other matches.
std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

struct FileId {
  DWORD volume = 0, high = 0, low = 0, links = 0;
  bool operator==(const FileId& o) const {
    return volume == o.volume && high == o.high && low == o.low;
  }
};

std::optional<FileId> IdOf(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                info.nNumberOfLinks};
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A name of the hidden names' form for `target`: "~", its name, the mark
// and 8 letters or digits.
bool Marked(const std::string& name, const std::string& target) {
  const std::string head = "~" + target + "~stashtmp~";
  if (name.size() != head.size() + 8 || name.compare(0, head.size(), head) != 0) return false;
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(head.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
}

void Empty(const std::string& folder) {
  for (const std::string& name : Names(folder)) {
    const std::string path = folder + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
}

constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr const char* kLeftover = "LeftOver";

// Rules of a file's own, which a new file does not have as made.
constexpr const char* kEveryoneAll = "D:P(A;;FA;;;WD)";

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()) & kKept; }

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// The folder of a path, with its delimiter.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }

// The text without its blank lines: the line ends an in-place write of
// qv.ini pads a shorter text with, which every reader of it skips.
std::string WithoutBlankLines(const std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line != "\n" && line != "\r\n") kept += line;
    start = end;
  }
  return kept;
}

// True when no one but the saving user may open the file: under Wine a
// Unix mode with no bits for the group or others, on Windows rules that
// let the user alone in.
bool OnlyTheSaverMayOpen(const std::string& path) {
  if (UnderWine()) {
    const std::optional<unsigned> mode = fixture::UnixMode(path);
    return mode && (*mode & 077u) == 0;
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) char user[256];
  DWORD size = 0;
  const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  CloseHandle(token);
  char* sid = nullptr;
  if (!known || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid))
    return false;
  const std::string alone = "D:P(A;;FA;;;" + std::string(sid) + ")";
  LocalFree(sid);
  return RulesOf(path) == alone;
}

// What the steps say of the flush: a file that takes a name by a rename was
// flushed, through a handle of its own, after its last write and before
// the rename. "" when so; else what was not.
std::string FlushedBeforeEachRename(const std::vector<Step>& steps) {
  std::string faults;
  unsigned renames = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& rename = steps[i];
    if (rename.call != Call::SetInformation || rename.what != FileRenameInfo) continue;
    ++renames;
    std::optional<size_t> lastWrite;
    for (size_t j = 0; j < i; ++j) {
      const Call call = steps[j].call;
      if ((call == Call::Write || call == Call::WriteProfile || call == Call::SetEnd) &&
          steps[j].SameFileAs(rename))
        lastWrite = j;
    }
    if (!rename.Known() || !lastWrite) {
      faults += "no write of the renamed file was seen; ";
      continue;
    }
    bool flushed = false;
    for (size_t k = *lastWrite + 1; k < i; ++k)
      flushed = flushed || (steps[k].call == Call::Flush && steps[k].SameFileAs(rename));
    if (!flushed) {
      std::string name(rename.name.begin(), rename.name.end());
      faults += "not flushed between its last write and its rename: step " + std::to_string(i + 1) +
                " " + name + "; ";
    }
  }
  if (renames == 0) faults += "no rename seen";
  return faults;
}

// A kind of save cut off at each of its steps.
struct Kind {
  const char* what;
  bool settings;  // the settings write, else the copy
  bool inPlace;   // the save goes in place (or at the name), else by a rename
  // Lays out the folder as it is before every save; the target's name.
  std::function<std::string(const fixture::TempFolder&, const std::string& old)> make;
  // Names beside the target that are the user's own, kept by every save;
  // a save in place must leave them alike with the target.
  std::vector<std::string> own;
  // The folder qv.ini remembers before the write: one longer than the
  // new one makes the new text the shorter.
  std::string oldFolder = "C:\\old\\";
};

class CutOff : public ::testing::Test {
 protected:
  fixture::TempFolder work;
  std::string source = work / "temp.qvx";
  // Ten whole chunks of the copy and a part: eleven writes.
  std::string newBytes = Bytes((10 << 16) + 100, 1);
  std::string oldBytes = Bytes((6 << 16) + 7, 2);
  void SetUp() override { fixture::WriteFile(source, newBytes); }

  // Cuts one kind of save at each step the whole save takes: each write of
  // many is cut at its first, at a third, two thirds and its last.
  void CutAtEachStep(const Kind& kind);
};

std::string QvIni(unsigned sections, const std::string& folder) {
  std::string text = "[RWfolder]\r\nName=" + folder + "\r\n";
  for (unsigned i = 0; i < sections; ++i)
    text +=
        "[host" + std::to_string(i) + "]\r\nkey=value " + std::to_string(i) + " of the host\r\n";
  return text;
}

void CutOff::CutAtEachStep(const Kind& kind) {
  SCOPED_TRACE(kind.what);
  fixture::TempFolder out;
  const std::string old = kind.settings ? QvIni(4000, kind.oldFolder) : oldBytes;
  std::string folder = out.path();
  const auto reset = [&] {
    Empty(out.path());
    if (folder != out.path()) Empty(folder);
    return kind.make(out, old);
  };
  const std::string target = reset();
  folder = FolderOf(target);
  const std::string targetName = target.substr(folder.size());
  const std::optional<std::string> before = fixture::ReadFile(target);
  const DWORD attributes = before ? Attributes(target) : 0;
  const std::string rules = before ? RulesOf(target) : "";
  // Under Wine a file's rules are its Unix mode, which its rules as read
  // do not show whole.
  const std::optional<unsigned> mode =
      before && UnderWine() ? fixture::UnixMode(target) : std::nullopt;
  const std::string stepsFile = work / "steps";
  const std::string arguments = kind.settings
                                    ? "settings " + Quoted(target) + " " + Quoted("C:\\saved\\here")
                                    : "copy " + Quoted(source) + " " + Quoted(target);

  // The whole save: its steps, and what it leaves.
  ASSERT_EQ(RunDriver(arguments + " 0 before " + Quoted(stepsFile)).value_or(99), 0u)
      << "a whole save";
  const std::vector<Written> steps = ReadSteps(stepsFile);
  const std::string saved = fixture::ReadFile(target).value_or("(none)");
  if (kind.settings) {
    ASSERT_NE(saved.find("Name=C:\\saved\\here"), std::string::npos) << saved.substr(0, 100);
    ASSERT_NE(saved.find("key=value 3999 of the host"), std::string::npos);
  } else {
    ASSERT_TRUE(saved == newBytes);
  }
  const auto renames = std::count_if(steps.begin(), steps.end(), [](const Written& step) {
    return step.call == "SetInformation" && step.what == FileRenameInfo && step.hidden;
  });
  ASSERT_EQ(renames, kind.inPlace ? 0 : 1) << "the save did not go its way";
  std::vector<unsigned> writes, chosen;
  for (unsigned i = 0; i < steps.size(); ++i) {
    if (steps[i].call == "Write") {
      writes.push_back(i + 1);
    } else {
      chosen.push_back(i + 1);
    }
  }
  ASSERT_FALSE(writes.empty());
  for (const size_t at : {size_t{0}, writes.size() / 3, writes.size() * 2 / 3, writes.size() - 1})
    chosen.push_back(writes[at]);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());

  unsigned cuts = 0, oldSeen = 0, newSeen = 0, mixed = 0, hiddenLooked = 0;
  for (const unsigned number : chosen) {
    for (const bool after : {false, true}) {
      const Written& step = steps[number - 1];
      SCOPED_TRACE(
          "cut " + std::string(after ? "after" : "before") + " step " + std::to_string(number) +
          " of " + std::to_string(steps.size()) + ", " + step.call +
          (step.call == "SetInformation" ? " " + std::to_string(step.what) : "") + " " + step.name);
      reset();
      const std::optional<FileId> id = IdOf(target);
      const std::optional<DWORD> code =
          RunDriver(arguments + " " + std::to_string(number) + (after ? " after " : " before ") +
                    Quoted(stepsFile));
      ASSERT_TRUE(code) << "the driver did not end";
      ASSERT_EQ(*code, cutoff::ExitCodeAt(number, after)) << "the planned cut did not land";
      ++cuts;

      // The target: the old bytes or the new, as it was.
      const std::optional<std::string> now = fixture::ReadFile(target);
      if (kind.inPlace && kind.settings) {
        // Never a mix, never cut short: every host section stays whole.
        ASSERT_TRUE(now);
        const std::string text = WithoutBlankLines(*now);
        const bool isOld = text == WithoutBlankLines(old), isNew = text == WithoutBlankLines(saved);
        EXPECT_TRUE(isOld || isNew)
            << "qv.ini neither as it was nor as saved, blank lines aside: " << now->size()
            << " bytes";
        oldSeen += isOld;
        newSeen += isNew;
      } else if (kind.inPlace) {
        // The new bytes as far as they match, the old ones after; where
        // nothing stood, nothing or the new bytes' start.
        const std::string was = before.value_or("");
        ASSERT_TRUE(now || !before);
        const std::string bytes = now.value_or("");
        size_t k = 0;
        while (k < bytes.size() && k < newBytes.size() && bytes[k] == newBytes[k]) ++k;
        const bool oneOrTheOther =
            bytes.compare(k, std::string::npos, k < was.size() ? was.substr(k) : "") == 0;
        oldSeen += now == before;
        newSeen += now == newBytes;
        mixed += oneOrTheOther && now != before && now != newBytes;
        EXPECT_TRUE(oneOrTheOther) << "neither old nor new bytes, nor the new ones' start over "
                                      "the old: "
                                   << bytes.size() << " bytes";
      } else {
        const bool isOld = now == before, isNew = now == (kind.settings ? saved : newBytes);
        EXPECT_TRUE(isOld || isNew) << "neither the old bytes nor the new: "
                                    << (now ? std::to_string(now->size()) + " bytes" : "nothing");
        oldSeen += isOld;
        newSeen += isNew;
      }
      if (kind.inPlace && before) {
        EXPECT_TRUE(IdOf(target) == id) << "not the same file";
        for (const std::string& name : kind.own)
          EXPECT_EQ(fixture::ReadFile(folder + name), now) << name;
      }
      if (before) {
        EXPECT_EQ(Attributes(target), attributes);
        EXPECT_EQ(RulesOf(target), rules);
        if (mode) {
          EXPECT_EQ(fixture::UnixMode(target), mode);
        }
      } else if (now) {
        EXPECT_EQ(Attributes(target) & FILE_ATTRIBUTE_HIDDEN, 0u);
      }
      EXPECT_EQ(fixture::ReadFile(source), newBytes) << "the working file";

      // Beside it, nothing but hidden files: at most the one of the cut
      // save, besides the leftover planted, and none with bytes in it
      // easier to read than the target: the one that is to take its place
      // has its rules, the copy qv.ini's text is made on before it is
      // written over qv.ini lets the saver alone in.
      unsigned left = 0;
      for (const std::string& name : Names(folder)) {
        if (name == targetName ||
            std::find(kind.own.begin(), kind.own.end(), name) != kind.own.end())
          continue;
        EXPECT_TRUE(Marked(name, targetName)) << name << " left beside the target";
        if (name == "~" + targetName + "~stashtmp~" + kLeftover) continue;
        ++left;
        if (before && fixture::ReadFile(folder + name).value_or("").size() > 0) {
          ++hiddenLooked;
          if (kind.inPlace && kind.settings) {
            EXPECT_TRUE(OnlyTheSaverMayOpen(folder + name))
                << name << ": " << RulesOf(folder + name);
          } else {
            EXPECT_EQ(RulesOf(folder + name), rules) << name;
          }
        }
      }
      EXPECT_LE(left, 1u);

      // The next save runs to its end, goes its way, and leaves nothing
      // beside the target.
      if (kind.settings) {
        EXPECT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\saved\\here", SystemText(target)));
        // Written in place, the blank lines a cut left stay where the
        // entry had its value already: the profile function then writes
        // nothing anew.
        const std::string next = fixture::ReadFile(target).value_or("(none)");
        EXPECT_TRUE(kind.inPlace ? WithoutBlankLines(next) == WithoutBlankLines(saved)
                                 : next == saved)
            << "the next save";
        // (A renamed one's new file may come out with the index the old
        // one freed: only the way in place is seen by the identity.)
        if (kind.inPlace) {
          EXPECT_TRUE(IdOf(target) == id) << "the next save did not go its way";
        }
      } else {
        // In place, a file the cut left at the name is written over; where
        // it left none, a new one is made at the name.
        const CopyWay way = CopyFileReplacing(SystemText(source), SystemText(target)).way;
        const CopyWay wanted = !kind.inPlace ? CopyWay::Renamed
                               : now         ? CopyWay::InPlace
                                             : CopyWay::AtTheName;
        EXPECT_STREQ(fixture::NameOf(way), fixture::NameOf(wanted));
        EXPECT_TRUE(fixture::ReadFile(target) == newBytes) << "the next save";
      }
      for (const std::string& name : kind.own)
        EXPECT_EQ(fixture::ReadFile(folder + name), fixture::ReadFile(target)) << name;
      std::vector<std::string> expected = kind.own;
      expected.push_back(targetName);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Names(folder), expected) << "after the next save";
    }
  }
  std::printf(
      "%s: cut at %u of %zu steps' edges (writes sampled): %u times the old bytes, %u "
      "the new, %u the new over the old\n",
      kind.what, cuts, 2 * steps.size(), oldSeen, newSeen, mixed);
  // Cuts on both sides of the step that makes the new bytes the target's.
  EXPECT_GT(oldSeen, 0u);
  EXPECT_GT(newSeen, 0u);
  // A save that makes a file beside an old one was cut while it had bytes
  // in it, so that what the file lets in was looked at.
  if (before && (!kind.inPlace || kind.settings)) {
    EXPECT_GT(hiddenLooked, 0u);
  }
}

std::string PlantLeftover(const fixture::TempFolder& out, const std::string& name) {
  fixture::WriteFile(ReplacementNameFor(SystemText(out / name), kLeftover),
                     "left by a save killed before");
  return out / name;
}

// Rules of a file's own, which a new file does not have as made: on
// Windows the hidden file is made with them; under Wine, where they are a
// Unix mode of 0777, none is given and the file is written in place.
bool WithRulesOfItsOwn(const std::string& path) {
  return SetRules(path, kEveryoneAll) && !RulesOf(path).empty();
}

TEST_F(CutOff, TheCopyOverAFileLeavesTheOldBytesOrTheNew) {
  CutAtEachStep({"a file with attributes of its own",
                 false,
                 false,
                 [](const fixture::TempFolder& out, const std::string& old) {
                   std::string target = PlantLeftover(out, "report.qvx");
                   fixture::WriteFile(target, old);
                   SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_SYSTEM);
                   return target;
                 },
                 {}});
}

TEST_F(CutOff, TheCopyOverAFileWithRulesOfItsOwnLeavesTheOldBytesOrTheNew) {
  CutAtEachStep({UnderWine() ? "a file with rules of its own, in place under Wine"
                             : "a file with rules of its own",
                 false,
                 UnderWine(),
                 [](const fixture::TempFolder& out, const std::string& old) {
                   std::string target = PlantLeftover(out, "report.qvx");
                   fixture::WriteFile(target, old);
                   SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_SYSTEM);
                   EXPECT_TRUE(WithRulesOfItsOwn(target));
                   return target;
                 },
                 {}});
}

TEST_F(CutOff, TheCopyToANewNameLeavesNothingOrTheNewBytes) {
  CutAtEachStep({"nothing at the name",
                 false,
                 false,
                 [](const fixture::TempFolder& out, const std::string&) {
                   return PlantLeftover(out, "report.qvx");
                 },
                 {}});
}

// Where no hidden name fits beside the new file, it is made at its name:
// there was nothing there to lose.
TEST_F(CutOff, TheCopyToANewNameNoHiddenNameFitsBesideLeavesNothingOrTheNewBytesStart) {
  CutAtEachStep({"nothing at a name no hidden name fits beside",
                 false,
                 true,
                 [](const fixture::TempFolder& out, const std::string&) {
                   std::string folder = out.path();
                   while (folder.size() < 245) {
                     folder +=
                         std::string(std::min<size_t>(100, 245 - folder.size() - 1), 'd') + "\\";
                     CreateDirectoryA(folder.c_str(), nullptr);
                   }
                   return folder + "r.qvx";
                 },
                 {}});
}

TEST_F(CutOff, TheCopyInPlaceLeavesTheNewBytesOverTheOld) {
  CutAtEachStep({"a file of two names, in place",
                 false,
                 true,
                 [](const fixture::TempFolder& out, const std::string& old) {
                   // No leftover: a save in place makes no hidden file and
                   // removes none.
                   std::string target = out / "report.qvx";
                   fixture::WriteFile(target, old);
                   SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_SYSTEM);
                   CreateHardLinkA((out / "other name.qvx").c_str(), target.c_str(), nullptr);
                   return target;
                 },
                 {"other name.qvx"}});
}

TEST_F(CutOff, TheSettingsWriteLeavesQvIniAsItWasOrAsSaved) {
  CutAtEachStep({"qv.ini among the host's sections",
                 true,
                 false,
                 [](const fixture::TempFolder& out, const std::string& old) {
                   std::string target = PlantLeftover(out, "qv.ini");
                   fixture::WriteFile(target, old);
                   SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_SYSTEM);
                   if (!UnderWine()) {
                     EXPECT_TRUE(WithRulesOfItsOwn(target));
                   }
                   return target;
                 },
                 {}});
}

// The user's own private qv.ini: under Wine, where a new file cannot be
// given its mode, its new text is written over it. A longer folder was
// remembered before, so that the new text is the shorter: padded with
// line ends, then cut to its length.
TEST_F(CutOff, TheSettingsWriteOverAPrivateQvIniLeavesItAsItWasOrAsSaved) {
  CutAtEachStep({UnderWine() ? "a qv.ini of mode 0600, in place under Wine"
                             : "a qv.ini with rules of its own",
                 true,
                 UnderWine(),
                 [](const fixture::TempFolder& out, const std::string& old) {
                   std::string target = PlantLeftover(out, "qv.ini");
                   fixture::WriteFile(target, old);
                   EXPECT_TRUE(UnderWine() ? fixture::SetUnixMode(target, 0600)
                                           : WithRulesOfItsOwn(target));
                   return target;
                 },
                 {},
                 "C:\\a folder remembered before, longer than the one saved now\\"});
}

// A qv.ini of two names is written in place on Windows too; its new text
// is the longer.
TEST_F(CutOff, TheSettingsWriteOverAQvIniOfTwoNamesLeavesItAsItWasOrAsSaved) {
  CutAtEachStep({"a qv.ini of two names, in place",
                 true,
                 true,
                 [](const fixture::TempFolder& out, const std::string& old) {
                   std::string target = PlantLeftover(out, "qv.ini");
                   fixture::WriteFile(target, old);
                   CreateHardLinkA((out / "qv.ini.host").c_str(), target.c_str(), nullptr);
                   return target;
                 },
                 {"qv.ini.host"}});
}

// The hidden file is flushed through its own handle between its last
// write and the rename that gives it the target's name, in the copy and in
// the settings write: a power cut after the rename finds the whole file
// under the name.
TEST_F(CutOff, TheHiddenFileIsFlushedBeforeItTakesTheName) {
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  fixture::WriteFile(target, oldBytes);
  const std::string ini = out / "qv.ini";
  fixture::WriteFile(ini, QvIni(100, "C:\\old\\"));
  fixture::SaveWatch::Answers asTheyAre;
  asTheyAre.noArchiveMark = false;
  {
    const fixture::SaveWatch watch(asTheyAre);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(CopyFileReplacing(SystemText(source), SystemText(target)).way, CopyWay::Renamed);
    EXPECT_EQ(FlushedBeforeEachRename(watch.steps()), "") << "the copy";
  }
  {
    const fixture::SaveWatch watch(asTheyAre);
    ASSERT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\saved\\", SystemText(ini)));
    EXPECT_EQ(FlushedBeforeEachRename(watch.steps()), "") << "the settings write";
  }
  EXPECT_EQ(fixture::ReadFile(target), newBytes);
}

}  // namespace
