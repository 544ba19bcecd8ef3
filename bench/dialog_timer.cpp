// Times windowed programs from their start to their save dialog being
// visible:
//   dialog_timer ROUNDS COMMAND...
// Each COMMAND is a whole command line. A round starts each command in turn:
// it polls every couple of milliseconds for a visible top-level window of
// that process captioned 名前を付けて保存, takes the milliseconds since just
// before the start, then cancels the dialog and waits for the program to end
// with exit code 0. A first round warms the caches and is not shown; then
// each round prints one line, the times of the commands in their order
// ("nan" for a run that failed, with the reason on standard error).
//
// One process times every run, so that no run pays for the timer's own start
// (a new process under Wine sets up its window system at its first call, and
// that would land in the middle of the run being timed). Exits 0 when every
// run succeeded, 1 otherwise.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Texts.h"

namespace {

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || !IsWindowVisible(window)) return TRUE;
  char caption[64] = {};
  const int length = GetWindowTextA(window, caption, sizeof caption);
  if (std::string(caption, length > 0 ? length : 0) != texts::SaveAsTitle) return TRUE;
  search->found = window;
  return FALSE;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// Runs one command to its dialog and back; the milliseconds, or a negative
// number after reporting why not.
double TimeOnce(const char* command) {
  constexpr DWORD kTimeoutMs = 30000;
  auto fail = [command](const char* what) {
    (void)std::fprintf(stderr, "dialog_timer: %s: %s\n", command, what);
    return -1.0;
  };
  std::string commandLine(command);
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return fail("cannot start the program");

  double elapsed = -1.0;
  Search search{process.dwProcessId, nullptr};
  for (;;) {
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    if (search.found != nullptr) {
      elapsed = Milliseconds(start, now, frequency);
      break;
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
      fail("the program ended without a save dialog");
      break;
    }
    if (Milliseconds(start, now, frequency) > kTimeoutMs) {
      fail("no save dialog in time");
      break;
    }
    Sleep(2);
  }

  if (search.found != nullptr)
    PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDCANCEL)));
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, kTimeoutMs);
    if (elapsed >= 0) elapsed = fail("the program did not end after Cancel");
  } else {
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0 && elapsed >= 0) elapsed = fail("the program's exit code was not 0");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[1]) : 0;
  if (rounds <= 0) {
    (void)std::fprintf(stderr, "usage: dialog_timer ROUNDS COMMAND...\n");
    return 1;
  }
  bool allRan = true;
  for (int i = 2; i < argc; ++i) allRan = TimeOnce(argv[i]) >= 0 && allRan;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 2; i < argc; ++i) {
      const double ms = TimeOnce(argv[i]);
      allRan = ms >= 0 && allRan;
      if (ms >= 0) {
        std::printf(i > 2 ? " %.1f" : "%.1f", ms);
      } else {
        std::printf(i > 2 ? " nan" : "nan");
      }
    }
    std::printf("\n");
    (void)std::fflush(stdout);
  }
  return allRan ? 0 : 1;
}
