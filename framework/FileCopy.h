// Copying a file over another one without ever losing the old one.
#pragma once

#include <string>
#include <string_view>

// Copies `source` to `target` byte for byte. The new bytes go to a hidden
// file beside the target first, which then takes the target's place in one
// step: a copy that fails, or a process killed during it, leaves the target
// exactly as it was. An existing target keeps its attributes (Windows) and
// the new copy is never left hidden.
//
// Refused, as the system's own copy refuses them: a target that is a folder
// or a read-only file, a target that is the source itself, a source that is
// no file. Hidden files of earlier copies to the same target that were cut
// short are removed first; one that a copy still running is writing is kept.
// True when the target now holds the new bytes.
bool CopyFileReplacing(const std::string& source, const std::string& target);

// The name of the hidden file a copy to `target` writes first, with the
// given suffix of 8 letters or digits; in the target's folder. A file of this
// form that no copy is writing is a leftover that the next copy removes.
std::string ReplacementNameFor(const std::string& target, std::string_view suffix);
