#include <fcntl.h>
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

#include "carried.h"
#include "unix_file.h"
#include "ways.h"

namespace replacing::posix {

namespace {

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

}  // namespace

Outcome WriteInPlace(const std::string& path, const struct stat& checked, const NewBytes& bytes) {
  struct stat st {};
  const int fd = unixfs::OpenRegularFile(path.c_str(), O_WRONLY | O_NOFOLLOW, &st);
  if (fd < 0) return Outcome::Failed;
  bool ok = st.st_dev == checked.st_dev && st.st_ino == checked.st_ino &&
            CanSetEnd(fd, st, bytes.size) && HasRoom(fd, st, bytes.size);
  // Room taken too where the file system reserves it, as a last word before
  // the first old byte goes.
  if (ok && bytes.size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size) != 0)
    ok = errno == EOPNOTSUPP || errno == ENOSYS;
  if (!ok) {
    close(fd);
    return Outcome::Failed;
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
  if (ok) GiveTimes(fd, bytes.times);
  ok = ok && fsync(fd) == 0;
  close(fd);
  return ok ? Outcome::InPlace : Outcome::Damaged;
}

}  // namespace replacing::posix
