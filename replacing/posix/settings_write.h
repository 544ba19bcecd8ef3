// The settings write on Linux: the whole text of a settings file made anew
// from its old bytes, and put in its place by the way the plan gives
// (replace.h), writers of one file in turn.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace replacing::posix {

// The file's new bytes, made from its old ones (empty where no file stands
// yet); nothing when they cannot be made.
using NewText = std::function<std::optional<std::string>(const std::string& old)>;

// Replaces the settings file `file` by the text `edit` makes of it. A file
// that is a link stays one: the file it names is written, in that file's
// folder. Its writers take turns for their read, change and replacement
// (writer_turn.h), so that neither loses the other's entry; a file that
// changed meanwhile all the same is read again rather than replaced. Renamed
// into place as a rule; in place where a rename would change what the file
// is (its owner, its other names, its folder's rules), the new text then
// written over the old in one write, never after emptying it, padded with
// blank lines that are cut off after. False when it was not written.
bool WriteSettings(const std::string& file, const NewText& edit);

}  // namespace replacing::posix
