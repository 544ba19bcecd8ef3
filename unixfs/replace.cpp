#include "replace.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

#include "attributes.h"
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

// All that is known of a target before any byte is written: the facts the
// plan decides by, and what a new file would have to be given.
struct Target {
  bool known = false;  // false: it could not be looked at (the save fails)
  replacing::Facts facts;
  std::string path;  // the file the name finally leads to
  struct stat st {};
  Extras extras;
};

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
  f.folderLetsNameGo = !sticky && !(folderFlags & FS_APPEND_FL);
  return t;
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

// A new file of the target's folder, given what the old file is (when
// there is one) before any byte goes in: false when it cannot be, and the
// file is given up again; the plan then chooses again, knowing.
void Prepare(const Target& t, std::optional<ReplacementFile>& file, bool& refusedByFolder,
             bool& carries) {
  const bool old = t.facts.entry == replacing::Entry::File;
  file.emplace(t.path, old ? 0600 : 0666);
  if (!file->ok()) {
    // EPERM: an immutable folder, or a security module's rule, refuses new
    // names where the file itself may still be written.
    refusedByFolder = file->error() == EACCES || file->error() == EPERM;
    file.reset();
    return;
  }
  if (!old) return;
  // The owner first: a chown clears setuid and setgid, and attributes of
  // the security namespace. The mode comes after the bytes.
  struct stat own {};
  const bool owned =
      fstat(file->fd(), &own) == 0 && ((own.st_uid == t.st.st_uid && own.st_gid == t.st.st_gid) ||
                                       fchown(file->fd(), t.st.st_uid, t.st.st_gid) == 0);
  if (!owned || !GiveExtras(file->fd(), t.extras)) {
    carries = false;
    file.reset();
  }
}

// The file's last touches, once its bytes are in: attributes again (a write
// drops a file's capabilities), its times and mode, checked, since the
// system may drop setgid without a word.
bool Finish(int fd, const Target& t, const NewBytes& bytes) {
  SetTimes(fd, bytes);
  if (t.facts.entry != replacing::Entry::File) return true;
  if (!GiveExtras(fd, t.extras)) return false;
  struct stat own {};
  const mode_t mode = t.st.st_mode & 07777;
  return fchmod(fd, mode) == 0 && fstat(fd, &own) == 0 && (own.st_mode & 07777) == mode;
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

Way ReplaceFile(const std::string& name, const NewBytes& bytes) {
  Target t = Look(name, bytes.from);
  if (!t.known) return Way::Failed;
  replacing::Way way = replacing::Decide(t.facts);
  if (way == replacing::Way::Rename) {
    bool refusedByFolder = false;
    bool carries = true;
    std::optional<ReplacementFile> file;
    Prepare(t, file, refusedByFolder, carries);
    if (file) {
      if (bytes.write(file->fd(), true) < 0) return Way::Failed;
      if (Finish(file->fd(), t, bytes) && file->Commit()) return Way::Renamed;
      // A rule no look could foresee (a security module's) refused the
      // rename or the mode; writing the file stays allowed.
      const int error = file->error();
      if (error != 0 && error != EPERM && error != EACCES && error != EBUSY) return Way::Failed;
      file.reset();
      way = t.facts.entry == replacing::Entry::File ? replacing::Way::InPlace
                                                    : replacing::Way::Refused;
    } else {
      if (!refusedByFolder && carries) return Way::Failed;
      t.facts.folderTakesNewNames = !refusedByFolder;
      t.facts.carriesAll = carries;
      way = replacing::Decide(t.facts);
    }
  }
  // No Linux name leaves no room for a hidden one beside it (NAME_MAX is
  // 255 bytes, and the stem is cut to fit): a new file is renamed or
  // refused.
  if (way == replacing::Way::InPlace) return WriteInPlace(t.path, t.st, bytes);
  return Way::Failed;
}

}  // namespace unixfs
