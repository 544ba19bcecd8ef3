// The settings write over the Windows API.
//
// The system's WritePrivateProfileStringA cuts the file and writes it anew
// in place: a process killed meanwhile leaves it short, every section after
// the cut gone. Here the profile function writes a copy beside the file
// instead, and the way the copy reaches the file is the one the save's
// plan gives for it (replacing::Decide): it takes the file's place in one
// step, as the save's copy does; or, where a new file could not be what the
// file is (several names, a holder that shares writes, rules or an owner a
// new file cannot be given), its whole text is written over the file's own
// bytes from the first one in one write, never cutting the file first, and
// padded with blank lines to the old length, so that a kill at any step
// leaves the old text or the new one. Writers of one file, in any process
// of the session, take turns under a named mutex; it is also what keeps one
// writer's copy from being taken for a leftover by another while the
// profile function has it open.

#include "SettingsFile.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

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

// How long a writer waits for its turn: anyone in the session can hold
// the mutex, so past that the write goes ahead without its turn (the file
// stays whole; an entry a racing writer changed meanwhile may be lost)
// rather than never, as on Linux.
constexpr DWORD kTurnWait = 3000;

// Held while a writer works on the file. A writer that died holding it
// leaves it abandoned: the next one takes it over at once.
class Turn {
 public:
  explicit Turn(const std::wstring& file)
      : mutex_(CreateMutexA(nullptr, FALSE, LockName(file).c_str())) {
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, kTurnWait);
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
  Moved,  // the file the plan looked at no longer stands at its name
};

// Where the text is made when it is to be written over the file: beside
// it, or where no file can be made there (a folder that takes none, a name
// no hidden name fits), in the user's own folder for temporary files.
bool MakeScratch(const Plan& plan, std::wstring& name, Handle& copy) {
  if (!plan.stem.empty()) {
    replacement::RemoveLeftovers(plan.stem);
    if (replacement::MakeScratch(plan.stem, GENERIC_READ | GENERIC_WRITE, name, copy)) return true;
  }
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return false;
  const size_t start = plan.path.find_last_of(L"\\/") + 1;
  const std::wstring stem = replacement::StemFor(folder + plan.path.substr(start));
  return !stem.empty() && replacement::MakeScratch(stem, GENERIC_READ | GENERIC_WRITE, name, copy);
}

// The text of an open file, whole; false where it cannot be read.
bool ReadAll(HANDLE file, std::string& text) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7FFFFFFF) return false;
  text.assign(static_cast<size_t>(size.QuadPart), '\0');
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  DWORD got = 0;
  return text.empty() ||
         (ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) &&
          got == text.size());
}

// `text` padded to `length` bytes with line ends, which every reader of
// the profile skips as blank lines (the system's, Wine's, and ours): where
// the new text is the shorter, the old one's tail is written over before
// the file is cut, so that a file not yet cut reads as the new text. A
// UTF-16 text is padded with UTF-16 line ends.
void PadWithBlankLines(std::string& text, size_t length) {
  const bool little = text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE';
  const bool big = text.size() >= 2 && text[0] == '\xFE' && text[1] == '\xFF';
  const std::string unit = little ? std::string("\n\0", 2) : std::string("\0\n", 2);
  while (text.size() + 1 < length && (little || big)) text += unit;
  text.resize(length, '\n');
}

// The new text written over the file's own bytes, where it stands: it
// keeps its names, owner, rules and holders. The file must be the one the
// plan looked at, and have room for a longer text before any byte moves;
// the text goes in one write from the first byte, padded to the old
// length, and is flushed before the file is cut to the text's length (a
// file that refuses the cut, being mapped by a holder, keeps the blank
// lines and reads the same).
Outcome WriteOver(const Plan& plan, std::string text) {
  const Handle file(CreateFileW(plan.path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
  BY_HANDLE_FILE_INFORMATION old{};
  if (!file.ok() || !GetFileInformationByHandle(file.get(), &old)) return Outcome::Failed;
  if (!replacement::SameFile(old, plan.old)) return Outcome::Moved;
  const LONGLONG oldSize =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(old.nFileSizeHigh) << 32) | old.nFileSizeLow);
  LARGE_INTEGER length{};
  length.QuadPart = static_cast<LONGLONG>(text.size());
  if (!replacement::TakeRoom(file.get(), plan, oldSize, length.QuadPart)) return Outcome::Failed;
  if (length.QuadPart < oldSize) PadWithBlankLines(text, static_cast<size_t>(oldSize));
  const LARGE_INTEGER start{};
  DWORD put = 0;
  if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) ||
      !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) ||
      put != text.size() || !FlushFileBuffers(file.get()))
    return Outcome::Failed;
  if (length.QuadPart < oldSize && SetFilePointerEx(file.get(), length, nullptr, FILE_BEGIN) &&
      SetEndOfFile(file.get()))
    FlushFileBuffers(file.get());
  replacement::SetTimesAndAttributes(file.get(), nullptr, nullptr,
                                     replacement::SavedAttributes(old.dwFileAttributes));
  return Outcome::Written;
}

// The profile function's write of a copy of the file, made in `name` and
// held through `copy` again after: it opens the copy by name, so it is let
// go meanwhile, while writers of this file wait for their turn and none
// takes it for a leftover. False where the copy at that name is then not
// the one made here (removed meanwhile, the profile function would have
// made a new one with that one entry and none of the file's others): not
// ours to remove.
bool WriteCopy(const std::string& section, const std::string& key, const std::string& value,
               const std::wstring& name, Handle& copy) {
  BY_HANDLE_FILE_INFORMATION made{}, written{};
  if (!GetFileInformationByHandle(copy.get(), &made)) {
    replacement::Discard(copy);
    return false;
  }
  copy.Close();
  const bool ok = WriteProfile(section, key, value, name);
  copy.Reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  if (!copy.ok() || !GetFileInformationByHandle(copy.get(), &written) ||
      !replacement::SameFile(made, written)) {
    copy.Close();
    return false;
  }
  if (ok) return true;
  replacement::Discard(copy);
  return false;
}

// The file's bytes as they are, into `copy`, which is given up where they
// cannot be read. The file is let go at once: it shares no delete, which a
// rename needs.
bool CopyTheFile(const Plan& plan, Handle& copy) {
  Handle original(CreateFileW(plan.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  const bool copied = original.ok() && replacement::CopyBytes(original.get(), copy.get());
  original.Close();
  if (!copied) replacement::Discard(copy);
  return copied;
}

// The file's text with the entry set, made by the profile function on a
// copy that only the saving user may open, and written over the file.
Outcome WriteInPlace(const std::string& section, const std::string& key, const std::string& value,
                     const Plan& plan) {
  std::wstring name;
  Handle copy;
  if (!MakeScratch(plan, name, copy) || !CopyTheFile(plan, copy)) return Outcome::Failed;
  std::string text;
  if (!WriteCopy(section, key, value, name, copy)) return Outcome::Failed;
  const bool read = ReadAll(copy.get(), text);
  replacement::Discard(copy);
  return read ? WriteOver(plan, std::move(text)) : Outcome::Failed;
}

// The copy, with the file's owner and rules from its creation, so that one
// left by a writer killed meanwhile is no easier to read than the file,
// takes the file's place in one step. Where a step finds out what the plan
// did not know (rules a new file cannot have, a folder that takes no new
// file or lets no name go, a holder that came since) the plan chooses
// again: the new text is then written over the file.
std::optional<Outcome> WriteBeside(const std::string& section, const std::string& key,
                                   const std::string& value, Plan& plan) {
  replacement::RemoveLeftovers(plan.stem);
  std::wstring name;
  Handle copy;
  // Not hidden: the profile function may open it to be made anew with
  // normal attributes, which the system refuses for a hidden file.
  if (!replacement::MakeHidden(plan, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, name,
                               copy))
    return plan.way == Way::Rename ? std::optional<Outcome>(Outcome::Failed) : std::nullopt;
  const bool replacing = plan.facts.entry == replacing::Entry::File;
  if (replacing && !CopyTheFile(plan, copy)) return Outcome::Failed;
  if (!WriteCopy(section, key, value, name, copy)) return Outcome::Failed;
  const DWORD attributes =
      replacement::SavedAttributes(replacing ? plan.old.dwFileAttributes : FILE_ATTRIBUTE_NORMAL);
  const bool ok =
      FlushFileBuffers(copy.get()) &&
      replacement::SetTimesAndAttributes(copy.get(), replacing ? &plan.old.ftCreationTime : nullptr,
                                         nullptr, attributes);
  if (ok && replacement::TakePlace(copy.get(), plan.path)) return Outcome::Written;
  const DWORD error = GetLastError();
  if (!ok || !replacing || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
    replacement::Discard(copy);
    return Outcome::Failed;
  }
  // A holder that came since, or a folder that lets no name go: the text
  // made is written over the file.
  if (error == ERROR_SHARING_VIOLATION) {
    plan.facts.holder = replacing::Holder::SharesWrites;
  } else {
    plan.facts.folderLetsNameGo = false;
  }
  plan.Redecide();
  std::string text;
  const bool read = ReadAll(copy.get(), text);
  replacement::Discard(copy);
  if (plan.way != Way::InPlace || !read) return Outcome::Failed;
  return WriteOver(plan, std::move(text));
}

// One write by the way the plan gives: Moved where the in-place write found
// another file at the name than the plan looked at.
Outcome Write(const std::string& section, const std::string& key, const std::string& value,
              const std::wstring& file) {
  Plan plan = replacement::PlanFor(file);
  if (plan.way == Way::Rename) {
    // Nothing: the plan learnt what the copy could not be, and chose again.
    if (const std::optional<Outcome> outcome = WriteBeside(section, key, value, plan))
      return *outcome;
  }
  switch (plan.way) {
    case Way::Rename:
    case Way::Refused:
      break;
    case Way::InPlace:
      return WriteInPlace(section, key, value, plan);
    case Way::AtTheName:
      // A new file where no copy fits beside it has nothing to lose: the
      // profile function makes it.
      return WriteProfile(section, key, value, file) ? Outcome::Written : Outcome::Failed;
  }
  return Outcome::Failed;
}

}  // namespace

bool WriteSettingsString(const std::string& section, const std::string& key,
                         const std::string& value, const mbcs::Text& file) {
  const std::wstring wideFile = ToUnicode(file);
  const Turn turn(wideFile);
  // A process whose writes are virtualized leaves them to the profile
  // function, whose redirection is the documented one.
  if (Virtualized()) {
    if (file.codePage != SystemCodePage().Id()) return WriteProfile(section, key, value, wideFile);
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                      file.bytes.c_str()) != FALSE;
  }
  // A file that took the name after the plan looked at it is planned for
  // anew, once.
  Outcome outcome = Write(section, key, value, wideFile);
  if (outcome == Outcome::Moved) outcome = Write(section, key, value, wideFile);
  return outcome == Outcome::Written;
}
