#include "writer_turn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <thread>

#include "unix_file.h"

namespace replacing::posix {

WriterTurn::WriterTurn(const std::string& path, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // A file the process may not write is not its to take turns on.
    if (fd_ < 0) fd_ = unixfs::OpenRegularFile(path.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd_ < 0) return;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd_, F_OFD_SETLK, &whole) == 0) {
      // The turn of this very file: one renamed into its place meanwhile is
      // the file the writers now take turns on.
      struct stat locked {};
      struct stat named {};
      if (fstat(fd_, &locked) == 0 && stat(path.c_str(), &named) == 0 &&
          locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
        held_ = true;
        return;
      }
      close(fd_);
      fd_ = -1;
      continue;
    }
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
    // A read lock is no writer's: whoever holds it is not waited for.
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (fcntl(fd_, F_OFD_GETLK, &holder) == 0 && holder.l_type == F_RDLCK) break;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd_);
  fd_ = -1;
}

WriterTurn::~WriterTurn() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace replacing::posix
