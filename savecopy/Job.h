// The save-copy job: one run's whole work.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CodePages.h"
#include "Profile.h"

namespace savecopy {

struct DialogRequest {
  mbcs::Text proposedName;  // suggested name + extension, in the system's code page
  mbcs::Text initialDir;    // the remembered folder, in the system's code page or UTF-8
  std::string_view filter;
};

// What the job needs from the program around it: the user's answers and the
// two ways to end a run.
class JobHost {
 public:
  virtual ~JobHost() = default;
  // The full path the user chose, or nothing when the dialog was cancelled or
  // could not give a path. It is in the system's code page, or in UTF-8
  // where the system's code page cannot hold the name the user typed
  // (Windows).
  virtual std::optional<mbcs::Text> AskTarget(const DialogRequest& request) = 0;
  // True when the user allows `question`'s replacement.
  virtual bool ConfirmOverwrite(std::string_view question) = 0;
  // The run ends once control is back in the message loop.
  virtual void RequestQuit() = 0;
  // The run ends now; in the programs this does not return.
  virtual void StopNow() = 0;
};

// Offers the working file's copy under a name made from its title field,
// copies it where the user chooses and remembers that folder.
//
// A working file that cannot be opened ends the job with EFOpenError before
// any dialog. A copy that fails, and a title field that could not be read,
// end it with an Exception after the quit request; the remembered folder is
// written all the same after a failed copy. A name is saved exactly as the
// user chose it; its folder is remembered when the system's code page holds
// it exactly, and otherwise the remembered folder stays as it was.
//
// An empty `exePath` (the program could not learn its own path) ends the job
// with an Exception before anything is read or written: the program's files
// are never looked for elsewhere, in the current folder say.
//
// `exePath`, the running program's full path, is in the system's code page,
// or in UTF-8 where the system's code page cannot hold it exactly (Windows).
// The program's folder is then used by its exact name: the working file,
// qv.ini and the dialog's first folder are named in UTF-8, and so is the
// working file in the error box.
void RunSaveCopy(const Profile& profile, const mbcs::Text& exePath, JobHost& host);

}  // namespace savecopy
