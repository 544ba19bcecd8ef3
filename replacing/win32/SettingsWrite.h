// The settings write on Windows, by UTF-16 names: the profile function
// writes a copy of the settings file, and the copy reaches the file by the
// way replacing::Decide gives for it (SettingsWrite.cpp tells how).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace replacing::windows {

// Held while a writer works on the settings file `file`: writers of one
// file, in any process of the session, take turns under a named mutex,
// however the file's path is spelled. Waited for a few seconds at most:
// past that the write goes ahead without its turn. A writer that died
// holding it leaves it abandoned: the next one takes it over at once.
class WritersTurn {
 public:
  explicit WritersTurn(const std::wstring& file);
  ~WritersTurn();
  WritersTurn(const WritersTurn&) = delete;
  WritersTurn& operator=(const WritersTurn&) = delete;

 private:
  HANDLE mutex_;
  bool held_ = false;
};

// A program that declares no execution level has its writes under Program
// Files redirected to the user's own store: the file it reads there is the
// store's copy, made when it first writes. A new file and a rename beside
// it would go through that redirection in ways it does not describe, so
// such a process leaves the writing to the profile function, whose
// redirection is the documented one.
bool Virtualized();

// The profile function's own write of the entry into the file `name`: a
// copy of the settings file, or the file itself where no copy fits beside
// a new one. True when it was written.
using ProfileWrite = std::function<bool(const std::wstring& name)>;

// Writes the entry into the settings file `file` through `write`, by the
// way the plan gives. The caller holds the file's WritersTurn.
bool WriteSettings(const std::wstring& file, const ProfileWrite& write);

}  // namespace replacing::windows
