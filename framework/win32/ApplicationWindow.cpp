// Before the system headers, which make SHIFTJIS_CHARSET a macro.
#include "Forms.h"

#include <string>

#include "ApplicationWindow.h"
#include "FormWindow.h"
#include "Unicode.h"

namespace {

constexpr wchar_t ApplicationClassName[] = L"StashApplication";

HWND applicationWindow = nullptr;

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_CLOSE) return DefWindowProcW(window, message, wParam, lParam);
  // Closing the taskbar button closes the main form, which ends the run.
  if (const HWND mainForm = win32ui::MainFormWindow()) {
    PostMessageA(mainForm, WM_CLOSE, 0, 0);
  } else {
    PostQuitMessage(0);
  }
  return 0;
}

// A Unicode window, so that its caption holds the program's name as it is,
// also where the system's code page cannot.
void RegisterApplicationClass() {
  WNDCLASSW application{};
  application.lpfnWndProc = ApplicationProc;
  application.hInstance = GetModuleHandleW(nullptr);
  application.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The program's first icon, for the taskbar and Alt-Tab while the save
  // dialog, which this window owns, is open.
  application.hIcon = LoadIconW(application.hInstance, MAKEINTRESOURCEW(1));
  application.lpszClassName = ApplicationClassName;
  RegisterClassW(&application);
}

}  // namespace

namespace win32ui {

// Zero-sized at the centre of the screen, and hidden until the message loop
// starts.
HWND ApplicationWindow() {
  if (applicationWindow == nullptr) {
    RegisterApplicationClass();
    const std::wstring title = ToUnicode(Application->Title());
    applicationWindow =
        CreateWindowExW(0, ApplicationClassName, title.c_str(),
                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  return applicationWindow;
}

void DestroyApplicationWindow() {
  if (applicationWindow == nullptr) return;
  DestroyWindow(applicationWindow);
  applicationWindow = nullptr;
}

HWND MainFormWindow() {
  const TForm* mainForm = Application->MainForm();
  return mainForm != nullptr && mainForm->Handle() != nullptr ? mainForm->Handle()->handle
                                                              : nullptr;
}

}  // namespace win32ui
