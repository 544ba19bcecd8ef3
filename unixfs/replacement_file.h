// A new version of a file, written beside it and put in its place at once.
//
// The new bytes go to a file of the target's folder that has no name while
// it is written (O_TMPFILE): it is locked (flock) from its first moment, and
// only when its bytes are on the disk does it get a hidden name
// (".report.qvx~stashtmp~Ab3dE9xZ", replacing/HiddenNames.h) and, still
// locked, take the target's name by one rename. A file system without such
// files gets the hidden file created exclusively under its hidden name and
// locked at once. A replacement that is never committed removes its file
// again, so a failure leaves the target and the folder as they were.
//
// A process killed meanwhile leaves at most its hidden file, unlocked; the
// next replacement of the same target removes such leftovers: regular files
// whose name is exactly a hidden name of this target that no one holds
// locked. Nothing else is ever removed, so a user's own
// ".report.qvx.original" beside the target stays. No lock is waited for:
// a hidden file another replacement holds is simply left alone.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <string>

namespace unixfs {

class ReplacementFile {
 public:
  // Removes leftovers, then opens and locks the new file; ok() tells whether
  // that worked, and error() why not (errno: EACCES or EPERM when the
  // folder takes no new file). It is created with `mode` (less the umask,
  // or as the folder's default access list says): private while it is
  // written over an old file, a plain new file's mode otherwise.
  ReplacementFile(const std::string& target, mode_t mode);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int error() const { return error_; }
  // Flushes, gives the file its hidden name, renames it over the target and
  // flushes the folder. False when any of it fails (error() says why); the
  // target is then untouched.
  bool Commit();

 private:
  bool Create(mode_t mode);
  bool Name();

  int folder_ = -1;   // the target's folder
  std::string base_;  // the target's name in it
  std::string stem_;  // what every hidden name of the target starts with
  std::string name_;  // the hidden name, once the file has one
  int fd_ = -1;
  int error_ = 0;
};

// The folder part of a POSIX path ("." when it has none).
std::string FolderOf(const std::string& path);
// The last part of a POSIX path.
std::string BaseOf(const std::string& path);

// What every hidden name of a target called `name` starts with: "." and the
// name, cut at a character boundary of the locale's character set so that
// the mark and a suffix still fit a folder entry (NAME_MAX bytes).
std::string HiddenStemOf(const std::string& name);
// The first `limit` bytes of `name` or fewer, ending at a character boundary
// of the locale's character set (a byte that is no character counts as one).
std::string CutAtCharacter(const std::string& name, size_t limit);

// The turn of the writers of files in a folder (an exclusive flock on it),
// waited for `patience` at most: anyone who may read the folder can hold
// it, and no one else's lock may stall a write for ever. held() is false
// when the turn did not come in time or the folder cannot be opened.
class FolderTurn {
 public:
  FolderTurn(const std::string& folder, std::chrono::milliseconds patience);
  ~FolderTurn();
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace unixfs
