// A DLL that leaves a mark when it is loaded: a file named after itself,
// beside itself, ending in ".loaded" (C:\app\compstui.dll leaves
// C:\app\compstui.dll.loaded). Copied under the names of system DLLs into a
// program's folder, a mark shows that the program ran code from there.
//
// It stands on kernel32 alone and has no C runtime, so that it can take any
// name, that of the C runtime's own DLL too; it exports nothing.

#include <windows.h>

extern "C" BOOL WINAPI MarkerEntry(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t mark[MAX_PATH + 8];
  const DWORD length = GetModuleFileNameW(self, mark, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  const wchar_t suffix[] = L".loaded";
  for (DWORD i = 0; i < sizeof suffix / sizeof suffix[0]; ++i) mark[length + i] = suffix[i];
  const HANDLE file =
      CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
