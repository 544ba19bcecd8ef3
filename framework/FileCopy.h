// Copying a file over another one without ever losing the old one.
#pragma once

#include <string>
#include <string_view>

#include "CodePages.h"

// How a copy reached its target.
enum class CopyWay {
  Failed,     // refused or failed: the target is as it was
  Renamed,    // a new file, flushed, took the target's name in one step
  InPlace,    // the target's own bytes were written over, where a rename could
              // not keep what the file is (a link, its owner, its folder's rules)
  AtTheName,  // a new file was made at its own name, where no hidden name fits
              // beside it (Windows: a Linux name always leaves room for one)
  Damaged,    // written in place, then failed: some of the target's old bytes
              // are gone, and it may hold old and new bytes mixed
};

struct CopyResult {
  CopyWay way = CopyWay::Failed;
  // True when the target now holds the new bytes.
  operator bool() const {
    return way == CopyWay::Renamed || way == CopyWay::InPlace || way == CopyWay::AtTheName;
  }
};

// Copies `source` to `target` byte for byte. The new bytes go to a hidden
// file beside the target first, which then takes the target's place in one
// step: a copy that fails, or a process killed during it, leaves the target
// exactly as it was. A replaced file stays what it was (its attributes,
// owner, mode, security, links); where a rename cannot keep that, the bytes
// are written in place, and a failure there after the first byte can leave
// the old and new bytes mixed (`CopyWay::Damaged`); on Windows, where no
// hidden name fits beside a new target, it is made at its own name and can
// be left cut short.
//
// Refused, as the system's own copy refuses them: a target that is a folder
// or a read-only file, a target that is the source itself, a source that is
// no file. Hidden files of earlier copies to the same target that were cut
// short are removed first; one that a copy still running is writing is kept,
// and so is every file that does not carry the hidden files' mark.
//
// `target` and `source` are each in the system's code page, or on Windows in
// UTF-8 for a name the system's code page cannot hold, which is then saved
// under, or read by, exactly that name.
CopyResult CopyFileReplacing(const mbcs::Text& source, const mbcs::Text& target);
