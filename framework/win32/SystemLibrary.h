// DLLs from the system folder only. A program run from a downloads folder
// shares that folder with whatever else was downloaded: a DLL there named
// like one the system loads on the program's behalf (the save dialog's
// printer support, for one) would otherwise run its code in the program.
#pragma once

#include <windows.h>

namespace win32dll {

// From now on the process looks for DLLs in the system folder only, for its
// own loads and for every load a system DLL makes for it. Windows 7 without
// the update that brought the search flags can only stop looking in the
// current folder: false then.
bool RestrictSearchToSystem();

// NAME (a bare file name) from the system folder, and the DLLs it needs from
// there too; null if it cannot be loaded.
HMODULE LoadFromSystem(const char* name);

// The same without the search flags, as on Windows 7 without that update: by
// its full path in the system folder, where the DLLs it needs are then looked
// for first.
HMODULE LoadFromSystemByPath(const char* name);

// The function NAME of MODULE as a pointer of type F; null if either is
// missing.
template <typename F>
F Function(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // By way of a pointer to a function without arguments, which any function
  // pointer may be cast to and from.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace win32dll
