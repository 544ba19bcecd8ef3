// Replacing a file by a new one beside it, on Windows: what the replaced
// file is (a link, a file of several names, one with its own security), and
// whether a rename can keep that; the hidden files the new bytes go to; the
// one step. The copy and the settings write both go this way.
//
// Paths are UTF-16, for the "W" functions: a name the user chose that the
// system's code page cannot hold is replaced as safely as any other.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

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

enum class Way {
  New,      // nothing is there yet
  Rename,   // a new file can take the old one's place and keep what it is
  InPlace,  // the old file's own bytes must be written over
  Refused,  // a folder, a read-only file: left alone
};

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// What a replacement of `target` has to keep, found before any byte moves.
struct Plan {
  Way way = Way::Refused;
  // The file that is replaced: the target itself, or the file a link at the
  // target leads to, so that the link stays.
  std::wstring path;
  // path's folder, "~" and its name cut to fit: every hidden name of this
  // file starts so. Empty where no hidden name fits beside it.
  std::wstring stem;
  // The old file as it was (for Rename and InPlace).
  BY_HANDLE_FILE_INFORMATION old{};
  // Its own access rules, when they are not all inherited from its folder,
  // and its owner when that is not the saving user; both to be given to the
  // new file.
  std::unique_ptr<void, LocalFreeDeleter> security;
  PACL dacl = nullptr;
  bool protectedDacl = false;
  PSID owner = nullptr;

  // The rights a hidden file needs to be given all this.
  DWORD CarryAccess() const;
};

Plan PlanFor(const std::wstring& target);

// The name the system gives the file at `path`, links followed and short
// names made long; for a file not there yet, its folder's so and its own
// name. One file reached by several names has one such name.
std::wstring SystemName(const std::wstring& path);

// True when both describe one file (the same volume and file index).
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

inline constexpr size_t kSuffixLength = 8;

// The stem of `path`'s hidden names, or "" where none fits.
std::wstring StemFor(const std::wstring& path);
// stem + the mark + suffix (both ASCII).
std::wstring HiddenName(const std::wstring& stem, std::string_view suffix);

// Removes what earlier replacements of the file of this stem left behind:
// regular files of exactly the hidden names' form that nothing holds open.
// Everything else stays: the user's own look-alikes, folders, links, and
// the file of a replacement still under way.
void RemoveLeftovers(const std::wstring& stem);

// Creates a new hidden file for the stem, of a name no file had, open with
// `access` plus DELETE, reads shared, deletes not: held so, no other
// replacement's cleanup can remove it. ERROR_ACCESS_DENIED, left for the
// caller to read, means the folder takes no new file or refuses its delete.
bool CreateHidden(const std::wstring& stem, DWORD access, DWORD attributes, std::wstring& name,
                  Handle& file);

// True for a failure of CreateHidden that says no hidden file can stand
// beside the file, while the file itself may still be written: a folder that
// refuses it, or a name too long for the file system under it (Linux, under
// Wine, counts 255 bytes of UTF-8 where Windows counts 255 characters).
bool NoRoomBeside(DWORD error);

// Gives the new file the old one's owner and access rules, where it had its
// own. False when that cannot be done: a rename would then weaken the file.
bool CarryOver(HANDLE file, const Plan& plan);

// Sets the given times (a null one is left as it is) and the attributes.
bool SetTimesAndAttributes(HANDLE file, const FILETIME* created, const FILETIME* written,
                           DWORD attributes);

// Removes a file of ours, read-only or not, unless another handle holds it.
void RemoveOurs(const std::wstring& name);

// The bytes of `from` from its start, written at `to`'s file pointer.
bool CopyBytes(HANDLE from, HANDLE to);

// The one step: the finished file takes the target's name, the old file
// (if any) gone with it, flushed to the disk.
bool TakePlace(const std::wstring& hidden, const std::wstring& path);

// The attributes SetFileAttributes can give.
inline constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace replacement
