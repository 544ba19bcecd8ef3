// What a new file is given on Windows so that it is what the old one was:
// its owner and access rules of its own from its creation, its attributes
// and times once its bytes are in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "Facts.h"

namespace replacing::windows {

// A security descriptor for a new file, and the list of rules it points at.
struct NewRules {
  SECURITY_DESCRIPTOR descriptor{};
  std::vector<std::uint64_t> dacl;  // an ACL, aligned
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
};

// The old file's owner and the rules given to it itself, protected from
// its folder's as they were: unprotected, the rules the folder passes down
// are added at the creation, as they were to the old file.
bool RulesOfThePlan(const Plan& plan, NewRules& rules);

// Rules that let the saving user alone in. Under Wine, whose rules for the
// user let the group in too, a file owned and opened by the system alone
// is made: it comes out as mode 0700 of the user (measured, Wine 8).
bool RulesForTheSaverAlone(NewRules& rules);

// True when the file has exactly the rules and owner the plan gives: the
// same rules of its own, as protected from its folder's as they were.
bool HasOwnRulesOf(HANDLE file, const Plan& plan);

// Under Wine a file's rules are its Unix mode: rules given to a new file
// become a mode in which the group has the user's rights (0600's rules
// make 0750), and the mode is read back as rules that do not show the
// group's bits, so that what a new file was given cannot be judged by
// reading it back (measured, Wine 8).
bool RulesBecomeAMode();

// The attributes a saved file is given, whichever way it was saved: those
// it had (or a new file's), and the archive mark, so that the next backup
// takes the new bytes.
DWORD SavedAttributes(DWORD attributes);

// Sets the given times (a null one is left as it is) and the attributes
// (0 leaves them; FILE_ATTRIBUTE_NORMAL clears them all).
bool SetTimesAndAttributes(HANDLE file, const FILETIME* created, const FILETIME* written,
                           DWORD attributes);

// The attributes SetFileAttributes can give.
inline constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace replacing::windows
