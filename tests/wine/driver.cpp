// Reads and drives the windows of another program under test, through
// window messages, as a user's clicks and keys would.
//
//   driver list                     every top-level window: handle, class,
//                                   visible, rectangle, caption in hex
//   driver wait CAPTIONHEX MS       waits for a visible top-level window with
//                                   that caption; prints its handle
//   driver wait-unicode CAPTION MS  the same, the caption given as UTF-8 in hex
//                                   and compared in Unicode
//   driver wait-class CLASS MS      waits for a visible top-level window of
//                                   that class; prints its handle
//   driver text HWND ID             text of the control ID inside HWND, in hex
//   driver unicode HWND ID          the same text read in Unicode, as UTF-8 in
//                                   hex, whatever the system's code page
//   driver settext HWND ID HEX      sets that text
//   driver settext-unicode HWND ID HEX  sets it in Unicode, given as UTF-8
//   driver click HWND ID [HWND...]  presses the button ID, in each window
//                                   given, one right after the other
//   driver close HWND               closes the window
//   driver rect HWND                the window's rectangle: left top right bottom
//   driver start SHOW PROGRAM...    runs PROGRAM as a shortcut with that show
//                                   command would (1 normal, 3 maximized,
//                                   7 minimized without activation), waits
//                                   for it and exits with its exit code
//   driver icon PROGRAM big|small   the icon Explorer shows for PROGRAM
//                                   (ExtractIconEx, at this display's scale):
//                                   its width, then its RGBA rows in hex
//   driver icon PROGRAM SIZE        its first icon as loaded at SIZE pixels
//   driver show-icons PROGRAM       a window that draws PROGRAM's icon at the
//                                   sizes a list, the taskbar and Alt-Tab use
//                                   here, until it is closed; prints its handle
//
// Texts go in and come out as hex, so the code page's bytes are compared
// exactly.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Hex(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (unsigned char c : bytes) {
    (void)std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return bytes;
}

HWND ParseHandle(const char* text) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 16)));
}

std::string TextOf(HWND window) {
  char buffer[1024] = {};
  SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The window's text read with the Unicode message, as UTF-8.
std::string UnicodeTextOf(HWND window) {
  wchar_t wide[1024] = {};
  SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(wide));
  char utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

BOOL CALLBACK AddWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

struct ControlSearch {
  int id;
  HWND found;
};

BOOL CALLBACK MatchControl(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<ControlSearch*>(data);
  if (GetDlgCtrlID(child) != search->id) return TRUE;
  if (search->found == nullptr || ClassOf(child) == "Edit") search->found = child;
  return TRUE;
}

// The control with this id inside `parent`; an Edit is preferred, since the
// save dialog's name box is an Edit inside a combo box of the same id.
HWND Control(HWND parent, int id) {
  ControlSearch search{id, nullptr};
  EnumChildWindows(parent, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Fail(const char* what) {
  (void)std::fprintf(stderr, "driver: %s\n", what);
  return 1;
}

int List() {
  for (HWND window : TopLevelWindows()) {
    RECT r{};
    GetWindowRect(window, &r);
    std::printf("%llx %s %d %ld %ld %ld %ld %s\n",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)),
                ClassOf(window).c_str(), IsWindowVisible(window) ? 1 : 0, r.left, r.top, r.right,
                r.bottom, Hex(TextOf(window)).c_str());
  }
  return 0;
}

// Waits for a visible top-level window for which `matches` is true.
template <class Match>
int Wait(Match matches, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  do {
    for (HWND window : TopLevelWindows()) {
      if (IsWindowVisible(window) && matches(window)) {
        std::printf("%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
        return 0;
      }
    }
    Sleep(100);
  } while (GetTickCount() - start < milliseconds);
  return Fail("no such window");
}

// Starts a program with a show command in its startup information, as the
// shell does for a shortcut set to run maximized or minimized.
int Start(int show, int argc, char** argv) {
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) commandLine += ' ';
    commandLine += '"' + std::string(argv[i]) + '"';
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = static_cast<WORD>(show);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return Fail("cannot start the program");
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// The width of an icon, and its pixels as RGBA rows, top first, in hex.
int PrintIcon(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return Fail("no icon");
  BITMAP bitmap{};
  GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::string pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4, '\0');
  const HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != bitmap.bmHeight) return Fail("cannot read the icon's pixels");
  for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // BGRA
  std::printf("%ld %s\n", bitmap.bmWidth, Hex(pixels).c_str());
  return 0;
}

int Icon(const char* program, const std::string& size) {
  if (size == "big" || size == "small") {
    HICON big = nullptr, small = nullptr;
    if (ExtractIconExA(program, 0, &big, &small, 1) == 0) return Fail("no icon in the program");
    const int result = PrintIcon(size == "big" ? big : small);
    DestroyIcon(big);
    DestroyIcon(small);
    return result;
  }
  const HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return Fail("cannot read the program");
  const int pixels = std::atoi(size.c_str());
  const auto icon =
      static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, pixels, pixels, 0));
  const int result = PrintIcon(icon);
  if (icon != nullptr) DestroyIcon(icon);
  FreeLibrary(module);
  return result;
}

// The icon at each size Windows draws it in, side by side on white: the
// small icon (title bars, the taskbar), the big one (Alt-Tab), and the sizes
// a folder's views take.
HMODULE shown = nullptr;

LRESULT CALLBACK ShowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    const int sizes[] = {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CXICON), 48, 64, 256};
    int x = 8;
    for (const int size : sizes) {
      const auto icon =
          static_cast<HICON>(LoadImageA(shown, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, 0));
      DrawIconEx(dc, x, 8, icon, size, size, 0, nullptr, DI_NORMAL);
      DestroyIcon(icon);
      x += size + 8;
    }
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

int ShowIcons(const char* program) {
  shown = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (shown == nullptr) return Fail("cannot read the program");
  WNDCLASSA type{};
  type.lpfnWndProc = ShowProc;
  type.hInstance = GetModuleHandleA(nullptr);
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  type.lpszClassName = "StashIcons";
  RegisterClassA(&type);
  const int width =
      GetSystemMetrics(SM_CXSMICON) + GetSystemMetrics(SM_CXICON) + 48 + 64 + 256 + 48;
  const HWND window = CreateWindowExA(0, "StashIcons", "icons", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                      256 + 16, nullptr, nullptr, type.hInstance, nullptr);
  std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
  if (std::fflush(stdout) != 0) return Fail("cannot write the window's handle");
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "list") return List();
  if (argc == 4 && command.rfind("wait", 0) == 0) {
    const std::string wanted = command == "wait-class" ? argv[2] : FromHex(argv[2]);
    const DWORD milliseconds = std::strtoul(argv[3], nullptr, 10);
    if (command == "wait") return Wait([&](HWND w) { return TextOf(w) == wanted; }, milliseconds);
    if (command == "wait-unicode")
      return Wait([&](HWND w) { return UnicodeTextOf(w) == wanted; }, milliseconds);
    if (command == "wait-class")
      return Wait([&](HWND w) { return ClassOf(w) == wanted; }, milliseconds);
  }
  if (command == "start" && argc >= 4) return Start(std::atoi(argv[2]), argc - 3, argv + 3);
  if (command == "icon" && argc == 4) return Icon(argv[2], argv[3]);
  if (command == "show-icons" && argc == 3) return ShowIcons(argv[2]);
  if (argc < 3) return Fail("usage: see the source");
  HWND window = ParseHandle(argv[2]);
  if (command == "rect") {
    RECT r{};
    if (!GetWindowRect(window, &r)) return Fail("no window");
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (command == "close") return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : Fail("close");
  if (argc < 4) return Fail("usage: see the source");
  const int id = std::atoi(argv[3]);
  HWND control = Control(window, id);
  if (control == nullptr) return Fail("no such control");
  if (command == "text" || command == "unicode") {
    std::printf("%s\n", Hex(command == "text" ? TextOf(control) : UnicodeTextOf(control)).c_str());
    return 0;
  }
  if (command == "settext" && argc == 5) {
    const std::string text = FromHex(argv[4]);
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return 0;
  }
  if (command == "settext-unicode" && argc == 5) {
    // The text as a user types it, whatever the code page can hold.
    const std::string utf8 = FromHex(argv[4]);
    wchar_t wide[1024] = {};
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, 1024);
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide));
    return 0;
  }
  if (command == "click") {
    // Every window is found before any is pressed, so that the presses come
    // as close together as messages can.
    std::vector<std::pair<HWND, HWND>> presses{{window, control}};
    for (int i = 4; i < argc; ++i) {
      const HWND other = ParseHandle(argv[i]);
      const HWND button = Control(other, id);
      if (button == nullptr) return Fail("no such control");
      presses.emplace_back(other, button);
    }
    for (const auto& [to, button] : presses)
      if (!PostMessageA(to, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)))
        return Fail("click");
    return 0;
  }
  return Fail("usage: see the source");
}
