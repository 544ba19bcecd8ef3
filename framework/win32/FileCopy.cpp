// The replacing copy over the Windows API.
//
// The copy is written into a hidden file beside the target, created
// exclusively and held open without delete sharing until it has the
// target's name: written, flushed, given what the replaced file had
// (attributes, creation time, owner and access rules of its own), and then
// renamed through its own handle over the target, in one step. Where a
// rename cannot keep what the file is (a file of several names, a folder
// that refuses deletes, a holder that shares writes but not deletes, rules,
// encryption, compression, sparseness or streams that a new file would not
// have), its own bytes are written over instead. The way is the one
// replacing::Decide gives for the facts Replacement gathers.
//
// The bytes are moved by ReadFile and WriteFile on that one handle, not by
// the system's CopyFileEx. The system's copy makes the file itself, with
// the source's attributes (so not hidden, and read-only after a read-only
// source), and closes it: from its end to our next open the file is held by
// nobody, and another save's cleanup would take it for a leftover. Its
// progress callback, the one place to take a handle before that, is never
// called under Wine; and it would have filled a whole copy before a folder
// that refuses deletes could say so. Under Wine it is itself a loop of 64 KiB
// reads and writes, so there is nothing to gain there either.

#include "FileCopy.h"

#include <windows.h>

#include <optional>

#include "CodePages.h"
#include "Replacement.h"
#include "Unicode.h"

namespace {

using replacement::Handle;
using replacement::Plan;
using replacing::Entry;
using replacing::Way;

LARGE_INTEGER SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  LARGE_INTEGER size;
  size.LowPart = info.nFileSizeLow;
  size.HighPart = static_cast<LONG>(info.nFileSizeHigh);
  return size;
}

// The attributes a new file gets: the source's, as CopyFileA gives them.
DWORD NewFileAttributes(const BY_HANDLE_FILE_INFORMATION& source) {
  return replacement::SavedAttributes(source.dwFileAttributes);
}

// Room for `size` bytes taken for the file before any of its bytes is
// written, without moving its end: a process killed now leaves it exactly
// as it was. Where the system takes no such reservation (Wine), the volume
// must at least have the room free now.
bool Reserve(HANDLE file, const std::wstring& path, LONGLONG oldSize, LONGLONG size) {
  if (size <= oldSize) return true;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = size;
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
    return true;
  const DWORD error = GetLastError();
  if (error != ERROR_CALL_NOT_IMPLEMENTED && error != ERROR_INVALID_PARAMETER &&
      error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED)
    return false;
  const std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  ULARGE_INTEGER free{};
  return GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) &&
         free.QuadPart >= static_cast<ULONGLONG>(size - oldSize);
}

// The target's own bytes written over: it keeps its attributes, creation
// time, security, links and identity. Room for the copy is taken first, so
// that a disk too full fails before any old byte is lost; opened sharing
// reads and writes, as another program holding it may. Saved once every
// byte is written and flushed: the modified time and the archive mark are
// given after, and a file that refuses them (one of another user's, under
// Wine) is saved all the same.
CopyWay WriteInPlace(HANDLE source, const BY_HANDLE_FILE_INFORMATION& sourceInfo,
                     const std::wstring& target) {
  const Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION old;
  if (!file.ok() || !GetFileInformationByHandle(file.get(), &old)) return CopyWay::Failed;
  const LARGE_INTEGER newSize = SizeOf(sourceInfo);
  const LARGE_INTEGER start{};
  const bool ok = Reserve(file.get(), target, SizeOf(old).QuadPart, newSize.QuadPart) &&
                  SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) &&
                  replacement::CopyBytes(source, file.get()) &&
                  SetFilePointerEx(file.get(), newSize, nullptr, FILE_BEGIN) &&
                  SetEndOfFile(file.get()) && FlushFileBuffers(file.get());
  if (!ok) return CopyWay::Failed;
  replacement::SetTimesAndAttributes(file.get(), nullptr, nullptr,
                                     replacement::SavedAttributes(old.dwFileAttributes));
  replacement::SetTimesAndAttributes(file.get(), nullptr, &sourceInfo.ftLastWriteTime, 0);
  return CopyWay::InPlace;
}

// A new target where no file of ours can stand beside it first: made under
// its own name, and removed through its handle if the copy fails.
CopyWay WriteNew(HANDLE source, const BY_HANDLE_FILE_INFORMATION& sourceInfo,
                 const std::wstring& target) {
  // Not read-only until it is whole: a read-only file refuses its delete.
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.ok()) return CopyWay::Failed;
  const bool ok =
      replacement::CopyBytes(source, file.get()) && FlushFileBuffers(file.get()) &&
      replacement::SetTimesAndAttributes(file.get(), nullptr, &sourceInfo.ftLastWriteTime,
                                         NewFileAttributes(sourceInfo));
  if (ok) return CopyWay::InPlace;
  replacement::Discard(file);
  return CopyWay::Failed;
}

// The hidden file, filled and given all the old file was, takes the
// target's name while it is held: from its creation to the rename no other
// save's cleanup can take it for a leftover. Nothing where a step found out
// what the plan did not know: it has chosen again.
std::optional<CopyWay> Rename(HANDLE from, const BY_HANDLE_FILE_INFORMATION& info, Plan& plan) {
  replacement::RemoveLeftovers(plan.stem);
  const bool replacing = plan.facts.entry == Entry::File;
  std::wstring hiddenName;
  Handle hidden;
  if (!replacement::CreateHidden(plan.stem, GENERIC_WRITE | plan.CarryAccess(),
                                 FILE_ATTRIBUTE_HIDDEN, hiddenName, hidden)) {
    if (!replacement::NoRoomBeside(GetLastError(), plan.facts)) return CopyWay::Failed;
    plan.Redecide();
    return std::nullopt;
  }
  // Rules the new file cannot be given are found out before any byte moves;
  // the old file is then kept as it is and written over.
  if (!replacement::CarryOver(hidden.get(), plan)) {
    replacement::Discard(hidden);
    plan.facts.carriesAll = false;
    plan.Redecide();
    return std::nullopt;
  }

  // All bytes on the disk before the rename, so that the name never points
  // at a file that a power cut would leave short; the replaced file's
  // creation time and attributes (a new one gets the source's, as CopyFileA
  // gives them), so that the hidden file's own attribute does not stay; the
  // source's modified time, as CopyFileA gives it.
  const DWORD attributes =
      replacing ? replacement::SavedAttributes(plan.old.dwFileAttributes) : NewFileAttributes(info);
  const bool ok = replacement::CopyBytes(from, hidden.get()) && FlushFileBuffers(hidden.get()) &&
                  replacement::SetTimesAndAttributes(hidden.get(),
                                                     replacing ? &plan.old.ftCreationTime : nullptr,
                                                     &info.ftLastWriteTime, attributes);
  if (ok && replacement::TakePlace(hidden.get(), plan.path)) return CopyWay::Renamed;
  const DWORD error = GetLastError();
  replacement::Discard(hidden);
  if (!ok || !replacing) return CopyWay::Failed;
  // A holder that came since, or a folder that lets no name go (a sticky
  // one under Wine) refuses the rename: the target can still be written.
  if (error == ERROR_SHARING_VIOLATION) {
    plan.facts.holder = replacing::Holder::SharesWrites;
  } else if (error == ERROR_ACCESS_DENIED) {
    plan.facts.folderLetsNameGo = false;
  } else {
    return CopyWay::Failed;
  }
  plan.Redecide();
  return std::nullopt;
}

// What the rename finds out (a folder that refuses it, rules a new file
// cannot take, a holder that came since) makes the plan choose another way,
// never the rename again: it is tried once.
CopyWay Copy(HANDLE from, const BY_HANDLE_FILE_INFORMATION& info, Plan& plan) {
  if (plan.way == Way::Rename) {
    if (const std::optional<CopyWay> done = Rename(from, info, plan)) return *done;
    if (plan.way == Way::Rename) return CopyWay::Failed;
  }
  switch (plan.way) {
    case Way::Rename:
      break;
    case Way::InPlace:
      return WriteInPlace(from, info, plan.path);
    case Way::AtTheName:
      return WriteNew(from, info, plan.path);
    case Way::Refused:
      break;
  }
  return CopyWay::Failed;
}

CopyWay Copy(const std::wstring& source, const std::wstring& target) {
  // Held with writes refused until the copy is in place: the copy is of one
  // version.
  Handle from(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!from.ok() || !GetFileInformationByHandle(from.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return CopyWay::Failed;
  // As CopyFileA: a folder or a read-only file at the target is refused,
  // and so is the source itself under any of its names.
  Plan plan = replacement::PlanFor(target, &info);
  return Copy(from.get(), info, plan);
}

}  // namespace

CopyResult CopyFileReplacing(const std::string& source, const std::string& target,
                             unsigned targetCodePage, unsigned sourceCodePage) {
  return {Copy(ToUnicode(source, sourceCodePage), ToUnicode(target, targetCodePage))};
}
