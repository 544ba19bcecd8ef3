// The common dialogs' functions, taken from comdlg32.dll in the system folder
// at first use. The programs do not import comdlg32: the DLLs it brings in
// (printing support among them) would be looked for in the program's folder
// before any code of the program could say otherwise.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <commdlg.h>

namespace comdlg32 {

// As the system's function; where comdlg32 cannot be loaded, no dialog
// shows and the answer is FALSE.
BOOL GetSaveFileNameW(LPOPENFILENAMEW request);

}  // namespace comdlg32
