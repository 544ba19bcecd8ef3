// Replacing a file with new bytes without harming it. What is known of the
// target before any byte is written (FactsOf: what stands at the
// name, its owner, its mode, its other names, its attributes, its folder's
// rules) decides the way, by the plan both builds share (replacing/Plan.h);
// this carries the way out.
//
// - A link is followed, through a chain of links (a relative one from its own
//   folder), and the file it finally names is replaced there; the link stays.
//   A link that names nothing yet gets the new file where it points.
// - Renamed, the usual way: the bytes go to a new file of the target's
//   folder (hidden_file.h), which is given the target's owner and group
//   and exactly its extended attributes (its access list and security label
//   among them) and inode flags before the first byte, its mode after the
//   last (a write clears setgid), and takes the target's name in one step:
//   a failure or a kill leaves the old file whole. Just before the rename
//   the target is looked at again: one that changed meanwhile (its mode
//   narrowed, a second name given, a file put where none stood) is planned
//   for again from what it is now, so that no stale fact is carried over it.
//   A nameless file the system will not name is made again under its
//   hidden name from the start.
// - In place, where a new file could not be what the old one is (other hard
//   links, an owner or attribute this process cannot give, a folder that
//   takes no new file or lets no name go, a file mounted over the name): its
//   own bytes are written over from the first, keeping its inode, and its
//   end is set after. Before the first byte it is known that the end can be
//   set and that the file system has room for every byte not yet the file's
//   own (blocks shared with a clone count as needing room), else nothing is
//   written; room is also reserved where the file system can. A failure
//   after the first byte leaves the old and new bytes mixed, and says so.
// - Refused, nothing written: a file the user may not write, one with no
//   write bit at all (even for root), an immutable or append-only one, a
//   folder, a pipe or a device, the very file the bytes come from, and
//   another user's file in a sticky folder that everyone may write (the
//   kernel's protected-regular rule: its owner could read and change what
//   is saved into it).
// - A new file gets the mode a plain create gives it (0666 less the umask,
//   or as the folder's default access list says).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "Plan.h"

namespace replacing::posix {

enum class Outcome {
  Failed,   // refused or failed; the target is as it was
  Renamed,  // a new file took the target's name in one step
  InPlace,  // the target's own bytes were written over
  Damaged,  // written in place, then failed: old and new bytes may be mixed
  Stale,    // the target changed meanwhile, and the bytes were made from it
            // (NewBytes::fromTarget): nothing written; make them again
};

// What to write.
struct NewBytes {
  // How long the file will be, for reserving its room.
  off_t size = 0;
  // Writes the whole new content into `fd` from its first byte; `empty` when
  // `fd` is a new, empty file. The length the file is to have (its end is
  // set there after), or -1. It may be called more than once, each file
  // before given up.
  std::function<off_t(int fd, bool empty)> write;
  // The access and modification times to give the file, or none.
  const struct timespec* times = nullptr;
  // The file the bytes come from, which is never their target, or none.
  const struct stat* from = nullptr;
  // The bytes are made from the target's own (a settings file's other
  // entries): a target that changed before the rename is Stale, not
  // replaced.
  bool fromTarget = false;
};

// The file `path` finally names, its links followed; `path` itself when it is
// no link. Nothing when links loop or go more than 40 deep, or when a link
// must not be followed: one in a sticky folder that others may write, owned
// by neither the user nor the folder's owner (the kernel's protected links
// rule, which a program that reads links itself must keep on its own).
std::optional<std::string> FinalTarget(const std::string& path);

// What is known of the file `target` finally names, before any byte is
// written: what replacing::Decide chooses the way from. `from` is the file
// the bytes come from, if any.
replacing::Facts FactsOf(const std::string& target, const struct stat* from = nullptr);

Outcome ReplaceFile(const std::string& target, const NewBytes& bytes);

}  // namespace replacing::posix
