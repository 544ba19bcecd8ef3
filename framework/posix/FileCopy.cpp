// The replacing copy on Linux: the backend (replacing/posix/replace.h)
// decides from what the target is whether the copy is renamed into place or
// written into the target itself.

#include "FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace.h"
#include "unix_file.h"

// A Linux name is bytes: the target is saved under its own, whatever code
// page they were chosen in.
CopyResult CopyFileReplacing(const mbcs::Text& source, const mbcs::Text& target) {
  // Only a file is copied; a folder, a pipe or a device is refused at once.
  struct stat from {};
  const int fd = unixfs::OpenRegularFile(source.bytes.c_str(), O_RDONLY, &from);
  if (fd < 0) return {CopyWay::Failed};
  // The copy keeps the working file's times, as the system's copy does; the
  // working file itself, under any of its names or links, is refused.
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  const replacing::posix::NewBytes bytes{
      from.st_size, [fd](int to, bool empty) { return unixfs::CopyBytes(fd, to, empty); }, times,
      &from};
  const replacing::posix::Outcome way = replacing::posix::ReplaceFile(target.bytes, bytes);
  close(fd);
  switch (way) {
    case replacing::posix::Outcome::Renamed:
      return {CopyWay::Renamed};
    case replacing::posix::Outcome::InPlace:
      return {CopyWay::InPlace};
    case replacing::posix::Outcome::Damaged:
      return {CopyWay::Damaged};
    case replacing::posix::Outcome::Failed:
    case replacing::posix::Outcome::Stale:  // only bytes made from the target can be stale
      break;
  }
  return {CopyWay::Failed};
}
