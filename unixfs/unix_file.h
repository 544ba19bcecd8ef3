// The low-level file work that the stand-ins and the POSIX backend share,
// written once: opening only regular files, and reading and writing whole,
// through interruptions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <string>

namespace unixfs {

// Opens `path` with `flags` and gives the descriptor (in blocking mode) only
// when it names a regular file; -1 otherwise, with errno saying why (EISDIR
// for a folder, a pipe, a device). The open itself does not block, so a pipe
// at the name is refused at once instead of waiting for a writer for ever;
// Windows opens no such thing as a file either. `st` receives the file's
// status when given.
int OpenRegularFile(const char* path, int flags, struct stat* st = nullptr);

// Reads until `size` bytes or the end of the file, as Windows reads a disk
// file: short only at the end. The count, or -1.
ssize_t ReadFull(int fd, void* buffer, size_t size);

// Appends the rest of the file to `bytes`.
bool ReadToEnd(int fd, std::string& bytes);

// The whole file at `path` in `bytes`; false when it cannot be read (errno
// says why: ENOENT for no file) or is no regular file (a pipe at the name is
// refused, not waited on).
bool ReadWholeFile(const char* path, std::string& bytes);

// Writes all `size` bytes.
bool WriteFull(int fd, const void* data, size_t size);

// Copies the whole of `from` into `to`, both from their first byte, whatever
// their offsets: a clone where `mayClone` (an empty `to`) and the file system
// has one, else by the kernel, else through a buffer. Constant memory. The
// number of bytes copied, or -1; what `to` held beyond them stays.
off_t CopyBytes(int from, int to, bool mayClone);

}  // namespace unixfs
