// The settings write over the Windows API.
//
// The system's WritePrivateProfileStringA cuts the file and writes it anew
// in place: a process killed meanwhile leaves it short, every section after
// the cut gone. Here the profile function writes a copy beside the file
// instead, which then takes the file's place as the save's copy does, with
// the same rules for links, files of several names and security, decided
// by the same plan. Writers of
// one file, in any process of the session, take turns under a named mutex;
// it is also what keeps one writer's copy from being taken for a leftover
// by another while the profile function has it open.

#include "SettingsFile.h"

#include <windows.h>

#include <cstdint>

#include "CodePages.h"
#include "Replacement.h"
#include "Unicode.h"

namespace {

using replacement::Handle;
using replacement::Plan;
using replacing::Way;

// One name for each settings file, however its path is spelled: in another
// case, by a short name, through a link. Writers that reached one file by
// two names would otherwise not take turns, and one's cleanup could remove
// the other's copy while the profile function writes it.
// The name is read in UTF-16, so that it is one name also where the code
// page cannot hold it.
std::string LockName(const std::wstring& file) {
  std::wstring path = replacement::SystemName(file);
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a, over each unit's two bytes
  for (const wchar_t unit : path) {
    for (const unsigned byte : {unit & 0xFFu, (unit >> 8) & 0xFFu}) {
      hash ^= byte;
      hash *= 0x100000001B3ull;
    }
  }
  std::string name = "Local\\stash-settings-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 15];
  return name;
}

// Held while a writer works on the file. A writer that died holding it
// leaves it abandoned: the next one takes it over at once.
class Turn {
 public:
  explicit Turn(const std::wstring& file)
      : mutex_(CreateMutexA(nullptr, FALSE, LockName(file).c_str())) {
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~Turn() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  HANDLE mutex_;
  bool held_ = false;
};

// A program that declares no execution level has its writes under Program
// Files redirected to the user's own store: the file it reads there is the
// store's copy, made when it first writes. A new file and a rename beside
// it would go through that redirection in ways it does not describe, so
// such a process leaves the writing to the profile function, whose
// redirection is the documented one.
bool Virtualized() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const Handle token(raw);
  DWORD enabled = 0, size = 0;
  return GetTokenInformation(token.get(), TokenVirtualizationEnabled, &enabled, sizeof enabled,
                             &size) &&
         enabled != 0;
}

// The profile function's own write of the file `name`: by its name in the
// system's code page where that holds it, as the ANSI function takes it,
// else by its Unicode name. The file's format and its text's code page are
// the profile function's own either way.
bool WriteProfile(const std::string& section, const std::string& key, const std::string& value,
                  const std::wstring& name) {
  const unsigned system = SystemCodePage().Id();
  if (const std::optional<std::string> narrow = ExactlyIn(name, system))
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                      narrow->c_str()) != FALSE;
  return WritePrivateProfileStringW(ToUnicode(section, system).c_str(),
                                    ToUnicode(key, system).c_str(),
                                    ToUnicode(value, system).c_str(), name.c_str()) != FALSE;
}

enum class Outcome {
  Written,
  Failed,
  OnTheFile,  // nothing was touched: the profile function is to write the file itself
};

Outcome WriteBeside(const std::string& section, const std::string& key, const std::string& value,
                    const std::wstring& file) {
  const Plan plan = replacement::PlanFor(file);
  // A new file has nothing to lose; a read-only one or a folder is refused
  // by the profile function itself; a file of several names, or one that
  // cannot be replaced, is written where it is.
  if (plan.way != Way::Rename || plan.facts.entry != replacing::Entry::File)
    return Outcome::OnTheFile;

  replacement::RemoveLeftovers(plan.stem);
  std::wstring name;
  Handle copy;
  // Not hidden: the profile function may open it to be made anew with
  // normal attributes, which the system refuses for a hidden file. Given
  // the file's owner and rules before any byte goes in, as the save's copy
  // is: a copy left by a writer killed meanwhile is no easier to read than
  // the file.
  replacing::Facts facts = plan.facts;
  if (!replacement::CreateHidden(plan.stem, GENERIC_WRITE | plan.CarryAccess(),
                                 FILE_ATTRIBUTE_NORMAL, name, copy))
    return replacement::NoRoomBeside(GetLastError(), facts) ? Outcome::OnTheFile : Outcome::Failed;
  if (!replacement::CarryOver(copy.get(), plan)) {
    replacement::Discard(copy);
    return Outcome::OnTheFile;
  }
  Handle original(CreateFileW(plan.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION made{}, written{};
  bool ok = original.ok() && replacement::CopyBytes(original.get(), copy.get()) &&
            GetFileInformationByHandle(copy.get(), &made);
  original.Close();  // it shares no delete, which the rename needs
  if (!ok) {
    replacement::Discard(copy);
    return Outcome::Failed;
  }
  // Let go for the profile function, which opens it by name; writers of
  // this file wait for their turn meanwhile, so none takes it for a
  // leftover.
  copy.Close();
  // The file's format stays the system's own: its function writes the copy.
  ok = WriteProfile(section, key, value, name);
  copy.Reset(CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  // A copy removed meanwhile would have been made anew by the profile
  // function, with that one entry and none of the file's others: a file at
  // that name that is not the copy made here is not ours to remove.
  if (!copy.ok() || !GetFileInformationByHandle(copy.get(), &written) ||
      !replacement::SameFile(made, written)) {
    copy.Close();
    return Outcome::Failed;
  }
  ok = ok && FlushFileBuffers(copy.get()) &&
       replacement::SetTimesAndAttributes(copy.get(), &plan.old.ftCreationTime, nullptr,
                                          replacement::SavedAttributes(plan.old.dwFileAttributes));
  if (ok && replacement::TakePlace(copy.get(), plan.path)) return Outcome::Written;
  const DWORD error = GetLastError();
  replacement::Discard(copy);
  return ok && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
             ? Outcome::OnTheFile
             : Outcome::Failed;
}

}  // namespace

bool WriteSettingsString(const std::string& section, const std::string& key,
                         const std::string& value, const std::string& file, unsigned fileCodePage) {
  const std::wstring wideFile = ToUnicode(file, fileCodePage);
  const Turn turn(wideFile);
  const Outcome outcome =
      Virtualized() ? Outcome::OnTheFile : WriteBeside(section, key, value, wideFile);
  if (outcome != Outcome::OnTheFile) return outcome == Outcome::Written;
  if (fileCodePage != SystemCodePage().Id()) return WriteProfile(section, key, value, wideFile);
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) !=
         FALSE;
}
