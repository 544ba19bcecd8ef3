// What a save asks of the system, watched from inside this program: the
// calls the framework makes to kernel32 go through this program's import
// table, whose entries a SaveWatch points at stand-ins for as long as it
// lives. The stand-ins record what they are asked and can answer as a
// system would that Wine cannot be: a file whose archive mark a backup
// cleared, an encrypted file, one with a stream of its own, a file whose
// times may not be set.
//
// The watch also numbers the save's steps: each call that changes, or may
// change, what the disk holds (an open, rules given, information set, a
// write, a flush, a file's end set, a file closed, a profile write). A hook
// is called just before and just after each of them, where a test can look
// at the files the save has under way, or end the process at a chosen one.
#pragma once

#include <windows.h>

#include <functional>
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
    // Asked before each WriteFile, SetEndOfFile and FlushFileBuffers with
    // the function's name and the file, and before each room taken by
    // SetFileInformationByHandle as "FileAllocationInfo": an error code
    // makes the call fail so without running, 0 lets it run. Not asked for
    // calls it makes.
    std::function<DWORD(const char* function, HANDLE file)> before;
    // Called before each CreateFileW with the path and the access asked.
    std::function<void(const wchar_t* path, DWORD access)> beforeOpen;
    // Asked for Wine's own export, the system says it has none, as Windows
    // would: the save goes its ways as on Windows.
    bool asWindows = false;
    // The volume's free space, as reported (0: as the system says).
    ULONGLONG freeSpace = 0;
    // What every file takes on the disk, as a sparse or compressed one
    // takes less than its size (0: as the system says; Wine says its size).
    ULONGLONG onDisk = 0;
    // Another writer holds every mutex: a wait for one times out at once.
    bool mutexesHeld = false;
  };

  // A call of a save that changes, or may change, what the disk holds.
  enum class Call {
    Open,            // CreateFileW
    GiveRules,       // SetSecurityInfo
    SetInformation,  // SetFileInformationByHandle: attributes, times, the rename, the delete
    Write,           // WriteFile
    Flush,           // FlushFileBuffers
    SetEnd,          // SetEndOfFile
    Close,           // CloseHandle of a file
    WriteProfile,    // WritePrivateProfileStringA or W
    Move,            // MoveFileExW
  };
  // One such call, as seen just before it was made.
  struct Step {
    Call call = Call::Open;
    // What SetInformation sets (FileRenameInfo: the rename).
    FILE_INFO_BY_HANDLE_CLASS what = FileBasicInfo;
    // The path an open or a profile write is given; the name of an open
    // file as the system gives it.
    std::wstring name;
    // The file by its volume and index (an open's once it is open, a profile
    // write's once it is written); all 0 where it is not known.
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
    // The name carries the hidden files' mark.
    bool hidden = false;

    bool Known() const { return volume != 0 || indexHigh != 0 || indexLow != 0; }
    bool SameFileAs(const Step& other) const {
      return Known() && volume == other.volume && indexHigh == other.indexHigh &&
             indexLow == other.indexLow;
    }
  };
  static const char* NameOf(Call call);
  // Called just before (`after` false) and just after each step of the
  // thread that made the watch, the steps numbered from 1. What the hook
  // itself calls is no step, and the system's last error is kept across it.
  using Hook = std::function<void(unsigned number, const Step& step, bool after)>;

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
  // The steps of the thread that made the watch, in their order.
  const std::vector<Step>& steps() const;
  void OnEachStep(Hook hook);
  // The access rules (as SDDL) the first hidden file made had as it was
  // made, before anything else was done to it; "" when none was made.
  const std::string& rulesOfTheFirstHiddenFileMade() const;
  // True when, as its first byte went in, the first hidden file written
  // could be opened for reading by another open in this program.
  bool hiddenFileOpenedByAnother() const;
  // The time limits asked of waits for mutexes, in order.
  const std::vector<DWORD>& mutexWaits() const;

 private:
  bool watching_ = false;
};

}  // namespace fixture
