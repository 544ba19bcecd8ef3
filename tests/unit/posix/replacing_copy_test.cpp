// The replacing copy where only POSIX can show it: what the target is (a
// link, another user's file, a file with other names, its attributes and
// flags, a folder's rules) decides whether the copy is renamed into place or
// written into the file itself, and what the target is stays so; the facts
// each kind of target shows the plan; no folder lock of another user stalls
// a save. Also a copy that fails half way, a full disk, and a file mounted
// over the target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "FileCopy.h"
#include "Fixture.h"
#include "InChild.h"
#include "Plan.h"
#include "ReplacementName.h"
#include "SettingsFile.h"
#include "replace.h"
#include "unix_file.h"

namespace {

// While set, fallocate is refused as a file system without it refuses it.
std::atomic<bool> noFallocate{false};
// The waits (nanosleep) the process made.
std::atomic<int> sleeps{0};
// While set, called once just before the next rename, then cleared.
std::function<void()> beforeRename;
// While set, the attribute of this name is refused to every file, as a file
// system may refuse one it does not keep.
std::atomic<const char*> refusedAttribute{nullptr};
// While set, called once when that attribute is next refused, then cleared.
std::function<void()> onRefusedAttribute;

}  // namespace

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size,
                         int flags) noexcept {
  const char* refused = refusedAttribute;
  if (refused != nullptr && std::string(name) == refused) {
    if (onRefusedAttribute) {
      const std::function<void()> hook = std::move(onRefusedAttribute);
      onRefusedAttribute = nullptr;
      hook();
    }
    errno = ENOTSUP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

// Every rename of the suite comes here: the kernel's, after the hook.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) noexcept {
  if (beforeRename) {
    const std::function<void()> hook = std::move(beforeRename);
    beforeRename = nullptr;
    hook();
  }
  return static_cast<int>(syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  return renameat2(fromFolder, from, toFolder, to, 0);
}

// Every fallocate of the suite comes here: the kernel's, but refused while
// noFallocate is set.
extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (noFallocate) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
}

// Every wait of the suite comes here, counted.
extern "C" int nanosleep(const struct timespec* duration, struct timespec* left) {
  ++sleeps;
  return static_cast<int>(syscall(SYS_nanosleep, duration, left));
}

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
const std::string kNew = std::string(200000, 'n');
// A label is kept with its closing NUL.
const std::string kLabel("user_u:object_r:user_home_t:s0", sizeof "user_u:object_r:user_home_t:s0");

struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) st.st_ino = 0;
  return st;
}

std::string LinkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// Runs the copy in a child process as the user nobody (and no group of
// root's): its way as the exit code, 99 when the child could not become
// nobody.
int CopyAsNobody(const std::string& source, const std::string& target) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(99);
    _exit(static_cast<int>(CopyFileReplacing(SystemText(source), SystemText(target)).way));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 99;
  return WEXITSTATUS(status);
}

// Sets or clears the append-only mark of a folder; false where the file
// system has no such mark.
bool SetAppendOnly(const std::string& folder, bool on) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A path in `folder` of PATH_MAX - 11 bytes, its folders made.
std::string DeepPath(const std::string& folder) {
  std::string deep = folder + std::string(200, 'd');
  while (deep.size() < PATH_MAX - 300) deep += "/" + std::string(200, 'd');
  fixture::MakeFolder(deep);
  return deep + "/" + std::string(PATH_MAX - 11 - deep.size() - 1, 'r');
}

// An access list as the kernel keeps it in system.posix_acl_access and
// system.posix_acl_default: a version, then (tag, permissions, id) entries in
// the order of their tags. Its entries: the owner, `nobody` with `nobodyPerm`,
// the group, the mask and others.
std::string AccessList(unsigned ownerPerm, unsigned nobodyPerm, unsigned groupPerm,
                       unsigned maskPerm, unsigned otherPerm) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);  // the version
  const struct {
    std::uint16_t tag;
    unsigned perm;
    std::uint32_t id;
  } entries[] = {{0x01, ownerPerm, ~0u},
                 {0x02, nobodyPerm, kNobody},
                 {0x04, groupPerm, ~0u},
                 {0x10, maskPerm, ~0u},
                 {0x20, otherPerm, ~0u}};
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return bytes;
}

std::optional<std::string> AttributeOf(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(n));
}

bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
  return lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// Sets (or clears) inode flags of a file or folder; false where the file
// system refuses them.
bool SetFlags(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

int FlagsOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  int flags = -1;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) close(fd);
  return flags;
}

// One save into a fresh folder `out`, asked to write `target`.
struct Scene {
  std::string out;
  std::string target;
  // What the file the target finally names was before the save.
  struct stat before {};
};

struct TargetKind {
  const char* what;
  bool asNobody;  // the save runs as nobody; else as the suite's user (root)
  // Lays out the folder; false when this system cannot (the row is skipped).
  std::function<bool(Scene&)> prepare;
  CopyWay way;
  std::function<void(const Scene&)> holds;
  std::function<void(const Scene&)> undo = nullptr;  // before the folder goes
};

void ExpectOld(const std::string& path) { EXPECT_EQ(fixture::ReadFile(path), "old") << path; }
void ExpectNew(const std::string& path) { EXPECT_TRUE(fixture::ReadFile(path) == kNew) << path; }

const TargetKind kTargetKinds[] = {
    {"plain file", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.target.c_str(), 0644) == 0;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_mode & 07777, 0644u);
       EXPECT_NE(StatOf(s.target).st_ino, s.before.st_ino) << "not a new file";
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    {"read-only file", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.target.c_str(), 0444) == 0;
     },
     CopyWay::Failed,
     [](const Scene& s) {
       ExpectOld(s.target);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    {"0600 file of the saving user", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.target.c_str(), 0600) == 0;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_mode & 07777, 0600u);
     }},
    {"another user's file, saved by root", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.target.c_str(), 02640) == 0 && chown(s.target.c_str(), kNobody, 0) == 0 &&
              chmod(s.target.c_str(), 02640) == 0;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       const struct stat st = StatOf(s.target);
       EXPECT_EQ(st.st_uid, kNobody);
       EXPECT_EQ(st.st_gid, 0u);
       EXPECT_EQ(st.st_mode & 07777, 02640u);
     }},
    {"symbolic link to a file beside it", false,
     [](Scene& s) {
       fixture::WriteFile(s.out + "real.qvx", "old");
       return chmod((s.out + "real.qvx").c_str(), 0640) == 0 &&
              symlink("real.qvx", s.target.c_str()) == 0;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       EXPECT_EQ(LinkText(s.target), "real.qvx");
       ExpectNew(s.out + "real.qvx");
       EXPECT_EQ(StatOf(s.out + "real.qvx").st_mode & 07777, 0640u);
       EXPECT_EQ(fixture::CountEntries(s.out), 2u);
     }},
    // Each relative link from its own folder: read from out/, the second
    // would name a file that is not there.
    {"chain of relative links into another folder", false,
     [](Scene& s) {
       fixture::MakeFolder(s.out + "sub");
       fixture::MakeFolder(s.out + "other");
       fixture::WriteFile(s.out + "other/real.qvx", "old");
       return symlink("sub/hop.qvx", s.target.c_str()) == 0 &&
              symlink("../other/real.qvx", (s.out + "sub/hop.qvx").c_str()) == 0;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       EXPECT_EQ(LinkText(s.target), "sub/hop.qvx");
       EXPECT_EQ(LinkText(s.out + "sub/hop.qvx"), "../other/real.qvx");
       ExpectNew(s.out + "other/real.qvx");
       EXPECT_EQ(fixture::CountEntries(s.out + "other"), 1u);
       EXPECT_EQ(fixture::CountEntries(s.out + "sub"), 1u);
     }},
    {"link to a name not yet there", false,
     [](Scene& s) {
       fixture::MakeFolder(s.out + "other");
       umask(027);
       return symlink("other/new.qvx", s.target.c_str()) == 0;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       umask(022);
       EXPECT_EQ(LinkText(s.target), "other/new.qvx");
       ExpectNew(s.out + "other/new.qvx");
       EXPECT_EQ(StatOf(s.out + "other/new.qvx").st_mode & 07777, 0640u);
     }},
    {"links that loop", false,
     [](Scene& s) { return symlink("report.qvx", s.target.c_str()) == 0; }, CopyWay::Failed,
     [](const Scene& s) {
       EXPECT_EQ(LinkText(s.target), "report.qvx");
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    {"hard link", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return link(s.target.c_str(), (s.out + "same.qvx").c_str()) == 0;
     },
     CopyWay::InPlace,
     [](const Scene& s) {
       ExpectNew(s.target);
       ExpectNew(s.out + "same.qvx");
       EXPECT_EQ(StatOf(s.target).st_ino, s.before.st_ino);
       EXPECT_EQ(fixture::CountEntries(s.out), 2u);
     }},
    {"file with a user.* attribute", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, std::string(300000, 'o'));  // longer than the new
       return SetAttribute(s.target, "user.xdg.origin.url", "https://example.org/r.qvx");
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_NE(StatOf(s.target).st_ino, s.before.st_ino) << "not a new file";
       EXPECT_EQ(AttributeOf(s.target, "user.xdg.origin.url"), "https://example.org/r.qvx");
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    // Only the try shows that the new file will not take it: the save goes
    // in place, learnt before any byte.
    {"file with an attribute a new file is refused", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       refusedAttribute = "user.kept";
       return SetAttribute(s.target, "user.kept", "by the old file");
     },
     CopyWay::InPlace,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_ino, s.before.st_ino);
       EXPECT_EQ(AttributeOf(s.target, "user.kept"), "by the old file");
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     },
     [](const Scene&) { refusedAttribute = nullptr; }},
    {"file with an access list", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.target.c_str(), 0640) == 0 &&
              SetAttribute(s.target, "system.posix_acl_access", AccessList(6, 6, 4, 6, 0));
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_NE(StatOf(s.target).st_ino, s.before.st_ino) << "not a new file";
       EXPECT_EQ(AttributeOf(s.target, "system.posix_acl_access"), AccessList(6, 6, 4, 6, 0));
       EXPECT_EQ(StatOf(s.target).st_mode & 07777, 0660u);  // the mask shows as the group's
     }},
    // The new file must not get the access list the folder gives new files
    // (nobody may read and write them): the old file had none.
    {"file without an access list in a folder whose default one lets nobody in", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.target.c_str(), 0640) == 0 &&
              SetAttribute(s.out, "system.posix_acl_default", AccessList(7, 6, 5, 7, 0));
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_NE(StatOf(s.target).st_ino, s.before.st_ino) << "not a new file";
       EXPECT_FALSE(AttributeOf(s.target, "system.posix_acl_access")) << "wider access";
       EXPECT_EQ(StatOf(s.target).st_mode & 07777, 0640u);
     }},
    {"file with inode flags (no-dump, no-atime)", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return SetFlags(s.target, FlagsOf(s.target) | FS_NODUMP_FL | FS_NOATIME_FL);
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_NE(StatOf(s.target).st_ino, s.before.st_ino) << "not a new file";
       const int flags = FlagsOf(s.target);
       EXPECT_TRUE(flags >= 0 && (flags & FS_NODUMP_FL) && (flags & FS_NOATIME_FL)) << flags;
     }},
    {"immutable file", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return SetFlags(s.target, FlagsOf(s.target) | FS_IMMUTABLE_FL);
     },
     CopyWay::Failed,
     [](const Scene& s) {
       ExpectOld(s.target);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     },
     [](const Scene& s) { SetFlags(s.target, FlagsOf(s.target) & ~FS_IMMUTABLE_FL); }},
    // The kernel writes an IMA hash itself: a new file gets its own, and
    // the attribute sends no save in place, though nobody may not write it.
    {"own file with an IMA hash (security.ima)", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, kNoGroup) == 0 &&
              SetAttribute(s.target, "security.ima", std::string("\x03\x02\x04hash", 7));
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_uid, kNobody);
       EXPECT_FALSE(AttributeOf(s.target, "security.ima")) << "the kernel's own, copied";
     }},
    // An attribute of the security namespace that no security module takes
    // is one only root may give: nobody's save keeps it by writing in place.
    {"own file with an attribute the saver may not give (security.*)", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, kNoGroup) == 0 &&
              SetAttribute(s.target, "security.stash-note", "root's");
     },
     CopyWay::InPlace,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_ino, s.before.st_ino);
       EXPECT_EQ(AttributeOf(s.target, "security.stash-note"), "root's");
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    {"file with a security label, saved by root", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return access("/sys/fs/selinux", F_OK) != 0 &&
              SetAttribute(s.target, "security.selinux", kLabel);
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_NE(StatOf(s.target).st_ino, s.before.st_ino);
       EXPECT_EQ(AttributeOf(s.target, "security.selinux"), kLabel);
     }},
    {"folder that lets no name go (append-only)", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return SetAppendOnly(s.out, true);
     },
     CopyWay::InPlace,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_ino, s.before.st_ino);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     },
     [](const Scene& s) { SetAppendOnly(s.out, false); }},
    // A hidden file could be made there but never leave its name again:
    // no file is made at all.
    {"new file in a folder that lets no name go (append-only)", false,
     [](Scene& s) { return SetAppendOnly(s.out, true); }, CopyWay::Failed,
     [](const Scene& s) {
       EXPECT_FALSE(fixture::ReadFile(s.target));
       EXPECT_EQ(fixture::CountEntries(s.out), 0u) << "a file left that no one can remove";
     },
     [](const Scene& s) { SetAppendOnly(s.out, false); }},
    {"another user's writable file in a folder the saver may write", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chmod(s.target.c_str(), 0666) == 0;
     },
     CopyWay::InPlace,
     [](const Scene& s) {
       ExpectNew(s.target);
       const struct stat st = StatOf(s.target);
       EXPECT_EQ(st.st_uid, 0u);
       EXPECT_EQ(st.st_mode & 07777, 0666u);
       EXPECT_EQ(st.st_ino, s.before.st_ino);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    {"another user's file the saver may not write, in a folder it may", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chmod(s.target.c_str(), 0644) == 0;
     },
     CopyWay::Failed,
     [](const Scene& s) {
       ExpectOld(s.target);
       EXPECT_EQ(StatOf(s.target).st_uid, 0u);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    // The owner's bits say no, though others may write: the user may not
    // write it, and a rename, which the folder would allow, must not either.
    {"own file without the owner's write bit", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, kNoGroup) == 0 &&
              chmod(s.target.c_str(), 0466) == 0;
     },
     CopyWay::Failed,
     [](const Scene& s) {
       ExpectOld(s.target);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    {"sticky folder with another user's writable file", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 01777) == 0 && chmod(s.target.c_str(), 0666) == 0;
     },
     CopyWay::InPlace,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_uid, 0u);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    // Planted in /tmp by someone else for the saver to fill: its owner could
    // read and change what is saved into it (the kernel's protected-regular
    // rule refuses such a create).
    {"another user's file in a shared sticky folder, planted", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 01777) == 0 && chown(s.target.c_str(), 1, 1) == 0 &&
              chmod(s.target.c_str(), 0666) == 0;
     },
     CopyWay::Failed,
     [](const Scene& s) {
       ExpectOld(s.target);
       EXPECT_EQ(StatOf(s.target).st_ino, s.before.st_ino);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    {"own file in a folder that takes no new file", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chown(s.target.c_str(), kNobody, kNoGroup) == 0;
     },
     CopyWay::InPlace,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_uid, kNobody);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
     }},
    // A link another user put in a sticky folder that everyone may write
    // is not followed (as the kernel's protected links rule has it).
    {"someone else's link in a shared sticky folder", false,
     [](Scene& s) {
       fixture::WriteFile(s.out + "victim.qvx", "old");
       return chmod(s.out.c_str(), 01777) == 0 && symlink("victim.qvx", s.target.c_str()) == 0 &&
              lchown(s.target.c_str(), kNobody, kNoGroup) == 0 && chown(s.out.c_str(), 1, 1) == 0;
     },
     CopyWay::Failed, [](const Scene& s) { ExpectOld(s.out + "victim.qvx"); }},
    {"user's own files that look like hidden ones", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       for (const char* name :
            {".report.qvx.20260101", ".report.qvx.original", "~report.qvx.original",
             "~report.qvx.20260101", "report.qvx~stashtmp~Ab3dE9xZ", ".report.qvx~stashtmp~Ab3dE9x",
             ".report.qvx~stashtmp~Ab3dE9xZ9", ".report.qvx~stashtmp~Ab3d-9xZ",
             ".other.qvx~stashtmp~Ab3dE9xZ"})
         fixture::WriteFile(s.out + name, "mine");
       // ...and one that is a leftover. A link or a pipe of a leftover's very
       // name is none: no replacement makes one.
       fixture::WriteFile(s.out + ".report.qvx~stashtmp~Ab3dE9xZ", "partial");
       return symlink("report.qvx", (s.out + ".report.qvx~stashtmp~Link0001").c_str()) == 0 &&
              mkfifo((s.out + ".report.qvx~stashtmp~Pipe0001").c_str(), 0644) == 0;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(fixture::CountEntries(s.out), 12u) << "a file of the user's went";
       EXPECT_FALSE(fixture::ReadFile(s.out + ".report.qvx~stashtmp~Ab3dE9xZ"));
       EXPECT_EQ(fixture::ReadFile(s.out + ".report.qvx.original"), "mine");
     }},
    // 83 characters of three bytes: the hidden name keeps 78 of them, and
    // a leftover under it is known for one.
    {"long name of multibyte characters", false,
     [](Scene& s) {
       std::string name;
       for (int i = 0; i < 83; ++i) name += "\xE8\xA1\xA8";
       s.target = s.out + name + ".qvx";
       fixture::WriteFile(s.target, "old");
       fixture::WriteFile(ReplacementNameFor(SystemText(s.target), "Leftover"), "partial");
       return true;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(fixture::CountEntries(s.out), 1u);
       const std::string hidden = ReplacementNameFor(SystemText(s.target), "Leftover");
       const std::string name = hidden.substr(s.out.size());
       std::string expected = ".";
       for (int i = 0; i < 78; ++i) expected += "\xE8\xA1\xA8";
       EXPECT_EQ(name, expected + "~stashtmp~Leftover");
     }},
    // Nested folders make the path so long (near PATH_MAX) that the hidden
    // file's path would not fit: it is named within its folder all the same.
    {"old file whose path is near PATH_MAX", false,
     [](Scene& s) {
       s.target = DeepPath(s.out);
       fixture::WriteFile(s.target, "old");
       return true;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_NE(StatOf(s.target).st_ino, s.before.st_ino);
       EXPECT_EQ(fixture::CountEntries(FolderOf(s.target)), 1u);
     }},
    {"new file whose path is near PATH_MAX", false,
     [](Scene& s) {
       s.target = DeepPath(s.out);
       return true;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       ExpectNew(s.target);
       EXPECT_EQ(fixture::CountEntries(FolderOf(s.target)), 1u);
     }},
    {"new file", false,
     [](Scene&) {
       umask(027);
       return true;
     },
     CopyWay::Renamed,
     [](const Scene& s) {
       umask(022);
       ExpectNew(s.target);
       EXPECT_EQ(StatOf(s.target).st_mode & 07777, 0640u);
     }},
};

// A row's test name: its words, joined by underscores.
template <const auto& kRows>
std::string RowName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name = kRows[info.param].what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Each row is a test of its own, so that one this system cannot stage is
// counted as skipped.
class ReplacingCopyTargetKind : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReplacingCopyTargetKind, GoesItsWayAndStaysWhatItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user and be nobody";
  fixture::TempFolder folder;
  const std::string source = folder / "temp.qvx";
  fixture::WriteFile(source, kNew);
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const mode_t mask = umask(022);
  {
    const TargetKind& kind = kTargetKinds[GetParam()];
    fixture::TempFolder out;
    ASSERT_EQ(chmod(out.path().c_str(), 0755), 0);
    Scene scene{out.path(), out / "report.qvx"};
    if (!kind.prepare(scene)) {
      if (kind.undo) kind.undo(scene);
      umask(mask);
      GTEST_SKIP() << "this file system cannot stage \"" << kind.what << '"';
    }
    scene.before = StatOf(scene.target);
    if (S_ISLNK(scene.before.st_mode)) scene.before = {};
    const int way =
        kind.asNobody
            ? CopyAsNobody(source, scene.target)
            : static_cast<int>(CopyFileReplacing(SystemText(source), SystemText(scene.target)).way);
    ASSERT_NE(way, 99) << "could not become nobody";
    EXPECT_EQ(way, static_cast<int>(kind.way)) << "0 failed, 1 renamed, 2 in place";
    kind.holds(scene);
    if (kind.undo) kind.undo(scene);
    chown(out.path().c_str(), 0, 0);
  }
  umask(mask);
}
INSTANTIATE_TEST_SUITE_P(EachKind, ReplacingCopyTargetKind,
                         ::testing::Range<std::size_t>(0, std::size(kTargetKinds)),
                         RowName<kTargetKinds>);

// The facts each kind of target shows the plan, gathered as the saver would
// (as root, or as nobody); the plan's own table (replace_plan_test.cpp) says
// which way each set of facts goes.
struct FactsRow {
  const char* what;
  bool asNobody;
  std::function<bool(Scene&)> prepare;
  // What differs from the facts of a plain file.
  std::function<void(replacing::Facts&)> differs;
  std::function<void(const Scene&)> undo = nullptr;
};

std::string Described(const replacing::Facts& f) {
  std::string text = "entry " + std::to_string(static_cast<int>(f.entry));
  const struct {
    const char* name;
    bool value;
  } flags[] = {{"linkRefused", f.linkRefused},
               {"readOnly", f.readOnly},
               {"writable", f.writable},
               {"planted", f.planted},
               {"immutable", f.immutable},
               {"severalNames", f.severalNames},
               {"carriesAll", f.carriesAll},
               {"mountedOver", f.mountedOver},
               {"folderTakesNewNames", f.folderTakesNewNames},
               {"folderLetsNameGo", f.folderLetsNameGo},
               {"hiddenNameFits", f.hiddenNameFits}};
  for (const auto& flag : flags)
    text += std::string(", ") + flag.name + " " + (flag.value ? "1" : "0");
  return text + ", holder " + std::to_string(static_cast<int>(f.holder));
}

const FactsRow kFactsRows[] = {
    {"nothing at the name", false, [](Scene&) { return true; },
     [](replacing::Facts& f) { f.entry = replacing::Entry::Nothing; }},
    {"plain file", false, [](Scene& s) { return fixture::WriteFile(s.target, "old"), true; },
     [](replacing::Facts&) {}},
    {"file with a user.* attribute and an access list", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return SetAttribute(s.target, "user.note", "kept") &&
              SetAttribute(s.target, "system.posix_acl_access", AccessList(6, 6, 4, 6, 0));
     },
     [](replacing::Facts&) {}},
    {"read-only file", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.target.c_str(), 0444) == 0;
     },
     [](replacing::Facts& f) { f.readOnly = true; }},
    {"own file without the owner's write bit", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, kNoGroup) == 0 &&
              chmod(s.target.c_str(), 0466) == 0;
     },
     [](replacing::Facts& f) { f.writable = false; }},
    {"hard link", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return link(s.target.c_str(), (s.out + "same.qvx").c_str()) == 0;
     },
     [](replacing::Facts& f) { f.severalNames = true; }},
    {"immutable file", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return SetFlags(s.target, FlagsOf(s.target) | FS_IMMUTABLE_FL);
     },
     [](replacing::Facts& f) {
       f.immutable = true;
       f.writable = false;
     },
     [](const Scene& s) { SetFlags(s.target, FlagsOf(s.target) & ~FS_IMMUTABLE_FL); }},
    {"another user's writable file in a folder the saver may write", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chmod(s.target.c_str(), 0666) == 0;
     },
     [](replacing::Facts& f) { f.carriesAll = false; }},
    {"own file with an attribute the saver may not give (security.*)", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, kNoGroup) == 0 &&
              SetAttribute(s.target, "security.stash-note", "root's");
     },
     [](replacing::Facts& f) { f.carriesAll = false; }},
    {"own file of a group the saver is not in", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, 0) == 0;
     },
     [](replacing::Facts& f) { f.carriesAll = false; }},
    {"own file, a plain one", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, kNoGroup) == 0;
     },
     [](replacing::Facts&) {}},
    {"own file with an IMA hash", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 0777) == 0 && chown(s.target.c_str(), kNobody, kNoGroup) == 0 &&
              SetAttribute(s.target, "security.ima", "hash");
     },
     [](replacing::Facts&) {}},
    {"sticky folder with the folder owner's writable file", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 01777) == 0 && chmod(s.target.c_str(), 0666) == 0;
     },
     [](replacing::Facts& f) {
       f.carriesAll = false;
       f.folderLetsNameGo = false;
     }},
    {"another user's file planted in a shared sticky folder", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chmod(s.out.c_str(), 01777) == 0 && chown(s.target.c_str(), 1, 1) == 0 &&
              chmod(s.target.c_str(), 0666) == 0;
     },
     [](replacing::Facts& f) {
       f.planted = true;
       f.carriesAll = false;
       f.folderLetsNameGo = false;
     }},
    {"folder that lets no name go (append-only)", false,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return SetAppendOnly(s.out, true);
     },
     [](replacing::Facts& f) { f.folderLetsNameGo = false; },
     [](const Scene& s) { SetAppendOnly(s.out, false); }},
    {"own file in a folder that takes no new file", true,
     [](Scene& s) {
       fixture::WriteFile(s.target, "old");
       return chown(s.target.c_str(), kNobody, kNoGroup) == 0;
     },
     [](replacing::Facts& f) { f.folderTakesNewNames = false; }},
    {"a folder", false,
     [](Scene& s) {
       fixture::MakeFolder(s.target);
       return true;
     },
     [](replacing::Facts& f) { f.entry = replacing::Entry::NotAFile; }},
    {"someone else's link in a shared sticky folder", false,
     [](Scene& s) {
       fixture::WriteFile(s.out + "victim.qvx", "old");
       return chmod(s.out.c_str(), 01777) == 0 && symlink("victim.qvx", s.target.c_str()) == 0 &&
              lchown(s.target.c_str(), kNobody, kNoGroup) == 0 && chown(s.out.c_str(), 1, 1) == 0;
     },
     [](replacing::Facts& f) {
       f.entry = replacing::Entry::Nothing;
       f.linkRefused = true;
     }},
};

// FactsOf in a child process, as nobody where asked; nothing when the child
// could not become nobody.
std::optional<replacing::Facts> FactsAs(bool asNobody, const std::string& target,
                                        const struct stat* from = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
                     setresuid(kNobody, kNobody, kNobody) != 0))
      _exit(99);
    const replacing::Facts facts = replacing::posix::FactsOf(target, from);
    _exit(unixfs::WriteFull(pipeFds[1], &facts, sizeof facts) ? 0 : 99);
  }
  close(pipeFds[1]);
  replacing::Facts facts;
  const bool got = unixfs::ReadFull(pipeFds[0], &facts, sizeof facts) == sizeof facts;
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return facts;
}

class ReplacingCopyFactsOfKind : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReplacingCopyFactsOfKind, ShowThePlanWhatTheTargetIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user and be nobody";
  {
    const FactsRow& row = kFactsRows[GetParam()];
    fixture::TempFolder out;
    ASSERT_EQ(chmod(out.path().c_str(), 0755), 0);
    Scene scene{out.path(), out / "report.qvx"};
    if (!row.prepare(scene)) {
      if (row.undo) row.undo(scene);
      GTEST_SKIP() << "this file system cannot stage \"" << row.what << '"';
    }
    replacing::Facts expected;
    expected.entry = replacing::Entry::File;
    row.differs(expected);
    const std::optional<replacing::Facts> facts = FactsAs(row.asNobody, scene.target);
    if (row.undo) row.undo(scene);
    ASSERT_TRUE(facts) << "could not become nobody";
    EXPECT_EQ(Described(*facts), Described(expected));
    chown(out.path().c_str(), 0, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(EachKind, ReplacingCopyFactsOfKind,
                         ::testing::Range<std::size_t>(0, std::size(kFactsRows)),
                         RowName<kFactsRows>);

TEST(ReplacingCopyTargets, TheWorkingFileUnderAnotherNameShowsThePlanItsFacts) {
  // The file the bytes come from, under another name.
  fixture::TempFolder out;
  fixture::WriteFile(out / "temp.qvx", "working");
  ASSERT_EQ(link((out / "temp.qvx").c_str(), (out / "report.qvx").c_str()), 0);
  const struct stat working = StatOf(out / "temp.qvx");
  replacing::Facts expected;
  expected.entry = replacing::Entry::Source;
  expected.severalNames = true;
  const std::optional<replacing::Facts> facts = FactsAs(false, out / "report.qvx", &working);
  ASSERT_TRUE(facts);
  EXPECT_EQ(Described(*facts), Described(expected));
}

// Holds `folder` under a shared flock, as nobody, who may only read it (as
// `flock -s FOLDER sleep 1000` would): the holder's process, or -1.
pid_t HoldAsNobody(const std::string& folder) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const bool nobody = setgroups(0, nullptr) == 0 &&
                        setresgid(kNoGroup, kNoGroup, kNoGroup) == 0 &&
                        setresuid(kNobody, kNobody, kNobody) == 0;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (nobody && fd >= 0 && flock(fd, LOCK_SH) == 0 && write(ready[1], "h", 1) == 1) pause();
    _exit(1);
  }
  close(ready[1]);
  char held = 0;
  const bool ok = child > 0 && read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (!ok && child > 0) waitpid(child, nullptr, 0);
  return ok ? child : -1;
}

// Holds a read lock of the whole of `file` by its open file description, as
// nobody, who may only read it: the holder's process, or -1.
pid_t ReadLockAsNobody(const std::string& file) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const bool nobody = setgroups(0, nullptr) == 0 &&
                        setresgid(kNoGroup, kNoGroup, kNoGroup) == 0 &&
                        setresuid(kNobody, kNobody, kNobody) == 0;
    const int fd = open(file.c_str(), O_RDONLY);
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (nobody && fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0 && write(ready[1], "h", 1) == 1)
      pause();
    _exit(1);
  }
  close(ready[1]);
  char held = 0;
  const bool ok = child > 0 && read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (!ok && child > 0) waitpid(child, nullptr, 0);
  return ok ? child : -1;
}

// Anyone who may read a folder, or a file, can lock it: no such lock
// decides whether a save ends, or holds it up for a moment, neither the
// copy's in the target's folder nor the settings write's on qv.ini (whose
// writers take turns on a lock only those who may write it can take).
TEST(ReplacingCopyTargets, NoLockAnotherUserHoldsStallsASave) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be nobody";
  fixture::TempFolder folder;
  fixture::TempFolder out;
  fixture::TempFolder app;
  ASSERT_EQ(chmod(out.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(app.path().c_str(), 0755), 0);
  const std::string source = folder / "temp.qvx";
  const std::string target = out / "report.qvx";
  const std::string ini = app / "qv.ini";
  fixture::WriteFile(source, kNew);
  fixture::WriteFile(target, "old");
  fixture::WriteFile(ini, "[RWfolder]\r\nName=/a/\r\n");
  ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
  const pid_t holders[] = {HoldAsNobody(out.path()), HoldAsNobody(app.path()),
                           ReadLockAsNobody(ini)};
  for (const pid_t holder : holders) ASSERT_GT(holder, 0);

  // Each in a child, which says whether it waited at all.
  EXPECT_TRUE(fixture::TrueWithin(30, [&] {
    sleeps = 0;
    return bool(CopyFileReplacing(SystemText(source), SystemText(target))) && sleeps == 0;
  })) << "the copy, or it waited";
  EXPECT_TRUE(fixture::TrueWithin(30, [&] {
    sleeps = 0;
    return WriteSettingsString("RWfolder", "Name", "/b/", SystemText(ini)) && sleeps == 0;
  })) << "the settings write, or it waited";
  for (const pid_t holder : holders) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  ExpectNew(target);
  EXPECT_EQ(fixture::ReadFile(ini), "[RWfolder]\r\nName=/b/\r\n");
  EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
  EXPECT_EQ(fixture::CountEntries(app.path()), 1u);
}

// A writer of qv.ini that never lets its turn go (hung, or stopped) holds up
// the settings write a few seconds, never for good: it waits for the turn,
// then writes without it, the file whole.
TEST(ReplacingCopyTargets, AWriterThatKeepsItsTurnDelaysTheSettingsWriteOnlyAWhile) {
  fixture::TempFolder app;
  const std::string ini = app / "qv.ini";
  fixture::WriteFile(ini, "[RWfolder]\r\nName=/a/\r\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    const int fd = open(ini.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0 && write(ready[1], "h", 1) == 1) pause();
    _exit(1);
  }
  close(ready[1]);
  char held = 0;
  const bool holds = holder > 0 && read(ready[0], &held, 1) == 1;
  close(ready[0]);
  EXPECT_TRUE(holds) << "the lock could not be taken";
  EXPECT_TRUE(holds && fixture::TrueWithin(30,
                                           [&] {
                                             sleeps = 0;
                                             return WriteSettingsString("RWfolder", "Name", "/b/",
                                                                        SystemText(ini)) &&
                                                    sleeps > 0;
                                           }))
      << "the settings write never ended, failed, or did not wait";
  if (holder > 0) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  EXPECT_EQ(fixture::ReadFile(ini), "[RWfolder]\r\nName=/b/\r\n");
  EXPECT_EQ(fixture::CountEntries(app.path()), 1u);
}

// What a save onto a full file system leaves, found in a child process of its
// own mount namespace, so that the tmpfs is never seen outside it: 0 the old
// target kept and nothing else, 1 the copy answered success, 2 the target
// changed, 3 something left beside it, 77 no namespace or tmpfs to be had.
// The copy does not fit beside the old target; written in place (the target
// has a second name) the room it lacks is found missing before any old byte
// is overwritten, also where the file system reserves no room (`reserves`
// false: fallocate refused), by the room it is seen to have.
int SaveOntoAFullFileSystem(const std::string& folder, bool inPlace, bool reserves) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return 77;
  const std::string small = folder + "small";
  if (mkdir(small.c_str(), 0700) != 0 ||
      mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
    return 77;
  const std::string source = folder + "temp.qvx";
  const std::string target = small + "/report.qvx";
  const std::string old(100000, 'o');
  fixture::WriteFile(source, std::string(1 << 20, 'n'));
  fixture::WriteFile(target, old);
  if (inPlace && link(target.c_str(), (small + "/same.qvx").c_str()) != 0) return 77;
  noFallocate = !reserves;
  if (CopyFileReplacing(SystemText(source), SystemText(target))) return 1;
  if (fixture::ReadFile(target) != old) return 2;
  return fixture::CountEntries(small) == (inPlace ? 2u : 1u) ? 0 : 3;
}

TEST(ReplacingCopyTargets, AFullFileSystemKeepsTheOldTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const struct {
    const char* what;
    bool inPlace;
    bool reserves;
  } cases[] = {{"renamed", false, true},
               {"in place", true, true},
               {"in place, where no room can be reserved", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempFolder folder;
    const pid_t child = fork();
    if (child == 0) _exit(SaveOntoAFullFileSystem(folder.path(), c.inPlace, c.reserves));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 copied, 2 target changed, 3 a file left beside it";
  }
}

// A file mounted over the target's name (as a container gets a single file
// of its host): no rename may replace that name, writing it is allowed, and
// that is known before any byte is written. Found in a child process of its
// own mount namespace: its way as the exit code, 10 + the way when the bytes
// are not where they belong, 20 + the way when they went to a new file
// first, 77 when no namespace or bind mount can be had.
int SaveOntoAMountedFile(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return 77;
  const std::string host = folder + "host.qvx";
  const std::string target = folder + "report.qvx";
  fixture::WriteFile(host, "old");
  fixture::WriteFile(target, "under");
  if (mount(host.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
  if (!replacing::posix::FactsOf(target).mountedOver) return 30;
  bool intoANewFile = false;
  const replacing::posix::NewBytes bytes{static_cast<off_t>(kNew.size()), [&](int fd, bool empty) {
                                           intoANewFile = intoANewFile || empty;
                                           return unixfs::WriteFull(fd, kNew.data(), kNew.size())
                                                      ? static_cast<off_t>(kNew.size())
                                                      : off_t{-1};
                                         }};
  const int way = static_cast<int>(replacing::posix::ReplaceFile(target, bytes));
  const bool landed = fixture::ReadFile(host) == kNew && fixture::CountEntries(folder) == 2;
  umount(target.c_str());
  if (!landed || fixture::ReadFile(target) != "under") return 10 + way;
  return intoANewFile ? 20 + way : way;
}

TEST(ReplacingCopyTargets, AFileMountedOverTheTargetIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  fixture::TempFolder folder;
  const pid_t child = fork();
  if (child == 0) _exit(SaveOntoAMountedFile(folder.path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(replacing::posix::Outcome::InPlace))
      << "0 failed, 1 renamed, 2 in place; 10 and more: the bytes went elsewhere; 20 and more: "
         "they went to a new file first; 30 the mount was not seen";
}

// A rename that no look foresaw fails after the bytes are written: another
// program mounted its own file over the target's name meanwhile. The save
// falls back to writing the target in place, finds that the file at the name
// is not the one it looked at, and leaves it alone. Found in a child process
// of its own mount namespace: its way as the exit code, 10 + the way when
// the file mounted there changed, 20 + the way when the old target did or a
// file was left beside it, 77 when no namespace can be had.
int SaveWhileAFileIsMountedOverTheTarget(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return 77;
  const std::string theirs = folder + "theirs.qvx";
  const std::string target = folder + "report.qvx";
  fixture::WriteFile(theirs, "theirs");
  fixture::WriteFile(target, "old");
  bool mounted = false;
  const replacing::posix::NewBytes bytes{
      3, [&](int fd, bool empty) {
        if (empty) mounted = mount(theirs.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
        return unixfs::WriteFull(fd, "new", 3) ? off_t{3} : off_t{-1};
      }};
  const int way = static_cast<int>(replacing::posix::ReplaceFile(target, bytes));
  if (!mounted) return 77;
  const bool theirsKept = fixture::ReadFile(target) == "theirs";
  umount(target.c_str());
  if (!theirsKept) return 10 + way;
  return fixture::ReadFile(target) == "old" && fixture::CountEntries(folder) == 2 ? way : 20 + way;
}

TEST(ReplacingCopyTargets, AFileMountedOverTheTargetMeanwhileIsNotWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  fixture::TempFolder folder;
  const pid_t child = fork();
  if (child == 0) _exit(SaveWhileAFileIsMountedOverTheTarget(folder.path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(replacing::posix::Outcome::Failed))
      << "0 failed, 1 renamed, 2 in place; 10 and more: the file mounted there changed; 20 and "
         "more: the old target changed or a file was left";
}

// The target changes while the new bytes are written (each change made by
// the bytes' writer once they are in, so just before the look before the
// rename; or after that look, just before the rename itself): the save looks
// again before it renames and goes the way the target now asks for, rather
// than the way it had planned.
TEST(ReplacingCopyTargets, ATargetChangedMeanwhileIsPlannedForAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for the mode and owner checks";
  const struct {
    const char* what;
    bool old;         // a 0644 target stands at the name before
    bool fromTarget;  // the bytes are made from the target's own
    std::function<void(const std::string& out, const std::string& target)> change;
    replacing::posix::Outcome way;
    std::function<void(const std::string& out, const std::string& target, ino_t before)> holds;
    bool atRename = false;  // the change comes after the look, just before the rename
  } cases[] = {
      {"narrowed to 0600 by its owner", true, false,
       [](const std::string&, const std::string& target) { chmod(target.c_str(), 0600); },
       replacing::posix::Outcome::Renamed,
       [](const std::string& out, const std::string& target, ino_t before) {
         ExpectNew(target);
         EXPECT_EQ(StatOf(target).st_mode & 07777, 0600u) << "widened again";
         EXPECT_NE(StatOf(target).st_ino, before);
         EXPECT_EQ(fixture::CountEntries(out), 1u);
       }},
      {"given to another owner", true, false,
       [](const std::string&, const std::string& target) {
         chown(target.c_str(), kNobody, kNoGroup);
       },
       replacing::posix::Outcome::Renamed,
       [](const std::string&, const std::string& target, ino_t) {
         ExpectNew(target);
         EXPECT_EQ(StatOf(target).st_uid, kNobody);
         EXPECT_EQ(StatOf(target).st_gid, kNoGroup);
       }},
      {"given a second name", true, false,
       [](const std::string& out, const std::string& target) {
         link(target.c_str(), (out + "same.qvx").c_str());
       },
       replacing::posix::Outcome::InPlace,
       [](const std::string& out, const std::string& target, ino_t before) {
         ExpectNew(target);
         ExpectNew(out + "same.qvx");
         EXPECT_EQ(StatOf(target).st_ino, before);
         EXPECT_EQ(fixture::CountEntries(out), 2u);
       }},
      // Only its change time shows this one.
      {"given an attribute", true, false,
       [](const std::string&, const std::string& target) {
         SetAttribute(target, "user.xdg.origin.url", "https://example.org/r.qvx");
       },
       replacing::posix::Outcome::Renamed,
       [](const std::string&, const std::string& target, ino_t) {
         ExpectNew(target);
         EXPECT_EQ(AttributeOf(target, "user.xdg.origin.url"), "https://example.org/r.qvx");
       }},
      {"made read-only", true, false,
       [](const std::string&, const std::string& target) { chmod(target.c_str(), 0444); },
       replacing::posix::Outcome::Failed,
       [](const std::string& out, const std::string& target, ino_t) {
         ExpectOld(target);
         EXPECT_EQ(fixture::CountEntries(out), 1u);
       }},
      // A settings file someone else created meanwhile: its entries are not
      // lost to bytes made without them; they are made again.
      {"created where none stood, for bytes made from the target", false, true,
       [](const std::string&, const std::string& target) { fixture::WriteFile(target, "theirs"); },
       replacing::posix::Outcome::Stale,
       [](const std::string& out, const std::string& target, ino_t) {
         EXPECT_EQ(fixture::ReadFile(target), "theirs");
         EXPECT_EQ(fixture::CountEntries(out), 1u);
       }},
      // No look can see this one: the rename itself must not replace it.
      {"created where none stood, after the look, for bytes made from the target", false, true,
       [](const std::string&, const std::string& target) { fixture::WriteFile(target, "theirs"); },
       replacing::posix::Outcome::Stale,
       [](const std::string& out, const std::string& target, ino_t) {
         EXPECT_EQ(fixture::ReadFile(target), "theirs");
         EXPECT_EQ(fixture::CountEntries(out), 1u);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempFolder out;
    const std::string target = out / "report.qvx";
    if (c.old) {
      fixture::WriteFile(target, "old");
      ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    }
    const ino_t before = StatOf(target).st_ino;
    bool changed = false;
    const auto change = [&] {
      if (!changed) c.change(out.path(), target);
      changed = true;
    };
    replacing::posix::NewBytes bytes{static_cast<off_t>(kNew.size()), [&](int fd, bool) {
                                       if (!unixfs::WriteFull(fd, kNew.data(), kNew.size()))
                                         return off_t{-1};
                                       if (!c.atRename) change();
                                       return static_cast<off_t>(kNew.size());
                                     }};
    bytes.fromTarget = c.fromTarget;
    if (c.atRename) beforeRename = change;
    EXPECT_EQ(static_cast<int>(replacing::posix::ReplaceFile(target, bytes)),
              static_cast<int>(c.way))
        << "0 failed, 1 renamed, 2 in place, 3 damaged, 4 stale";
    beforeRename = nullptr;
    EXPECT_TRUE(changed) << "the save never came to the moment of the change";
    c.holds(out.path(), target, before);
  }
}

// A new file that is refused an attribute of the old one tells the plan so,
// and the plan chooses from what the target is by then: one made read-only
// meanwhile is left as it is, not written in place.
TEST(ReplacingCopyTargets, AnAttributeRefusedToTheNewFileIsPlannedForAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, as the other tests of changed targets";
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  fixture::WriteFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  if (!SetAttribute(target, "user.kept", "by the old file"))
    GTEST_SKIP() << "this file system keeps no user.* attributes";
  refusedAttribute = "user.kept";
  bool changed = false;
  onRefusedAttribute = [&] { changed = chmod(target.c_str(), 0444) == 0; };
  const replacing::posix::NewBytes bytes{static_cast<off_t>(kNew.size()), [](int fd, bool) {
                                           return unixfs::WriteFull(fd, kNew.data(), kNew.size())
                                                      ? static_cast<off_t>(kNew.size())
                                                      : off_t{-1};
                                         }};
  const replacing::posix::Outcome way = replacing::posix::ReplaceFile(target, bytes);
  refusedAttribute = nullptr;
  onRefusedAttribute = nullptr;
  EXPECT_TRUE(changed) << "the attribute was never refused";
  EXPECT_EQ(static_cast<int>(way), static_cast<int>(replacing::posix::Outcome::Failed))
      << "0 failed, 1 renamed, 2 in place, 3 damaged, 4 stale";
  ExpectOld(target);
  EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
}

// Written in place, a failure after the first byte has left old and new
// bytes mixed, and the save says so; one before it leaves the file as it was.
TEST(ReplacingCopyTargets, AnInPlaceWriteThatFailsAfterItsFirstByteIsDamaged) {
  fixture::TempFolder out;
  const std::string target = out / "report.qvx";
  const std::string old(100000, 'o');
  fixture::WriteFile(target, old);
  ASSERT_EQ(link(target.c_str(), (out / "same.qvx").c_str()), 0);
  const replacing::posix::NewBytes bytes{static_cast<off_t>(kNew.size()), [](int fd, bool) {
                                           // Half the bytes, then a failure, as of the disk.
                                           unixfs::WriteFull(fd, kNew.data(), kNew.size() / 2);
                                           return off_t{-1};
                                         }};
  EXPECT_EQ(replacing::posix::ReplaceFile(target, bytes), replacing::posix::Outcome::Damaged);
  EXPECT_NE(fixture::ReadFile(target), old);
  EXPECT_EQ(fixture::CountEntries(out.path()), 2u);
}

class PosixReplacingCopy : public ::testing::Test {
 protected:
  void SetUp() override { fixture::WriteFile(source, std::string(3 << 20, 'n')); }
  fixture::TempFolder folder;
  fixture::TempFolder out;
  std::string source = folder / "temp.qvx";
  std::string target = out / "report.qvx";
};

// Files of this process may grow to 1 MiB only, so the 3 MiB copy fails
// part way, as on a disk that fills up: the copy says so whatever way it
// went, and leaves no hidden file. Renamed, the old target is whole; in
// place, the end that cannot be set is found before the first byte; a new
// file that failed is not left behind.
TEST_F(PosixReplacingCopy, ACopyThatFailsHalfWaySaysSoAndLeavesNoHiddenFile) {
  const struct {
    const char* what;
    std::function<std::string(const std::string& out)> prepare;  // the target
    std::function<void(const std::string& out, const std::string& target)> holds;
  } cases[] = {
      {"old file, renamed",
       [](const std::string& out) {
         fixture::WriteFile(out + "report.qvx", "old");
         return out + "report.qvx";
       },
       [](const std::string& out, const std::string& target) {
         EXPECT_EQ(fixture::ReadFile(target), "old");
         EXPECT_EQ(fixture::CountEntries(out), 1u);
       }},
      // Its end could not be set as far as the copy goes: known before
      // any byte is written.
      {"old file with a second name, in place",
       [](const std::string& out) {
         fixture::WriteFile(out + "report.qvx", "old");
         EXPECT_EQ(link((out + "report.qvx").c_str(), (out + "same.qvx").c_str()), 0);
         return out + "report.qvx";
       },
       [](const std::string& out, const std::string& target) {
         EXPECT_EQ(fixture::ReadFile(target), "old");
         EXPECT_EQ(fixture::CountEntries(out), 2u);
       }},
      {"new file whose path is near PATH_MAX", [](const std::string& out) { return DeepPath(out); },
       [](const std::string&, const std::string& target) {
         EXPECT_FALSE(fixture::ReadFile(target)) << "a cut copy took the new name";
         EXPECT_EQ(fixture::CountEntries(FolderOf(target)), 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempFolder out;
    const std::string target = c.prepare(out.path());
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool copied = CopyFileReplacing(SystemText(source), SystemText(target));
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_NE(std::signal(SIGXFSZ, oldHandler), SIG_ERR);

    EXPECT_FALSE(copied);
    c.holds(out.path(), target);
  }
}

// A new file gets its maker's group, so a renamed file that was not given
// the old one's would shut out, without a word, the group it was shared
// with (a 0660 file of staff). Root gives any group; a user any of its own,
// a supplementary one too, as nobody in a second group does here; a file
// of a group the user is not in is written in place and keeps it.
constexpr gid_t kStaff = 50;  // neither root's group nor nobody's

// The copy in a child process as nobody, whose groups are nogroup and staff:
// its way as the exit code, 99 when the child could not become so.
int CopyAsNobodyInStaff(const std::string& source, const std::string& target) {
  const pid_t child = fork();
  if (child == 0) {
    const gid_t second[] = {kStaff};
    if (setgroups(1, second) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(99);
    _exit(static_cast<int>(CopyFileReplacing(SystemText(source), SystemText(target)).way));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 99;
  return WEXITSTATUS(status);
}

TEST(ReplacingCopyTargets, AFileOfAGroupNotTheSaversOwnKeepsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another group and be nobody";
  const struct {
    const char* what;
    bool asNobody;  // nobody in nogroup and staff; else root
    uid_t owner;
    gid_t group;
    mode_t mode;
    CopyWay way;
  } rows[] = {
      {"root's save over a shared 0660 file of staff", false, 0, kStaff, 0660, CopyWay::Renamed},
      {"root's save over another user's setgid file of staff", false, kNobody, kStaff, 02660,
       CopyWay::Renamed},
      {"a user's save over its 0660 file of its second group", true, kNobody, kStaff, 0660,
       CopyWay::Renamed},
      {"a user's save over its setgid file of its second group", true, kNobody, kStaff, 02660,
       CopyWay::Renamed},
      {"a user's save over its file of a group it is not in", true, kNobody, 0, 0660,
       CopyWay::InPlace},
  };
  fixture::TempFolder folder;
  const std::string source = folder / "temp.qvx";
  fixture::WriteFile(source, kNew);
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fixture::TempFolder out;
    ASSERT_EQ(chmod(out.path().c_str(), 0777), 0);
    const std::string target = out / "report.qvx";
    fixture::WriteFile(target, "old");
    // The mode after the owner: a chown clears setgid.
    ASSERT_EQ(chown(target.c_str(), row.owner, row.group), 0);
    ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
    const struct stat before = StatOf(target);
    const int way =
        row.asNobody
            ? CopyAsNobodyInStaff(source, target)
            : static_cast<int>(CopyFileReplacing(SystemText(source), SystemText(target)).way);
    ASSERT_NE(way, 99) << "could not become nobody in staff";
    EXPECT_EQ(way, static_cast<int>(row.way)) << "0 failed, 1 renamed, 2 in place";
    ExpectNew(target);
    const struct stat after = StatOf(target);
    EXPECT_EQ(after.st_gid, row.group) << "the group";
    EXPECT_EQ(after.st_uid, row.owner) << "the owner";
    EXPECT_EQ(after.st_mode & 07777, row.mode) << "the mode";
    EXPECT_EQ(after.st_ino == before.st_ino, row.way == CopyWay::InPlace) << "the file itself";
    EXPECT_EQ(fixture::CountEntries(out.path()), 1u);
  }
}

}  // namespace
