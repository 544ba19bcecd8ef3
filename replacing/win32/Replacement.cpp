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

// Under Wine a file's rules are its Unix mode: rules given to a new file
// become a mode in which the group has the user's rights (0600's rules
// make 0750), and the mode is read back as rules that do not show the
// group's bits, so that what a new file was given cannot be judged by
// reading it back (measured, Wine 8).
bool RulesBecomeAMode() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A security descriptor for a new file, and the list of rules it points at.
struct NewRules {
  SECURITY_DESCRIPTOR descriptor{};
  std::vector<std::uint64_t> dacl;  // an ACL, aligned
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
};

// The old file's owner and the rules given to it itself, protected from
// its folder's as they were: unprotected, the rules the folder passes down
// are added at the creation, as they were to the old file.
bool RulesOfThePlan(const Plan& plan, NewRules& rules) {
  if (!InitializeSecurityDescriptor(&rules.descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
  if (plan.owner != nullptr && !SetSecurityDescriptorOwner(&rules.descriptor, plan.owner, FALSE))
    return false;
  if (plan.dacl == nullptr) return true;
  const std::vector<std::string> own = OwnRules(plan.dacl);
  DWORD size = sizeof(ACL);
  for (const std::string& ace : own) size += static_cast<DWORD>(ace.size());
  rules.dacl.assign(size / 8 + 1, 0);
  auto* acl = reinterpret_cast<PACL>(rules.dacl.data());
  if (!InitializeAcl(acl, size, ACL_REVISION_DS)) return false;
  for (const std::string& ace : own)
    if (!AddAce(acl, ACL_REVISION_DS, MAXDWORD, const_cast<char*>(ace.data()),
                static_cast<DWORD>(ace.size())))
      return false;
  return SetSecurityDescriptorDacl(&rules.descriptor, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&rules.descriptor, SE_DACL_PROTECTED,
                                      plan.protectedDacl ? SE_DACL_PROTECTED : 0);
}

// Rules that let the saving user alone in. Under Wine, whose rules for the
// user let the group in too, a file owned and opened by the system alone
// is made: it comes out as mode 0700 of the user (measured, Wine 8).
bool RulesForTheSaverAlone(NewRules& rules) {
  if (!InitializeSecurityDescriptor(&rules.descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
  alignas(TOKEN_USER) char user[256];
  alignas(SID) char system[SECURITY_MAX_SID_SIZE];
  PSID sid = nullptr;
  if (RulesBecomeAMode()) {
    DWORD size = sizeof system;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size)) return false;
    sid = system;
    if (!SetSecurityDescriptorOwner(&rules.descriptor, sid, FALSE)) return false;
  } else {
    Handle token;
    HANDLE raw = nullptr;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    token.Reset(raw);
    if (!GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size)) return false;
    sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  }
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  rules.dacl.assign(size / 8 + 1, 0);
  auto* acl = reinterpret_cast<PACL>(rules.dacl.data());
  return InitializeAcl(acl, size, ACL_REVISION) &&
         AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
         SetSecurityDescriptorDacl(&rules.descriptor, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&rules.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

// Creates a new hidden file for the stem, shared with no one, with `rules`
// (none: those its folder gives).
bool CreateHidden(const std::wstring& stem, DWORD access, DWORD attributes,
                  SECURITY_ATTRIBUTES* rules, std::wstring& name, Handle& file) {
  for (unsigned attempt = 0; attempt < replacing::kNameAttempts; ++attempt) {
    name = replacing::HiddenName<wchar_t>(stem, replacing::SuffixFrom(SuffixBits(attempt)));
    // CREATE_NEW takes no name that exists, whatever stands there. DELETE is
    // asked for now, so that a folder that would refuse to let it go (or to
    // rename it) refuses it before any byte is written.
    file.Reset(CreateFileW(name.c_str(), access | DELETE | READ_CONTROL, 0, rules, CREATE_NEW,
                           attributes | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.ok()) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// What a failure to create a hidden file says of the target, while the
// file itself may still be written: the folder takes no new file, no
// hidden name fits in it (a name too long for the file system under it;
// Linux, under Wine, counts 255 bytes of UTF-8 where Windows counts 255
// characters), or the old file's owner cannot be given to a new one. False
// for any other failure.
bool LearnFrom(DWORD error, replacing::Facts& facts) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      facts.folderTakesNewNames = false;
      return true;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      facts.hiddenNameFits = false;
      return true;
    case ERROR_INVALID_OWNER:
    case ERROR_PRIVILEGE_NOT_HELD:
      facts.carriesAll = false;
      return true;
    default:
      return false;
  }
}

}  // namespace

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

bool MakeHidden(Plan& plan, DWORD access, DWORD attributes, std::wstring& name, Handle& file) {
  // Under Wine no rules are given (see RulesBecomeAMode): the file is kept
  // where it has the old file's as made.
  NewRules rules;
  const bool give = (plan.dacl != nullptr || plan.owner != nullptr) && !RulesBecomeAMode();
  if (give && !RulesOfThePlan(plan, rules)) {
    plan.facts.carriesAll = false;
    plan.Redecide();
    return false;
  }
  if (!CreateHidden(plan.stem, access, attributes, give ? &rules.attributes : nullptr, name,
                    file)) {
    if (LearnFrom(GetLastError(), plan.facts)) plan.Redecide();
    return false;
  }
  // What the system made of them: a new file without exactly the old one's
  // own rules and owner is dropped before any byte goes in, and the old
  // file is kept as it is and written over.
  if (HasOwnRulesOf(file.get(), plan)) return true;
  Discard(file);
  plan.facts.carriesAll = false;
  plan.Redecide();
  return false;
}

bool MakeScratch(const std::wstring& stem, DWORD access, std::wstring& name, Handle& file) {
  NewRules rules;
  return RulesForTheSaverAlone(rules) &&
         CreateHidden(stem, access, FILE_ATTRIBUTE_NORMAL, &rules.attributes, name, file);
}

bool TakeRoom(HANDLE file, const Plan& plan, LONGLONG oldSize, LONGLONG size) {
  // A sparse or compressed file holds less on the disk than its size, and
  // the system reserves nothing for it: its bytes on the disk are counted.
  const bool lean =
      (plan.old.dwFileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)) != 0;
  LONGLONG has = oldSize;
  if (lean) {
    DWORD high = 0;
    // A low half of all ones is a size too; only the error set by this call
    // says it failed.
    SetLastError(NO_ERROR);
    const DWORD low = GetCompressedFileSizeW(plan.path.c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    has = static_cast<LONGLONG>((static_cast<ULONGLONG>(high) << 32) | low);
  } else {
    if (size <= oldSize) return true;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size;
    if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
      return true;
    const DWORD error = GetLastError();
    // Wine takes no reservation.
    if (error != ERROR_CALL_NOT_IMPLEMENTED && error != ERROR_INVALID_PARAMETER &&
        error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED)
      return false;
  }
  if (size <= has) return true;
  const std::wstring folder = plan.path.substr(0, NameStart(plan.path));
  ULARGE_INTEGER free{};
  return GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) &&
         free.QuadPart >= static_cast<ULONGLONG>(size - has);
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

bool CopyBytes(HANDLE from, HANDLE to, bool* touched) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return false;
  void* buffer = VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (buffer == nullptr) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    ok = ReadFile(from, buffer, kChunk, &got, nullptr) != FALSE;
    if (!ok || got == 0) break;
    if (touched != nullptr) *touched = true;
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
