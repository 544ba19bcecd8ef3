// The application object and the form over the Windows API. The hidden
// application window that owns them is in ApplicationWindow.cpp. Texts are
// passed to the "A" functions as the code-page bytes they are.

#include "Forms.h"

#include <cstdlib>
#include <optional>

#include "CodePages.h"
#include "Exception.h"

// After Forms.h: the system headers make SHIFTJIS_CHARSET a macro.
#include <windows.h>

#include "ApplicationWindow.h"
#include "FormWindow.h"
#include "ProgramPath.h"
#include "Unicode.h"

namespace {

constexpr char FormClassName[] = "StashForm";

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// The forms get their icons when they are first shown rather than from
// their class: registering a class with an icon loads the icon and makes a
// small copy of it, some 2 ms under Wine, for windows that stay hidden until
// the message loop starts. Only the application window's class carries the
// icon (ApplicationWindow.cpp): it owns the save dialog, which is open
// before any window is shown. The icon is the program's first one (resource
// 1), which Explorer shows for the file too; a program without one gets the
// system's.
HICON IconOfSize(int width, int height) {
  const auto own = reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(1));
  if (auto icon =
          static_cast<HICON>(LoadImageA(Instance(), own, IMAGE_ICON, width, height, LR_SHARED))) {
    return icon;
  }
  return static_cast<HICON>(LoadImageA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION),
                                       IMAGE_ICON, width, height, LR_SHARED));
}

void GiveIcons(HWND window) {
  if (SendMessageA(window, WM_GETICON, ICON_BIG, 0) != 0) return;
  SendMessageA(window, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(
                   IconOfSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON))));
  SendMessageA(window, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(
                   IconOfSize(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON))));
}

// A colour whose top byte is 0xFF names a system colour by its index.
bool IsSystemColor(TColor color) { return (color & 0xFF000000u) == 0xFF000000u; }

HBRUSH BrushFor(TColor color, bool& owned) {
  owned = !IsSystemColor(color);
  if (!owned) return GetSysColorBrush(static_cast<int>(color & 0xFFu));
  return CreateSolidBrush(static_cast<COLORREF>(color & 0x00FFFFFFu));
}

}  // namespace

namespace {

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  const bool isMainForm = form != nullptr && form == Application->MainForm();

  switch (message) {
    case WM_ERASEBKGND:
      if (form != nullptr && form->Handle() != nullptr && form->Handle()->background != nullptr) {
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, form->Handle()->background);
        return 1;
      }
      break;
    case WM_CLOSE:
      // The main form's window lives as long as the form; closing it ends the
      // run. Any other form is only hidden.
      if (isMainForm) {
        PostQuitMessage(0);
      } else {
        ShowWindow(window, SW_HIDE);
      }
      return 0;
    case WM_DESTROY:
      if (isMainForm) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterFormClass() {
  static bool registered = false;
  if (registered) return;
  registered = true;

  WNDCLASSA form{};
  form.style = CS_DBLCLKS;
  form.lpfnWndProc = FormProc;
  form.hInstance = Instance();
  form.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  form.lpszClassName = FormClassName;  // the background is the form's own colour
  RegisterClassA(&form);
}

}  // namespace

TForm::TForm() = default;

TForm::~TForm() {
  if (!window_) return;
  if (window_->handle != nullptr) DestroyWindow(window_->handle);
  if (window_->font != nullptr) DeleteObject(window_->font);
  if (window_->ownsBackground) DeleteObject(window_->background);
}

void TForm::CreateWindowNow() {
  const HWND owner = win32ui::ApplicationWindow();
  RegisterFormClass();
  auto window = std::make_unique<Window>();
  window->background = BrushFor(color_, window->ownsBackground);
  window->font = CreateFontA(font_.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font_.Charset,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, "");
  window->left = left_, window->top = top_, window->width = width_, window->height = height_;
  window->caption = caption_;
  window_ = std::move(window);
  // The window procedure finds the form (and its background) from the first
  // message on, so the window is made after window_ holds its resources.
  window_->handle =
      CreateWindowExA(0, FormClassName, caption_.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      left_, top_, width_, height_, owner, nullptr, Instance(), this);
}

void TForm::ShowNow(int showCommand) {
  if (window_ && window_->handle != nullptr) {
    GiveIcons(window_->handle);
    ShowWindow(window_->handle, showCommand);
  }
  visible_ = true;
}

// Passes on only what changed: a move alone is cheaper than a move with a
// new size, and the caption is rarely touched.
void TForm::SyncWindow() {
  if (!window_ || window_->handle == nullptr) return;
  Window& w = *window_;
  const bool moved = w.left != left_ || w.top != top_;
  const bool resized = w.width != width_ || w.height != height_;
  if (moved || resized) {
    SetWindowPos(
        w.handle, nullptr, left_, top_, width_, height_,
        SWP_NOZORDER | SWP_NOACTIVATE | (moved ? 0 : SWP_NOMOVE) | (resized ? 0 : SWP_NOSIZE));
    w.left = left_, w.top = top_, w.width = width_, w.height = height_;
  }
  if (w.caption != caption_) {
    SetWindowTextA(w.handle, caption_.c_str());
    w.caption = caption_;
  }
}

TApplication::TApplication() = default;

TApplication::~TApplication() {
  mainForm_ = nullptr;
  forms_.clear();
  win32ui::DestroyApplicationWindow();
}

void TApplication::Initialize() { win32ui::ApplicationWindow(); }

void TApplication::Run() {
  const HWND application = win32ui::ApplicationWindow();
  GiveIcons(application);
  if (mainForm_ != nullptr && mainForm_->Handle() != nullptr)
    GiveIcons(mainForm_->Handle()->handle);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const int request =
      (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;

  switch (request) {
    case SW_SHOWMINNOACTIVE:
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      // A run asked to start minimized is only its taskbar button.
      ShowWindow(application, request);
      break;
    default:
      // Shown without ShowWindow, whose first call in a process may take the
      // start request for itself and blow the zero-sized window up.
      SetWindowPos(application, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      if (mainForm_ != nullptr) {
        const bool maximized = request == SW_SHOWMAXIMIZED || request == SW_MAXIMIZE;
        mainForm_->ShowNow(maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
      }
      break;
  }

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::Halt() { std::exit(0); }

std::optional<mbcs::Text> ProgramPathOf(std::wstring_view modulePath, unsigned systemCodePage) {
  if (modulePath.empty()) return std::nullopt;
  for (const unsigned codePage : {systemCodePage, static_cast<unsigned>(CP_UTF8)}) {
    if (std::optional<std::string> bytes = ExactlyIn(modulePath, codePage))
      return mbcs::Text{std::move(*bytes), codePage};
  }
  return std::nullopt;
}

namespace {

// The program's path, read once: it does not change. Empty where the system
// gives none, or one no code page carries.
const mbcs::Text& ThisProgram() {
  static const mbcs::Text program = [] {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);  // cut short: try again with more room
    }
    const unsigned system = SystemCodePage().Id();
    return ProgramPathOf(path, system).value_or(mbcs::Text{{}, system});
  }();
  return program;
}

}  // namespace

mbcs::Text TApplication::ExeName() const { return ThisProgram(); }

// The failure's fixed text (code page 932) and its argument (the system's
// code page, or UTF-8 for a name the system's cannot hold) are each
// converted from their own code page, so that the box reads as Japanese on
// any system and shows the name as the user typed it.
void TApplication::ShowException(const Exception& failure) {
  const std::wstring text = JoinErrorBox(
      ErrorBoxPartsOf(failure),
      [](std::string_view part) { return ToUnicode(part, FixedTextCodePage); },
      [&failure](std::string_view part) { return ToUnicode(part, failure.Argument().codePage); });
  const std::wstring caption = ToUnicode(Title());
  // A run that is ending has its quit message posted before the failure is
  // shown, and the box's own message loop would close the box at once on
  // meeting it. The quit message is held back while the box is up and posted
  // again for the application's loop.
  MSG quit;
  const bool quitPending = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  MessageBoxW(win32ui::ApplicationWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
  if (quitPending) PostQuitMessage(static_cast<int>(quit.wParam));
}
