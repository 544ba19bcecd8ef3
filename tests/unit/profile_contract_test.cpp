// What the profile functions answer, held against the system's own on
// Windows and against the stand-ins elsewhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "Fixture.h"
#include "SettingsFile.h"

namespace {

std::string Read(const std::string& file, const char* section, const char* key,
                 const char* fallback = "(default)", DWORD size = 255) {
  char buffer[300] = {};
  GetPrivateProfileStringA(section, key, fallback, buffer, size, file.c_str());
  return buffer;
}

struct ReadCase {
  const char* what;
  const char* ini;
  const char* section;
  const char* key;
  const char* value;
};

const ReadCase kReads[] = {
    {"plain", "[RWfolder]\r\nName=C:\\out\\\r\n", "RWfolder", "Name", "C:\\out\\"},
    {"LF line ends", "[RWfolder]\nName=C:\\out\\\n", "RWfolder", "Name", "C:\\out\\"},
    {"no final line end", "[RWfolder]\r\nName=v", "RWfolder", "Name", "v"},
    {"names ignore case", "[rwFOLDER]\r\nnAME=v\r\n", "RWfolder", "Name", "v"},
    {"blanks around names and value", "  [ RWfolder ]  \r\n\t Name \t=  v w \t\r\n", "RWfolder",
     "Name", "v w"},
    {"double quotes", "[s]\r\nk=\"  v \"\r\n", "s", "k", "  v "},
    {"single quotes", "[s]\r\nk='v'\r\n", "s", "k", "v"},
    {"quotes that do not pair", "[s]\r\nk=\"v'\r\n", "s", "k", "\"v'"},
    {"empty value is no default", "[s]\r\nk=\r\n", "s", "k", ""},
    {"whole names only", "[s]\r\nkk=1\r\nk2=2\r\n", "s", "k", "(default)"},
    {"PName is not Name", "[s]\r\nPName=1\r\n", "s", "Name", "(default)"},
    {"other section", "[t]\r\nk=1\r\n[s]\r\nk=2\r\n", "s", "k", "2"},
    {"section absent", "[t]\r\nk=1\r\n", "s", "k", "(default)"},
    {"first key wins", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "1"},
    {"first section searched", "[s]\r\nj=1\r\n[s]\r\nk=2\r\n", "s", "k", "(default)"},
    {"comment line", "[s]\r\n;k=1\r\nk=2\r\n", "s", "k", "2"},
    {"semicolon in a value", "[s]\r\nk=a;b #c\r\n", "s", "k", "a;b #c"},
    {"Shift_JIS value", "[s]\r\nk=D:\\\x95\x5c\\\r\n", "s", "k", "D:\\\x95\x5c\\"},
    // A CR alone ends a line, as LF and CR LF do.
    {"CR line ends", "[t]\rk=1\r[s]\rj=2\rk=v\r", "s", "k", "v"},
    {"CR CR LF line ends", "[RWfolder]\r\r\nName=C:\\out\\\r\r\n", "RWfolder", "Name", "C:\\out\\"},
    {"a CR inside a line ends it", "[s]\r\nk=a\rb\r\n", "s", "k", "a"},
    {"a line after a CR inside a line", "[s]\r\nj=a\rk=b\r\n", "s", "k", "b"},
    {"a header ended by a CR among CR LF lines", "[t]\r\nk=1\r\n[s]\rk=v\r\n", "s", "k", "v"},
};

TEST(ProfileRead, FindsTheEntry) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  for (const auto& c : kReads) {
    fixture::WriteFile(ini, c.ini);
    EXPECT_EQ(Read(ini, c.section, c.key), c.value) << c.what;
  }
}

// A few characters in the system's code page, for the code pages the suite
// runs in: 932 under Wine, 65001 (UTF-8) on Linux.
struct CodePageBytes {
  const char* hyo;       // 表
  const char* thai;      // ก, which code page 932 lacks
  const char* unpaired;  // a surrogate without its partner
};

std::optional<CodePageBytes> BytesOfThisSystem() {
  switch (GetACP()) {
    case 932:
      return CodePageBytes{"\x95\x5c", "?", "?"};
    case CP_UTF8:
      return CodePageBytes{"\xE8\xA1\xA8", "\xE0\xB8\x81", "\xEF\xBF\xBD"};
  }
  return std::nullopt;
}

// A file that starts with the UTF-16LE mark is read as UTF-16 and answers in
// the system's code page.
TEST(ProfileRead, ReadsAUtf16FileInTheSystemsCodePage) {
  const auto bytes = BytesOfThisSystem();
  if (!bytes) GTEST_SKIP() << "no characters listed for code page " << GetACP();
  const std::string hyo = bytes->hyo;
  const struct {
    const char* what;
    std::string file;
    std::string section;
    std::string value;
  } cases[] = {
      {"plain", fixture::Utf16File(u"[RWfolder]\r\nName=C:\\out\\\r\n"), "RWfolder", "C:\\out\\"},
      {"names ignore case and blanks",
       fixture::Utf16File(u"[ rwFOLDER ]\r\n\t nAME = \"v w\" \r\n"), "RWfolder", "v w"},
      {"CR line ends", fixture::Utf16File(u"[RWfolder]\rPName=p\rName=v\r"), "RWfolder", "v"},
      {"a double-byte character", fixture::Utf16File(u"[RWfolder]\r\nName=D:\\表\\\r\n"),
       "RWfolder", "D:\\" + hyo + "\\"},
      {"a section named in the code page", fixture::Utf16File(u"[表]\r\nName=v\r\n"), hyo, "v"},
      {"a character the code page may lack", fixture::Utf16File(u"[s]\r\nName=aกb\r\n"), "s",
       std::string("a") + bytes->thai + "b"},
      {"a surrogate without its partner",
       fixture::Utf16File(u"[s]\r\nName=a\xD800"
                          u"b\r\n"),
       "s", std::string("a") + bytes->unpaired + "b"},
      {"the mark alone", fixture::Utf16File(u""), "s", "(default)"},
      {"UTF-16 without the mark is not read", fixture::Utf16(u"[s]\r\nName=v\r\n"), "s",
       "(default)"},
  };
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  for (const auto& c : cases) {
    fixture::WriteFile(ini, c.file);
    EXPECT_EQ(Read(ini, c.section.c_str(), "Name"), c.value) << c.what;
  }
}

TEST(ProfileRead, AbsentFileGivesTheDefault) {
  fixture::TempFolder folder;
  EXPECT_EQ(Read(folder / "qv.ini", "s", "k", "C:\\app\\qvfilex\\"), "C:\\app\\qvfilex\\");
}

TEST(ProfileRead, CopiesAtMostSizeLessOneAndTerminates) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, "[s]\r\nk=0123456789\r\n");
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  const DWORD count = GetPrivateProfileStringA("s", "k", "", buffer, 5, ini.c_str());
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(buffer, 6), std::string("0123\0X", 6));
  EXPECT_EQ(Read(ini, "s", "missing", "abcdefgh", 4), "abc");
}

TEST(ProfileWrite, CreatesReplacesAndAddsEntries) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("RWfolder", "Name", "C:\\a\\", ini.c_str()));
  EXPECT_EQ(Read(ini, "RWfolder", "Name"), "C:\\a\\");

  ASSERT_TRUE(WritePrivateProfileStringA("RWfolder", "PName", "C:\\p\\", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("rwfolder", "name", "C:\\b\\", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "Name", "x", ini.c_str()));
  EXPECT_EQ(Read(ini, "RWfolder", "Name"), "C:\\b\\");
  EXPECT_EQ(Read(ini, "RWfolder", "PName"), "C:\\p\\");
  EXPECT_EQ(Read(ini, "Other", "Name"), "x");
}

TEST(ProfileWrite, ChangesOnlyItsEntryInAFileOfOthers) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini,
                     "[First]\nName=one\n\n[RWfolder]\nPName=p\nName=old\n\n[Last]\nName=last\n");
  ASSERT_TRUE(WritePrivateProfileStringA("RWfolder", "Name", "new", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("First", "Extra", "e", ini.c_str()));
  EXPECT_EQ(Read(ini, "RWfolder", "Name"), "new");
  EXPECT_EQ(Read(ini, "RWfolder", "PName"), "p");
  EXPECT_EQ(Read(ini, "First", "Name"), "one");
  EXPECT_EQ(Read(ini, "First", "Extra"), "e");
  EXPECT_EQ(Read(ini, "Last", "Name"), "last");
  EXPECT_EQ(Read(ini, "Last", "Extra"), "(default)");
}

// Whatever the file's line ends, a write changes its own entry and no other.
TEST(ProfileWrite, KeepsTheOtherEntriesWhateverTheLineEnds) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  const char* const files[] = {
      "[RWfolder]\rPName=p\rName=old\r[Last]\rName=last\r",
      "[RWfolder]\r\r\nPName=p\r\r\nName=old\r\r\n[Last]\r\r\nName=last\r\r\n",
      "[RWfolder]\rPName=p\r\nName=old\n[Last]\r\nName=last\r",
      "[Last]\r\nName=last\r\n[RWfolder]\rPName=p\r",
  };
  for (const char* before : files) {
    fixture::WriteFile(ini, before);
    ASSERT_TRUE(WritePrivateProfileStringA("RWfolder", "Name", "new", ini.c_str())) << before;
    ASSERT_TRUE(WritePrivateProfileStringA("Other", "Name", "o", ini.c_str())) << before;
    EXPECT_EQ(Read(ini, "RWfolder", "Name"), "new") << before;
    EXPECT_EQ(Read(ini, "RWfolder", "PName"), "p") << before;
    EXPECT_EQ(Read(ini, "Last", "Name"), "last") << before;
    EXPECT_EQ(Read(ini, "Other", "Name"), "o") << before;
  }
}

// A write to a UTF-16LE file keeps it UTF-16LE, the new text converted from
// the system's code page.
TEST(ProfileWrite, KeepsAUtf16FileUtf16) {
  const auto bytes = BytesOfThisSystem();
  if (!bytes) GTEST_SKIP() << "no characters listed for code page " << GetACP();
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, fixture::Utf16File(u"[RWfolder]\r\nPName=p\r\nName=old\r\n[Last]\r\n"
                                             u"Name=last\r\n"));
  const std::string folderName = std::string("D:\\") + bytes->hyo + "\\new\\";
  ASSERT_TRUE(WritePrivateProfileStringA("RWfolder", "Name", folderName.c_str(), ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "Name", "o", ini.c_str()));
  EXPECT_EQ(Read(ini, "RWfolder", "Name"), folderName);
  EXPECT_EQ(Read(ini, "RWfolder", "PName"), "p");
  EXPECT_EQ(Read(ini, "Last", "Name"), "last");
  EXPECT_EQ(Read(ini, "Other", "Name"), "o");

  const std::string file = fixture::ReadFile(ini).value_or("");
  EXPECT_EQ(file.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(file.find(fixture::Utf16(u"Name=D:\\表\\new\\\r\n")), std::string::npos);
  EXPECT_NE(file.find(fixture::Utf16(u"[Other]\r\nName=o\r\n")), std::string::npos);
}

TEST(ProfileWrite, FailsWhereNoFileCanBe) {
  fixture::TempFolder folder;
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", (folder / "missing/qv.ini").c_str()));
}

// The programs' own write: the profile function's meaning, the file
// replaced whole, nothing left beside it.
TEST(SettingsWrite, ChangesItsEntryAndKeepsTheHostsSections) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini,
                     "; written by the host\r\n[Host]\r\nKey=host value\r\n[RWfolder]\r\n"
                     "PName=C:\\p\\\r\nName=C:\\old\\\r\n; its last line\r\n[Tail]\r\nK=t\r\n");
  EXPECT_TRUE(WriteSettingsString("RWfolder", "Name", "C:\\new\\", SystemText(ini)));
  EXPECT_TRUE(WriteSettingsString("Added", "Name", "a", SystemText(ini)));
  EXPECT_EQ(Read(ini, "RWfolder", "Name"), "C:\\new\\");
  EXPECT_EQ(Read(ini, "RWfolder", "PName"), "C:\\p\\");
  EXPECT_EQ(Read(ini, "Host", "Key"), "host value");
  EXPECT_EQ(Read(ini, "Tail", "K"), "t");
  EXPECT_EQ(Read(ini, "Added", "Name"), "a");
  const std::string text = fixture::ReadFile(ini).value_or("");
  EXPECT_NE(text.find("; written by the host"), std::string::npos) << text;
  EXPECT_NE(text.find("; its last line"), std::string::npos) << text;
  EXPECT_EQ(fixture::CountEntries(folder.path()), 1u) << "something was left beside qv.ini";

  // A file that is not there yet is made.
  const std::string fresh = folder / "fresh.ini";
  EXPECT_TRUE(WriteSettingsString("RWfolder", "PName", "D:\\", SystemText(fresh)));
  EXPECT_EQ(Read(fresh, "RWfolder", "PName"), "D:\\");
  EXPECT_FALSE(WriteSettingsString("s", "k", "v", SystemText(folder / "missing/qv.ini")));
}

// stashx and stashp saving at the same moment: each write must keep what
// the other just wrote. Every round adds a key of its own, so that a write
// made from a copy of the file read before the other's write was done shows
// as a key gone.
TEST(SettingsWrite, TwoWritersAtOnceKeepEachOthersKeys) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, "[Host]\r\nKey=host value\r\n");
  constexpr int kRounds = 50;
  const auto writer = [&ini](const char* key) {
    for (int round = 0; round < kRounds; ++round)
      WriteSettingsString("RWfolder", key + std::to_string(round), "v", SystemText(ini));
  };
  std::thread stashx(writer, "Name");
  std::thread stashp(writer, "PName");
  stashx.join();
  stashp.join();
  for (int round = 0; round < kRounds; ++round)
    for (const char* key : {"Name", "PName"})
      EXPECT_EQ(Read(ini, "RWfolder", (key + std::to_string(round)).c_str()), "v") << key << round;
  EXPECT_EQ(Read(ini, "Host", "Key"), "host value");
  EXPECT_EQ(fixture::CountEntries(folder.path()), 1u);
}

}  // namespace
