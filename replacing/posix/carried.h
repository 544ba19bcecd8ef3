// What a new Linux file is given so that it is what the old one was, beyond
// its bytes: its owner and mode (given in rename.cpp), its times, its
// extended attributes (the access list, system.posix_acl_access, and the
// security label among them) and the inode flags a user may set (no-dump,
// no-atime and the like). A file that takes another's place by a rename is
// given exactly these, so that it is what the old one was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>
#include <string>
#include <vector>

namespace replacing::posix {

struct Attribute {
  std::string name;
  std::string value;
};

struct Extras {
  // Everything below could be read (a file the saver may not read has
  // attributes it cannot see).
  bool read = false;
  // The attributes a new file must have, the kernel's own (an IMA or EVM
  // hash, which it writes itself) left out.
  std::vector<Attribute> attributes;
  // All the inode flags (FS_IOC_GETFLAGS), 0 where the file system has none.
  int flags = 0;
};

// Of the regular file `path` (not followed when it is a link).
Extras ExtrasOf(const std::string& path);

// Immutable or append-only: no save may write such a file.
bool IsImmutable(const Extras& extras);

// Whether this process could give a new file everything of `extras`, as far
// as that can be known without trying: attributes of a namespace it may not
// write (trusted.*, security.* without CAP_SYS_ADMIN) say no; what a file
// system refuses only a try shows.
bool MayGiveExtras(const Extras& extras);

// Whether this process could give a new file of its own the owner, group and
// mode (setgid included) of `like`: root, or its own uid and a group it is
// in.
bool MayGiveOwner(const struct stat& like);

// Makes the file `fd` have exactly `extras`: attributes it got on its own
// (from its folder's default access list) and not in `extras` are removed,
// the others set, and the carried flags given. False when any of it is
// refused.
bool GiveExtras(int fd, const Extras& extras);

// Gives the file `fd` the access and modification times `times`, where
// given. Only a file's owner may set its times: written in place, another
// user's file keeps the time of this writing instead.
void GiveTimes(int fd, const struct timespec* times);

// Whether this process has the capability `cap` (CAP_CHOWN, ...) in effect.
bool Capable(int cap);

}  // namespace replacing::posix
