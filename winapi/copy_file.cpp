// CopyFileA over Linux files: FICLONE and copy_file_range are Linux's.

#include <windows.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <string>

#include "replacement_file.h"
#include "unix_file.h"

namespace {

// Copies the whole of `from` into the empty file `to`: a clone where the file
// system has one, else by the kernel, else through a buffer. Constant memory.
bool CopyBytes(int from, int to, off_t size) {
  if (ioctl(to, FICLONE, from) == 0) return true;

  off_t done = 0;
  while (done < size) {
    const ssize_t n =
        copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - done), 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) break;  // the file became shorter; what is left is read below
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;
  }
  // Whatever copy_file_range did not take (or the bytes a growing file
  // gained) goes through a buffer, from where it left off.
  if (lseek(from, done, SEEK_SET) < 0 || lseek(to, done, SEEK_SET) < 0) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = unixfs::ReadFull(from, buffer, sizeof buffer);
    if (got < 0 || !unixfs::WriteFull(to, buffer, static_cast<size_t>(got))) return false;
    if (static_cast<size_t>(got) < sizeof buffer) return true;
  }
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

}  // namespace

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) return FALSE;
  // Only a file is copied; a folder, a pipe or a device at the name is
  // refused at once.
  struct stat source {};
  const int from = unixfs::OpenRegularFile(lpExistingFileName, O_RDONLY, &source);
  if (from < 0) return FALSE;

  struct stat existing {};
  if (stat(lpNewFileName, &existing) == 0) {
    // As Windows: a target that may not be replaced, one that is no file, one
    // that is read-only (refused even by root, as Windows refuses its
    // administrators), and the source itself are all refused.
    const bool refused = bFailIfExists || !S_ISREG(existing.st_mode) || IsReadOnly(existing) ||
                         (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino);
    if (refused) {
      close(from);
      return FALSE;
    }
  }

  // In turn with other writers in the folder while the hidden file is made,
  // so that none of them removes it as a leftover before it is locked; a
  // folder that cannot be locked is written all the same.
  std::optional<unixfs::FolderLock> turn;
  turn.emplace(unixfs::FolderOf(lpNewFileName));
  unixfs::ReplacementFile target(lpNewFileName);
  turn.reset();
  bool ok = target.ok() && CopyBytes(from, target.fd(), source.st_size);
  if (ok) {
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    futimens(target.fd(), times);
    ok = target.Commit(source.st_mode & 0777);
  }
  close(from);
  return ok ? TRUE : FALSE;
}
