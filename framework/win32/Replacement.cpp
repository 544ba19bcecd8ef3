#include "Replacement.h"

#include <aclapi.h>

#include <algorithm>
#include <cstdint>

#include "FileCopy.h"

namespace replacement {

namespace {

constexpr unsigned kNameAttempts = 100;
// As CopyFileA's own: a chunk that stays in the processor's cache (1 MiB
// chunks measured twice as slow under Wine).
constexpr DWORD kChunk = 64 << 10;
// A name in a folder: at most 255 UTF-16 units, whatever the file system.
constexpr size_t kComponentUnits = 255;

// Where the file name starts: after the last "\", "/" or ":".
size_t NameStart(const std::wstring& path) {
  const size_t last = path.find_last_of(L"\\/:");
  return last == std::wstring::npos ? 0 : last + 1;
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The name's first `units` UTF-16 units, or fewer: never half of a
// character beyond the basic plane.
std::wstring CutName(const std::wstring& name, size_t units) {
  if (name.size() <= units) return name;
  const size_t end = units > 0 && IsHighSurrogate(name[units - 1]) ? units - 1 : units;
  return name.substr(0, end);
}

bool IsSuffix(std::wstring_view text) {
  if (text.size() != kSuffixLength) return false;
  for (const wchar_t c : text) {
    const bool letterOrDigit =
        (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
    if (!letterOrDigit) return false;
  }
  return true;
}

// Eight letters or digits, different for each attempt and each process; they
// need to be unlikely to meet, not unguessable.
std::string Suffix(unsigned attempt) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t x = static_cast<std::uint64_t>(now.QuadPart) ^
                    (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                    (attempt * 0x9E3779B97F4A7C15ull);
  std::string suffix;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    x += 0x9E3779B97F4A7C15ull;  // splitmix64
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    suffix += kLetters[(z ^ (z >> 31)) % (sizeof kLetters - 1)];
  }
  return suffix;
}

// Deletes a regular file of one name that no handle holds: opened without
// any sharing, which fails while anyone has it open, and as itself where it
// is a link. Read-only is cleared first, as a delete refuses it.
void DeleteIfFree(const std::wstring& path) {
  const Handle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.ok() || !GetFileInformationByHandle(file.get(), &info)) return;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
  if (info.nNumberOfLinks != 1) return;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
    SetTimesAndAttributes(file.get(), nullptr, nullptr, FILE_ATTRIBUTE_NORMAL);
  FILE_DISPOSITION_INFO dispose{TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

// `path` as the system names the file an open handle reaches: a link at
// `path` is followed to its end. "\\?\" is dropped, "\\?\UNC\" made "\\".
// Empty when the name is longer than a path without "\\?\" may be.
std::wstring FinalPath(HANDLE file) {
  wchar_t buffer[MAX_PATH + 16];
  const DWORD length = GetFinalPathNameByHandleW(file, buffer, MAX_PATH + 16,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= MAX_PATH + 16) return {};
  std::wstring path(buffer, length);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  return path.size() < MAX_PATH ? path : std::wstring();
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

// True when an access rule was given to the file itself rather than passed
// down from its folder.
bool HasOwnRule(PACL dacl) {
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return true;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return true;
    if (!(ace->AceFlags & INHERITED_ACE)) return true;
  }
  return false;
}

// True when a file this process makes gets `owner` as its owner anyway.
bool IsOwnerOfNewFiles(PSID owner) {
  Handle token;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  token.Reset(raw);
  alignas(TOKEN_OWNER) char buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenOwner, buffer, sizeof buffer, &size)) return false;
  return EqualSid(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, owner) != FALSE;
}

// Reads the old file's owner and access rules into the plan. False when
// they cannot be read: a new file might then have fewer rules than it.
bool ReadSecurity(HANDLE file, Plan& plan) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor);
  // A file system that keeps no security (FAT) has none to keep.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return true;
  if (error != ERROR_SUCCESS) return false;
  plan.security.reset(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  // No list at all lets everyone in: a new file has no fewer rights.
  if (dacl != nullptr && ((control & SE_DACL_PROTECTED) || HasOwnRule(dacl))) {
    plan.dacl = dacl;
    plan.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  }
  if (owner != nullptr && !IsOwnerOfNewFiles(owner)) plan.owner = owner;
  return true;
}

}  // namespace

DWORD Plan::CarryAccess() const {
  return (dacl != nullptr ? WRITE_DAC : 0) | (owner != nullptr ? WRITE_OWNER : 0);
}

std::wstring SystemName(const std::wstring& path) {
  const auto nameOf = [](const std::wstring& at) {
    const Handle file(CreateFileW(at.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.ok() ? FinalPath(file.get()) : std::wstring();
  };
  const std::wstring full = FullPath(path);
  const std::wstring name = nameOf(full);
  if (!name.empty()) return name;
  const size_t start = NameStart(full);
  const std::wstring folder = nameOf(full.substr(0, start));
  if (folder.empty()) return full;
  return folder + (folder.back() == L'\\' ? L"" : L"\\") + full.substr(start);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

std::wstring StemFor(const std::wstring& path) {
  const size_t start = NameStart(path);
  const size_t fixed = 1 + ReplacementMark.size() + kSuffixLength;  // "~", mark, suffix
  // The whole hidden path within MAX_PATH with its NUL, its name within a
  // folder entry's 255 units.
  if (start + fixed + 1 > MAX_PATH - 1) return {};
  const std::wstring name =
      CutName(path.substr(start), std::min(MAX_PATH - 1 - start - fixed, kComponentUnits - fixed));
  if (name.empty()) return {};
  return path.substr(0, start) + L"~" + name;
}

std::wstring HiddenName(const std::wstring& stem, std::string_view suffix) {
  std::wstring name = stem;
  for (const char c : ReplacementMark) name += static_cast<wchar_t>(c);
  for (const char c : suffix) name += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return name;
}

void RemoveLeftovers(const std::wstring& stem) {
  const std::wstring folder = stem.substr(0, NameStart(stem));
  const std::wstring prefix = HiddenName(stem.substr(folder.size()), "");
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = found.cFileName;
    // The pattern also meets names by their short forms: the long name is
    // what counts.
    if (name.size() != prefix.size() + kSuffixLength || name.substr(0, prefix.size()) != prefix ||
        !IsSuffix(name.substr(prefix.size())))
      continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    DeleteIfFree(folder + std::wstring(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool CreateHidden(const std::wstring& stem, DWORD access, DWORD attributes, std::wstring& name,
                  Handle& file) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = HiddenName(stem, Suffix(attempt));
    // CREATE_NEW takes no name that exists, whatever stands there. DELETE is
    // asked for now, so that a folder that would refuse to let it go (or to
    // rename it) refuses it before any byte is written.
    file.Reset(CreateFileW(name.c_str(), access | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           attributes | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.ok()) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool NoRoomBeside(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE ||
         error == ERROR_INVALID_NAME;
}

Plan PlanFor(const std::wstring& target) {
  Plan plan;
  plan.path = target;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A missing folder, a name the system refuses: nothing to do there.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return plan;
    plan.way = Way::New;
    plan.stem = StemFor(target);
    return plan;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return plan;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!link && (attributes & FILE_ATTRIBUTE_READONLY)) return plan;

  // Opened through any link, so that what follows is about the file itself.
  const Handle file(CreateFileW(target.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.ok() || !GetFileInformationByHandle(file.get(), &plan.old)) {
    // Nothing more can be known of it; its own bytes may still be written.
    plan.way = Way::InPlace;
    return plan;
  }
  if (plan.old.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return plan;

  // A link stays a link: the file it leads to is replaced, in its own
  // folder. Windows shows a link by its attribute; Wine shows a Unix link
  // as the file it leads to, under that file's own name.
  const std::wstring final = FinalPath(file.get());
  if (!final.empty() && lstrcmpiW(final.c_str(), FullPath(target).c_str()) != 0) {
    plan.path = final;
  } else if (link) {
    plan.way = Way::InPlace;  // written through the link
    return plan;
  }

  plan.way = Way::InPlace;
  // Every name of a file of several links must see the new bytes.
  if (plan.old.nNumberOfLinks > 1) return plan;
  // Another program that holds it without sharing deletes, or a folder that
  // refuses deletes, would refuse the rename after the whole copy was made.
  const Handle probe(CreateFileW(plan.path.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (!probe.ok()) {
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) plan.way = Way::Refused;
    return plan;
  }
  if (!ReadSecurity(file.get(), plan)) return plan;
  plan.stem = StemFor(plan.path);
  if (!plan.stem.empty()) plan.way = Way::Rename;
  return plan;
}

bool CarryOver(HANDLE file, const Plan& plan) {
  if (plan.owner != nullptr &&
      SetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, plan.owner, nullptr,
                      nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  if (plan.dacl != nullptr) {
    // Unprotected, the rules the folder passes down are taken from it anew,
    // beside the file's own.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (plan.protectedDacl ? PROTECTED_DACL_SECURITY_INFORMATION
                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, plan.dacl, nullptr) !=
        ERROR_SUCCESS)
      return false;
  }
  return true;
}

bool SetTimesAndAttributes(HANDLE file, const FILETIME* created, const FILETIME* written,
                           DWORD attributes) {
  const auto time = [](const FILETIME* t) {
    LARGE_INTEGER value{};  // 0: left as it is
    if (t != nullptr) {
      value.LowPart = t->dwLowDateTime;
      value.HighPart = static_cast<LONG>(t->dwHighDateTime);
    }
    return value;
  };
  FILE_BASIC_INFO basic{};
  basic.CreationTime = time(created);
  basic.LastWriteTime = time(written);
  // 0 would leave them as they are; NORMAL clears them all.
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool CopyBytes(HANDLE from, HANDLE to) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return false;
  void* buffer = VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (buffer == nullptr) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    ok = ReadFile(from, buffer, kChunk, &got, nullptr) != FALSE;
    if (!ok || got == 0) break;
    ok = WriteFile(to, buffer, got, &put, nullptr) && put == got;
    if (!ok) break;
  }
  VirtualFree(buffer, 0, MEM_RELEASE);
  return ok;
}

void RemoveOurs(const std::wstring& name) { DeleteIfFree(name); }

bool TakePlace(const std::wstring& hidden, const std::wstring& path) {
  return MoveFileExW(hidden.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace replacement
