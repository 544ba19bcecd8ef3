#include "hidden_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <linux/capability.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "HiddenNames.h"
#include "carried.h"
#include "unix_file.h"

namespace replacing::posix {

namespace {

// From Linux's getrandom, which needs no file descriptor.
std::uint64_t RandomBits() {
  std::uint64_t bits = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&bits);
  size_t got = 0;
  while (got < sizeof bits) {
    const ssize_t n = getrandom(bytes + got, sizeof bits - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<size_t>(n);
  }
  return bits;
}

// Removes `name` in `folder` if it is a file that no replacement holds: its
// lock is taken without waiting, and the name must still be that very file
// when it goes, so that a file renamed into the name meanwhile is never
// removed.
void RemoveIfAbandoned(int folder, const char* name) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {};
  struct stat named {};
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    unlinkat(folder, name, 0);
  close(fd);
}

// Hidden files of earlier replacements of a target that were cut short:
// only names that are exactly the stem, the mark and a suffix. A folder
// that may not be read keeps them.
void RemoveLeftovers(int folder, const std::string& stem) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (replacing::IsHiddenNameOf<char>(entry->d_name, stem))
      RemoveIfAbandoned(folder, entry->d_name);
  }
  closedir(dir);
}

// A file without a name is given one through /proc (linkat of an open file
// by its descriptor needs CAP_DAC_READ_SEARCH); without /proc, a file system
// without O_TMPFILE is how the file is made.
bool NamelessFilesCanBeNamed() {
  return access("/proc/self/fd", X_OK) == 0 || Capable(CAP_DAC_READ_SEARCH);
}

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

std::string HiddenStemOf(const std::string& name) {
  return replacing::HiddenStem<char>('.', name, NAME_MAX, [](std::string_view n, size_t units) {
    return CutAtCharacter(std::string(n), units).size();
  });
}

HiddenFile::HiddenFile(const std::string& target, mode_t mode, bool named)
    : base_(BaseOf(target)), stem_(HiddenStemOf(base_)) {
  // Read to list leftovers and to be flushed; a folder that may only be
  // passed through and written still takes the file.
  const std::string folder = FolderOf(target);
  folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0 || stem_.empty()) {
    error_ = folder_ < 0 ? errno : ENAMETOOLONG;
    return;
  }
  RemoveLeftovers(folder_, stem_);
  if (!Create(mode, named)) error_ = errno;
}

bool HiddenFile::Create(mode_t mode, bool named) {
  if (!named && NamelessFilesCanBeNamed()) {
    // Not O_EXCL: that would keep it from ever being named.
    fd_ = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      // No one else can reach a file without a name: the lock is free.
      flock(fd_, LOCK_EX | LOCK_NB);
      return true;
    }
    // EOPNOTSUPP: the file system has no such files; EISDIR: the kernel
    // does not know O_TMPFILE and took it for O_DIRECTORY.
    if (errno != EOPNOTSUPP && errno != EISDIR) return false;
  }
  // O_EXCL refuses any name that exists, a link included, wherever it
  // points; O_NOFOLLOW says the same once more. Only a name this call
  // created is ever written or removed.
  for (unsigned attempt = 0; attempt < replacing::kNameAttempts; ++attempt) {
    const std::string name =
        replacing::HiddenName<char>(stem_, replacing::SuffixFrom(RandomBits()));
    const int fd =
        openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return false;
    }
    // Locked at once, without waiting: a cleanup that took the file for a
    // leftover in the moment before holds it, and removes it. That name is
    // given up; the cleanup loses no one's file.
    struct stat own {};
    struct stat named {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &own) == 0 &&
        fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        own.st_dev == named.st_dev && own.st_ino == named.st_ino) {
      fd_ = fd;
      name_ = name;
      return true;
    }
    close(fd);
  }
  errno = EEXIST;
  return false;
}

HiddenFile::~HiddenFile() {
  if (fd_ >= 0) {
    // Removed while still locked, so that no one else removes it too.
    if (!name_.empty()) unlinkat(folder_, name_.c_str(), 0);
    close(fd_);
  }
  if (folder_ >= 0) close(folder_);
}

// A hidden name for the nameless file, the first that is free.
bool HiddenFile::Name() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (unsigned attempt = 0; attempt < replacing::kNameAttempts; ++attempt) {
    const std::string name =
        replacing::HiddenName<char>(stem_, replacing::SuffixFrom(RandomBits()));
    int linked = linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT)
      linked = linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH);
    if (linked == 0) {
      name_ = name;
      return true;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  error_ = errno;
  return false;
}

bool HiddenFile::Commit(const std::function<bool()>& stillAsPlanned, bool noReplace) {
  if (fd_ < 0) return false;
  stage_ = Stage::None;
  // The bytes go to the disk before the name does: renamed first, a power
  // cut could leave the target's name on a file whose bytes never arrived,
  // the old ones gone. The order is what "never half-written" rests on.
  if (fsync(fd_) != 0) {
    error_ = errno;
    stage_ = Stage::Flush;
    return false;
  }
  if (name_.empty() && !Name()) {
    stage_ = Stage::Name;
    return false;
  }
  if (stillAsPlanned && !stillAsPlanned()) {
    error_ = ESTALE;
    stage_ = Stage::Changed;
    return false;
  }
  // Still locked while it takes the target's name. Where no file stood, none
  // that came meanwhile is replaced (a file system without the flag has it
  // renamed as ever).
  int renamed = -1;
  if (noReplace) {
    renamed = renameat2(folder_, name_.c_str(), folder_, base_.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EEXIST) {
      error_ = EEXIST;
      stage_ = Stage::Changed;
      return false;
    }
  }
  if (renamed != 0 && (!noReplace || errno == EINVAL || errno == ENOSYS))
    renamed = renameat(folder_, name_.c_str(), folder_, base_.c_str());
  if (renamed != 0) {
    error_ = errno;
    stage_ = Stage::Rename;
    return false;
  }
  name_.clear();
  close(fd_);
  fd_ = -1;
  // Some file systems cannot flush a folder (EINVAL); a rename there is as
  // safe as they make it.
  fsync(folder_);
  return true;
}

}  // namespace replacing::posix
