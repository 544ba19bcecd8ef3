#include "Fixture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "Paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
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
