#include "replacement_file.h"

#include "unix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace unixfs {

namespace {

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

bool IsRandomSuffix(std::string_view text) {
  if (text.size() != kSuffixLength) return false;
  for (const char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// What every hidden name of `target` starts with: "." + its name, cut so that
// the mark and a suffix still fit a folder entry.
std::string HiddenPrefixOf(const std::string& target) {
  const size_t room = NAME_MAX - 1 - kHiddenMark.size() - kSuffixLength;
  return "." + CutAtCharacter(BaseOf(target), room) + std::string(kHiddenMark);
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

// Hidden files of earlier replacements of `target` that were cut short: only
// names that are exactly the prefix, the mark and a suffix.
void RemoveLeftovers(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = HiddenPrefixOf(target);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kSuffixLength && name.substr(0, prefix.size()) == prefix &&
        IsRandomSuffix(name.substr(prefix.size())))
      RemoveIfAbandoned(folder + "/" + std::string(name));
  }
  closedir(dir);
}

// The locale the environment names, for reading names by its characters;
// the C and POSIX locales read as UTF-8, as the system's code page does.
locale_t NamesLocale() {
  locale_t named = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (named != nullptr && std::strcmp(nl_langinfo_l(CODESET, named), "ANSI_X3.4-1968") != 0)
    return named;
  if (named != nullptr) freelocale(named);
  return newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Some file systems cannot flush a folder (EINVAL); a rename there is as safe
// as they make it.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

std::string CutAtCharacter(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  const locale_t names = NamesLocale();
  const locale_t previous = names != nullptr ? uselocale(names) : nullptr;
  size_t end = 0;
  std::mbstate_t state{};
  while (end < name.size()) {
    size_t length = std::mbrlen(name.data() + end, name.size() - end, &state);
    if (length == 0) length = 1;  // a NUL, which no name holds
    if (length > name.size() - end) {
      // No character (-1) or a cut one (-2): one byte, and a fresh start.
      length = 1;
      state = std::mbstate_t{};
    }
    if (end + length > limit) break;
    end += length;
  }
  if (names != nullptr) {
    uselocale(previous);
    freelocale(names);
  }
  return name.substr(0, end);
}

void SetHiddenSuffixSource(HiddenSuffixSource source) {
  suffixSource = source != nullptr ? source : RandomSuffix;
}

std::string HiddenNameFor(const std::string& target, std::string_view suffix) {
  return FolderOf(target) + "/" + HiddenPrefixOf(target) + std::string(suffix);
}

ReplacementFile::ReplacementFile(const std::string& target, mode_t mode)
    : target_(target), folder_(FolderOf(target)) {
  RemoveLeftovers(target);
  // O_EXCL refuses any name that exists, a link included, wherever it
  // points; O_NOFOLLOW says the same once more. Only a name this call
  // created is ever written or removed.
  for (unsigned attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
    std::string name = HiddenNameFor(target, suffixSource(attempt));
    fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temp_ = std::move(name);
      // Held until it is renamed or removed: the mark of a replacement
      // still under way, which RemoveLeftovers leaves alone.
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
      return;
    }
    error_ = errno;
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

bool ReplacementFile::TakeOwnerAndMode(const struct stat& like) {
  struct stat own {};
  if (fstat(fd_, &own) != 0) return false;
  if ((own.st_uid != like.st_uid || own.st_gid != like.st_gid) &&
      fchown(fd_, like.st_uid, like.st_gid) != 0)
    return false;
  // After the owner, which clears setuid and setgid. The system may still
  // drop setgid without a word (a group the user is not in): checked.
  const mode_t mode = like.st_mode & 07777;
  return fchmod(fd_, mode) == 0 && fstat(fd_, &own) == 0 && (own.st_mode & 07777) == mode;
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) return false;
  // The bytes go to the disk before the name does: renamed first, a power
  // cut could leave the target's name on a file whose bytes never arrived,
  // the old ones gone. The order is what "never half-written" rests on.
  if (fsync(fd_) != 0 || rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  close(fd_);
  fd_ = -1;
  SyncFolder(folder_);
  return true;
}

bool ReplacementFile::Commit(mode_t mode) {
  if (fd_ < 0 || fchmod(fd_, mode) != 0) return false;
  return Commit();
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
