// Replacing a file with new bytes without harming it: what the file is (a
// link, its owner, its mode, its other names, its folder's rules) decides
// how.
//
// - A link is followed, through a chain of links (a relative one from its own
//   folder), and the file it finally names is replaced there; the link stays.
//   A link that names nothing yet gets the new file where it points.
// - A file the user may not write is refused, as is one with no write bit
//   at all (even for root), a folder, a pipe or a device: nothing changes.
// - Normally the bytes go to a hidden file beside the target, which gets the
//   target's owner, group and mode, is flushed and renamed over it in one
//   step: a failure or a kill leaves the old file whole.
// - Where that rename would not keep what the file is, its own bytes are
//   written over instead ("in place"), keeping its inode and with it owner,
//   mode, links and extended attributes: a file with other hard links or with
//   extended attributes (its ACL among them), one whose owner or group the
//   user cannot give away, and one in a folder that takes no new file or
//   lets no name be replaced (a sticky folder, an append-only one). A
//   failure there can leave the old and new bytes mixed; room for the new
//   bytes is reserved first where the file system can, so that a full disk
//   fails before any old byte is overwritten.
// - A new file gets the mode a plain create gives it (0666 less the umask).
#pragma once

#include <sys/types.h>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace unixfs {

enum class Way {
  Failed,   // refused or failed; the target is as it was, unless written in place
  Renamed,  // a new file took the target's name in one step
  InPlace,  // the target's own bytes were written over
};

// What to write.
struct NewBytes {
  // How long the file will be, for reserving its room.
  off_t size = 0;
  // Writes the whole new content into `fd` from its first byte; `empty` when
  // `fd` is a new, empty file. The number of bytes written, or -1. It may be
  // called twice, the first file given up.
  std::function<off_t(int fd, bool empty)> write;
  // The access and modification times to give the file, or none.
  const struct timespec* times = nullptr;
};

// The file `path` finally names, its links followed; `path` itself when it is
// no link. Nothing when links loop or go more than 40 deep, or when a link
// must not be followed: one in a sticky folder that others may write, owned
// by neither the user nor the folder's owner (the kernel's protected links
// rule, which a program that reads links itself must keep on its own).
std::optional<std::string> FinalTarget(const std::string& path);

// Whether ReplaceFile takes the folder's turn (FolderLock) itself while it
// makes its hidden file, or its caller holds the turn of the final target's
// folder already.
enum class Turn { Take, Held };

Way ReplaceFile(const std::string& target, const NewBytes& bytes, Turn turn = Turn::Take);

}  // namespace unixfs
