// A new version of a file, written beside it and put in its place at once.
//
// The new bytes go to a file of the target's folder that has no name while
// it is written (O_TMPFILE): it is locked (flock) from its first moment, and
// only when its bytes are on the disk does it get a hidden name
// (".report.qvx~stashtmp~Ab3dE9xZ", replacing/HiddenNames.h) and, still
// locked, take the target's name by one rename. A file system without such
// files, or a system that will not name one (linkat refused: no /proc and no
// CAP_DAC_READ_SEARCH), gets the hidden file created exclusively under its
// hidden name and locked at once. A replacement that is never committed removes its file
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
#include <functional>
#include <string>

namespace replacing::posix {

class HiddenFile {
 public:
  // Removes leftovers, then opens and locks the new file; ok() tells whether
  // that worked, and error() why not (errno: EACCES or EPERM when the
  // folder takes no new file). It is created with `mode` (less the umask,
  // or as the folder's default access list says): private while it is
  // written over an old file, a plain new file's mode otherwise. `named`:
  // made under its hidden name from the first moment, never without one.
  HiddenFile(const std::string& target, mode_t mode, bool named = false);
  ~HiddenFile();
  HiddenFile(const HiddenFile&) = delete;
  HiddenFile& operator=(const HiddenFile&) = delete;

  // Where a Commit stopped.
  enum class Stage {
    None,     // it did not fail
    Flush,    // the file's bytes could not be flushed
    Name,     // the nameless file could not be given a name
    Changed,  // the target is no longer what it was planned for
    Rename,   // the rename was refused
  };

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int error() const { return error_; }
  Stage stage() const { return stage_; }
  // Flushes, gives the file its hidden name, asks `stillAsPlanned` (when
  // given) whether the target is still what the file was made for, renames
  // it over the target and flushes the folder. `noReplace`: the target's
  // name must still be free (a file that appeared there meanwhile stops the
  // rename, as a changed target). False when any of it fails (stage() says
  // where, error() why); the target is then untouched, and the file is still
  // this replacement's, for another Commit.
  bool Commit(const std::function<bool()>& stillAsPlanned = nullptr, bool noReplace = false);

 private:
  bool Create(mode_t mode, bool named);
  bool Name();

  int folder_ = -1;   // the target's folder
  std::string base_;  // the target's name in it
  std::string stem_;  // what every hidden name of the target starts with
  std::string name_;  // the hidden name, once the file has one
  int fd_ = -1;
  int error_ = 0;
  Stage stage_ = Stage::None;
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

}  // namespace replacing::posix
