#include "SaveWatch.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <utility>

#include "HiddenNames.h"

#include "Rules.h"

namespace fixture {

namespace {

SaveWatch::Answers answers;
std::vector<DWORD> given;
unsigned renameCount = 0, unheldCount = 0;
std::string firstWrittenRules;
bool written = false;
std::vector<SaveWatch::Step> stepsTaken;
SaveWatch::Hook hook;
// The thread whose steps are watched: the one that made the watch.
DWORD watchedThread = 0;
// Above 0 while the watch itself or its hook is at work: what they call
// goes straight to the system, unrecorded and unanswered.
thread_local int inside = 0;
std::string firstMadeRules;
bool made = false, openedByAnother = false;
std::set<HANDLE> mutexes;
std::vector<DWORD> waits;

struct Inside {
  Inside() { ++inside; }
  ~Inside() { --inside; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

// The entries of this program's import table for one function of `dll`.
std::vector<void**> ImportSlots(const char* dll, const char* function) {
  std::vector<void**> slots;
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return slots;
  for (auto* imported = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       imported->Name != 0; ++imported) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + imported->Name), dll) != 0 ||
        imported->OriginalFirstThunk == 0)
      continue;
    auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imported->OriginalFirstThunk);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imported->FirstThunk);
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
  const char* dll = "kernel32.dll";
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

DWORD Asked(const char* function, HANDLE file);
BOOL WINAPI SetInformation(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
BOOL WINAPI GetInformation(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
DWORD WINAPI GetAttributes(LPCWSTR);
BOOL WINAPI Move(LPCWSTR, LPCWSTR, DWORD);
HANDLE WINAPI FirstStream(LPCWSTR, STREAM_INFO_LEVELS, LPVOID, DWORD);
BOOL WINAPI NextStream(HANDLE, LPVOID);
BOOL WINAPI CloseFind(HANDLE);
BOOL WINAPI Write(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
HANDLE WINAPI Open(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
DWORD WINAPI GiveRules(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
BOOL WINAPI Flush(HANDLE);
BOOL WINAPI SetEnd(HANDLE);
BOOL WINAPI Close(HANDLE);
BOOL WINAPI WriteProfileA(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
BOOL WINAPI WriteProfileW(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
FARPROC WINAPI ProcAddress(HMODULE, LPCSTR);
BOOL WINAPI FreeSpace(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
HANDLE WINAPI MakeMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
DWORD WINAPI Wait(HANDLE, DWORD);
DWORD WINAPI OnDisk(LPCWSTR, LPDWORD);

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
    {"SetSecurityInfo", reinterpret_cast<void*>(GiveRules), nullptr, {}, "advapi32.dll"},
    {"FlushFileBuffers", reinterpret_cast<void*>(Flush), nullptr, {}},
    {"SetEndOfFile", reinterpret_cast<void*>(SetEnd), nullptr, {}},
    {"CloseHandle", reinterpret_cast<void*>(Close), nullptr, {}},
    {"WritePrivateProfileStringA", reinterpret_cast<void*>(WriteProfileA), nullptr, {}},
    {"WritePrivateProfileStringW", reinterpret_cast<void*>(WriteProfileW), nullptr, {}},
    {"GetProcAddress", reinterpret_cast<void*>(ProcAddress), nullptr, {}},
    {"GetDiskFreeSpaceExW", reinterpret_cast<void*>(FreeSpace), nullptr, {}},
    {"CreateMutexA", reinterpret_cast<void*>(MakeMutex), nullptr, {}},
    {"WaitForSingleObject", reinterpret_cast<void*>(Wait), nullptr, {}},
    {"GetCompressedFileSizeW", reinterpret_cast<void*>(OnDisk), nullptr, {}},
};
enum : int {
  kOpen = 8,
  kGiveRules,
  kFlush,
  kSetEnd,
  kClose,
  kWriteProfileA,
  kWriteProfileW,
  kProcAddress,
  kFreeSpace,
  kMakeMutex,
  kWait,
  kOnDisk,
};

template <class Function>
Function System(int index) {
  return reinterpret_cast<Function>(patches[index].system);
}

// The steps: each watched call of the watched thread is recorded and shown
// to the hook before it is made, and shown again once it returns.

bool Watched() { return inside == 0 && GetCurrentThreadId() == watchedThread; }

bool Marked(const std::wstring& name) {
  const std::wstring mark(replacing::kMark.begin(), replacing::kMark.end());
  return name.find(mark) != std::wstring::npos;
}

// The name and identity of an open file into the step.
void Describe(HANDLE file, SaveWatch::Step& step) {
  wchar_t name[MAX_PATH + 16];
  const DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH + 16, 0);
  if (length > 0 && length < MAX_PATH + 16) step.name.assign(name, length);
  BY_HANDLE_FILE_INFORMATION info;
  if (System<decltype(&GetFileInformationByHandle)>(1)(file, &info)) {
    step.volume = info.dwVolumeSerialNumber;
    step.indexHigh = info.nFileIndexHigh;
    step.indexLow = info.nFileIndexLow;
  }
  step.hidden = Marked(step.name);
}

// The identity of the file at `path`, once a call made it or wrote it.
void Identify(const std::wstring& path, SaveWatch::Step& step) {
  const HANDLE file = System<decltype(&CreateFileW)>(kOpen)(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (System<decltype(&GetFileInformationByHandle)>(1)(file, &info)) {
    step.volume = info.dwVolumeSerialNumber;
    step.indexHigh = info.nFileIndexHigh;
    step.indexLow = info.nFileIndexLow;
  }
  System<decltype(&CloseHandle)>(kClose)(file);
}

// Records a step and shows it to the hook: its number.
unsigned Before(SaveWatch::Step step) {
  const DWORD error = GetLastError();
  stepsTaken.push_back(std::move(step));
  const auto number = static_cast<unsigned>(stepsTaken.size());
  if (hook) hook(number, stepsTaken.back(), false);
  SetLastError(error);
  return number;
}

// Shows a step to the hook once its call has returned, after `learn` has
// added to it what the call made known.
template <class Learn>
void After(unsigned number, Learn learn) {
  const DWORD error = GetLastError();
  {
    const Inside watching;
    learn(stepsTaken[number - 1]);
    if (hook) hook(number, stepsTaken[number - 1], true);
  }
  SetLastError(error);
}
void After(unsigned number) {
  After(number, [](SaveWatch::Step&) {});
}

// A step on an open file.
unsigned BeforeOn(HANDLE file, SaveWatch::Call call,
                  FILE_INFO_BY_HANDLE_CLASS what = FileBasicInfo) {
  const Inside watching;
  SaveWatch::Step step;
  step.call = call;
  step.what = what;
  Describe(file, step);
  return Before(std::move(step));
}

// A step on a path.
unsigned BeforeAt(std::wstring path, SaveWatch::Call call) {
  const Inside watching;
  SaveWatch::Step step;
  step.call = call;
  step.hidden = Marked(path);
  step.name = std::move(path);
  return Before(std::move(step));
}

DWORD AsReported(DWORD attributes) {
  if (answers.noArchiveMark) attributes &= ~FILE_ATTRIBUTE_ARCHIVE;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) attributes |= answers.moreAttributes;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI SetInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
  const auto system = System<decltype(&SetFileInformationByHandle)>(0);
  if (!Watched()) return system(file, what, info, size);
  const unsigned step = BeforeOn(file, SaveWatch::Call::SetInformation, what);
  if (what == FileAllocationInfo) {
    if (const DWORD error = Asked("FileAllocationInfo", file)) {
      SetLastError(error);
      After(step);
      return FALSE;
    }
  }
  const Inside watching;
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
  const BOOL ok = system(file, what, info, size);
  After(step);
  return ok;
}

BOOL WINAPI GetInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  const BOOL ok = System<decltype(&GetFileInformationByHandle)>(1)(file, info);
  if (ok && inside == 0) info->dwFileAttributes = AsReported(info->dwFileAttributes);
  return ok;
}

DWORD WINAPI GetAttributes(LPCWSTR path) {
  const DWORD attributes = System<decltype(&GetFileAttributesW)>(2)(path);
  return attributes == INVALID_FILE_ATTRIBUTES || inside > 0 ? attributes : AsReported(attributes);
}

BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  const auto system = System<decltype(&MoveFileExW)>(3);
  if (!Watched()) return system(from, to, flags);
  const unsigned step = BeforeAt(from, SaveWatch::Call::Move);
  {
    const Inside watching;
    ++renameCount;
    if (Free(from)) ++unheldCount;
  }
  const BOOL ok = system(from, to, flags);
  After(step);
  return ok;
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

// The error `before` answers for a call of the watched thread, 0 to let it
// run.
DWORD Asked(const char* function, HANDLE file) {
  if (!answers.before) return 0;
  const Inside watching;
  return answers.before(function, file);
}

bool IsHiddenFile(const wchar_t* path) {
  return path != nullptr && std::wcsstr(path, L"~stashtmp~") != nullptr;
}

BOOL WINAPI Write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put, LPOVERLAPPED overlapped) {
  const auto system = System<decltype(&WriteFile)>(7);
  if (!Watched()) return system(file, bytes, size, put, overlapped);
  const unsigned step = BeforeOn(file, SaveWatch::Call::Write);
  const Inside watching;
  if (!written) {
    wchar_t name[MAX_PATH + 16];
    const DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH + 16, 0);
    if (length > 0 && length < MAX_PATH + 16 && IsHiddenFile(name)) {
      written = true;
      firstWrittenRules = RulesOf(file).value_or("(unread)");
      const HANDLE other = System<decltype(&CreateFileW)>(kOpen)(
          name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING, 0, nullptr);
      openedByAnother = other != INVALID_HANDLE_VALUE;
      if (openedByAnother) System<decltype(&CloseHandle)>(kClose)(other);
    }
  }
  if (const DWORD error = answers.before ? answers.before("WriteFile", file) : 0) {
    if (put != nullptr) *put = 0;
    SetLastError(error);
    After(step);
    return FALSE;
  }
  const BOOL ok = system(file, bytes, size, put, overlapped);
  After(step);
  return ok;
}

HANDLE WINAPI Open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE pattern) {
  const auto system = System<decltype(&CreateFileW)>(kOpen);
  if (!Watched()) return system(path, access, share, security, disposition, flags, pattern);
  if (answers.beforeOpen) {
    const Inside watching;
    answers.beforeOpen(path, access);
  }
  const unsigned step = BeforeAt(path, SaveWatch::Call::Open);
  const HANDLE file = system(path, access, share, security, disposition, flags, pattern);
  After(step, [file, path, disposition](SaveWatch::Step& opened) {
    if (file == INVALID_HANDLE_VALUE) return;
    Describe(file, opened);
    // The rules the first hidden file had as it was made, before anything
    // else was done to it.
    if (!made && disposition == CREATE_NEW && IsHiddenFile(path)) {
      made = true;
      firstMadeRules = RulesOf(file).value_or("(unread)");
    }
  });
  return file;
}

DWORD WINAPI GiveRules(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner,
                       PSID group, PACL dacl, PACL sacl) {
  const auto system = System<decltype(&SetSecurityInfo)>(kGiveRules);
  if (!Watched() || type != SE_FILE_OBJECT)
    return system(object, type, what, owner, group, dacl, sacl);
  const unsigned step = BeforeOn(object, SaveWatch::Call::GiveRules);
  const DWORD error = system(object, type, what, owner, group, dacl, sacl);
  After(step);
  return error;
}

// A call on an open file that takes nothing else: a step, which `before`
// may make fail by the function's name.
BOOL OnTheFile(HANDLE file, SaveWatch::Call call, const char* function, int index) {
  const auto system = System<BOOL(WINAPI*)(HANDLE)>(index);
  if (!Watched()) return system(file);
  const unsigned step = BeforeOn(file, call);
  if (const DWORD error = Asked(function, file)) {
    SetLastError(error);
    After(step);
    return FALSE;
  }
  const BOOL ok = system(file);
  After(step);
  return ok;
}

BOOL WINAPI Flush(HANDLE file) {
  return OnTheFile(file, SaveWatch::Call::Flush, "FlushFileBuffers", kFlush);
}

BOOL WINAPI SetEnd(HANDLE file) {
  return OnTheFile(file, SaveWatch::Call::SetEnd, "SetEndOfFile", kSetEnd);
}

BOOL WINAPI Close(HANDLE handle) {
  const auto system = System<decltype(&CloseHandle)>(kClose);
  // A closed mutex's handle may come back as another object's.
  mutexes.erase(handle);
  // Only files: a mutex, a token or a process is no step of a save.
  if (!Watched() || GetFileType(handle) != FILE_TYPE_DISK) return system(handle);
  const unsigned step = BeforeOn(handle, SaveWatch::Call::Close);
  const BOOL ok = system(handle);
  After(step);
  return ok;
}

BOOL WINAPI WriteProfileA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path) {
  const auto system = System<decltype(&WritePrivateProfileStringA)>(kWriteProfileA);
  if (!Watched() || path == nullptr) return system(section, key, value, path);
  wchar_t wide[MAX_PATH * 2] = {};
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH * 2 - 1);
  const unsigned step = BeforeAt(wide, SaveWatch::Call::WriteProfile);
  const BOOL ok = system(section, key, value, path);
  After(step, [](SaveWatch::Step& written) { Identify(written.name, written); });
  return ok;
}

BOOL WINAPI WriteProfileW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path) {
  const auto system = System<decltype(&WritePrivateProfileStringW)>(kWriteProfileW);
  if (!Watched() || path == nullptr) return system(section, key, value, path);
  const unsigned step = BeforeAt(path, SaveWatch::Call::WriteProfile);
  const BOOL ok = system(section, key, value, path);
  After(step, [](SaveWatch::Step& written) { Identify(written.name, written); });
  return ok;
}

FARPROC WINAPI ProcAddress(HMODULE module, LPCSTR name) {
  if (answers.asWindows && !IS_INTRESOURCE(name) && std::strcmp(name, "wine_get_version") == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return System<decltype(&GetProcAddress)>(kProcAddress)(module, name);
}

BOOL WINAPI FreeSpace(LPCWSTR folder, PULARGE_INTEGER available, PULARGE_INTEGER total,
                      PULARGE_INTEGER free) {
  const BOOL ok =
      System<decltype(&GetDiskFreeSpaceExW)>(kFreeSpace)(folder, available, total, free);
  if (ok && answers.freeSpace != 0) {
    if (available != nullptr) available->QuadPart = answers.freeSpace;
    if (free != nullptr) free->QuadPart = answers.freeSpace;
  }
  return ok;
}

HANDLE WINAPI MakeMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
  const HANDLE mutex = System<decltype(&CreateMutexA)>(kMakeMutex)(security, owned, name);
  if (mutex != nullptr) mutexes.insert(mutex);
  return mutex;
}

DWORD WINAPI Wait(HANDLE object, DWORD milliseconds) {
  if (mutexes.count(object) != 0) {
    waits.push_back(milliseconds);
    if (answers.mutexesHeld) return WAIT_TIMEOUT;
  }
  return System<decltype(&WaitForSingleObject)>(kWait)(object, milliseconds);
}

DWORD WINAPI OnDisk(LPCWSTR path, LPDWORD high) {
  const DWORD low = System<decltype(&GetCompressedFileSizeW)>(kOnDisk)(path, high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return low;
  if (answers.onDisk == 0) return low;
  if (high != nullptr) *high = static_cast<DWORD>(answers.onDisk >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(answers.onDisk);
}

}  // namespace

const char* SaveWatch::NameOf(Call call) {
  switch (call) {
    case Call::Open:
      return "Open";
    case Call::GiveRules:
      return "GiveRules";
    case Call::SetInformation:
      return "SetInformation";
    case Call::Write:
      return "Write";
    case Call::Flush:
      return "Flush";
    case Call::SetEnd:
      return "SetEnd";
    case Call::Close:
      return "Close";
    case Call::WriteProfile:
      return "WriteProfile";
    case Call::Move:
      return "Move";
  }
  return "?";
}

SaveWatch::SaveWatch(const Answers& a) {
  answers = a;
  given.clear();
  renameCount = unheldCount = 0;
  written = false;
  firstWrittenRules.clear();
  stepsTaken.clear();
  hook = nullptr;
  watchedThread = GetCurrentThreadId();
  made = openedByAnother = false;
  firstMadeRules.clear();
  mutexes.clear();
  waits.clear();
  watching_ = true;
  for (Patch& patch : patches) {
    const HMODULE dll = GetModuleHandleA(patch.dll);
    patch.system =
        dll == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(dll, patch.function));
    patch.slots = ImportSlots(patch.dll, patch.function);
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
  hook = nullptr;
  watchedThread = 0;
}

const std::vector<DWORD>& SaveWatch::attributesGiven() const { return given; }
const std::string& SaveWatch::rulesOfTheFirstHiddenFileWritten() const { return firstWrittenRules; }
unsigned SaveWatch::renames() const { return renameCount; }
unsigned SaveWatch::renamesOfAFileNotHeld() const { return unheldCount; }
const std::vector<SaveWatch::Step>& SaveWatch::steps() const { return stepsTaken; }
void SaveWatch::OnEachStep(Hook h) { hook = std::move(h); }
const std::string& SaveWatch::rulesOfTheFirstHiddenFileMade() const { return firstMadeRules; }
bool SaveWatch::hiddenFileOpenedByAnother() const { return openedByAnother; }
const std::vector<DWORD>& SaveWatch::mutexWaits() const { return waits; }

}  // namespace fixture
