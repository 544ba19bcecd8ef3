// The hidden application window. As in the framework the programs were first
// written for, a top-level window of the application's own owns every form
// and dialog and carries the taskbar button; it is captioned with the
// application's title and appears only when the message loop starts.
#pragma once

#include <windows.h>

namespace win32ui {

// The window, made at first need.
HWND ApplicationWindow();
void DestroyApplicationWindow();

// The main form's window, or null (closing the taskbar button closes it).
HWND MainFormWindow();

}  // namespace win32ui
