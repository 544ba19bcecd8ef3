#include "replacement_file.h"

#include "unix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

namespace unixfs {

namespace {

// Long names are shortened so that the hidden name still fits a folder entry.
constexpr size_t kMaxNamePart = 200;
// Random suffixes are this long; only names with one count as leftovers.
constexpr size_t kSuffixLength = 8;

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// From Linux's getrandom, which needs no file descriptor.
std::string RandomSuffix(unsigned) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t bytes[kSuffixLength] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<size_t>(n);
  }
  std::string suffix;
  for (const std::uint8_t b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

HiddenSuffixSource suffixSource = RandomSuffix;

bool IsRandomSuffix(const std::string& text) {
  if (text.size() != kSuffixLength) return false;
  for (const char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes `path` if it is a file that no replacement holds: its lock is
// taken without waiting, and the name must still be that very file when it
// goes, so that a file renamed into the name meanwhile is never removed.
void RemoveIfAbandoned(const std::string& path) {
  struct stat held {};
  struct stat named {};
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW, &held);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    unlink(path.c_str());
  close(fd);
}

// Hidden files of earlier replacements of `target` that were cut short.
void RemoveLeftovers(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string stem = "." + BaseOf(target).substr(0, kMaxNamePart) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, stem.size(), stem) == 0 && IsRandomSuffix(name.substr(stem.size())))
      RemoveIfAbandoned(folder + "/" + name);
  }
  closedir(dir);
}

// Puts the folder's entries on the disk, so that a rename in it survives a
// power cut. Some file systems cannot flush a folder (EINVAL); a rename there
// is as safe as they make it.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SetHiddenSuffixSource(HiddenSuffixSource source) {
  suffixSource = source != nullptr ? source : RandomSuffix;
}

std::string HiddenNameFor(const std::string& target, const std::string& suffix) {
  return FolderOf(target) + "/." + BaseOf(target).substr(0, kMaxNamePart) + "." + suffix;
}

ReplacementFile::ReplacementFile(const std::string& target)
    : target_(target), folder_(FolderOf(target)) {
  RemoveLeftovers(target);
  // O_EXCL refuses any name that exists, a link included, wherever it
  // points; O_NOFOLLOW says the same once more. Only a name this call
  // created is ever written or removed.
  for (unsigned attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
    std::string name = HiddenNameFor(target, suffixSource(attempt));
    fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temp_ = std::move(name);
      // Held until it is renamed or removed: the mark of a replacement
      // still under way, which RemoveLeftovers leaves alone.
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
      return;
    }
    if (errno != EEXIST && errno != EINTR) return;
  }
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) {
    // Removed while still locked, so that no one else removes it too.
    unlink(temp_.c_str());
    close(fd_);
  }
}

bool ReplacementFile::WriteAll(const char* data, size_t size) { return WriteFull(fd_, data, size); }

bool ReplacementFile::Commit(mode_t mode) {
  if (fd_ < 0) return false;
  // The bytes go to the disk before the name does: renamed first, a power
  // cut could leave the target's name on a file whose bytes never arrived,
  // the old ones gone. The order is what "never half-written" rests on.
  if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) return false;
  if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
  close(fd_);
  fd_ = -1;
  SyncFolder(folder_);
  return true;
}

FolderLock::FolderLock(const std::string& folder) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace unixfs
