#include "unix_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>

namespace unixfs {

int OpenRegularFile(const char* path, int flags, struct stat* st) {
  const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  if (st != nullptr) *st = status;
  return fd;
}

ssize_t ReadFull(int fd, void* buffer, size_t size) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, out + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool ReadToEnd(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ReadFull(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    bytes.append(buffer, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < sizeof buffer) return true;
  }
}

bool ReadWholeFile(const char* path, std::string& bytes) {
  bytes.clear();
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  const bool read = ReadToEnd(fd, bytes);
  close(fd);
  return read;
}

bool WriteFull(int fd, const void* data, size_t size) {
  const char* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, in, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    in += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

off_t CopyBytes(int from, int to, bool mayClone) {
  struct stat source {};
  if (fstat(from, &source) != 0) return -1;
  if (mayClone && ioctl(to, FICLONE, from) == 0) return source.st_size;

  off_t done = 0;
  while (done < source.st_size) {
    loff_t in = done;
    loff_t out = done;
    const ssize_t n =
        copy_file_range(from, &in, to, &out, static_cast<size_t>(source.st_size - done), 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) break;  // the file became shorter; what is left is read below
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    break;
  }
  // Whatever copy_file_range did not take (or the bytes a growing file
  // gained) goes through a buffer, from where it left off.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = pread(from, buffer, sizeof buffer, done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return done;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = pwrite(to, buffer + put, static_cast<size_t>(got - put), done + put);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      put += n;
    }
    done += got;
  }
}

}  // namespace unixfs
