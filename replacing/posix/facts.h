// What is known of a target on Linux before any byte is written: the facts
// replacing::Decide chooses the way from, and what a new file taking the
// target's place would have to be given.
#pragma once

#include <sys/stat.h>
#include <string>

#include "Plan.h"
#include "carried.h"

namespace replacing::posix {

// All that is known of a target before any byte is written: the facts the
// plan decides by, and what a new file would have to be given.
struct Target {
  bool known = false;  // false: it could not be looked at (the save fails)
  replacing::Facts facts;
  std::string path;  // the file the name finally leads to
  struct stat st {};
  Extras extras;
};

// Looks at the file `name` finally names (links followed); `from` is the
// file the bytes come from, if any.
Target Look(const std::string& name, const struct stat* from);

// Whether the name still leads to what `t` was looked at as: the same file,
// unchanged in what the plan read of it, or still nothing. The change time
// moves with its mode, owner, links and attributes, but before Linux 6.13
// only by the clock's tick: a change made within the tick of the look shows
// in what it changed, which is compared as well.
bool StillAsPlanned(const Target& t);

}  // namespace replacing::posix
