// The replacing copy on Windows, by UTF-16 names: the way replacing::Decide
// gives for what the target is, carried out.
#pragma once

#include <string>

namespace replacing::windows {

// How a copy reached its target.
enum class CopyOutcome {
  Failed,     // refused or failed: the target is as it was
  Renamed,    // a hidden file, flushed, took the target's name in one step
  InPlace,    // the target's own bytes were written over
  AtTheName,  // a new file was made at its own name, where no hidden name fits
  Damaged,    // written in place, then failed: old and new bytes may be mixed
};

// Copies `source` to `target` byte for byte, as FileCopy.h describes.
CopyOutcome CopyReplacing(const std::wstring& source, const std::wstring& target);

}  // namespace replacing::windows
