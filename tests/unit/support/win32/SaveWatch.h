// What a save asks of the system, watched from inside this program: the
// calls the framework makes to kernel32 go through this program's import
// table, whose entries a SaveWatch points at stand-ins for as long as it
// lives. The stand-ins record what they are asked and can answer as a
// system would that Wine cannot be: a file whose archive mark a backup
// cleared, an encrypted file, one with a stream of its own, a file whose
// times may not be set.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace fixture {

class SaveWatch {
 public:
  struct Answers {
    // Every file read reports no archive mark, as after a backup.
    bool noArchiveMark = true;
    // Added to the attributes every file read reports.
    DWORD moreAttributes = 0;
    // Every file reports a named stream besides its data.
    bool otherStream = false;
    // Setting a file's times fails, as for another user's file.
    bool timesRefused = false;
  };

  explicit SaveWatch(const Answers& answers);
  SaveWatch() : SaveWatch(Answers{}) {}
  ~SaveWatch();
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // False where the import table could not be changed: the watch sees
  // nothing then.
  bool watching() const { return watching_; }
  // The attributes given to files, in order (not the calls that leave
  // them as they are).
  const std::vector<DWORD>& attributesGiven() const;
  // The access rules (as SDDL) the first hidden file written to had when
  // its first byte went in; "" when none was written.
  const std::string& rulesOfTheFirstHiddenFileWritten() const;
  // Renames onto a target: how many, and how many of a file that nothing
  // held, that another save's cleanup could have taken meanwhile.
  unsigned renames() const;
  unsigned renamesOfAFileNotHeld() const;

 private:
  bool watching_ = false;
};

}  // namespace fixture
