// The little the programs read of the working file: the 30-byte title field,
// and the suggested file name made from it.
#pragma once

#include <string>
#include <string_view>

#include "Classes.h"
#include "CodePage.h"
#include "Profile.h"

namespace savecopy {

// The field's bytes before its first NUL, or all of them.
std::string TitleText(std::string_view field);

// The suggested name by the profile's rule, reading `titleText` by the
// characters of `codePage`. No name ends in half a character.
std::string SuggestedName(TitleRule rule, std::string_view titleText,
                          const mbcs::CodePage& codePage);

// Reads the field at the profile's offset (bytes past the end of the file
// count as NUL), brings its text from the code page the host wrote it in into
// the system's, and makes the suggested name there.
std::string ReadSuggestedName(TFileStream& file, const Profile& profile);

}  // namespace savecopy
