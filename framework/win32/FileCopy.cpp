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

// The target's own bytes written over: it keeps its attributes, creation
// time, security, links and identity. Opened sharing reads and writes, as
// another program holding it may, and only where it is still the file the
// plan looked at (`moved` otherwise: something else took its name since).
// Before its first byte, the room for the copy is taken and a shorter copy
// cuts the file to its length: a disk too full, or a holder that maps the
// file (the system refuses to cut a mapped file), fails the save with the
// file as it was, rather than after its bytes were written. Saved once every
// byte is written and flushed: the modified time and the archive mark are
// given after, and a file that refuses them (one of another user's, under
// Wine) is saved all the same. A failure once its bytes were cut or written
// is Damaged.
CopyWay WriteInPlace(HANDLE source, const BY_HANDLE_FILE_INFORMATION& sourceInfo, const Plan& plan,
                     bool& moved) {
  const Handle file(CreateFileW(plan.path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION old;
  if (!file.ok() || !GetFileInformationByHandle(file.get(), &old)) return CopyWay::Failed;
  if (!replacement::SameFile(old, plan.old)) {
    moved = true;
    return CopyWay::Failed;
  }
  const LARGE_INTEGER oldSize = SizeOf(old), newSize = SizeOf(sourceInfo);
  const LARGE_INTEGER start{};
  if (!replacement::TakeRoom(file.get(), plan, oldSize.QuadPart, newSize.QuadPart))
    return CopyWay::Failed;
  bool touched = false;
  if (newSize.QuadPart < oldSize.QuadPart) {
    if (!SetFilePointerEx(file.get(), newSize, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))
      return CopyWay::Failed;
    touched = true;
  }
  const bool ok = SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) &&
                  replacement::CopyBytes(source, file.get(), &touched) &&
                  SetFilePointerEx(file.get(), newSize, nullptr, FILE_BEGIN) &&
                  SetEndOfFile(file.get()) && FlushFileBuffers(file.get());
  if (!ok) return touched ? CopyWay::Damaged : CopyWay::Failed;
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
  // Rules the new file cannot be given are found out before any byte moves;
  // the old file is then kept as it is and written over.
  if (!replacement::MakeHidden(plan, GENERIC_WRITE, FILE_ATTRIBUTE_HIDDEN, hiddenName, hidden)) {
    if (plan.way == Way::Rename) return CopyWay::Failed;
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
// never the rename again: it is tried once. `moved` says that the file the
// plan looked at no longer stands at its name.
CopyWay Copy(HANDLE from, const BY_HANDLE_FILE_INFORMATION& info, Plan& plan, bool& moved) {
  if (plan.way == Way::Rename) {
    if (const std::optional<CopyWay> done = Rename(from, info, plan)) return *done;
    if (plan.way == Way::Rename) return CopyWay::Failed;
  }
  switch (plan.way) {
    case Way::Rename:
      break;
    case Way::InPlace:
      return WriteInPlace(from, info, plan, moved);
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
  // A file that took the target's name after the plan looked at it is
  // planned for anew, once.
  bool moved = false;
  Plan plan = replacement::PlanFor(target, &info);
  const CopyWay way = Copy(from.get(), info, plan, moved);
  if (!moved) return way;
  moved = false;
  plan = replacement::PlanFor(target, &info);
  return Copy(from.get(), info, plan, moved);
}

}  // namespace

CopyResult CopyFileReplacing(const mbcs::Text& source, const mbcs::Text& target) {
  return {Copy(ToUnicode(source), ToUnicode(target))};
}
