#include "Job.h"

#include <exception>

#include "CodePages.h"
#include "Exception.h"
#include "FileCopy.h"
#include "FileStream.h"
#include "Locations.h"
#include "PathRules.h"
#include "Paths.h"
#include "TitleField.h"

namespace savecopy {

void RunSaveCopy(const Profile& profile, const mbcs::Text& exePath, JobHost& host) {
  // Every location is the program's folder and a relative path: without
  // that folder they would name files of the current one.
  if (exePath.bytes.empty()) throw Exception(texts::ProgramPathUnknown);
  const mbcs::CodePage& codePage = SystemCodePage();
  const Locations locations = LocationsFor(profile, exePath);
  const mbcs::Text startFolder = ReadRememberedFolder(profile, locations);

  // The working file is held only while its title is read. A failure to read
  // it still lets the user save; it is reported once the run is done.
  std::string suggestedName;
  std::exception_ptr readFailure;
  {
    TFileStream workingFile(locations.workingFile, fmOpenRead | fmShareExclusive);
    try {
      suggestedName = ReadSuggestedName(workingFile, profile);
    } catch (const Exception&) {
      readFailure = std::current_exception();
    }
  }

  const DialogRequest request{{suggestedName + std::string(profile.extension), codePage.Id()},
                              startFolder,
                              profile.dialogFilter};
  const std::optional<mbcs::Text> chosen = host.AskTarget(request);
  CopyResult copied{CopyWay::Renamed};
  std::optional<mbcs::Text> target;
  if (chosen) {
    // The rules read the path by the characters of its own code page.
    const mbcs::CodePage chosenCodePage =
        chosen->codePage == codePage.Id() ? codePage : CodePageOf(chosen->codePage);
    target.emplace(TargetPath(chosen->bytes, profile.extension, PathDelimiters, chosenCodePage),
                   chosen->codePage);
    if (FileExists(*target) && !host.ConfirmOverwrite(texts::OverwriteQuestion)) {
      host.StopNow();
      return;
    }
    copied = CopyFileReplacing(locations.workingFile, *target);
    // The settings file holds the system's code page: a folder it cannot
    // hold is not written as another one.
    const std::optional<std::string> folder =
        ConvertExactly(FolderPart(target->bytes, PathDelimiters, chosenCodePage),
                       chosenCodePage.Id(), codePage.Id());
    if (folder) WriteRememberedFolder(profile, locations, *folder);
  }
  host.RequestQuit();

  // The user must not believe the work saved when it was not, nor the old
  // file whole when the save changed it before it failed.
  if (copied.way == CopyWay::Damaged) throw Exception(texts::FileDamagedError, *target);
  if (!copied) throw Exception(texts::FileSaveError, *target);
  if (readFailure) std::rethrow_exception(readFailure);
}

}  // namespace savecopy
