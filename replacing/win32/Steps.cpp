#include "Steps.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace replacing::windows {

namespace {

// As CopyFileA's own: a chunk that stays in the processor's cache (1 MiB
// chunks measured twice as slow under Wine).
constexpr DWORD kChunk = 64 << 10;

}  // namespace

bool TakeRoom(HANDLE file, const Plan& plan, LONGLONG oldSize, LONGLONG size) {
  // A sparse or compressed file holds less on the disk than its size, and
  // the system reserves nothing for it: its bytes on the disk are counted.
  const bool lean =
      (plan.old.dwFileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)) != 0;
  LONGLONG has = oldSize;
  if (lean) {
    DWORD high = 0;
    // A low half of all ones is a size too; only the error set by this call
    // says it failed.
    SetLastError(NO_ERROR);
    const DWORD low = GetCompressedFileSizeW(plan.path.c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    has = static_cast<LONGLONG>((static_cast<ULONGLONG>(high) << 32) | low);
  } else {
    if (size <= oldSize) return true;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size;
    if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
      return true;
    const DWORD error = GetLastError();
    // Wine takes no reservation.
    if (error != ERROR_CALL_NOT_IMPLEMENTED && error != ERROR_INVALID_PARAMETER &&
        error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED)
      return false;
  }
  if (size <= has) return true;
  const std::wstring folder = plan.path.substr(0, NameStart(plan.path));
  ULARGE_INTEGER free{};
  return GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) &&
         free.QuadPart >= static_cast<ULONGLONG>(size - has);
}

bool CopyBytes(HANDLE from, HANDLE to, bool* touched) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return false;
  void* buffer = VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (buffer == nullptr) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    ok = ReadFile(from, buffer, kChunk, &got, nullptr) != FALSE;
    if (!ok || got == 0) break;
    if (touched != nullptr) *touched = true;
    ok = WriteFile(to, buffer, got, &put, nullptr) && put == got;
    if (!ok) break;
  }
  VirtualFree(buffer, 0, MEM_RELEASE);
  return ok;
}

bool TakePlace(HANDLE file, const std::wstring& path) {
  // The name in the system's own form: "\??\C:\..." or "\??\UNC\server\...".
  const std::wstring name =
      path.rfind(L"\\\\", 0) == 0 ? L"\\??\\UNC\\" + path.substr(2) : L"\\??\\" + path;
  const size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[size / 8 + 1]());
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size()) * static_cast<DWORD>(sizeof(wchar_t));
  std::copy(name.begin(), name.end(), rename->FileName);
  if (!SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size)))
    return false;
  // As MOVEFILE_WRITE_THROUGH: what the rename changed goes to the disk
  // before the save ends. The bytes were flushed before.
  FlushFileBuffers(file);
  return true;
}

}  // namespace replacing::windows
