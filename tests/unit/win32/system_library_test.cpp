// The DLLs the programs load themselves come from the system folder, never
// from the program's folder or the current one, where whoever can put a file
// beside the program can put a DLL named like a system one.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "Fixture.h"
#include "SystemLibrary.h"

namespace {

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, length < MAX_PATH ? length : 0);
}

std::string LowerFolderOf(const std::string& path) {
  std::string folder = path.substr(0, path.find_last_of('\\'));
  for (char& c : folder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folder;
}

// The marker DLL (tests/tools) put in a folder under a name; it leaves
// NAME.loaded beside itself if it is ever loaded. Removed with its mark.
class Planted {
 public:
  Planted(const std::string& folder, const std::string& name)
      : path_(folder + (folder.back() == '\\' ? "" : "\\") + name) {
    planted_ = CopyFileA("Z:" STASH_MARKER_DLL, path_.c_str(), FALSE) != FALSE;
  }
  ~Planted() {
    DeleteFileA(path_.c_str());
    DeleteFileA((path_ + ".loaded").c_str());
  }
  Planted(const Planted&) = delete;
  Planted& operator=(const Planted&) = delete;
  bool planted() const { return planted_; }
  bool ran() const {
    return GetFileAttributesA((path_ + ".loaded").c_str()) != INVALID_FILE_ATTRIBUTES;
  }

 private:
  std::string path_;
  bool planted_ = false;
};

// The current folder, changed for as long as it lives.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
    GetCurrentDirectoryA(MAX_PATH, previous_);
    SetCurrentDirectoryA(folder.c_str());
  }
  ~InFolder() { SetCurrentDirectoryA(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  char previous_[MAX_PATH] = {};
};

struct Loader {
  const char* how;
  HMODULE (*load)(const char*);
};
const Loader loaders[] = {
    {"with the search flags", win32dll::LoadFromSystem},
    {"by its path, as without the search flags", win32dll::LoadFromSystemByPath},
};

std::string SystemFolder() {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  return LowerFolderOf(std::string(folder, length) + "\\x");
}

std::string ProgramFolder() {
  const std::string program = ModulePath(nullptr);
  return program.substr(0, program.find_last_of('\\'));
}

// compstui.dll, which the save dialog's printing support loads, is one that
// Wine takes from a program's folder before its own when it finds one there.
TEST(SystemLibrary, TakesTheSystemsDllOverOnesBesideTheProgramOrInTheCurrentFolder) {
  fixture::TempFolder current;
  InFolder in(current.path());
  const std::string system = SystemFolder();
  for (const Loader& loader : loaders) {
    Planted beside(ProgramFolder(), "compstui.dll");
    Planted inCurrent(current.path(), "compstui.dll");
    ASSERT_TRUE(beside.planted() && inCurrent.planted()) << loader.how;
    const HMODULE module = loader.load("compstui.dll");
    ASSERT_NE(module, nullptr) << loader.how;
    EXPECT_EQ(LowerFolderOf(ModulePath(module)), system) << loader.how;
    EXPECT_FALSE(beside.ran()) << loader.how << ": the one beside the program ran";
    EXPECT_FALSE(inCurrent.ran()) << loader.how << ": the one in the current folder ran";
    FreeLibrary(module);
  }
}

// A name the system folder does not hold is not looked for anywhere else.
TEST(SystemLibrary, FindsNothingWhereTheSystemFolderHasNoSuchDll) {
  fixture::TempFolder current;
  InFolder in(current.path());
  for (const Loader& loader : loaders) {
    Planted beside(ProgramFolder(), "stashplanted.dll");
    Planted inCurrent(current.path(), "stashplanted.dll");
    ASSERT_TRUE(beside.planted() && inCurrent.planted()) << loader.how;
    const HMODULE module = loader.load("stashplanted.dll");
    EXPECT_EQ(module, nullptr) << loader.how << ": loaded " << ModulePath(module);
    if (module != nullptr) FreeLibrary(module);
    EXPECT_FALSE(beside.ran()) << loader.how;
    EXPECT_FALSE(inCurrent.ran()) << loader.how;
  }
}

// After the restriction, the system's own loads and a plain LoadLibrary
// take the system folder's DLL. The exit code of the process it runs in:
// 0 when they did, 1 when not.
int LoadAfterRestricting() {
  fixture::TempFolder current;
  InFolder in(current.path());
  Planted beside(ProgramFolder(), "compstui.dll");
  Planted inCurrent(current.path(), "compstui.dll");
  if (!beside.planted() || !inCurrent.planted()) return 2;
  win32dll::RestrictSearchToSystem();
  const HMODULE module = LoadLibraryA("compstui.dll");
  const bool fromSystem = module != nullptr && LowerFolderOf(ModulePath(module)) == SystemFolder();
  if (module != nullptr) FreeLibrary(module);
  return fromSystem && !beside.ran() && !inCurrent.ran() ? 0 : 1;
}

// In a process of its own: the restriction lasts as long as the process.
TEST(SystemLibraryDeathTest, AfterTheRestrictionNoLoadLooksBesideTheProgram) {
  EXPECT_EXIT(std::exit(LoadAfterRestricting()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
