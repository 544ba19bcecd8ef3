// How a file is replaced by new bytes, decided once from what is known of
// it before any byte is written. Each platform gathers the facts (its own
// way of reading owners, links, attributes and holders) and carries out the
// way this returns; the choice itself is made here, the same on both.
//
// A rename is the usual way: the new bytes go to a hidden file beside the
// target, which is given everything the old file was and then takes its
// name in one step, so that a save cut off leaves the old file or the new
// one. Where no new file could be given what the old one is, its own bytes
// are written over instead. What must not be written at all is refused.
#pragma once

namespace replacing {

// What stands at the target's name, links followed.
enum class Entry {
  Nothing,   // no entry yet: the save makes a new file
  File,      // a regular file
  NotAFile,  // a folder, a pipe, a device, a socket
  Source,    // the very file the new bytes come from
};

// Another program that has the file open.
enum class Holder {
  None,
  SharesWrites,  // lets others write but not delete or rename it
  Exclusive,     // lets no one else write it
};

struct Facts {
  Entry entry = Entry::Nothing;
  // A link at the name that must not be followed: a loop, or another
  // user's link in a sticky folder that everyone may write.
  bool linkRefused = false;

  // Of an existing file.
  bool readOnly = false;      // no write bit at all, or the read-only attribute
  bool writable = true;       // the saver may write it
  bool planted = false;       // another user's file in a sticky folder everyone may write
  bool immutable = false;     // immutable or append-only
  bool severalNames = false;  // more than one hard link
  bool carriesAll = true;     // a new file can be given all it has beyond its bytes
  bool mountedOver = false;   // a file mounted over the name: another device than its folder
  Holder holder = Holder::None;

  // Of its folder.
  bool folderTakesNewNames = true;  // a hidden file can be made beside the target
  bool folderLetsNameGo = true;     // the target's name may be replaced by a rename
  bool hiddenNameFits = true;       // a hidden name of the target fits its folder
};

enum class Way {
  Rename,     // a hidden file, filled and given what the old file was, takes the name
  InPlace,    // the existing file's own bytes are written over
  AtTheName,  // a new file made at its own name, where no hidden file fits beside it
  Refused,    // nothing is written
};

Way Decide(const Facts& facts);

}  // namespace replacing
