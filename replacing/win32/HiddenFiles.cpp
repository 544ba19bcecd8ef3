#include "HiddenFiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Given.h"
#include "HiddenNames.h"

namespace replacing::windows {

namespace {

// A name in a folder: at most 255 UTF-16 units, whatever the file system.
constexpr size_t kComponentUnits = 255;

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

void Discard(Handle& file) {
  if (!file.ok()) return;
  // A read-only file refuses its delete: made plain first.
  SetTimesAndAttributes(file.get(), nullptr, nullptr, FILE_ATTRIBUTE_NORMAL);
  FILE_DISPOSITION_INFO dispose{TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
  file.Close();
}

}  // namespace replacing::windows
