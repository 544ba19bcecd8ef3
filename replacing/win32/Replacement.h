// Replacing a file by a new one beside it, on Windows: the facts of the
// replaced file (a link, a file of several names, one with its own security
// or what no new file can be given, another program holding it), from which
// replacing::Decide chooses the way; the hidden files the new bytes go to;
// the one step. The copy and the settings write both go this way.
//
// Paths are UTF-16, for the "W" functions: a name the user chose that the
// system's code page cannot hold is replaced as safely as any other.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "Plan.h"

namespace replacement {

// A file handle that closes itself.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (ok()) CloseHandle(handle_);
    handle_ = handle;
  }
  void Close() { Reset(); }

 private:
  HANDLE handle_;
};

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// What a replacement of `target` has to keep, found before any byte moves:
// the facts the way is decided from, and what the steps give the new file.
struct Plan {
  replacing::Facts facts;
  replacing::Way way = replacing::Way::Refused;
  // The file that is replaced: the target itself, or the file a link at the
  // target leads to, so that the link stays.
  std::wstring path;
  // path's folder, "~" and its name cut to fit: every hidden name of this
  // file starts so. Empty where no hidden name fits beside it.
  std::wstring stem;
  // The old file as it was (of an existing file).
  BY_HANDLE_FILE_INFORMATION old{};
  // Its own access rules, when they are not all inherited from its folder,
  // and its owner when that is not the saving user; both to be given to the
  // new file.
  std::unique_ptr<void, LocalFreeDeleter> security;
  PACL dacl = nullptr;
  bool protectedDacl = false;
  PSID owner = nullptr;

  // Decides the way anew, after a step found out what could not be known
  // before (a folder that takes no new file, a holder that came since).
  replacing::Way Redecide() { return way = replacing::Decide(facts); }
};

// Gathers what is known of `target` and decides the way. `source`, the file
// the new bytes come from, is refused as a target under any of its names.
Plan PlanFor(const std::wstring& target, const BY_HANDLE_FILE_INFORMATION* source = nullptr);

// False for attributes a file made anew would not have: encryption,
// compression, sparseness. Such a file is written in place.
bool CarriedByANewFile(DWORD attributes);

// True when the file has a stream besides its data (an alternate data
// stream, which a new file would not have), or when that cannot be told.
bool HasOtherStreams(const std::wstring& path);

// The attributes a saved file is given, whichever way it was saved: those
// it had (or a new file's), and the archive mark, so that the next backup
// takes the new bytes.
DWORD SavedAttributes(DWORD attributes);

// The name the system gives the file at `path`, links followed and short
// names made long; for a file not there yet, its folder's so and its own
// name. One file reached by several names has one such name.
std::wstring SystemName(const std::wstring& path);

// True when both describe one file (the same volume and file index).
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// The stem of `path`'s hidden names, or "" where none fits.
std::wstring StemFor(const std::wstring& path);

// Removes what earlier replacements of the file of this stem left behind:
// regular files of exactly the hidden names' form that nothing holds open.
// Everything else stays: the user's own look-alikes, folders, links, and
// the file of a replacement still under way.
void RemoveLeftovers(const std::wstring& stem);

// Creates the hidden file the new bytes of the plan's file go to, of a name
// no file had, open with `access` plus DELETE and READ_CONTROL and shared
// with no one: held so, no one can open it and no other replacement's
// cleanup can remove it. It has the old file's owner and own access rules
// from its creation (given in its SECURITY_ATTRIBUTES), read back and
// compared; under Wine, where rules given become a Unix mode that lets the
// group in with the user and that reading back cannot show, it is made
// with none and kept only where it has the old file's rules as made.
// False when none was made: where the failure is a fact of the target (the
// folder takes no new file, no hidden name fits, a new file cannot have its
// rules) the plan has learnt it and chosen its way again.
bool MakeHidden(Plan& plan, DWORD access, DWORD attributes, std::wstring& name, Handle& file);

// Creates a hidden file for the stem that only the saving user may open,
// otherwise as MakeHidden: for text that is written over the old file
// rather than take its place, where the old file's rules cannot be given.
bool MakeScratch(const std::wstring& stem, DWORD access, std::wstring& name, Handle& file);

// The room an in-place write of `size` bytes needs, taken before its first
// byte: on the file's own allocation where the system reserves it without
// moving the end (a kill right after leaves the file as it was), else the
// volume's free space against what the file lacks (a sparse or compressed
// file counts only what it takes on the disk, its holes not).
bool TakeRoom(HANDLE file, const Plan& plan, LONGLONG oldSize, LONGLONG size);

// Sets the given times (a null one is left as it is) and the attributes
// (0 leaves them; FILE_ATTRIBUTE_NORMAL clears them all).
bool SetTimesAndAttributes(HANDLE file, const FILETIME* created, const FILETIME* written,
                           DWORD attributes);

// Removes a file of ours through the handle that holds it, read-only or
// not, and closes it: no file that came to its name meanwhile can go.
void Discard(Handle& file);

// The bytes of `from` from its start, written at `to`'s file pointer.
// `touched`, where given, is set once a write may have changed `to`.
bool CopyBytes(HANDLE from, HANDLE to, bool* touched = nullptr);

// The one step: the finished file, still held through `file`, takes the
// name `path`, the old file (if any) gone with it.
bool TakePlace(HANDLE file, const std::wstring& path);

// The attributes SetFileAttributes can give.
inline constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace replacement
