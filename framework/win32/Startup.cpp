// Where the programs start: before the C runtime, before any constructor,
// the process is told to look for DLLs in the system folder only. What the
// system loads before this (the programs' own imports, kernel32, user32,
// gdi32, advapi32, msvcrt, and what they need) it takes from the system
// folder already, as known DLLs; everything after it (the save dialog's
// comdlg32 and the DLLs that one and the window functions load on the way)
// comes from there as well, never from the program's folder or the current
// one. Linked into each program as an object of its own, named as its entry
// point.
//
// The image's load configuration could ask the same of Windows 10 and later
// for the imports themselves (its DependentLoadFlags), but the GNU linker of
// this toolchain makes no load configuration directory from a
// _load_config_used of ours.

#include <windows.h>

#include "SystemLibrary.h"

// The C runtime's entry point of a windowed program, which runs main.
extern "C" int WinMainCRTStartup();

extern "C" int StashStartup() {
  win32dll::RestrictSearchToSystem();
  return WinMainCRTStartup();
}
