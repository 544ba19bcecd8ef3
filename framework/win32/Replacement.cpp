#include "Replacement.h"

#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HiddenNames.h"

namespace replacement {

namespace {

using replacing::Entry;
using replacing::Holder;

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

// How many of the name's first UTF-16 units end within `units` at a
// character boundary: never half of a character beyond the basic plane.
size_t WholeCharacters(std::wstring_view name, size_t units) {
  return units > 0 && IsHighSurrogate(name[units - 1]) ? units - 1 : units;
}

// Bits that make a suffix, different for each attempt and each process;
// they need to be unlikely to meet, not unguessable.
std::uint64_t SuffixBits(unsigned attempt) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t z = static_cast<std::uint64_t>(now.QuadPart) ^
                    (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                    ((attempt + 1) * 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;  // splitmix64's mixing
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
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

// The rules given to the file itself, in their order, each as its bytes:
// those not passed down from its folder.
std::vector<std::string> OwnRules(PACL dacl) {
  std::vector<std::string> rules;
  ACL_SIZE_INFORMATION size{};
  if (dacl == nullptr || !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
    return rules;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return {"?"};
    if (!(ace->AceFlags & INHERITED_ACE))
      rules.emplace_back(reinterpret_cast<const char*>(ace), ace->AceSize);
  }
  return rules;
}

// True when the file has exactly the rules and owner the plan gives: the
// same rules of its own, as protected from its folder's as they were.
bool HasOwnRulesOf(HANDLE file, const Plan& plan) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, LocalFreeDeleter> held(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  if (plan.owner != nullptr && (owner == nullptr || !EqualSid(owner, plan.owner))) return false;
  return plan.dacl == nullptr ||
         (dacl != nullptr && ((control & SE_DACL_PROTECTED) != 0) == plan.protectedDacl &&
          OwnRules(dacl) == OwnRules(plan.dacl));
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
  std::wstring full = FullPath(path);
  std::wstring name = nameOf(full);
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
  // The whole hidden path within MAX_PATH with its NUL, its name within a
  // folder entry's 255 units.
  const size_t room = start + 1 < MAX_PATH ? std::min(MAX_PATH - 1 - start, kComponentUnits) : 0;
  const std::wstring stem =
      replacing::HiddenStem(L'~', std::wstring_view(path).substr(start), room, WholeCharacters);
  return stem.empty() ? stem : path.substr(0, start) + stem;
}

void RemoveLeftovers(const std::wstring& stem) {
  const std::wstring folder = stem.substr(0, NameStart(stem));
  const std::wstring ownStem = stem.substr(folder.size());
  const std::wstring pattern = replacing::HiddenName<wchar_t>(ownStem, "*");
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The pattern also meets names by their short forms: the long name is
    // what counts.
    if (!replacing::IsHiddenNameOf<wchar_t>(found.cFileName, ownStem)) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    DeleteIfFree(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool CreateHidden(const std::wstring& stem, DWORD access, DWORD attributes, std::wstring& name,
                  Handle& file) {
  for (unsigned attempt = 0; attempt < replacing::kNameAttempts; ++attempt) {
    name = replacing::HiddenName<wchar_t>(stem, replacing::SuffixFrom(SuffixBits(attempt)));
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

bool NoRoomBeside(DWORD error, replacing::Facts& facts) {
  if (error == ERROR_ACCESS_DENIED) {
    facts.folderTakesNewNames = false;
    return true;
  }
  if (error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME) {
    facts.hiddenNameFits = false;
    return true;
  }
  return false;
}

bool CarriedByANewFile(DWORD attributes) {
  // What a new file would come out without: its bytes in plain text, or
  // taking room a compressed or sparse file does not.
  return (attributes &
          (FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE)) == 0;
}

bool HasOtherStreams(const std::wstring& path) {
  WIN32_FIND_STREAM_DATA stream;
  const HANDLE search = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // None found (Wine finds none, not even the data), or a file system
    // that keeps none (FAT): nothing beyond the data. Anything else cannot
    // tell.
    const DWORD error = GetLastError();
    return error != ERROR_HANDLE_EOF && error != ERROR_INVALID_PARAMETER &&
           error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
           error != ERROR_CALL_NOT_IMPLEMENTED;
  }
  bool other = false;
  do {
    other = lstrcmpiW(stream.cStreamName, L"::$DATA") != 0;
  } while (!other && FindNextStreamW(search, &stream));
  FindClose(search);
  return other;
}

DWORD SavedAttributes(DWORD attributes) {
  return (attributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
}

Plan PlanFor(const std::wstring& target, const BY_HANDLE_FILE_INFORMATION* source) {
  Plan plan;
  plan.path = target;
  replacing::Facts& facts = plan.facts;
  const auto decided = [&plan]() -> Plan {
    plan.Redecide();
    return std::move(plan);
  };
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A missing folder, a name the system refuses: nothing can be made there.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) facts.entry = Entry::NotAFile;
    plan.stem = StemFor(target);
    facts.hiddenNameFits = !plan.stem.empty();
    return decided();
  }
  facts.entry = Entry::File;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.readOnly = !link && (attributes & FILE_ATTRIBUTE_READONLY);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) facts.entry = Entry::NotAFile;
  if (facts.entry != Entry::File || facts.readOnly) return decided();

  // Opened through any link, so that what follows is about the file itself.
  const Handle file(CreateFileW(target.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.ok() || !GetFileInformationByHandle(file.get(), &plan.old)) {
    // Nothing more can be known of it, so nothing of it can be given to a
    // new file; its own bytes may still be written.
    facts.carriesAll = false;
    return decided();
  }
  if (plan.old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) facts.entry = Entry::NotAFile;
  if (source != nullptr && SameFile(plan.old, *source)) facts.entry = Entry::Source;
  facts.readOnly = (plan.old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (facts.entry != Entry::File || facts.readOnly) return decided();

  // A link stays a link: the file it leads to is replaced, in its own
  // folder. Windows shows a link by its attribute; Wine shows a Unix link
  // as the file it leads to, under that file's own name. A link whose end
  // has no name within MAX_PATH is written through.
  const std::wstring final = FinalPath(file.get());
  if (!final.empty() && lstrcmpiW(final.c_str(), FullPath(target).c_str()) != 0) {
    plan.path = final;
  } else if (link) {
    facts.carriesAll = false;
  }

  // Whether it may be written at all, and whether another program holds it
  // so that no one else may write it.
  const Handle write(CreateFileW(plan.path.c_str(), FILE_WRITE_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (!write.ok()) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      facts.holder = Holder::Exclusive;
    } else {
      facts.writable = false;
    }
    return decided();
  }
  facts.severalNames = plan.old.nNumberOfLinks > 1;
  // Another program that holds it without sharing deletes, or a folder that
  // refuses deletes, would refuse the rename after the whole copy was made.
  const Handle probe(CreateFileW(plan.path.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (!probe.ok()) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      facts.holder = Holder::SharesWrites;
    } else if (error == ERROR_ACCESS_DENIED) {
      facts.folderLetsNameGo = false;
    } else {
      facts.writable = false;
    }
  }
  if (!CarriedByANewFile(plan.old.dwFileAttributes) || HasOtherStreams(plan.path) ||
      !ReadSecurity(file.get(), plan))
    facts.carriesAll = false;
  plan.stem = StemFor(plan.path);
  facts.hiddenNameFits = !plan.stem.empty();
  return decided();
}

bool CarryOver(HANDLE file, const Plan& plan) {
  // A new file may have them already (under Wine, one of the same mode as
  // the old file): nothing is given, so nothing can come out otherwise.
  if (HasOwnRulesOf(file, plan)) return true;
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
  // What the system made of them: under Wine, rules become a Unix mode
  // that can let more in than the old file's did (a user's rights go to
  // the group too, a folder's rules to everyone), and are read back from
  // it.
  return HasOwnRulesOf(file, plan);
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
  basic.FileAttributes = attributes;  // 0: left as they are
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

void Discard(Handle& file) {
  if (!file.ok()) return;
  // A read-only file refuses its delete: made plain first.
  SetTimesAndAttributes(file.get(), nullptr, nullptr, FILE_ATTRIBUTE_NORMAL);
  FILE_DISPOSITION_INFO dispose{TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
  file.Close();
}

bool TakePlace(HANDLE file, const std::wstring& path) {
  // The name in the system's own form: "\??\C:\..." or "\??\UNC\server\...".
  const std::wstring name =
      path.rfind(L"\\\\", 0) == 0 ? L"\\??\\UNC\\" + path.substr(2) : L"\\??\\" + path;
  const size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[size / 8 + 1]());
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size()) * static_cast<DWORD>(sizeof(wchar_t));
  std::copy(name.begin(), name.end(), rename->FileName);
  if (!SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size)))
    return false;
  // As MOVEFILE_WRITE_THROUGH: what the rename changed goes to the disk
  // before the save ends. The bytes were flushed before.
  FlushFileBuffers(file);
  return true;
}

}  // namespace replacement
