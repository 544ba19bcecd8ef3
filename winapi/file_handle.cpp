// CreateFileA, ReadFile, SetFilePointer and CloseHandle over POSIX files.

#include <windows.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "unix_file.h"

namespace {

struct FileHandle {
  int fd;
};

FileHandle* AsFile(HANDLE handle) {
  return (handle == nullptr || handle == INVALID_HANDLE_VALUE) ? nullptr
                                                               : static_cast<FileHandle*>(handle);
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD, HANDLE) {
  if (lpFileName == nullptr || dwCreationDisposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
  const bool writes = (dwDesiredAccess & GENERIC_WRITE) != 0;
  // Only files are opened; folders, pipes and devices are refused.
  const int fd = unixfs::OpenRegularFile(lpFileName, writes ? O_RDWR : O_RDONLY);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // Sharing as an advisory lock: no sharing at all takes the file alone, and
  // an open that would conflict fails at once, as on Windows.
  const int lock = (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (flock(fd, lock) != 0) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return new FileHandle{fd};
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
  FileHandle* file = AsFile(hFile);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  if (file == nullptr) return FALSE;
  const ssize_t done = unixfs::ReadFull(file->fd, lpBuffer, nNumberOfBytesToRead);
  if (done < 0) return FALSE;
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
  FileHandle* file = AsFile(hFile);
  if (file == nullptr || dwMoveMethod > FILE_END) return INVALID_SET_FILE_POINTER;
  off_t distance = lDistanceToMove;
  if (lpDistanceToMoveHigh != nullptr)
    distance = static_cast<off_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*lpDistanceToMoveHigh)) << 32) |
        static_cast<std::uint32_t>(lDistanceToMove));
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = lseek(file->fd, distance, kWhence[dwMoveMethod]);
  if (at < 0) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(at >> 32);
  return static_cast<DWORD>(at & 0xFFFFFFFF);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  FileHandle* file = AsFile(hObject);
  if (file == nullptr) return FALSE;
  const int result = close(file->fd);
  delete file;
  return result == 0 ? TRUE : FALSE;
}
