#include "NoNamelessFiles.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>

namespace {

std::atomic<bool> refused{false};

}  // namespace

// Every openat of the suite comes here: the kernel's, but for a nameless
// file while a NoNamelessFiles lives.
extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (refused && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}

namespace fixture {

NoNamelessFiles::NoNamelessFiles() { refused = true; }

NoNamelessFiles::~NoNamelessFiles() { refused = false; }

}  // namespace fixture
