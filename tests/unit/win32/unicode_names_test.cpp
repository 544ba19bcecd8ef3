// Names the user types that the system's code page (932 here) cannot hold
// come from the dialog in UTF-8. They are saved under exactly that name,
// never under the code page's look-alike, and a folder the settings file
// cannot hold is not remembered as another one.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "Exception.h"
#include "Fixture.h"
#include "JobFixture.h"
#include "Locations.h"
#include "Texts.h"

namespace {

using fixture::SaveCopyJob;

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                      static_cast<int>(utf8.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  std::string utf8(wide.size() * 4, '\0');
  utf8.resize(static_cast<size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

// The names in a folder as the system holds them, in UTF-8.
std::set<std::string> NamesIn(const std::string& utf8Folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((Wide(utf8Folder) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::string ReadUtf8Named(const std::string& utf8Path) {
  const HANDLE file = CreateFileW(Wide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

class UnicodeNames : public SaveCopyJob {
 protected:
  // The temporary folder's path is plain ASCII: the same bytes in UTF-8.
  std::string outUtf8 = out.path();
  void SetUp() override {
    SaveCopyJob::SetUp();
    ASSERT_EQ(GetACP(), 932u);
    host.targetCodePage = CP_UTF8;
  }
};

// Each name is typed as is; the code page would have made Cafe, 報告u or
// question marks of them.
TEST_F(UnicodeNames, ANameTheCodePageCannotHoldIsSavedUnderExactlyThatName) {
  const char* const names[] = {
      "Caf\xc3\xa9",                        // Café
      "\xe5\xa0\xb1\xe5\x91\x8a\xc3\xbc",   // 報告ü
      "\xed\x95\x9c\xea\xb8\x80",           // 한글
      "face \xf0\x9f\x98\x80",              // an emoji, beyond the basic plane
      "\xe8\xa1\xa8\xe3\x82\xbd \xc3\xa9",  // 表ソ é: 0x5C second bytes in 932
  };
  // The look-alike the code page would give Café stands there already.
  fixture::WriteFile(out / "Cafe.qvx", "the user's own Cafe");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    host = fixture::ScriptedHost{};
    host.targetCodePage = CP_UTF8;
    host.target = outUtf8 + name;
    Run();
    EXPECT_EQ(ReadUtf8Named(outUtf8 + name + ".qvx"), WorkingBytes());
    EXPECT_TRUE(host.questions.empty()) << "asked about a file the user did not name";
    EXPECT_EQ(Remembered(), out.path());
    EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});
  }
  std::set<std::string> expected{"Cafe.qvx"};
  for (const char* name : names) expected.insert(std::string(name) + ".qvx");
  EXPECT_EQ(NamesIn(outUtf8), expected);
  EXPECT_EQ(fixture::ReadFile(out / "Cafe.qvx"), "the user's own Cafe");
}

TEST_F(UnicodeNames, ReplacingSuchANameAsksFirst) {
  const std::string target = outUtf8 + "\xed\x95\x9c\xea\xb8\x80.qvx";  // 한글.qvx
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    const HANDLE file =
        CreateFileW(Wide(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(file, "old", 3, &put, nullptr);
    CloseHandle(file);
    host = fixture::ScriptedHost{};
    host.targetCodePage = CP_UTF8;
    host.target = target;
    host.allowOverwrite = allow;
    Run();
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(ReadUtf8Named(target), allow ? WorkingBytes() : "old");
    EXPECT_EQ(NamesIn(outUtf8).size(), 1u) << "a hidden file stayed";
  }
}

// The settings file is in the code page: a folder it cannot hold would come
// back as another folder, so the remembered one stays.
TEST_F(UnicodeNames, AFolderTheCodePageCannotHoldIsNotRemembered) {
  const std::string folder = outUtf8 + "\xed\x95\x9c\xea\xb8\x80\\";  // 한글
  ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  WritePrivateProfileStringA("RWfolder", "Name", "C:\\before\\", ini.c_str());
  host.target = folder + "report";
  Run();
  EXPECT_EQ(ReadUtf8Named(folder + "report.qvx"), WorkingBytes());
  EXPECT_EQ(Remembered(), "C:\\before\\");
}

// The error box shows the name as typed: the failure carries its code page.
TEST_F(UnicodeNames, AFailedCopyNamesTheTargetInItsOwnCodePage) {
  const std::string target = outUtf8 + "\xed\x95\x9c\xea\xb8\x80\\missing\\report.qvx";
  host.target = target;
  try {
    Run();
    ADD_FAILURE() << "the failure went unreported";
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.Pattern(), texts::FileSaveError);
    EXPECT_EQ(failure.Argument(), mbcs::Text(target, CP_UTF8));
  }
  EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});
}

// Programs kept in a folder of a Japanese name (表ソ: both second bytes are
// "\" and "ｿ" in 932) read their working file and write qv.ini in the code
// page, whatever code page the chosen name came in: an ordinary name of the
// code page and one it cannot hold are saved alike, and the folder of each
// remembered, qv.ini replaced with nothing left beside it.
TEST(ProgramsInAJapaneseFolder, SaveAndRememberNamesOfEitherCodePage) {
  const std::string hyoSo = "\x95\x5c\x83\x5c";              // 表ソ in 932
  const std::string hyoSoUtf8 = "\xe8\xa1\xa8\xe3\x82\xbd";  // in UTF-8
  const struct {
    const char* what;
    std::string name;  // in the folder 表ソ of the output folder
    unsigned codePage;
  } cases[] = {
      {"a name of the code page", hyoSo, 932},
      {"a name it cannot hold", "\xed\x95\x9c\xea\xb8\x80", CP_UTF8},  // 한글
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fixture::TempFolder root;  // its path is plain ASCII
    const std::string app = root.path() + hyoSo + "\\";
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((app + "qvfilex").c_str(), nullptr));
    const std::string working(200, 'w');
    const HANDLE file = CreateFileA((app + "qvfilex\\temp.qvx").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(file, working.data(), static_cast<DWORD>(working.size()), &put, nullptr);
    CloseHandle(file);
    const std::string ini = app + "qv.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("RWfolder", "Name", "C:\\before\\", ini.c_str()));
    const std::string out = root.path() + "out\\" + hyoSo + "\\";
    ASSERT_TRUE(CreateDirectoryA((root.path() + "out").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));

    fixture::ScriptedHost host;
    host.targetCodePage = c.codePage;
    host.target = (c.codePage == CP_UTF8 ? root.path() + "out\\" + hyoSoUtf8 + "\\" : out) + c.name;
    savecopy::RunSaveCopy(savecopy::ProfileX, SystemText(app + "stashx.exe"), host);

    const std::string outUtf8 = root.path() + "out\\" + hyoSoUtf8 + "\\";
    const std::string nameUtf8 = c.codePage == CP_UTF8 ? c.name : hyoSoUtf8;
    EXPECT_EQ(ReadUtf8Named(outUtf8 + nameUtf8 + ".qvx"), working);
    char remembered[256] = {};
    GetPrivateProfileStringA("RWfolder", "Name", "", remembered, sizeof remembered, ini.c_str());
    EXPECT_EQ(remembered, out);
    EXPECT_EQ(NamesIn(root.path() + hyoSoUtf8 + "\\"),
              (std::set<std::string>{"qv.ini", "qvfilex"}));
    EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});
  }
}

void WriteUtf8Named(const std::string& utf8Path, const std::string& bytes) {
  const HANDLE file =
      CreateFileW(Wide(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8Path;
  DWORD put = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
}

// Programs in a folder the code page cannot hold: the system gives their
// path in Unicode, and the job uses their folder by that exact name. The
// settings file stays in the code page: a folder of the code page is read
// and written there as bytes of it, the working folder, which it cannot
// hold, is used but never written.
TEST(ProgramsInAFolderTheCodePageCannotHold, UseItByItsExactName) {
  const std::string hyoSo = "\x95\x5c\x83\x5c";              // 表ソ in 932
  const std::string hyoSoUtf8 = "\xe8\xa1\xa8\xe3\x82\xbd";  // in UTF-8
  const char* const folders[] = {
      "\xed\x95\x9c\xea\xb8\x80",                                // 한글
      "Users\\\xea\xb9\x80\xeb\xaf\xbc\xec\xa4\x80\\app",        // Users\김민준\app
      "Caf\xc3\xa9 \xed\x95\x9c\\\xe8\xa1\xa8\xe3\x82\xbd app",  // Café 한\表ソ app
  };
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    const fixture::TempFolder root;  // its path is plain ASCII: the same bytes in UTF-8
    const std::string app = root.path() + folder + "\\";
    for (size_t at = app.find('\\', root.path().size()); at != std::string::npos;
         at = app.find('\\', at + 1))
      ASSERT_TRUE(CreateDirectoryW(Wide(app.substr(0, at)).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Wide(app + "qvfilex").c_str(), nullptr));
    const std::string working = std::string(149, 'w') + "Report" + std::string(50, ' ');
    WriteUtf8Named(app + "qvfilex\\temp.qvx", working);
    const std::string out = root.path() + hyoSo + "\\";  // a folder of the code page
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    const std::string exe = app + "stashx.exe";

    // No qv.ini: the dialog starts in the working folder, by its name, and
    // a save there leaves qv.ini unwritten.
    fixture::ScriptedHost host;
    host.targetCodePage = CP_UTF8;
    host.target = app + "qvfilex\\saved";
    savecopy::RunSaveCopy(savecopy::ProfileX, {exe, CP_UTF8}, host);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].proposedName, SystemText("Repor.qvx"));
    EXPECT_EQ(host.dialogs[0].initialDir, mbcs::Text(app + "qvfilex\\", CP_UTF8));
    EXPECT_EQ(ReadUtf8Named(app + "qvfilex\\saved.qvx"), working);
    EXPECT_EQ(NamesIn(app), (std::set<std::string>{"qvfilex"})) << "qv.ini written";
    EXPECT_EQ(host.endings, std::vector<std::string>{"quit"});

    // A folder of the code page is remembered in qv.ini, in the code page,
    // and read back as the folder it is.
    host = fixture::ScriptedHost{};
    host.target = out + "report";
    savecopy::RunSaveCopy(savecopy::ProfileX, {exe, CP_UTF8}, host);
    EXPECT_EQ(ReadUtf8Named(root.path() + hyoSoUtf8 + "\\report.qvx"), working);
    EXPECT_EQ(ReadUtf8Named(app + "qv.ini"), "[RWfolder]\r\nName=" + out + "\r\n");
    host = fixture::ScriptedHost{};
    savecopy::RunSaveCopy(savecopy::ProfileX, {exe, CP_UTF8}, host);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].initialDir, mbcs::Text(root.path() + hyoSoUtf8 + "\\", CP_UTF8));

    // A working file that is missing is named as it is.
    ASSERT_TRUE(DeleteFileW(Wide(app + "qvfilex\\temp.qvx").c_str()));
    host = fixture::ScriptedHost{};
    try {
      savecopy::RunSaveCopy(savecopy::ProfileX, {exe, CP_UTF8}, host);
      ADD_FAILURE() << "the failure went unreported";
    } catch (const EFOpenError& failure) {
      EXPECT_EQ(failure.Argument(), mbcs::Text(app + "qvfilex\\temp.qvx", CP_UTF8));
    }
    EXPECT_TRUE(host.dialogs.empty());
  }
}

// qv.ini read by its Unicode name gives at most 254 characters back, as the
// ANSI read gives 254 bytes, and a character of the code page comes back
// whole, in UTF-8.
TEST(ProgramsInAFolderTheCodePageCannotHold, ReadAtMost254Characters) {
  const fixture::TempFolder root;
  const std::string app = root.path() + "\xed\x95\x9c\xea\xb8\x80\\";  // 한글
  ASSERT_TRUE(CreateDirectoryW(Wide(app).c_str(), nullptr));
  const savecopy::Locations locations =
      savecopy::LocationsFor(savecopy::ProfileX, {app + "stashx.exe", CP_UTF8});
  std::string hyo;  // 表 300 times, in 932
  for (int i = 0; i < 300; ++i) hyo += "\x95\x5c";
  std::string hyoUtf8;
  for (int i = 0; i < 254; ++i) hyoUtf8 += "\xe8\xa1\xa8";
  const struct {
    std::string stored, read;
  } cases[] = {{std::string(300, 'v'), std::string(254, 'v')}, {hyo, hyoUtf8}};
  for (const auto& c : cases) {
    DeleteFileW(Wide(locations.settingsFile.bytes).c_str());
    WriteUtf8Named(locations.settingsFile.bytes, "[RWfolder]\r\nName=" + c.stored + "\r\n");
    EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileX, locations),
              mbcs::Text(c.read, CP_UTF8));
  }
}

}  // namespace
