#include "Given.h"

#include <aclapi.h>

#include <memory>
#include <string>

namespace replacing::windows {

namespace {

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

}  // namespace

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

bool RulesBecomeAMode() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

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

DWORD SavedAttributes(DWORD attributes) {
  return (attributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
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

}  // namespace replacing::windows
