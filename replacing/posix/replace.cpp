#include "replace.h"

#include <sys/stat.h>
#include <optional>
#include <string>

#include "facts.h"
#include "hidden_file.h"
#include "ways.h"

namespace replacing::posix {

Outcome ReplaceFile(const std::string& name, const NewBytes& bytes) {
  // Each look plans anew; a step that learns a fact, or finds the target
  // changed, sends the save round again. A target changing under every look
  // ends it.
  constexpr int kLooks = 8;
  Learnt learnt;
  std::optional<HiddenFile> file;
  bool filled = false;
  std::string fileFor;  // the target the file was made for
  bool fileForOld = false;
  struct stat first {};  // what the name led to at the first look
  for (int look = 0; look < kLooks; ++look) {
    Target t = Look(name, bytes.from);
    if (!t.known) return Outcome::Failed;
    if (look == 0) first = t.st;
    learnt.Into(t.facts);
    // No Linux name leaves no room for a hidden one beside it (NAME_MAX is
    // 255 bytes, and the stem is cut to fit): a new file is renamed or
    // refused.
    switch (replacing::Decide(t.facts)) {
      case replacing::Way::Rename:
        break;
      case replacing::Way::InPlace:
        file.reset();
        // Only into the file the first look found: one put at the name
        // meanwhile (mounted over it, say) is no one's to write into.
        if (look > 0 && !(first.st_dev == t.st.st_dev && first.st_ino == t.st.st_ino))
          return Outcome::Failed;
        return WriteInPlace(t.path, t.st, bytes);
      case replacing::Way::AtTheName:
      case replacing::Way::Refused:
        return Outcome::Failed;
    }
    // A file made for another kind of target, or for a file a link changed
    // meanwhile now leads away from, is made again.
    const bool old = t.facts.entry == replacing::Entry::File;
    if (file && (fileFor != t.path || fileForOld != old)) file.reset();
    fileFor = t.path;
    fileForOld = old;
    switch (ByRename(t, bytes, file, filled, learnt)) {
      case Renaming::Done:
        return Outcome::Renamed;
      case Renaming::Failed:
        return Outcome::Failed;
      case Renaming::Changed:
        if (bytes.fromTarget) return Outcome::Stale;
        break;
      case Renaming::Again:
        break;
    }
  }
  return Outcome::Failed;
}

}  // namespace replacing::posix
