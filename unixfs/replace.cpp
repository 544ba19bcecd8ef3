#include "replace.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "replacement_file.h"
#include "unix_file.h"

namespace unixfs {

namespace {

// Linux's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// The kernel follows a link in a sticky folder that others may write (/tmp)
// only for the link's owner or when the folder's owner made it, so that no
// one can plant a link there that makes another user write elsewhere.
bool MayFollow(const std::string& link, const struct stat& st) {
  struct stat folder {};
  if (stat(FolderOf(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || st.st_uid == geteuid() || st.st_uid == folder.st_uid;
}

// Extended attributes (an ACL among them) stay with the inode; a new file
// would have its own. SELinux labels every file, and a new one gets the
// label its folder gives.
bool HasExtendedAttributes(const std::string& path) {
  const ssize_t size = listxattr(path.c_str(), nullptr, 0);
  if (size <= 0) return false;  // none, or the file system keeps none
  std::vector<char> names(static_cast<size_t>(size));
  const ssize_t got = listxattr(path.c_str(), names.data(), names.size());
  if (got < 0) return true;  // they changed meanwhile: there are some
  for (size_t at = 0; at < static_cast<size_t>(got);) {
    const std::string_view name(names.data() + at);
    if (name != "security.selinux") return true;
    at += name.size() + 1;
  }
  return false;
}

// A folder marked append-only takes new names but lets none go: a hidden
// file made there could be neither renamed nor removed.
bool IsAppendOnlyFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  const bool appendOnly = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
  close(fd);
  return appendOnly;
}

// Only a file's owner may set its times; written in place, another user's
// file keeps the time of this writing instead.
void SetTimes(int fd, const NewBytes& bytes) {
  if (bytes.times != nullptr) futimens(fd, bytes.times);
}

// The target's own inode, written from its first byte and cut to the new
// length.
Way WriteInPlace(const std::string& path, const struct stat& checked, const NewBytes& bytes) {
  struct stat st {};
  const int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_NOFOLLOW, &st);
  if (fd < 0) return Way::Failed;
  bool ok = st.st_dev == checked.st_dev && st.st_ino == checked.st_ino;
  // Room first: where the file system reserves it, a full disk shows here,
  // before the first old byte is gone. Where it cannot, the writes find out.
  if (ok && bytes.size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size) != 0)
    ok = errno == EOPNOTSUPP || errno == ENOSYS;
  off_t written = -1;
  if (ok) written = bytes.write(fd, false);
  if (written >= 0) {
    int cut;
    while ((cut = ftruncate(fd, written)) != 0 && errno == EINTR) {
    }
    ok = cut == 0;
  } else {
    ok = false;
  }
  if (ok) SetTimes(fd, bytes);
  ok = ok && fsync(fd) == 0;
  close(fd);
  return ok ? Way::InPlace : Way::Failed;
}

enum class Renaming { Done, Failed, RefusedByFolder, KeepsNotWhatItWas };

// A hidden file beside `path`, filled, made what `like` is (an old target),
// flushed and renamed over `path`.
Renaming WriteAndRename(const std::string& path, const struct stat* like, const NewBytes& bytes,
                        Turn turn) {
  // In turn with other writers in the folder while the hidden file is made,
  // so that none of them removes it as a leftover before it is locked; a
  // folder that cannot be locked is written all the same.
  std::optional<FolderLock> lock;
  if (turn == Turn::Take) lock.emplace(FolderOf(path));
  ReplacementFile file(path, like != nullptr ? 0600 : 0666);
  lock.reset();
  if (!file.ok()) {
    errno = file.error();
    // EPERM: an immutable folder, or a security module's rule, refuses new
    // names where the file itself may still be written.
    return errno == EACCES || errno == EPERM || errno == ENAMETOOLONG ? Renaming::RefusedByFolder
                                                                      : Renaming::Failed;
  }
  if (bytes.write(file.fd(), true) < 0) return Renaming::Failed;
  SetTimes(file.fd(), bytes);
  // A new file has the mode its create gave it: 0666 less the umask, or
  // what the folder's default ACL says.
  if (like != nullptr && !file.TakeOwnerAndMode(*like)) return Renaming::KeepsNotWhatItWas;
  if (file.Commit()) return Renaming::Done;
  // The folder's rules (sticky, a security module) or a file mounted over
  // the target's name let no rename replace it; writing it stays allowed.
  const int error = file.error();
  return error == EPERM || error == EACCES || error == EBUSY ? Renaming::RefusedByFolder
                                                             : Renaming::Failed;
}

}  // namespace

std::optional<std::string> FinalTarget(const std::string& path) {
  std::string at = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (!MayFollow(at, st)) {
      errno = EACCES;
      return std::nullopt;
    }
    char text[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<size_t>(length) == sizeof text) return std::nullopt;
    const std::string pointsTo(text, static_cast<size_t>(length));
    at = pointsTo.front() == '/' ? pointsTo : FolderOf(at) + "/" + pointsTo;
  }
  errno = ELOOP;
  return std::nullopt;
}

Way ReplaceFile(const std::string& target, const NewBytes& bytes, Turn turn) {
  const std::optional<std::string> final = FinalTarget(target);
  if (!final) return Way::Failed;
  const std::string& path = *final;

  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    // Nothing at the name yet: a new file, which no one else has seen. Where
    // the folder takes no new file there is nothing to write in place.
    if (errno != ENOENT) return Way::Failed;
    const Renaming renaming = WriteAndRename(path, nullptr, bytes, turn);
    if (renaming == Renaming::Done) return Way::Renamed;
    // A name so long that no hidden name beside it fits: made at once.
    if (renaming != Renaming::RefusedByFolder || errno != ENAMETOOLONG) return Way::Failed;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      return Way::Failed;
    }
    close(fd);
    // A new file cut short holds neither old bytes nor new: it goes again,
    // while its name is still this very file.
    const Way way = WriteInPlace(path, st, bytes);
    struct stat now {};
    if (way == Way::Failed && lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      unlink(path.c_str());
    return way;
  }
  // As cp refuses them. A file without a single write bit is refused even to
  // root, which the permission check alone would let through.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
      faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return Way::Failed;

  // Other names of the file would keep the old bytes after a rename, and a
  // new inode would not have its extended attributes.
  if (st.st_nlink > 1 || HasExtendedAttributes(path) || IsAppendOnlyFolder(FolderOf(path)))
    return WriteInPlace(path, st, bytes);
  switch (WriteAndRename(path, &st, bytes, turn)) {
    case Renaming::Done:
      return Way::Renamed;
    case Renaming::Failed:
      return Way::Failed;
    case Renaming::RefusedByFolder:
    case Renaming::KeepsNotWhatItWas:
      break;
  }
  return WriteInPlace(path, st, bytes);
}

}  // namespace unixfs
