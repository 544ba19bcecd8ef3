#include "Fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "Paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace fixture {

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::mt19937 random(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const fs::path base = fs::temp_directory_path() / ("stash-test-" + std::to_string(random()) +
                                                     "-" + std::to_string(counter++));
  fs::create_directories(base);
  path_ = base.string();
  if (path_.back() != PathDelim) path_ += PathDelim;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Read-only files must be writable again before they can go everywhere.
  for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempFolder::operator/(std::string_view name) const {
  std::string joined = path_ + std::string(name);
  for (size_t i = path_.size(); i < joined.size(); ++i)
    if (joined[i] == '/') joined[i] = PathDelim;
  return joined;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Utf16File(std::u16string_view text) { return "\xFF\xFE" + Utf16(text); }

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeFolder(const std::string& path) { fs::create_directories(path); }

void MakeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

std::size_t CountEntries(const std::string& folder) {
  std::size_t count = 0;
  for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++count;
  return count;
}

#ifdef _WIN32
HeldLikeACopy::HeldLikeACopy(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {
  held_ = handle_ != INVALID_HANDLE_VALUE;
}

HeldLikeACopy::~HeldLikeACopy() {
  if (held_) CloseHandle(handle_);
}
#else
HeldLikeACopy::HeldLikeACopy(const std::string& path)
    : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

HeldLikeACopy::~HeldLikeACopy() {
  if (fd_ >= 0) close(fd_);
}
#endif

#ifdef _WIN32
bool FreeToRemove(const std::string& path) {
  // What DeleteFileA asks for; a holder that shares no deletes refuses it.
  const HANDLE probe =
      CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

bool IsHidden(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}
#else
bool FreeToRemove(const std::string& path) { return HeldLikeACopy(path).held(); }

bool IsHidden(const std::string& path) {
  return fs::path(path).filename().string().rfind('.', 0) == 0;
}
#endif

std::optional<std::string> OtherEntry(const std::string& folder, const std::string& known) {
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name != known) return it->path().string();
  }
  return std::nullopt;
}

#ifdef _WIN32
namespace {

// Under Wine, the Unix name of a Windows path; "" on Windows itself.
std::string UnixPathOf(const std::string& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  const std::wstring wide(path.begin(), path.end());  // the tests' paths are ASCII
  char* name = unixName(wide.c_str());
  if (name == nullptr) return {};
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// What Linux's shell prints for `command`, run under Wine. Wine starts a
// Linux program without waiting for it, so its output is awaited (bounded)
// in a file it moves into place when it is whole.
std::optional<std::string> Shell(const std::string& command) {
  const TempFolder out;
  std::string line = "/bin/sh -c \"" + command + " > printed && mv printed done\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      out.path().c_str(), &startup, &process))
    return std::nullopt;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  for (int waited = 0; waited < 400; ++waited) {
    if (auto printed = ReadFile(out / "done")) return printed;
    Sleep(50);
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> UnixMode(const std::string& path) {
  const std::string name = UnixPathOf(path);
  if (name.empty()) return std::nullopt;
  const auto printed = Shell("stat -c %a '" + name + "'");
  if (!printed || printed->empty()) return std::nullopt;
  return static_cast<unsigned>(std::stoul(*printed, nullptr, 8));
}

bool SetUnixMode(const std::string& path, unsigned mode) {
  const std::string name = UnixPathOf(path);
  char octal[8];
  (void)std::snprintf(octal, sizeof octal, "%o", mode);
  return !name.empty() && Shell("chmod " + std::string(octal) + " '" + name + "' && echo") &&
         UnixMode(path) == mode;
}
#else
std::optional<unsigned> UnixMode(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<unsigned>(status.st_mode & 07777);
}

bool SetUnixMode(const std::string& path, unsigned mode) { return chmod(path.c_str(), mode) == 0; }
#endif

bool UnderWineAsRoot() {
#ifdef _WIN32
  // Wine's ntdll has this export; Windows' has not. Wine maps the Unix
  // account to a user named after it.
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) return false;
  char user[256] = {};
  DWORD size = sizeof user;
  return GetUserNameA(user, &size) && std::string(user) == "root";
#else
  return false;
#endif
}

}  // namespace fixture
