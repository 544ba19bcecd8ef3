#include "carried.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string_view>

#include "unix_file.h"

namespace replacing::posix {

namespace {

// The flags a file's owner may set and a new file does not get on its own.
// Immutable and append-only are not among them: such a file is not saved.
constexpr int kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                              FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                              FS_NOCOW_FL | FS_DAX_FL;

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The kernel writes these itself (the integrity hashes of IMA and EVM): a
// new file gets its own, and no program may forge them.
bool KernelsOwn(std::string_view name) { return name == "security.ima" || name == "security.evm"; }

// The names of the attributes of `fd`, or nothing with `ok` false.
std::vector<std::string> NamesOf(int fd, bool& ok) {
  std::vector<std::string> names;
  ok = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      // A file system that keeps no attributes has none.
      ok = errno == ENOTSUP;
      return names;
    }
    std::string list(static_cast<size_t>(size), '\0');
    const ssize_t got = flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (got < 0) return names;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    ok = true;
    return names;
  }
  return names;
}

bool ValueOf(int fd, const std::string& name, std::string& value) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

bool GiveFlags(int fd, int flags) {
  int own = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &own) != 0) return (flags & kCarriedFlags) == 0;
  const int wanted = (own & ~kCarriedFlags) | (flags & kCarriedFlags);
  return wanted == own || ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0;
}

}  // namespace

bool Capable(int cap) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0 || cap < 0 || cap / 32 >= _LINUX_CAPABILITY_U32S_3)
    return false;
  return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

Extras ExtrasOf(const std::string& path) {
  Extras extras;
  const int fd = unixfs::OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return extras;
  // A file system without flags (ENOTTY, EOPNOTSUPP) has none to carry.
  if (ioctl(fd, FS_IOC_GETFLAGS, &extras.flags) != 0) extras.flags = 0;
  bool listed = false;
  const std::vector<std::string> names = NamesOf(fd, listed);
  extras.read = listed;
  for (const std::string& name : names) {
    if (KernelsOwn(name)) continue;
    Attribute attribute{name, {}};
    if (!ValueOf(fd, name, attribute.value)) {
      // Gone meanwhile, or not to be read by this process.
      if (errno != ENODATA) extras.read = false;
      continue;
    }
    extras.attributes.push_back(std::move(attribute));
  }
  close(fd);
  return extras;
}

void GiveTimes(int fd, const struct timespec* times) {
  if (times != nullptr) futimens(fd, times);
}

bool IsImmutable(const Extras& extras) {
  return (extras.flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool MayGiveExtras(const Extras& extras) {
  if ((extras.flags & FS_JOURNAL_DATA_FL) && !Capable(CAP_SYS_RESOURCE)) return false;
  for (const Attribute& attribute : extras.attributes) {
    const std::string_view name = attribute.name;
    // A security label is given as cp --preserve=context gives it:
    // SELinux's policy says whether it may be, and a kernel without SELinux
    // may still keep labels for their owners; only a try shows.
    if (name == "security.selinux") continue;
    if (name == "security.capability") {
      if (!Capable(CAP_SETFCAP)) return false;
    } else if (StartsWith(name, "trusted.") || StartsWith(name, "security.")) {
      if (!Capable(CAP_SYS_ADMIN)) return false;
    }
  }
  return true;
}

bool MayGiveOwner(const struct stat& like) {
  const bool chown = Capable(CAP_CHOWN);
  if (like.st_uid != geteuid() && !chown) return false;
  const bool ownGroup = InGroup(like.st_gid);
  if (!ownGroup && !chown) return false;
  // A group the process is not in keeps no setgid bit it gives.
  return !(like.st_mode & S_ISGID) || ownGroup || Capable(CAP_FSETID);
}

bool GiveExtras(int fd, const Extras& extras) {
  if (!GiveFlags(fd, extras.flags)) return false;
  bool listed = false;
  const std::vector<std::string> own = NamesOf(fd, listed);
  if (!listed) return extras.attributes.empty();
  // What the file got on its own: an access list from its folder's default
  // one (it would let others in whom the old file kept out). The security
  // namespace's are the system's: a label the policy gave, the kernel's
  // hashes.
  for (const std::string& name : own) {
    const bool wanted = std::any_of(extras.attributes.begin(), extras.attributes.end(),
                                    [&](const Attribute& a) { return a.name == name; });
    if (!wanted && !StartsWith(name, "security.") && fremovexattr(fd, name.c_str()) != 0 &&
        errno != ENODATA)
      return false;
  }
  for (const Attribute& attribute : extras.attributes) {
    std::string now;
    if (ValueOf(fd, attribute.name, now) && now == attribute.value) continue;
    if (fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) !=
        0)
      return false;
  }
  return true;
}

}  // namespace replacing::posix
