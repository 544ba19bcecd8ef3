// The running program's path as the Windows backend carries it.
#pragma once

#include <optional>
#include <string_view>

#include "Text.h"

// `modulePath`, the program's path as the system gives it in Unicode, in
// `systemCodePage` where that code page holds every character exactly (the
// bytes the ANSI function gives), else in UTF-8, where the ANSI function
// would have given '?' for what the code page lacks. Nothing when it is
// empty or no whole Unicode text (half of a surrogate pair, which a name on
// NTFS may hold): no code page carries it, and a look-alike or a part of it
// would name another file.
std::optional<mbcs::Text> ProgramPathOf(std::wstring_view modulePath, unsigned systemCodePage);
