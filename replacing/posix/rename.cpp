#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "carried.h"
#include "ways.h"

namespace replacing::posix {

namespace {

// Gives the new file `fd` the old file's owner and group and exactly its
// extended attributes and flags (before its first byte, or again for a
// target that changed). The owner first: a chown clears setuid and setgid,
// and attributes of the security namespace. The mode comes after the bytes.
bool Dress(int fd, const Target& t) {
  if (t.facts.entry != replacing::Entry::File) return true;
  struct stat own {};
  const bool owned =
      fstat(fd, &own) == 0 && ((own.st_uid == t.st.st_uid && own.st_gid == t.st.st_gid) ||
                               fchown(fd, t.st.st_uid, t.st.st_gid) == 0);
  return owned && GiveExtras(fd, t.extras);
}

// The file's last touches, once its bytes are in: attributes again (a write
// drops a file's capabilities), its times and mode, checked, since the
// system may drop setgid without a word.
bool Finish(int fd, const Target& t, const NewBytes& bytes) {
  GiveTimes(fd, bytes.times);
  if (t.facts.entry != replacing::Entry::File) return true;
  if (!GiveExtras(fd, t.extras)) return false;
  struct stat own {};
  const mode_t mode = t.st.st_mode & 07777;
  return fchmod(fd, mode) == 0 && fstat(fd, &own) == 0 && (own.st_mode & 07777) == mode;
}

}  // namespace

Renaming ByRename(const Target& t, const NewBytes& bytes, std::optional<HiddenFile>& file,
                  bool& filled, Learnt& learnt) {
  if (!file) {
    const bool old = t.facts.entry == replacing::Entry::File;
    file.emplace(t.path, old ? 0600 : 0666, learnt.named);
    filled = false;
    if (!file->ok()) {
      // EPERM: an immutable folder, or a security module's rule, refuses new
      // names where the file itself may still be written.
      const int error = file->error();
      file.reset();
      if (error != EACCES && error != EPERM) return Renaming::Failed;
      learnt.folderRefusedNewFile = true;
      return Renaming::Again;
    }
  }
  if (!Dress(file->fd(), t)) {
    learnt.notCarried = true;
    file.reset();
    return Renaming::Again;
  }
  if (!filled) {
    if (bytes.write(file->fd(), true) < 0) return Renaming::Failed;
    filled = true;
  }
  if (!Finish(file->fd(), t, bytes)) {
    learnt.notCarried = true;
    file.reset();
    return Renaming::Again;
  }
  const bool noReplace = t.facts.entry != replacing::Entry::File;
  if (file->Commit([&t] { return StillAsPlanned(t); }, noReplace)) return Renaming::Done;
  switch (file->stage()) {
    case HiddenFile::Stage::Changed:
      // Private again until the new look says what it is to be: the old
      // file's mode may have been narrowed meanwhile.
      fchmod(file->fd(), 0600);
      return Renaming::Changed;
    case HiddenFile::Stage::Name:
      // The bytes are written again into a file that has its name from the
      // start; only every hidden name taken ends the save here.
      if (learnt.named || file->error() == EEXIST) return Renaming::Failed;
      learnt.named = true;
      file.reset();
      return Renaming::Again;
    case HiddenFile::Stage::Rename:
      // A rule no look could foresee (a security module's) refused the
      // rename; writing the file may still be allowed.
      if (file->error() != EPERM && file->error() != EACCES && file->error() != EBUSY)
        return Renaming::Failed;
      learnt.renameRefused = true;
      file.reset();
      return Renaming::Again;
    case HiddenFile::Stage::Flush:
    case HiddenFile::Stage::None:
      break;
  }
  return Renaming::Failed;
}

}  // namespace replacing::posix
