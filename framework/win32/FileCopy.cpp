// The replacing copy over the Windows API.
//
// The copy is written into a hidden file beside the target, created
// exclusively and held open without delete sharing for as long as it is
// written, flushed, given the attributes the target is to have, and then put
// in the target's place by one rename: ReplaceFileA over an existing file,
// MoveFileExA for a new one.
//
// The bytes are moved by ReadFile and WriteFile on that one handle, not by
// CopyFileA: CopyFileA refuses a destination that exists and is hidden, and
// opens it with a share mode of its own, so it could neither fill the hidden
// file nor leave it held.

#include "FileCopy.h"

#include <windows.h>

#include <cstdint>

#include "CodePage.h"
#include "SysUtils.h"

namespace {

constexpr size_t kSuffixLength = 8;
constexpr unsigned kNameAttempts = 100;
// As CopyFileA's own: a chunk that stays in the processor's cache (1 MiB
// chunks measured twice as slow under Wine).
constexpr DWORD kChunk = 64 << 10;
// The attributes SetFileAttributesA can give.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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

// Where the file name starts: after the last "\", "/" or ":", read by the
// characters of the system's code page, so that the second byte of a
// double-byte character is never taken for a separator.
size_t NameStart(const std::string& path) {
  const size_t last = mbcs::LastDelimiter(path, "\\/:", SystemCodePage());
  return last == std::string::npos ? 0 : last + 1;
}

// The target's name cut to at most `room` bytes, never inside a character.
std::string CutName(const std::string& name, size_t room) {
  const mbcs::CodePage& codePage = SystemCodePage();
  size_t end = 0;
  while (end < name.size()) {
    const size_t next = end + codePage.CharLength(name, end);
    if (next > room) break;
    end = next;
  }
  return name.substr(0, end);
}

// Folder, "~" and the target's name: every hidden name of the target starts
// so. The name is cut where the whole hidden path would not fit the "A"
// functions' MAX_PATH; nothing when not even a cut name fits.
bool HiddenStem(const std::string& target, std::string& stem) {
  const size_t start = NameStart(target);
  const size_t fixed = start + 1 + 1 + kSuffixLength;  // "~", ".", suffix
  if (fixed > MAX_PATH - 1) return false;
  stem = target.substr(0, start) + "~" + CutName(target.substr(start), MAX_PATH - 1 - fixed);
  return true;
}

bool IsSuffix(const char* text) {
  size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    const char c = text[n];
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return false;
  }
  return n == kSuffixLength;
}

// Eight letters or digits, different for each attempt and each process; they
// need to be unlikely to meet, not unguessable.
std::string Suffix(unsigned attempt) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t x = static_cast<std::uint64_t>(now.QuadPart) ^
                    (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                    (attempt * 0x9E3779B97F4A7C15ull);
  std::string suffix;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    x += 0x9E3779B97F4A7C15ull;  // splitmix64
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    suffix += kLetters[(z ^ (z >> 31)) % (sizeof kLetters - 1)];
  }
  return suffix;
}

// Hidden files of earlier copies to this target that were cut short. A copy
// still running holds its file open without delete sharing, so DeleteFileA
// fails on it and it stays. Folders and links at such names are not ours.
void RemoveLeftovers(const std::string& stem) {
  const std::string folder = stem.substr(0, NameStart(stem));
  const std::string stemName = stem.substr(folder.size());
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((stem + ".*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    const bool ours = name.size() == stemName.size() + 1 + kSuffixLength &&
                      name.compare(0, stemName.size(), stemName) == 0 &&
                      name[stemName.size()] == '.' && IsSuffix(name.c_str() + stemName.size() + 1);
    const bool plainFile =
        !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (ours && plainFile) DeleteFileA((folder + name).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Creates a hidden file of a name no file had, held for writing with reads
// shared and deletes refused. ERROR_ACCESS_DENIED, left for the caller to
// read, means the folder takes no new file.
bool CreateHidden(const std::string& stem, std::string& name, Handle& file) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = stem + "." + Suffix(attempt);
    // CREATE_NEW takes no name that exists, whatever stands there.
    file.Reset(CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.ok()) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool CopyBytes(HANDLE from, HANDLE to) {
  void* buffer = VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (buffer == nullptr) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    ok = ReadFile(from, buffer, kChunk, &got, nullptr) != FALSE;
    if (!ok || got == 0) break;
    ok = WriteFile(to, buffer, got, &put, nullptr) && put == got;
    if (!ok) break;
  }
  VirtualFree(buffer, 0, MEM_RELEASE);
  return ok;
}

// What the target is to be: an existing file keeps its attributes (Windows'
// ReplaceFileA keeps them, Wine's gives the replacement's, so the hidden file
// takes them first); a new one gets the source's, as CopyFileA gives them.
// Either way the hidden file's own attribute does not stay.
DWORD FinalAttributes(DWORD existing, DWORD source) {
  const DWORD kept = existing != INVALID_FILE_ATTRIBUTES
                         ? existing & kSettable
                         : (source & kSettable) | FILE_ATTRIBUTE_ARCHIVE;
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// Fills the hidden file and makes it ready to take the target's place: all
// bytes on the disk before the rename, so that the name never points at a
// file that a power cut would leave short; the source's modified time, as
// CopyFileA gives it.
bool Fill(HANDLE source, const BY_HANDLE_FILE_INFORMATION& sourceInfo, HANDLE hidden,
          const std::string& hiddenName, DWORD attributes) {
  return CopyBytes(source, hidden) && FlushFileBuffers(hidden) &&
         SetFileTime(hidden, nullptr, nullptr, &sourceInfo.ftLastWriteTime) &&
         SetFileAttributesA(hiddenName.c_str(), attributes);
}

// A target that another handle holds without delete sharing (the source
// itself among them) cannot be replaced. Asked first because Wine's
// ReplaceFileA, failing on it, leaves a file of its own in the folder.
bool CanBeReplaced(const std::string& target) {
  const Handle probe(CreateFileA(target.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  return probe.ok();
}

// The one step. ReplaceFileA may report that the old file is gone but the
// new one was not renamed; the new bytes are then moved in by name.
bool TakePlace(const std::string& hidden, const std::string& target, bool replacing) {
  if (!replacing)
    return MoveFileExA(hidden.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!CanBeReplaced(target)) return false;
  if (ReplaceFileA(target.c_str(), hidden.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr))
    return true;
  return GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
         MoveFileExA(hidden.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

std::string ReplacementNameFor(const std::string& target, std::string_view suffix) {
  std::string stem;
  if (!HiddenStem(target, stem)) return {};
  return stem + "." + std::string(suffix);
}

namespace {

bool Copy(const std::string& source, const std::string& target) {
  // As CopyFileA: a folder or a read-only file at the target is refused.
  const DWORD existing = GetFileAttributesA(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return false;

  std::string stem;
  // Where no hidden name fits beside the target, the copy is made in place.
  if (!HiddenStem(target, stem)) return CopyFileA(source.c_str(), target.c_str(), FALSE) != FALSE;

  // Held with writes refused until the copy is in place: the copy is of one
  // version, and a target that is the source cannot be replaced.
  Handle from(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!from.ok() || !GetFileInformationByHandle(from.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;

  RemoveLeftovers(stem);
  std::string hiddenName;
  Handle hidden;
  if (!CreateHidden(stem, hiddenName, hidden)) {
    // A folder that takes no new file may still let the target be written.
    if (GetLastError() != ERROR_ACCESS_DENIED) return false;
    from.Close();
    return CopyFileA(source.c_str(), target.c_str(), FALSE) != FALSE;
  }

  const bool replacing = existing != INVALID_FILE_ATTRIBUTES;
  bool ok = Fill(from.get(), info, hidden.get(), hiddenName,
                 FinalAttributes(existing, info.dwFileAttributes));
  // The rename needs the hidden file closed; from here to the rename it is
  // not held, which costs at most a failed copy, never the target.
  hidden.Close();
  ok = ok && TakePlace(hiddenName, target, replacing);
  // A failure removes the hidden file, unless the old target is gone and it
  // holds the only copy left.
  if (!ok && (!replacing || GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES)) {
    // It may have been made read-only, as the copy of a read-only source.
    SetFileAttributesA(hiddenName.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(hiddenName.c_str());
  }
  return ok;
}

}  // namespace

CopyResult CopyFileReplacing(const std::string& source, const std::string& target) {
  return {Copy(source, target) ? CopyWay::Renamed : CopyWay::Failed};
}
