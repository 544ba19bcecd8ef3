// The save dialog and the message box over the Windows API. Both are owned by
// the application window and placed on the primary screen by the framework,
// not where the system would put them. Both are the Unicode ones: the fixed
// texts read as Japanese on any system, and the dialog gives back the name
// the user typed, not the system code page's look-alike of it.

#include "Dialogs.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>

#include "CodePage.h"
#include "CodePages.h"
#include "Forms.h"
#include "Texts.h"

// After Forms.h: the system headers make SHIFTJIS_CHARSET a macro.
#include <windows.h>
// After windows.h, which it builds on.
#include <commdlg.h>

#include "ApplicationWindow.h"
#include "CommonDialogs.h"
#include "Unicode.h"

namespace {

// The filter as the system wants it: every '|' a NUL, and a NUL pair at the
// end. The filter is a fixed text, read in its own code page: a '|' byte that
// is the second byte of a double-byte character there stays.
std::string SystemFilter(std::string_view filter) {
  const mbcs::CodePage fixed = mbcs::KnownCodePage(FixedTextCodePage);
  std::string result(filter);
  for (size_t bar = mbcs::FindChar(result, '|', fixed); bar != std::string::npos;
       bar = mbcs::FindChar(result, '|', fixed, bar + 1)) {
    result[bar] = '\0';
  }
  result.append(2, '\0');
  return result;
}

void MoveOnScreen(HWND window, int heightDivisor) {
  RECT bounds;
  if (!GetWindowRect(window, &bounds)) return;
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / heightDivisor;
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// With OFN_EXPLORER the hook belongs to an empty child dialog; the dialog the
// user sees is its parent. It opens centred across, a third of the way down.
UINT_PTR CALLBACK SaveDialogHook(HWND child, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
    if (notice->hdr.code == CDN_INITDONE) MoveOnScreen(GetParent(child), 3);
  }
  return 0;
}

// The message box being shown: the hook that dresses it, and whether it has
// been dressed (a later activation, after the user moved it, leaves it be).
thread_local HHOOK messageBoxHook = nullptr;
thread_local bool messageBoxDressed = false;

bool IsDialogWindow(HWND window) {
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  return std::strcmp(className, "#32770") == 0;
}

LRESULT CALLBACK MessageBoxHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && !messageBoxDressed) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    if (IsDialogWindow(box)) {
      messageBoxDressed = true;
      // The button labels are the framework's, whatever the system's language.
      SetDlgItemTextW(box, IDOK, ToUnicode(texts::ButtonOk, FixedTextCodePage).c_str());
      SetDlgItemTextW(box, IDCANCEL, ToUnicode(texts::ButtonCancel, FixedTextCodePage).c_str());
      MoveOnScreen(box, 2);
    }
  }
  return CallNextHookEx(messageBoxHook, code, wParam, lParam);
}

UINT IconFor(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return MB_ICONWARNING;
    case TMsgDlgType::mtError:
      return MB_ICONERROR;
    case TMsgDlgType::mtInformation:
      return MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation:
      return MB_ICONQUESTION;
  }
  return 0;
}

}  // namespace

namespace {

// The path the user chose: in the system's code page where it holds every
// character exactly, else in UTF-8; nothing for a text that is no path at
// all (half of a surrogate pair).
bool ChosenPathOf(std::wstring_view chosen, mbcs::Text& path) {
  for (const unsigned candidate :
       {static_cast<unsigned>(GetACP()), static_cast<unsigned>(CP_UTF8)}) {
    if (std::optional<std::string> bytes = ExactlyIn(chosen, candidate)) {
      path = {std::move(*bytes), candidate};
      return true;
    }
  }
  return false;
}

}  // namespace

bool TSaveDialog::Execute() {
  // The filter is a fixed text (code page 932); its NULs convert as they are.
  const std::wstring filter = ToUnicode(SystemFilter(Filter), FixedTextCodePage);
  const std::wstring initialDir = ToUnicode(InitialDir);

  // The proposed name, cut to fit with its NUL; a cut never splits a
  // character.
  wchar_t path[BufferSize] = {};
  std::wstring proposed = ToUnicode(FileName);
  if (proposed.size() > BufferSize - 1) {
    const bool pairCut = proposed[BufferSize - 2] >= 0xD800 && proposed[BufferSize - 2] <= 0xDBFF;
    proposed.resize(BufferSize - (pairCut ? 2 : 1));
  }
  std::copy(proposed.begin(), proposed.end(), path);

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = win32ui::ApplicationWindow();
  request.hInstance = GetModuleHandleW(nullptr);
  request.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  request.nFilterIndex = static_cast<DWORD>(std::max(FilterIndex, 0));
  request.lpstrFile = path;
  request.nMaxFile = static_cast<DWORD>(BufferSize);
  request.lpstrInitialDir = InitialDir.bytes.empty() ? nullptr : initialDir.c_str();
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_ENABLEHOOK;
  request.lpfnHook = SaveDialogHook;

  // Cancel, a failure and a chosen path too long for the buffer all answer
  // false.
  if (!comdlg32::GetSaveFileNameW(&request)) return false;
  return ChosenPathOf(std::wstring_view(path, wcsnlen(path, BufferSize)), FileName);
}

// The message is a fixed text (code page 932) and is shown as the Japanese it
// is on any system, through the Unicode functions; on a system whose code page
// is 932 the box reads exactly as with the ANSI ones.
int MessageDlg(std::string_view message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  const std::wstring text = ToUnicode(message, FixedTextCodePage);
  // Only the warning has a caption of the framework's; any other box carries
  // the application's title, as the program's name is.
  const std::wstring caption = type == TMsgDlgType::mtWarning
                                   ? ToUnicode(texts::Warning, FixedTextCodePage)
                                   : ToUnicode(Application->Title());
  const UINT style = ((buttons & mbCancel) ? MB_OKCANCEL : MB_OK) | IconFor(type) | MB_DEFBUTTON1;

  HWND owner = win32ui::ApplicationWindow();
  if (owner == nullptr) owner = GetActiveWindow();

  messageBoxDressed = false;
  messageBoxHook = SetWindowsHookExW(WH_CBT, MessageBoxHook, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(owner, text.c_str(), caption.c_str(), style);
  if (messageBoxHook != nullptr) UnhookWindowsHookEx(messageBoxHook);
  messageBoxHook = nullptr;

  return answer == IDOK ? mrOk : mrCancel;
}
