#include "facts.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

#include "hidden_file.h"
#include "replace.h"

namespace replacing::posix {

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

// A folder's inode flags (immutable, append-only); none where they cannot be
// read.
int FlagsOf(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  close(fd);
  return flags;
}

// The mount an entry belongs to: a file mounted over a name (bind-mounted,
// as a container gets a single file of its host) is of another mount than
// its folder, even on the same file system.
bool OfOtherMounts(const std::string& path, const std::string& folder, const struct stat& st,
                   const struct stat& folderSt) {
  struct statx file {};
  struct statx dir {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) == 0 &&
      statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &dir) == 0 &&
      (file.stx_mask & dir.stx_mask & STATX_MNT_ID))
    return file.stx_mnt_id != dir.stx_mnt_id;
  return st.st_dev != folderSt.st_dev;
}

}  // namespace

Target Look(const std::string& name, const struct stat* from) {
  Target t;
  replacing::Facts& f = t.facts;
  const std::optional<std::string> final = FinalTarget(name);
  if (!final) {
    f.linkRefused = true;
    t.known = true;
    return t;
  }
  t.path = *final;
  const std::string folder = FolderOf(t.path);
  struct stat folderSt {};
  if (stat(folder.c_str(), &folderSt) != 0 || !S_ISDIR(folderSt.st_mode)) return t;
  const int folderFlags = FlagsOf(folder);
  // The folder takes new names from whoever may write it, unless it is
  // immutable; an append-only one takes them but lets none go.
  f.folderTakesNewNames = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
                          !(folderFlags & FS_IMMUTABLE_FL);
  f.hiddenNameFits = !HiddenStemOf(BaseOf(t.path)).empty();
  // An append-only folder lets no name go, not even a hidden file's own.
  f.folderLetsNameGo = !(folderFlags & FS_APPEND_FL);

  if (lstat(t.path.c_str(), &t.st) != 0) {
    f.entry = replacing::Entry::Nothing;
    t.known = errno == ENOENT;
    return t;
  }
  t.known = true;
  if (!S_ISREG(t.st.st_mode)) {
    f.entry = replacing::Entry::NotAFile;
    return t;
  }
  f.entry = from != nullptr && from->st_dev == t.st.st_dev && from->st_ino == t.st.st_ino
                ? replacing::Entry::Source
                : replacing::Entry::File;
  const uid_t saver = geteuid();
  // As cp refuses them. A file without a single write bit is refused even to
  // root, which the permission check alone would let through.
  f.readOnly = (t.st.st_mode & 0222) == 0;
  f.writable = faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) == 0;
  // Another user's file in a sticky folder that everyone may write, which
  // that user may read and change: the kernel's protected-regular rule
  // refuses to open it for a create there, and so does the save.
  const bool shared = (folderSt.st_mode & S_ISVTX) && (folderSt.st_mode & S_IWOTH);
  f.planted = shared && t.st.st_uid != saver && t.st.st_uid != folderSt.st_uid;
  t.extras = ExtrasOf(t.path);
  f.immutable = IsImmutable(t.extras);
  f.severalNames = t.st.st_nlink > 1;
  f.carriesAll = t.extras.read && MayGiveOwner(t.st) && MayGiveExtras(t.extras);
  f.mountedOver = OfOtherMounts(t.path, folder, t.st, folderSt);
  // In a sticky folder a name goes only for the file's owner, the folder's
  // owner, or CAP_FOWNER.
  const bool sticky = (folderSt.st_mode & S_ISVTX) && t.st.st_uid != saver &&
                      folderSt.st_uid != saver && !Capable(CAP_FOWNER);
  f.folderLetsNameGo = f.folderLetsNameGo && !sticky;
  return t;
}

bool StillAsPlanned(const Target& t) {
  struct stat now {};
  if (lstat(t.path.c_str(), &now) != 0)
    return errno == ENOENT && t.facts.entry != replacing::Entry::File;
  return t.facts.entry == replacing::Entry::File && now.st_dev == t.st.st_dev &&
         now.st_ino == t.st.st_ino && now.st_ctim.tv_sec == t.st.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == t.st.st_ctim.tv_nsec && now.st_mode == t.st.st_mode &&
         now.st_uid == t.st.st_uid && now.st_gid == t.st.st_gid && now.st_nlink == t.st.st_nlink;
}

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
    if (pointsTo.front() == '/') {
      at = pointsTo;
    } else {
      at = FolderOf(at);
      at += '/';
      at += pointsTo;
    }
  }
  errno = ELOOP;
  return std::nullopt;
}

replacing::Facts FactsOf(const std::string& target, const struct stat* from) {
  return Look(target, from).facts;
}

}  // namespace replacing::posix
