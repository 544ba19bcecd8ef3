#include "SystemLibrary.h"

#include <string>

namespace win32dll {

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// kernel32 is a static import of the program, loaded before any of its code
// runs: taking it by name searches nothing.
SetDefaultDllDirectoriesFunction SetDefaultDllDirectoriesOfSystem() {
  return Function<SetDefaultDllDirectoriesFunction>(GetModuleHandleA("kernel32.dll"),
                                                    "SetDefaultDllDirectories");
}

}  // namespace

bool RestrictSearchToSystem() {
  const auto setDefault = SetDefaultDllDirectoriesOfSystem();
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
  // An empty DLL directory takes the current folder out of the search; the
  // program's own folder stays in it, which LoadFromSystem makes up for.
  SetDllDirectoryA("");
  return false;
}

HMODULE LoadFromSystem(const char* name) {
  // The search flags came with SetDefaultDllDirectories; without it
  // LoadLibraryEx refuses them.
  if (SetDefaultDllDirectoriesOfSystem() == nullptr) return LoadFromSystemByPath(name);
  return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadFromSystemByPath(const char* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  // The names are the system's, in ASCII.
  for (const char* c = name; *c != '\0'; ++c) path += static_cast<wchar_t>(*c);
  // With a full path, the DLLs it needs are looked for in its folder first
  // instead of the program's.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace win32dll
