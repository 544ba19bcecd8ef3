// The replacing copy over the Windows API.
//
// The copy is written into a hidden file beside the target, created
// exclusively and held open without delete sharing for as long as it is
// written, flushed, given what the replaced file had (attributes, creation
// time, owner and access rules of its own), and then put in the target's
// place by one rename, MoveFileExW. Where a rename cannot keep what the file
// is (a file of several names, a folder that refuses deletes, a holder that
// shares writes but not deletes, rules that cannot be given to a new file),
// its own bytes are written over instead.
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

#include <algorithm>

#include "CodePages.h"
#include "Replacement.h"
#include "Unicode.h"

namespace {

using replacement::Handle;
using replacement::Plan;
using replacement::Way;

LARGE_INTEGER SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  LARGE_INTEGER size;
  size.LowPart = info.nFileSizeLow;
  size.HighPart = static_cast<LONG>(info.nFileSizeHigh);
  return size;
}

// The attributes a new file gets: the source's, as CopyFileA gives them.
DWORD NewFileAttributes(const BY_HANDLE_FILE_INFORMATION& source) {
  return (source.dwFileAttributes & replacement::kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
}

// The target's own bytes written over: it keeps its attributes, creation
// time, security, links and identity. Made as long as the copy first, so
// that a disk too full fails before any old byte is lost; opened sharing
// reads and writes, as another program holding it may.
CopyWay WriteInPlace(HANDLE source, const BY_HANDLE_FILE_INFORMATION& sourceInfo,
                     const std::wstring& target) {
  const Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER oldSize{};
  if (!file.ok() || !GetFileSizeEx(file.get(), &oldSize)) return CopyWay::Failed;
  const LARGE_INTEGER newSize = SizeOf(sourceInfo);
  LARGE_INTEGER longest;
  longest.QuadPart = std::max(oldSize.QuadPart, newSize.QuadPart);
  const LARGE_INTEGER start{};
  const bool ok = SetFilePointerEx(file.get(), longest, nullptr, FILE_BEGIN) &&
                  SetEndOfFile(file.get()) &&
                  SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) &&
                  replacement::CopyBytes(source, file.get()) &&
                  SetFilePointerEx(file.get(), newSize, nullptr, FILE_BEGIN) &&
                  SetEndOfFile(file.get()) && FlushFileBuffers(file.get()) &&
                  SetFileTime(file.get(), nullptr, nullptr, &sourceInfo.ftLastWriteTime);
  return ok ? CopyWay::InPlace : CopyWay::Failed;
}

// A new target where no file of ours can stand beside it first: made under
// its own name, and removed again if the copy fails.
CopyWay WriteNew(HANDLE source, const BY_HANDLE_FILE_INFORMATION& sourceInfo,
                 const std::wstring& target) {
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          NewFileAttributes(sourceInfo) | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.ok()) return CopyWay::Failed;
  const bool ok = replacement::CopyBytes(source, file.get()) && FlushFileBuffers(file.get()) &&
                  SetFileTime(file.get(), nullptr, nullptr, &sourceInfo.ftLastWriteTime);
  file.Close();
  if (ok) return CopyWay::InPlace;
  replacement::RemoveOurs(target);
  return CopyWay::Failed;
}

CopyWay OverTheTarget(HANDLE source, const BY_HANDLE_FILE_INFORMATION& sourceInfo,
                      const Plan& plan) {
  return plan.way == Way::New ? WriteNew(source, sourceInfo, plan.path)
                              : WriteInPlace(source, sourceInfo, plan.path);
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
  const Plan plan = replacement::PlanFor(target);
  if (plan.way == Way::Refused) return CopyWay::Failed;
  if (plan.way != Way::New && replacement::SameFile(plan.old, info)) return CopyWay::Failed;
  if (plan.way == Way::InPlace || plan.stem.empty()) return OverTheTarget(from.get(), info, plan);

  replacement::RemoveLeftovers(plan.stem);
  const bool replacing = plan.way == Way::Rename;
  std::wstring hiddenName;
  Handle hidden;
  if (!replacement::CreateHidden(plan.stem, GENERIC_WRITE | plan.CarryAccess(),
                                 FILE_ATTRIBUTE_HIDDEN, hiddenName, hidden))
    return replacement::NoRoomBeside(GetLastError()) ? OverTheTarget(from.get(), info, plan)
                                                     : CopyWay::Failed;
  // Rules the new file cannot be given are found out before any byte moves;
  // the old file is then kept as it is and written over.
  if (!replacement::CarryOver(hidden.get(), plan)) {
    hidden.Close();
    replacement::RemoveOurs(hiddenName);
    return OverTheTarget(from.get(), info, plan);
  }

  // All bytes on the disk before the rename, so that the name never points
  // at a file that a power cut would leave short; the replaced file's
  // creation time and attributes (a new one gets the source's, as CopyFileA
  // gives them), so that the hidden file's own attribute does not stay; the
  // source's modified time, as CopyFileA gives it.
  const DWORD attributes = replacing ? plan.old.dwFileAttributes & replacement::kSettableAttributes
                                     : NewFileAttributes(info);
  bool ok = replacement::CopyBytes(from.get(), hidden.get()) && FlushFileBuffers(hidden.get()) &&
            replacement::SetTimesAndAttributes(hidden.get(),
                                               replacing ? &plan.old.ftCreationTime : nullptr,
                                               &info.ftLastWriteTime, attributes);
  // The rename needs the hidden file closed; from here to the rename it is
  // not held, which costs at most a failed copy, never the target.
  hidden.Close();
  if (ok && replacement::TakePlace(hiddenName, plan.path)) return CopyWay::Renamed;
  const DWORD error = GetLastError();
  replacement::RemoveOurs(hiddenName);
  // The folder or a holder that came since refuses the rename: the target
  // can still be written.
  if (ok && replacing && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION))
    return WriteInPlace(from.get(), info, plan.path);
  return CopyWay::Failed;
}

}  // namespace

std::string ReplacementNameFor(const std::string& target, std::string_view suffix,
                               unsigned codePage) {
  const std::wstring stem = replacement::StemFor(ToUnicode(target, codePage));
  return stem.empty() ? std::string()
                      : ExactlyIn(replacement::HiddenName(stem, suffix), codePage).value_or("");
}

CopyResult CopyFileReplacing(const std::string& source, const std::string& target,
                             unsigned targetCodePage, unsigned sourceCodePage) {
  return {Copy(ToUnicode(source, sourceCodePage), ToUnicode(target, targetCodePage))};
}
