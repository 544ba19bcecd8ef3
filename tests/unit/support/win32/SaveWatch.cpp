#include "SaveWatch.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <utility>

#include "Rules.h"

namespace fixture {

namespace {

SaveWatch::Answers answers;
std::vector<DWORD> given;
unsigned renameCount = 0, unheldCount = 0;
std::string firstWrittenRules;
bool written = false;
std::string firstMadeRules;
bool made = false, openedByAnother = false, asking = false;
std::set<HANDLE> mutexes;
std::vector<DWORD> waits;

// The entries of this program's import table for one kernel32 function.
std::vector<void**> ImportSlots(const char* function) {
  std::vector<void**> slots;
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return slots;
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + dll->Name), "kernel32.dll") != 0 ||
        dll->OriginalFirstThunk == 0)
      continue;
    auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        slots.push_back(reinterpret_cast<void**>(&slot->u1.Function));
    }
  }
  return slots;
}

void Point(void** slot, void* to) {
  DWORD protection = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
  *slot = to;
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

// One import pointed at a stand-in, and back.
struct Patch {
  const char* function;
  void* standIn;
  void* system = nullptr;
  std::vector<void**> slots;
};

// What nobody holds without sharing deletes, a cleanup may remove.
bool Free(const wchar_t* path) {
  const HANDLE probe =
      CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

BOOL WINAPI SetInformation(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
BOOL WINAPI GetInformation(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
DWORD WINAPI GetAttributes(LPCWSTR);
BOOL WINAPI Move(LPCWSTR, LPCWSTR, DWORD);
HANDLE WINAPI FirstStream(LPCWSTR, STREAM_INFO_LEVELS, LPVOID, DWORD);
BOOL WINAPI NextStream(HANDLE, LPVOID);
BOOL WINAPI CloseFind(HANDLE);
BOOL WINAPI Write(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
HANDLE WINAPI Open(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI SetEnd(HANDLE);
BOOL WINAPI Flush(HANDLE);
FARPROC WINAPI ProcAddress(HMODULE, LPCSTR);
BOOL WINAPI FreeSpace(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
HANDLE WINAPI MakeMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
DWORD WINAPI Wait(HANDLE, DWORD);
DWORD WINAPI OnDisk(LPCWSTR, LPDWORD);
BOOL WINAPI Close(HANDLE);

Patch patches[] = {
    {"SetFileInformationByHandle", reinterpret_cast<void*>(SetInformation), nullptr, {}},
    {"GetFileInformationByHandle", reinterpret_cast<void*>(GetInformation), nullptr, {}},
    {"GetFileAttributesW", reinterpret_cast<void*>(GetAttributes), nullptr, {}},
    {"MoveFileExW", reinterpret_cast<void*>(Move), nullptr, {}},
    {"FindFirstStreamW", reinterpret_cast<void*>(FirstStream), nullptr, {}},
    {"FindNextStreamW", reinterpret_cast<void*>(NextStream), nullptr, {}},
    {"FindClose", reinterpret_cast<void*>(CloseFind), nullptr, {}},
    {"WriteFile", reinterpret_cast<void*>(Write), nullptr, {}},
    {"CreateFileW", reinterpret_cast<void*>(Open), nullptr, {}},
    {"SetEndOfFile", reinterpret_cast<void*>(SetEnd), nullptr, {}},
    {"FlushFileBuffers", reinterpret_cast<void*>(Flush), nullptr, {}},
    {"GetProcAddress", reinterpret_cast<void*>(ProcAddress), nullptr, {}},
    {"GetDiskFreeSpaceExW", reinterpret_cast<void*>(FreeSpace), nullptr, {}},
    {"CreateMutexA", reinterpret_cast<void*>(MakeMutex), nullptr, {}},
    {"WaitForSingleObject", reinterpret_cast<void*>(Wait), nullptr, {}},
    {"GetCompressedFileSizeW", reinterpret_cast<void*>(OnDisk), nullptr, {}},
    {"CloseHandle", reinterpret_cast<void*>(Close), nullptr, {}},
};

template <class Function>
Function System(int index) {
  return reinterpret_cast<Function>(patches[index].system);
}

DWORD AsReported(DWORD attributes) {
  if (answers.noArchiveMark) attributes &= ~FILE_ATTRIBUTE_ARCHIVE;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) attributes |= answers.moreAttributes;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI SetInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
  if (what == FileBasicInfo) {
    const auto* basic = static_cast<const FILE_BASIC_INFO*>(info);
    if (answers.timesRefused &&
        (basic->CreationTime.QuadPart != 0 || basic->LastWriteTime.QuadPart != 0 ||
         basic->LastAccessTime.QuadPart != 0)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (basic->FileAttributes != 0) given.push_back(basic->FileAttributes);
  }
  if (what == FileRenameInfo) {
    ++renameCount;
    wchar_t name[MAX_PATH + 16];
    const DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH + 16, 0);
    if (length == 0 || length >= MAX_PATH + 16 || Free(name)) ++unheldCount;
  }
  return System<decltype(&SetFileInformationByHandle)>(0)(file, what, info, size);
}

BOOL WINAPI GetInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  const BOOL ok = System<decltype(&GetFileInformationByHandle)>(1)(file, info);
  if (ok) info->dwFileAttributes = AsReported(info->dwFileAttributes);
  return ok;
}

DWORD WINAPI GetAttributes(LPCWSTR path) {
  const DWORD attributes = System<decltype(&GetFileAttributesW)>(2)(path);
  return attributes == INVALID_FILE_ATTRIBUTES ? attributes : AsReported(attributes);
}

BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  ++renameCount;
  if (Free(from)) ++unheldCount;
  return System<decltype(&MoveFileExW)>(3)(from, to, flags);
}

// A search of streams that the stand-in answers itself: the data, then one
// stream of the file's own.
int streamSearch;
HANDLE const kStreams = reinterpret_cast<HANDLE>(&streamSearch);

void Stream(LPVOID data, const wchar_t* name) {
  auto* stream = static_cast<WIN32_FIND_STREAM_DATA*>(data);
  stream->StreamSize.QuadPart = 3;
  lstrcpyW(stream->cStreamName, name);
}

HANDLE WINAPI FirstStream(LPCWSTR path, STREAM_INFO_LEVELS level, LPVOID data, DWORD flags) {
  if (!answers.otherStream) return System<decltype(&FindFirstStreamW)>(4)(path, level, data, flags);
  streamSearch = 0;
  Stream(data, L"::$DATA");
  return kStreams;
}

BOOL WINAPI NextStream(HANDLE search, LPVOID data) {
  if (search != kStreams) return System<decltype(&FindNextStreamW)>(5)(search, data);
  if (streamSearch++ > 0) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  Stream(data, L":Zone.Identifier:$DATA");
  return TRUE;
}

BOOL WINAPI CloseFind(HANDLE search) {
  return search == kStreams || System<decltype(&FindClose)>(6)(search);
}

// The error `before` answers for a call, 0 to let it run.
DWORD Asked(const char* function, HANDLE file) {
  if (!answers.before || asking) return 0;
  asking = true;
  const DWORD error = answers.before(function, file);
  asking = false;
  return error;
}

bool IsHiddenFile(const wchar_t* path) {
  return path != nullptr && std::wcsstr(path, L"~stashtmp~") != nullptr;
}

BOOL WINAPI Write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put, LPOVERLAPPED overlapped) {
  if (!written) {
    wchar_t name[MAX_PATH + 16];
    const DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH + 16, 0);
    if (length > 0 && length < MAX_PATH + 16 && IsHiddenFile(name)) {
      written = true;
      firstWrittenRules = RulesOf(file).value_or("(unread)");
      const HANDLE other = System<decltype(&CreateFileW)>(8)(
          name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING, 0, nullptr);
      openedByAnother = other != INVALID_HANDLE_VALUE;
      if (openedByAnother) CloseHandle(other);
    }
  }
  if (const DWORD error = Asked("WriteFile", file)) {
    if (put != nullptr) *put = 0;
    SetLastError(error);
    return FALSE;
  }
  return System<decltype(&WriteFile)>(7)(file, bytes, size, put, overlapped);
}

HANDLE WINAPI Open(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE model) {
  if (answers.beforeOpen && !asking) {
    asking = true;
    answers.beforeOpen(path, access);
    asking = false;
  }
  const HANDLE file =
      System<decltype(&CreateFileW)>(8)(path, access, sharing, security, disposition, flags, model);
  if (!made && file != INVALID_HANDLE_VALUE && disposition == CREATE_NEW && IsHiddenFile(path)) {
    made = true;
    firstMadeRules = RulesOf(file).value_or("(unread)");
    SetLastError(NO_ERROR);
  }
  return file;
}

BOOL WINAPI SetEnd(HANDLE file) {
  if (const DWORD error = Asked("SetEndOfFile", file)) {
    SetLastError(error);
    return FALSE;
  }
  return System<decltype(&SetEndOfFile)>(9)(file);
}

BOOL WINAPI Flush(HANDLE file) {
  if (const DWORD error = Asked("FlushFileBuffers", file)) {
    SetLastError(error);
    return FALSE;
  }
  return System<decltype(&FlushFileBuffers)>(10)(file);
}

FARPROC WINAPI ProcAddress(HMODULE module, LPCSTR name) {
  if (answers.asWindows && !IS_INTRESOURCE(name) && std::strcmp(name, "wine_get_version") == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return System<decltype(&GetProcAddress)>(11)(module, name);
}

BOOL WINAPI FreeSpace(LPCWSTR folder, PULARGE_INTEGER available, PULARGE_INTEGER total,
                      PULARGE_INTEGER free) {
  const BOOL ok = System<decltype(&GetDiskFreeSpaceExW)>(12)(folder, available, total, free);
  if (ok && answers.freeSpace != 0) {
    if (available != nullptr) available->QuadPart = answers.freeSpace;
    if (free != nullptr) free->QuadPart = answers.freeSpace;
  }
  return ok;
}

HANDLE WINAPI MakeMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
  const HANDLE mutex = System<decltype(&CreateMutexA)>(13)(security, owned, name);
  if (mutex != nullptr) mutexes.insert(mutex);
  return mutex;
}

DWORD WINAPI Wait(HANDLE object, DWORD milliseconds) {
  if (mutexes.count(object) != 0) {
    waits.push_back(milliseconds);
    if (answers.mutexesHeld) return WAIT_TIMEOUT;
  }
  return System<decltype(&WaitForSingleObject)>(14)(object, milliseconds);
}

DWORD WINAPI OnDisk(LPCWSTR path, LPDWORD high) {
  const DWORD low = System<decltype(&GetCompressedFileSizeW)>(15)(path, high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return low;
  if (answers.onDisk == 0) return low;
  if (high != nullptr) *high = static_cast<DWORD>(answers.onDisk >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(answers.onDisk);
}

// A closed mutex's handle may come back as another object's.
BOOL WINAPI Close(HANDLE object) {
  mutexes.erase(object);
  return System<decltype(&CloseHandle)>(16)(object);
}

}  // namespace

SaveWatch::SaveWatch(const Answers& a) {
  answers = a;
  given.clear();
  renameCount = unheldCount = 0;
  written = false;
  firstWrittenRules.clear();
  made = openedByAnother = asking = false;
  firstMadeRules.clear();
  mutexes.clear();
  waits.clear();
  watching_ = true;
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  for (Patch& patch : patches) {
    patch.system = reinterpret_cast<void*>(GetProcAddress(kernel32, patch.function));
    patch.slots = ImportSlots(patch.function);
    watching_ = watching_ && patch.system != nullptr;
  }
  // Only the functions the framework calls have entries; the save's own
  // two must.
  watching_ = watching_ && !patches[0].slots.empty() && !patches[1].slots.empty();
  if (!watching_) return;
  for (Patch& patch : patches)
    for (void** slot : patch.slots) {
      patch.system = *slot;  // as this program reaches it
      Point(slot, patch.standIn);
    }
}

SaveWatch::~SaveWatch() {
  if (!watching_) return;
  for (Patch& patch : patches)
    for (void** slot : patch.slots) Point(slot, patch.system);
}

const std::vector<DWORD>& SaveWatch::attributesGiven() const { return given; }
const std::string& SaveWatch::rulesOfTheFirstHiddenFileWritten() const { return firstWrittenRules; }
unsigned SaveWatch::renames() const { return renameCount; }
unsigned SaveWatch::renamesOfAFileNotHeld() const { return unheldCount; }
const std::string& SaveWatch::rulesOfTheFirstHiddenFileMade() const { return firstMadeRules; }
bool SaveWatch::hiddenFileOpenedByAnother() const { return openedByAnother; }
const std::vector<DWORD>& SaveWatch::mutexWaits() const { return waits; }

}  // namespace fixture
