#include "CommonDialogs.h"

#include "SystemLibrary.h"

namespace comdlg32 {

namespace {

// Loaded once, and kept for the rest of the run.
HMODULE Library() {
  static const HMODULE library = win32dll::LoadFromSystem("comdlg32.dll");
  return library;
}

template <typename F>
F Function(const char* name) {
  return win32dll::Function<F>(Library(), name);
}

}  // namespace

BOOL GetSaveFileNameW(LPOPENFILENAMEW request) {
  static const auto function = Function<BOOL(WINAPI*)(LPOPENFILENAMEW)>("GetSaveFileNameW");
  return function != nullptr && function(request);
}

}  // namespace comdlg32
