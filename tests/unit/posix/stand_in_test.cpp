// Where the POSIX stand-ins do better than Windows, and what only their own
// files can show: every byte of the profile file kept, replacement at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <locale.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "CodePages.h"
#include "Fixture.h"
#include "InChild.h"

namespace {

// While set, an end set anywhere but where a file's end already is fails,
// as a stop between a write in place and the cut of its end would leave it.
std::atomic<bool> refuseCuts{false};

}  // namespace

// Every ftruncate of the suite comes here: the kernel's, unless refused.
extern "C" int ftruncate(int fd, off_t length) noexcept {
  struct stat st {};
  if (refuseCuts && (fstat(fd, &st) != 0 || st.st_size != length)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

namespace {

struct WriteCase {
  const char* what;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

const WriteCase kWrites[] = {
    {"replaces in place", "; note\n\n[A]\nx = 1 \n[RWfolder]\n  Name = old ; c\nPName=p\n\n[Z]\n",
     "RWfolder", "Name", "new", "; note\n\n[A]\nx = 1 \n[RWfolder]\n  Name =new\nPName=p\n\n[Z]\n"},
    {"adds after the section's last line", "[RWfolder]\r\nName=a\r\n\r\n[Z]\r\nk=v", "RWfolder",
     "PName", "b", "[RWfolder]\r\nName=a\r\nPName=b\r\n\r\n[Z]\r\nk=v"},
    {"adds to a section that ends the file unterminated", "[RWfolder]\nName=a", "RWfolder", "PName",
     "b", "[RWfolder]\nName=a\r\nPName=b\r\n"},
    {"adds the section at the end", "[A]\nk=v", "RWfolder", "Name", "C:\\",
     "[A]\nk=v\r\n[RWfolder]\r\nName=C:\\\r\n"},
    {"creates the file", "", "RWfolder", "Name", "D:\\out\\", "[RWfolder]\r\nName=D:\\out\\\r\n"},
    {"gives a bare key its value", "[s]\nk\nj=1\n", "s", "k", "v", "[s]\nk=v\nj=1\n"},
    // A CR alone ends a line and stays; the value before it is replaced.
    {"replaces in a file of CR line ends", "[RWfolder]\rName=old\rPName=p\r", "RWfolder", "Name",
     "new", "[RWfolder]\rName=new\rPName=p\r"},
    {"replaces before CR CR LF", "[RWfolder]\r\r\nName=old\r\r\nPName=p\r\r\n", "RWfolder", "Name",
     "new", "[RWfolder]\r\r\nName=new\r\r\nPName=p\r\r\n"},
    {"replaces before a CR inside a line", "[RWfolder]\r\nName=old\rjunk\r\n", "RWfolder", "Name",
     "new", "[RWfolder]\r\nName=new\rjunk\r\n"},
    {"gives a bare key before a CR its value", "[s]\rk\rj=1\r", "s", "k", "v", "[s]\rk=v\rj=1\r"},
    // A new line goes after the CR that ends the last line, with an LF that
    // makes it CR LF, so that no reader glues the new line onto that one.
    {"adds after a section of CR line ends", "[RWfolder]\rName=a\r[Z]\rk=v\r", "RWfolder", "PName",
     "b", "[RWfolder]\rName=a\r\nPName=b\r\n[Z]\rk=v\r"},
    {"adds the section after a file ending in CR", "[A]\r\nk=v\r", "RWfolder", "Name", "C:\\",
     "[A]\r\nk=v\r\n[RWfolder]\r\nName=C:\\\r\n"},
};

TEST(ProfileStandIn, KeepsEveryOtherByte) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  for (const auto& c : kWrites) {
    fixture::WriteFile(ini, c.before);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, ini.c_str())) << c.what;
    EXPECT_EQ(fixture::ReadFile(ini), c.after) << c.what;
    EXPECT_EQ(fixture::CountEntries(folder.path()), 1u) << c.what;
  }
}

// A UTF-16LE file (the suite runs in UTF-8): the change is made in its UTF-16
// bytes and every other byte stays, those that are no character too.
TEST(ProfileStandIn, KeepsEveryOtherByteOfAUtf16File) {
  using fixture::Utf16File;
  const struct {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"replaces in place", Utf16File(u"; 表\r\n[RWfolder]\r\n  Name = old ; c\r\nPName=p\r\n"),
       "RWfolder", "Name", "D:\\\xE8\xA1\xA8\\",
       Utf16File(u"; 表\r\n[RWfolder]\r\n  Name =D:\\表\\\r\nPName=p\r\n")},
      {"adds among CR line ends", Utf16File(u"[RWfolder]\rName=a\r[Z]\rk=v\r"), "RWfolder", "PName",
       "b", Utf16File(u"[RWfolder]\rName=a\r\nPName=b\r\n[Z]\rk=v\r")},
      {"adds the section after the mark alone", Utf16File(u""), "RWfolder", "Name", "C:\\",
       Utf16File(u"[RWfolder]\r\nName=C:\\\r\n")},
      {"keeps surrogates with and without their partners",
       Utf16File(u"[s]\r\n\xDC00=\xD83D\xDE00\r\nk=\xD800\r\nj=1\r\n"), "s", "k", "v",
       Utf16File(u"[s]\r\n\xDC00=\xD83D\xDE00\r\nk=v\r\nj=1\r\n")},
      {"keeps a last odd byte last", Utf16File(u"[A]\r\nk=v") + "A", "RWfolder", "Name", "C:\\",
       Utf16File(u"[A]\r\nk=v\r\n[RWfolder]\r\nName=C:\\\r\n") + "A"},
  };
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  for (const auto& c : cases) {
    fixture::WriteFile(ini, c.before);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, ini.c_str())) << c.what;
    EXPECT_EQ(fixture::ReadFile(ini), c.after) << c.what;
  }
}

// A settings file written in place (it has a second name) gets its new text
// over the old from the first byte; where that is shorter, line ends follow
// it up to the old length, UTF-16 ones in a UTF-16 file (before a last odd
// byte, which stays last), so that a stop before its end is cut leaves the
// new text and blank lines only: no line with content that no one wrote.
TEST(ProfileStandIn, AWriteInPlaceStoppedBeforeItsCutLeavesOnlyBlankLinesAfterTheNewText) {
  using fixture::Utf16;
  using fixture::Utf16File;
  const std::string long16 = Utf16File(u"[RWfolder]\r\nName=/a/long/folder/\r\n[Z]\r\nk=v\r\n");
  const std::string short16 = Utf16File(u"[RWfolder]\r\nName=/b/\r\n[Z]\r\nk=v\r\n");
  const std::string blank16 = Utf16(std::u16string(12, u'\n'));
  const struct {
    const char* what;
    std::string before;
    std::string after;
    bool cut = true;  // false: the blank lines stay, and the end is where it was
  } cases[] = {
      {"in the code page", "[RWfolder]\r\nName=/a/long/folder/\r\n[Z]\r\nk=v\r\n",
       "[RWfolder]\r\nName=/b/\r\n[Z]\r\nk=v\r\n" + std::string(12, '\n')},
      {"UTF-16", long16, short16 + blank16},
      {"UTF-16 with a last odd byte", long16 + "A", short16 + blank16 + "A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempFolder folder;
    const std::string ini = folder / "qv.ini";
    fixture::WriteFile(ini, c.before);
    ASSERT_EQ(link(ini.c_str(), (folder / "backup.ini").c_str()), 0);
    refuseCuts = true;
    const BOOL written = WritePrivateProfileStringA("RWfolder", "Name", "/b/", ini.c_str());
    refuseCuts = false;
    EXPECT_EQ(written != FALSE, !c.cut) << "a save whose end was never set, or none to set";
    EXPECT_EQ(fixture::ReadFile(ini), c.after);
    char value[32] = {};
    GetPrivateProfileStringA("Z", "k", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "v");
  }
}

// The settings file stays what it was: a link stays a link (the file it
// names is written), its mode and owner stay, and a file with a second name
// is written in place so that both names see the entry. A read-only one is
// refused, as Windows refuses it.
TEST(ProfileStandIn, KeepsWhatTheSettingsFileIs) {
  const struct {
    const char* what;
    std::function<void(const std::string& folder)> prepare;  // around folder + "qv.ini"
    bool written;
    std::function<void(const std::string& folder, ino_t before)> holds;
  } cases[] = {
      {"link into another folder",
       [](const std::string& f) {
         fixture::MakeFolder(f + "conf");
         fixture::WriteFile(f + "conf/real.ini", "[RWfolder]\r\nName=/a/\r\n");
         ASSERT_EQ(symlink("conf/real.ini", (f + "qv.ini").c_str()), 0);
       },
       true,
       [](const std::string& f, ino_t) {
         struct stat st {};
         ASSERT_EQ(lstat((f + "qv.ini").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_EQ(fixture::ReadFile(f + "conf/real.ini"), "[RWfolder]\r\nName=/b/\r\n");
         EXPECT_EQ(fixture::CountEntries(f + "conf"), 1u);
       }},
      {"private file",
       [](const std::string& f) {
         fixture::WriteFile(f + "qv.ini", "[RWfolder]\r\nName=/a/\r\n");
         ASSERT_EQ(chmod((f + "qv.ini").c_str(), 0600), 0);
       },
       true,
       [](const std::string& f, ino_t) {
         struct stat st {};
         ASSERT_EQ(stat((f + "qv.ini").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
       }},
      {"file with a second name",
       [](const std::string& f) {
         fixture::WriteFile(f + "qv.ini", "[RWfolder]\r\nName=/a/\r\n");
         ASSERT_EQ(link((f + "qv.ini").c_str(), (f + "backup.ini").c_str()), 0);
       },
       true,
       [](const std::string& f, ino_t before) {
         struct stat st {};
         ASSERT_EQ(stat((f + "qv.ini").c_str(), &st), 0);
         EXPECT_EQ(st.st_ino, before);
         EXPECT_EQ(fixture::ReadFile(f + "backup.ini"), "[RWfolder]\r\nName=/b/\r\n");
       }},
      {"another user's file",
       [](const std::string& f) {
         fixture::WriteFile(f + "qv.ini", "[RWfolder]\r\nName=/a/\r\n");
         if (geteuid() == 0) {
           ASSERT_EQ(chown((f + "qv.ini").c_str(), 65534, 65534), 0);
         }
       },
       true,
       [](const std::string& f, ino_t) {
         struct stat st {};
         ASSERT_EQ(stat((f + "qv.ini").c_str(), &st), 0);
         if (geteuid() == 0) {
           EXPECT_EQ(st.st_uid, 65534u);
         }
       }},
      {"read-only file",
       [](const std::string& f) {
         fixture::WriteFile(f + "qv.ini", "[RWfolder]\r\nName=/a/\r\n");
         fixture::MakeReadOnly(f + "qv.ini");
       },
       false, [](const std::string&, ino_t) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempFolder folder;
    const std::string ini = folder / "qv.ini";
    c.prepare(folder.path());
    struct stat before {};
    stat(ini.c_str(), &before);
    EXPECT_EQ(WritePrivateProfileStringA("RWfolder", "Name", "/b/", ini.c_str()) != FALSE,
              c.written);
    char value[16] = {};
    GetPrivateProfileStringA("RWfolder", "Name", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, c.written ? "/b/" : "/a/");
    c.holds(folder.path(), before.st_ino);
  }
}

// The system's code page follows the locale's character set while it lives.
class Locale {
 public:
  explicit Locale(const char* name) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    setenv("LC_ALL", name, 1);
  }
  ~Locale() {
    if (old_) {
      setenv("LC_ALL", old_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

 private:
  std::optional<std::string> old_;
};

// GetACP answers the number of the locale's character set, and the system
// describes each set as it is read: EUC-JP with characters of up to three
// bytes, GB18030 of up to four.
TEST(CodePageStandIn, FollowsTheLocalesCharacterSet) {
  const struct {
    const char* locale;
    UINT codePage;
    UINT maxCharSize;
  } cases[] = {
      {"C", CP_UTF8, 4},         {"C.UTF-8", CP_UTF8, 4},     {"ja_JP.SJIS", 932, 2},
      {"ja_JP.eucJP", 20932, 3}, {"zh_CN.GB18030", 54936, 4},
  };
  std::string missing;
  for (const auto& c : cases) {
    // Whether the system has the locale is asked of the C library.
    const locale_t installed = newlocale(LC_ALL_MASK, c.locale, nullptr);
    if (installed == nullptr) {
      missing += std::string(" ") + c.locale;
      continue;
    }
    freelocale(installed);
    const Locale locale(c.locale);
    EXPECT_EQ(GetACP(), c.codePage) << c.locale;
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(GetACP(), &info));
    EXPECT_EQ(info.MaxCharSize, c.maxCharSize) << c.locale;
    EXPECT_EQ(CodePageOf(GetACP()).MaxCharSize(), c.maxCharSize) << c.locale;
  }
  if (!missing.empty()) GTEST_SKIP() << "no locale" << missing << " (scripts/setup makes them)";
}

// On a Shift_JIS system the same file reads and writes in Shift_JIS, and a
// character that code page lacks becomes "?" but stays in the file.
TEST(ProfileStandIn, ReadsAndWritesAUtf16FileInShiftJis) {
  // Whether the system has the locale is asked of the C library, not of
  // GetACP, which is under test here.
  const locale_t installed = newlocale(LC_ALL_MASK, "ja_JP.SJIS", nullptr);
  if (installed == nullptr) GTEST_SKIP() << "no ja_JP.SJIS locale";
  freelocale(installed);
  const Locale shiftJis("ja_JP.SJIS");
  ASSERT_EQ(GetACP(), 932u);
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, fixture::Utf16File(u"[RWfolder]\r\nNote=กa\r\nName=D:\\表\\\r\n"));
  char value[64] = {};
  GetPrivateProfileStringA("RWfolder", "Name", "", value, sizeof value, ini.c_str());
  EXPECT_STREQ(value, "D:\\\x95\x5c\\");
  GetPrivateProfileStringA("RWfolder", "Note", "", value, sizeof value, ini.c_str());
  EXPECT_STREQ(value, "?a");

  ASSERT_TRUE(
      WritePrivateProfileStringA("RWfolder", "Name", "D:\\\x95\x5c\\\x83\x5c\\", ini.c_str()));
  EXPECT_EQ(fixture::ReadFile(ini),
            fixture::Utf16File(u"[RWfolder]\r\nNote=กa\r\nName=D:\\表\\ソ\\\r\n"));
}

// Bytes that are no text of the system's code page have no form in a UTF-16
// file: the write is refused and the file stays as it was. Windows would
// store what it could make of them, and a read would give back another value.
TEST(ProfileStandIn, RefusesAValueWithNoUtf16Form) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  const std::string before = fixture::Utf16File(u"[RWfolder]\r\nName=a\r\n");
  fixture::WriteFile(ini, before);
  for (const char* value : {"D:\\\xFF\\", "D:\\\xE8\xA1\\", "\xED\xA0\x80"})
    EXPECT_FALSE(WritePrivateProfileStringA("RWfolder", "Name", value, ini.c_str())) << value;
  EXPECT_FALSE(WritePrivateProfileStringA("RWfolder", "\xFF", "v", ini.c_str()));
  EXPECT_EQ(fixture::ReadFile(ini), before);

  // A file in the code page itself takes the bytes as they are.
  fixture::WriteFile(ini, "[RWfolder]\r\nName=a\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("RWfolder", "Name", "D:\\\xFF\\", ini.c_str()));
  EXPECT_EQ(fixture::ReadFile(ini), "[RWfolder]\r\nName=D:\\\xFF\\\r\n");
}

TEST(ProfileStandIn, RefusesLineBreaksThatWouldWriteLinesOfTheirOwn) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  fixture::WriteFile(ini, "[RWfolder]\r\nName=a\r\n");
  for (const char* value : {"x\r\nPName=y", "x\ny", "x\r"})
    EXPECT_FALSE(WritePrivateProfileStringA("RWfolder", "Name", value, ini.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("RW\nfolder", "Name", "v", ini.c_str()));
  EXPECT_EQ(fixture::ReadFile(ini), "[RWfolder]\r\nName=a\r\n");
}

TEST(ProfileStandIn, WritersInTwoProcessesKeepBothEntries) {
  fixture::TempFolder folder;
  const std::string ini = folder / "qv.ini";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* key = child == 0 ? "PName" : "Name";
  for (int i = 0; i < 200; ++i)
    WritePrivateProfileStringA("RWfolder", key, std::to_string(i).c_str(), ini.c_str());
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  char name[32] = {}, pname[32] = {};
  GetPrivateProfileStringA("RWfolder", "Name", "", name, sizeof name, ini.c_str());
  GetPrivateProfileStringA("RWfolder", "PName", "", pname, sizeof pname, ini.c_str());
  EXPECT_STREQ(name, "199");
  EXPECT_STREQ(pname, "199");
}

// A pipe where a file is expected has no writer, and opening it to read
// would wait for one for ever: each stand-in refuses it at once instead.
TEST(StandIns, RefuseAPipeInsteadOfWaitingForItsWriter) {
  fixture::TempFolder folder;
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

  const struct {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"opening the working file",
       [&] {
         return CreateFileA(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE;
       }},
      {"reading it as the settings file",
       [&] {
         char value[16] = {};
         GetPrivateProfileStringA("RWfolder", "Name", "default", value, sizeof value, pipe.c_str());
         return std::string(value) == "default";
       }},
      {"writing it as the settings file",
       [&] { return !WritePrivateProfileStringA("RWfolder", "Name", "/a/", pipe.c_str()); }},
  };
  for (const auto& c : cases) EXPECT_TRUE(fixture::TrueWithin(5, c.call)) << c.what;
  struct stat st {};
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(fixture::CountEntries(folder.path()), 1u);
}

}  // namespace
