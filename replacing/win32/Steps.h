// The steps the Windows ways are made of: room taken before a file is
// written over, bytes moved from one handle to another, and the one step
// by which a finished file takes the old one's name.
#pragma once

#include <windows.h>

#include <string>

#include "Facts.h"

namespace replacing::windows {

// The room an in-place write of `size` bytes needs, taken before its first
// byte: on the file's own allocation where the system reserves it without
// moving the end (a kill right after leaves the file as it was), else the
// volume's free space against what the file lacks (a sparse or compressed
// file counts only what it takes on the disk, its holes not).
bool TakeRoom(HANDLE file, const Plan& plan, LONGLONG oldSize, LONGLONG size);

// The bytes of `from` from its start, written at `to`'s file pointer.
// `touched`, where given, is set once a write may have changed `to`.
bool CopyBytes(HANDLE from, HANDLE to, bool* touched = nullptr);

// The one step: the finished file, still held through `file`, takes the
// name `path`, the old file (if any) gone with it.
bool TakePlace(HANDLE file, const std::wstring& path);

}  // namespace replacing::windows
