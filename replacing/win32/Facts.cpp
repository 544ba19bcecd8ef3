#include "Facts.h"

#include <aclapi.h>

#include <string>
#include <utility>

#include "HiddenFiles.h"

namespace replacing::windows {

namespace {

using replacing::Entry;
using replacing::Holder;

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

std::size_t NameStart(const std::wstring& path) {
  const size_t last = path.find_last_of(L"\\/:");
  return last == std::wstring::npos ? 0 : last + 1;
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

}  // namespace replacing::windows
