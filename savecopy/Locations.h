// Where a run finds its files, from the path of the running program.
#pragma once

#include <string>

#include "CodePages.h"
#include "Profile.h"

namespace savecopy {

// Each in the code page of the program's path.
struct Locations {
  mbcs::Text programFolder;  // ends with a separator
  mbcs::Text workingFolder;  // program folder + qvfilex + separator
  mbcs::Text workingFile;    // program folder + the profile's working file
  mbcs::Text settingsFile;   // program folder + qv.ini
};

// With this platform's separators. `exePath` is in the system's code page, or
// in UTF-8 (Windows) where the system's code page cannot hold the program's
// path exactly; the locations are in that code page too.
Locations LocationsFor(const Profile& profile, const mbcs::Text& exePath);

// The remembered folder of the profile's program, or the working folder when
// none is stored; in the locations' code page. At most 254 bytes come back
// (254 UTF-16 units where the locations are not in the system's code page:
// the settings file is then read by its Unicode name).
mbcs::Text ReadRememberedFolder(const Profile& profile, const Locations& locations);

// Stores `folder`, in the system's code page, as the profile's remembered
// folder. A failed write goes unnoticed.
void WriteRememberedFolder(const Profile& profile, const Locations& locations,
                           const std::string& folder);

}  // namespace savecopy
