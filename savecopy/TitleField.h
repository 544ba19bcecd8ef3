// The little the programs read of the working file: the 30-byte title field,
// and the suggested file name made from it.
#pragma once

#include <string>
#include <string_view>

#include "CodePage.h"
#include "FileStream.h"
#include "Profile.h"

namespace savecopy {

// The field's bytes before its first NUL, or all of them.
std::string TitleText(std::string_view field);

// The suggested name by the profile's rule, reading `titleText` by the
// characters of `codePage`. No name ends in half a character.
std::string SuggestedName(TitleRule rule, std::string_view titleText,
                          const mbcs::CodePage& codePage);

// The suggested name of a title that the host wrote in code page `written`,
// for a system whose code page is `system`: the rule reads the title's own
// bytes, as on the host's system, and only the name it makes is converted, so
// that it is the same text whatever the system's code page. A character the
// system's code page cannot hold is left out.
std::string SuggestedNameIn(TitleRule rule, std::string_view titleText,
                            const mbcs::CodePage& written, unsigned system);

// Reads the field at the profile's offset (bytes past the end of the file
// count as NUL) and makes the suggested name of its text, written in the
// code page of the host's files, for the system's code page.
std::string ReadSuggestedName(TFileStream& file, const Profile& profile);

}  // namespace savecopy
