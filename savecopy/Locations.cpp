#include "Locations.h"

#include "CodePages.h"
#include "PathRules.h"
#include "Paths.h"
#include "SettingsFile.h"

namespace savecopy {

namespace {

// The profile writes its relative paths with "\"; they are plain ASCII.
std::string WithPlatformDelimiter(std::string_view relative) {
  std::string path(relative);
  for (char& c : path)
    if (c == '\\') c = PathDelim;
  return path;
}

// The profile call takes a 256-byte buffer but is told of 255 bytes, so at
// most 254 bytes and the NUL come back.
constexpr unsigned kAnnouncedBytes = 255;

}  // namespace

Locations LocationsFor(const Profile& profile, const mbcs::Text& exePath) {
  const unsigned codePage = exePath.codePage;
  const std::string folder =
      FolderPart(exePath.bytes, PathDelimiters,
                 codePage == SystemCodePage().Id() ? SystemCodePage() : CodePageOf(codePage));
  return {{folder, codePage},
          {folder + std::string(WorkingFolderName) + std::string(1, PathDelim), codePage},
          {folder + WithPlatformDelimiter(profile.workingFile), codePage},
          {folder + std::string(SettingsFileName), codePage}};
}

mbcs::Text ReadRememberedFolder(const Profile& profile, const Locations& locations) {
  return ReadSettingsString(std::string(SettingsSection), std::string(profile.settingsKey),
                            locations.workingFolder, locations.settingsFile, kAnnouncedBytes);
}

void WriteRememberedFolder(const Profile& profile, const Locations& locations,
                           const std::string& folder) {
  WriteSettingsString(std::string(SettingsSection), std::string(profile.settingsKey), folder,
                      locations.settingsFile);
}

}  // namespace savecopy
