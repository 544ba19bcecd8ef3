// What is known of a file about to be replaced on Windows, before any byte
// moves: the facts replacing::Decide chooses the way from (a link, a file
// of several names, one with its own security or what no new file can be
// given, another program holding it), and what the steps give the new file.
//
// Paths are UTF-16, for the "W" functions: a name the user chose that the
// system's code page cannot hold is replaced as safely as any other.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

#include "Handle.h"
#include "Plan.h"

namespace replacing::windows {

// What a replacement of `target` has to keep, found before any byte moves:
// the facts the way is decided from, and what the steps give the new file.
struct Plan {
  replacing::Facts facts;
  replacing::Way way = replacing::Way::Refused;
  // The file that is replaced: the target itself, or the file a link at the
  // target leads to, so that the link stays.
  std::wstring path;
  // path's folder, "~" and its name cut to fit: every hidden name of this
  // file starts so. Empty where no hidden name fits beside it.
  std::wstring stem;
  // The old file as it was (of an existing file).
  BY_HANDLE_FILE_INFORMATION old{};
  // Its own access rules, when they are not all inherited from its folder,
  // and its owner when that is not the saving user; both to be given to the
  // new file.
  std::unique_ptr<void, LocalFreeDeleter> security;
  PACL dacl = nullptr;
  bool protectedDacl = false;
  PSID owner = nullptr;

  // Decides the way anew, after a step found out what could not be known
  // before (a folder that takes no new file, a holder that came since).
  replacing::Way Redecide() { return way = replacing::Decide(facts); }
};

// Gathers what is known of `target` and decides the way. `source`, the file
// the new bytes come from, is refused as a target under any of its names.
Plan PlanFor(const std::wstring& target, const BY_HANDLE_FILE_INFORMATION* source = nullptr);

// False for attributes a file made anew would not have: encryption,
// compression, sparseness. Such a file is written in place.
bool CarriedByANewFile(DWORD attributes);

// True when the file has a stream besides its data (an alternate data
// stream, which a new file would not have), or when that cannot be told.
bool HasOtherStreams(const std::wstring& path);

// The name the system gives the file at `path`, links followed and short
// names made long; for a file not there yet, its folder's so and its own
// name. One file reached by several names has one such name.
std::wstring SystemName(const std::wstring& path);

// True when both describe one file (the same volume and file index).
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// Where the file name in `path` starts: after the last "\", "/" or ":".
std::size_t NameStart(const std::wstring& path);

}  // namespace replacing::windows
