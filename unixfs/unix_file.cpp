#include "unix_file.h"

#include <fcntl.h>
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

}  // namespace unixfs
