// CopyFileA over Linux files, as Windows copies: the bytes are written into
// the target itself, created or cut to nothing first, so an old target keeps
// its inode (its owner, mode and other names) and a copy that fails half way
// leaves it cut short. Replacing a file without that risk is the framework's
// CopyFileReplacing, not this.

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unix_file.h"

namespace {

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

  // A new file is made as any program makes one (0666 less the umask), and
  // read-only when the source is, as Windows carries that attribute over.
  const mode_t mode = IsReadOnly(source) ? 0444 : 0666;
  const int to = open(lpNewFileName, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, mode);
  if (to < 0) {
    close(from);
    return FALSE;
  }
  struct stat written {};
  // Something else may have taken the name since it was looked at.
  bool ok = fstat(to, &written) == 0 && S_ISREG(written.st_mode) &&
            unixfs::CopyBytes(from, to, true) >= 0;
  if (ok) {
    // The copy keeps the source's times, as Windows' does.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    futimens(to, times);
  }
  close(to);
  close(from);
  return ok ? TRUE : FALSE;
}
