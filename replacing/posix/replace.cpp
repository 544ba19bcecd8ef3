#include "replace.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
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

// Only a file's owner may set its times; written in place, another user's
// file keeps the time of this writing instead.
void SetTimes(int fd, const NewBytes& bytes) {
  if (bytes.times != nullptr) futimens(fd, bytes.times);
}

// The bytes of `fd` in blocks it shares with another file (a clone's, on a
// file system with copy on write): a write there takes new blocks. None
// where the file system does not tell.
off_t SharedBytes(int fd, off_t size) {
  constexpr unsigned kExtents = 64;
  // The request and the room for its answer, one buffer.
  alignas(struct fiemap) unsigned char
      buffer[sizeof(struct fiemap) + kExtents * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  off_t shared = 0;
  __u64 at = 0;
  while (at < static_cast<__u64>(size)) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = at;
    map->fm_length = static_cast<__u64>(size) - at;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) break;
    bool last = false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& e = map->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_SHARED) shared += static_cast<off_t>(e.fe_length);
      at = e.fe_logical + e.fe_length;
      last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
    }
    if (last) break;
  }
  return shared;
}

// Whether the file system has room for the file `fd` (`st`) to hold `size`
// bytes: the blocks it does not have of its own yet, against what this
// process may still take. True where the file system does not tell.
bool HasRoom(int fd, const struct stat& st, off_t size) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0 || fs.f_bsize <= 0) return true;
  const off_t block = fs.f_bsize;
  const off_t wanted = (size + block - 1) / block * block;
  const off_t own = st.st_blocks * 512 - SharedBytes(fd, st.st_size);
  if (wanted <= own) return true;
  const auto free = Capable(CAP_SYS_RESOURCE) ? fs.f_bfree : fs.f_bavail;
  return static_cast<unsigned long long>(wanted - own) <=
         static_cast<unsigned long long>(free) * static_cast<unsigned long long>(block);
}

// Whether the end of the file `fd` (`st`) can be set, at `size` too: the
// process may make it that long (its file size limit) and may cut it (an
// end set where it is already, which asks the same as a cut).
bool CanSetEnd(int fd, const struct stat& st, off_t size) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur)
    return false;
  int set;
  while ((set = ftruncate(fd, st.st_size)) != 0 && errno == EINTR) {
  }
  return set == 0;
}

// The target's own inode, written from its first byte and its end set
// after. Nothing is written unless the end can be set and the room is there;
// a failure after that is Damaged, some old bytes perhaps overwritten.
Way WriteInPlace(const std::string& path, const struct stat& checked, const NewBytes& bytes) {
  struct stat st {};
  const int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_NOFOLLOW, &st);
  if (fd < 0) return Way::Failed;
  bool ok = st.st_dev == checked.st_dev && st.st_ino == checked.st_ino &&
            CanSetEnd(fd, st, bytes.size) && HasRoom(fd, st, bytes.size);
  // Room taken too where the file system reserves it, as a last word before
  // the first old byte goes.
  if (ok && bytes.size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size) != 0)
    ok = errno == EOPNOTSUPP || errno == ENOSYS;
  if (!ok) {
    close(fd);
    return Way::Failed;
  }
  const off_t length = bytes.write(fd, false);
  if (length >= 0) {
    int cut;
    while ((cut = ftruncate(fd, length)) != 0 && errno == EINTR) {
    }
    ok = cut == 0;
  } else {
    ok = false;
  }
  if (ok) SetTimes(fd, bytes);
  ok = ok && fsync(fd) == 0;
  close(fd);
  return ok ? Way::InPlace : Way::Damaged;
}

// What steps of a save learnt of the target, which no look before could:
// the plan is asked again with them.
struct Learnt {
  bool folderRefusedNewFile = false;  // the hidden file could not be made
  bool notCarried = false;            // the new file could not be given what the old one is
  bool renameRefused = false;         // a rule no look foresees refused the rename
  bool named = false;                 // nameless files cannot be named here

  void Into(replacing::Facts& f) const {
    if (folderRefusedNewFile) f.folderTakesNewNames = false;
    if (notCarried) f.carriesAll = false;
    if (renameRefused) f.folderLetsNameGo = false;
  }
};

// Gives the new file `fd` the old file's owner and group and exactly its
// extended attributes and flags (before its first byte, or again for a
// target that changed). The owner first: a chown clears setuid and setgid,
// and attributes of the security namespace. The mode comes after the bytes.
bool Dress(int fd, const Target& t) {
  if (t.facts.entry != replacing::Entry::File) return true;
  struct stat own {};
  const bool owned =
      fstat(fd, &own) == 0 && ((own.st_uid == t.st.st_uid && own.st_gid == t.st.st_gid) ||
                               fchown(fd, t.st.st_uid, t.st.st_gid) == 0);
  return owned && GiveExtras(fd, t.extras);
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

// Whether the name still leads to what `t` was looked at as: the same file,
// unchanged in what the plan read of it, or still nothing. The change time
// moves with its mode, owner, links and attributes, but before Linux 6.13
// only by the clock's tick: a change made within the tick of the look shows
// in what it changed, which is compared as well.
bool StillAsPlanned(const Target& t) {
  struct stat now {};
  if (lstat(t.path.c_str(), &now) != 0)
    return errno == ENOENT && t.facts.entry != replacing::Entry::File;
  return t.facts.entry == replacing::Entry::File && now.st_dev == t.st.st_dev &&
         now.st_ino == t.st.st_ino && now.st_ctim.tv_sec == t.st.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == t.st.st_ctim.tv_nsec && now.st_mode == t.st.st_mode &&
         now.st_uid == t.st.st_uid && now.st_gid == t.st.st_gid && now.st_nlink == t.st.st_nlink;
}

// How a try to rename ended.
enum class Renaming { Done, Failed, Again, Changed };

// One try of the rename way for `t`: into `file`, a new file made here
// unless one of an earlier try, already filled, is handed on.
Renaming ByRename(const Target& t, const NewBytes& bytes, std::optional<ReplacementFile>& file,
                  bool& filled, Learnt& learnt) {
  if (!file) {
    const bool old = t.facts.entry == replacing::Entry::File;
    file.emplace(t.path, old ? 0600 : 0666, learnt.named);
    filled = false;
    if (!file->ok()) {
      // EPERM: an immutable folder, or a security module's rule, refuses new
      // names where the file itself may still be written.
      const int error = file->error();
      file.reset();
      if (error != EACCES && error != EPERM) return Renaming::Failed;
      learnt.folderRefusedNewFile = true;
      return Renaming::Again;
    }
  }
  if (!Dress(file->fd(), t)) {
    learnt.notCarried = true;
    file.reset();
    return Renaming::Again;
  }
  if (!filled) {
    if (bytes.write(file->fd(), true) < 0) return Renaming::Failed;
    filled = true;
  }
  if (!Finish(file->fd(), t, bytes)) {
    learnt.notCarried = true;
    file.reset();
    return Renaming::Again;
  }
  const bool noReplace = t.facts.entry != replacing::Entry::File;
  if (file->Commit([&t] { return StillAsPlanned(t); }, noReplace)) return Renaming::Done;
  switch (file->stage()) {
    case ReplacementFile::Stage::Changed:
      // Private again until the new look says what it is to be: the old
      // file's mode may have been narrowed meanwhile.
      fchmod(file->fd(), 0600);
      return Renaming::Changed;
    case ReplacementFile::Stage::Name:
      // The bytes are written again into a file that has its name from the
      // start; only every hidden name taken ends the save here.
      if (learnt.named || file->error() == EEXIST) return Renaming::Failed;
      learnt.named = true;
      file.reset();
      return Renaming::Again;
    case ReplacementFile::Stage::Rename:
      // A rule no look could foresee (a security module's) refused the
      // rename; writing the file may still be allowed.
      if (file->error() != EPERM && file->error() != EACCES && file->error() != EBUSY)
        return Renaming::Failed;
      learnt.renameRefused = true;
      file.reset();
      return Renaming::Again;
    case ReplacementFile::Stage::Flush:
    case ReplacementFile::Stage::None:
      break;
  }
  return Renaming::Failed;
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
  // Each look plans anew; a step that learns a fact, or finds the target
  // changed, sends the save round again. A target changing under every look
  // ends it.
  constexpr int kLooks = 8;
  Learnt learnt;
  std::optional<ReplacementFile> file;
  bool filled = false;
  std::string fileFor;  // the target the file was made for
  bool fileForOld = false;
  struct stat first {};  // what the name led to at the first look
  for (int look = 0; look < kLooks; ++look) {
    Target t = Look(name, bytes.from);
    if (!t.known) return Way::Failed;
    if (look == 0) first = t.st;
    learnt.Into(t.facts);
    // No Linux name leaves no room for a hidden one beside it (NAME_MAX is
    // 255 bytes, and the stem is cut to fit): a new file is renamed or
    // refused.
    switch (replacing::Decide(t.facts)) {
      case replacing::Way::Rename:
        break;
      case replacing::Way::InPlace:
        file.reset();
        // Only into the file the first look found: one put at the name
        // meanwhile (mounted over it, say) is no one's to write into.
        if (look > 0 && !(first.st_dev == t.st.st_dev && first.st_ino == t.st.st_ino))
          return Way::Failed;
        return WriteInPlace(t.path, t.st, bytes);
      case replacing::Way::AtTheName:
      case replacing::Way::Refused:
        return Way::Failed;
    }
    // A file made for another kind of target, or for a file a link changed
    // meanwhile now leads away from, is made again.
    const bool old = t.facts.entry == replacing::Entry::File;
    if (file && (fileFor != t.path || fileForOld != old)) file.reset();
    fileFor = t.path;
    fileForOld = old;
    switch (ByRename(t, bytes, file, filled, learnt)) {
      case Renaming::Done:
        return Way::Renamed;
      case Renaming::Failed:
        return Way::Failed;
      case Renaming::Changed:
        if (bytes.fromTarget) return Way::Stale;
        break;
      case Renaming::Again:
        break;
    }
  }
  return Way::Failed;
}

}  // namespace unixfs
