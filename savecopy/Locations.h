// Where a run finds its files, from the path of the running program.
#pragma once

#include <string>
#include <string_view>

#include "CodePages.h"
#include "Profile.h"

namespace savecopy {

struct Locations {
  std::string programFolder;  // ends with a separator
  std::string workingFolder;  // program folder + qvfilex + separator
  std::string workingFile;    // program folder + the profile's working file
  std::string settingsFile;   // program folder + qv.ini
  // The code page of the four: the program's path's own.
  unsigned codePage;
};

// With this platform's separators. `exePath` is in `codePage`: the system's,
// or UTF-8 (Windows) where the system's code page cannot hold the program's
// path exactly; the locations are in that code page too.
Locations LocationsFor(const Profile& profile, std::string_view exePath,
                       unsigned codePage = SystemCodePage().Id());

// The remembered folder of the profile's program, or the working folder when
// none is stored; in the locations' code page. At most 254 bytes come back
// (254 UTF-16 units where the locations are not in the system's code page:
// the settings file is then read by its Unicode name).
std::string ReadRememberedFolder(const Profile& profile, const Locations& locations);

// Stores `folder`, in the system's code page, as the profile's remembered
// folder. A failed write goes unnoticed.
void WriteRememberedFolder(const Profile& profile, const Locations& locations,
                           const std::string& folder);

}  // namespace savecopy
