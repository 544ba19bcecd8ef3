#include <windows.h>

#include "Exception.h"
#include "FileStream.h"
#include "Paths.h"
#include "Texts.h"

namespace {

DWORD ShareModeOf(unsigned mode) {
  if (mode & fmShareDenyNone) return FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (mode & fmShareDenyWrite) return FILE_SHARE_READ;
  return 0;
}

}  // namespace

TFileStream::TFileStream(const mbcs::Text& fileName, unsigned mode)
    : fileName_(fileName), handle_(OpenForReading(fileName, ShareModeOf(mode))) {
  if (handle_ == INVALID_HANDLE_VALUE) throw EFOpenError(texts::FileOpenError, fileName);
}

TFileStream::~TFileStream() { CloseHandle(handle_); }

std::int64_t TFileStream::Seek(std::int64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD low =
      SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
  return (static_cast<std::int64_t>(high) << 32) | low;
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  DWORD got = 0;
  if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr))
    throw EReadError(texts::FileReadError, fileName_);
  return got;
}
