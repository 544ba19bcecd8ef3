// What the cut-off test and its driver (cutoff_driver.exe) agree on: how
// the driver says at which step the watch ended it, and how the steps of a
// whole save are written down, one a line.
#pragma once

#include <windows.h>

namespace cutoff {

// The exit code of a driver ended just before (`after` false) or just after
// its step `number`; a save that ran to its end exits with 0 (saved) or 1.
constexpr DWORD ExitCodeAt(unsigned number, bool after) {
  return 0x10000u + 2u * number + (after ? 1u : 0u);
}

// A step's line: its call's name, 1 for a hidden file or 0, what a
// SetInformation sets (the FILE_INFO_BY_HANDLE_CLASS), and the file's name.
inline constexpr const char* kStepLine = "%s %d %d %s\n";

}  // namespace cutoff
