// The ways a Linux replacement is carried out, each one try: the file's own
// bytes written over, or a hidden file renamed into its place. Which one,
// and whether again, replace.cpp asks the plan.
#pragma once

#include <optional>

#include "facts.h"
#include "hidden_file.h"
#include "replace.h"

namespace replacing::posix {

// What steps of a save learnt of the target, which no look before could:
// the plan is asked again with them.
struct Learnt {
  bool folderRefusedNewFile = false;  // the hidden file could not be made
  bool notCarried = false;            // the new file could not be given what the old one is
  bool renameRefused = false;         // a rule no look foresees refused the rename
  bool named = false;                 // nameless files cannot be named here

  void Into(replacing::Facts& f) const {
    if (folderRefusedNewFile) f.folderTakesNewNames = false;
    if (notCarried) f.carriesAll = false;
    if (renameRefused) f.folderLetsNameGo = false;
  }
};

// The target's own inode, written from its first byte and its end set
// after. Nothing is written unless the end can be set and the room is there;
// a failure after that is Damaged, some old bytes perhaps overwritten.
Outcome WriteInPlace(const std::string& path, const struct stat& checked, const NewBytes& bytes);

// How a try to rename ended.
enum class Renaming { Done, Failed, Again, Changed };

// One try of the rename way for `t`: into `file`, a new file made here
// unless one of an earlier try, already filled, is handed on. What a step
// learns of the target goes into `learnt`, and the plan is asked again
// (Again).
Renaming ByRename(const Target& t, const NewBytes& bytes, std::optional<HiddenFile>& file,
                  bool& filled, Learnt& learnt);

}  // namespace replacing::posix
