// The hidden files a Windows replacement writes first (replacing/HiddenNames.h
// names them), and the leftovers of replacements cut short.
#pragma once

#include <windows.h>

#include <string>

#include "Facts.h"
#include "Handle.h"

namespace replacing::windows {

// The stem of `path`'s hidden names, or "" where none fits.
std::wstring StemFor(const std::wstring& path);

// Removes what earlier replacements of the file of this stem left behind:
// regular files of exactly the hidden names' form that nothing holds open.
// Everything else stays: the user's own look-alikes, folders, links, and
// the file of a replacement still under way.
void RemoveLeftovers(const std::wstring& stem);

// Creates the hidden file the new bytes of the plan's file go to, of a name
// no file had, open with `access` plus DELETE and READ_CONTROL and shared
// with no one: held so, no one can open it and no other replacement's
// cleanup can remove it. It has the old file's owner and own access rules
// from its creation (given in its SECURITY_ATTRIBUTES), read back and
// compared; under Wine, where rules given become a Unix mode that lets the
// group in with the user and that reading back cannot show, it is made
// with none and kept only where it has the old file's rules as made.
// False when none was made: where the failure is a fact of the target (the
// folder takes no new file, no hidden name fits, a new file cannot have its
// rules) the plan has learnt it and chosen its way again.
bool MakeHidden(Plan& plan, DWORD access, DWORD attributes, std::wstring& name, Handle& file);

// Creates a hidden file for the stem that only the saving user may open,
// otherwise as MakeHidden: for text that is written over the old file
// rather than take its place, where the old file's rules cannot be given.
bool MakeScratch(const std::wstring& stem, DWORD access, std::wstring& name, Handle& file);

// Removes a file of ours through the handle that holds it, read-only or
// not, and closes it: no file that came to its name meanwhile can go.
void Discard(Handle& file);

}  // namespace replacing::windows
