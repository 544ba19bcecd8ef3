// A new version of a file, written beside it and put in its place at once.
//
// The new bytes go to a hidden file named after the target, created
// exclusively in the target's folder (never through a link planted there).
// Commit flushes it and renames it over the target; a replacement that is
// never committed removes its file again, so a failure leaves the target and
// the folder as they were.
//
// The hidden file is locked (flock) for as long as it lives. A process killed
// meanwhile leaves it behind unlocked; the next replacement of the same
// target removes such leftovers: regular files whose name is exactly a hidden
// name of this target (the mark and a suffix of 8 letters or digits) that no
// one holds locked. Nothing else is ever removed, so a user's own
// ".report.qvx.original" beside the target stays. Make replacements while
// holding the folder's FolderLock, so that no other one takes the new file
// for a leftover before it is locked.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <string>
#include <string_view>

namespace unixfs {

class ReplacementFile {
 public:
  // Removes leftovers, then opens and locks the hidden file; ok() tells
  // whether that worked, and error() why not (errno: EACCES when the folder
  // takes no new file, ENAMETOOLONG when no hidden name fits). The file is
  // created with `mode` (less the umask): private while it is written over
  // an old file, a plain new file's mode otherwise.
  explicit ReplacementFile(const std::string& target, mode_t mode = 0600);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int error() const { return error_; }
  const std::string& name() const { return temp_; }
  bool WriteAll(const char* data, size_t size);
  // Gives the file the owner, group and permission bits (setuid, setgid and
  // sticky included) of `like`. False when the system refuses any of it, as
  // it does a user who would give a file away: the file would not be what
  // the one it replaces was.
  bool TakeOwnerAndMode(const struct stat& like);
  // Flushes, renames over the target and flushes the folder. False when any
  // of it fails (error() says why); the target is then untouched.
  bool Commit();
  // The same, with the permission bits set first.
  bool Commit(mode_t mode);

 private:
  std::string target_;
  std::string folder_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
};

// The folder part of a POSIX path ("." when it has none).
std::string FolderOf(const std::string& path);
// The last part of a POSIX path.
std::string BaseOf(const std::string& path);

// Puts the folder's entries on the disk, so that a rename in it survives a
// power cut.
bool SyncFolder(const std::string& folder);

// The hidden file of a replacement is "." + the target's name + the mark
// "~stashtmp~" + a suffix of 8 letters or digits, the target's name cut at a
// character boundary of the locale's character set so that the whole name
// fits a folder entry (NAME_MAX bytes). Names are tried with suffixes for
// attempt 0, 1, ... up to kHiddenNameAttempts; a name that exists, as a file,
// a folder or a link, is passed over. Suffixes are random unless a source is
// set here, which lets a test know the names beforehand; null sets the random
// source back.
inline constexpr std::string_view kHiddenMark = "~stashtmp~";
inline constexpr size_t kSuffixLength = 8;
using HiddenSuffixSource = std::string (*)(unsigned attempt);
inline constexpr unsigned kHiddenNameAttempts = 100;
void SetHiddenSuffixSource(HiddenSuffixSource source);
// The hidden name tried for `target` with `suffix`, in the target's folder.
std::string HiddenNameFor(const std::string& target, std::string_view suffix);
// The first `limit` bytes of `name` or fewer, ending at a character boundary
// of the locale's character set (a byte that is no character counts as one).
std::string CutAtCharacter(const std::string& name, size_t limit);

// Holds an exclusive lock on a folder for as long as it lives, so that
// writers of files in that folder take turns. locked() is false when the
// folder cannot be opened.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace unixfs
