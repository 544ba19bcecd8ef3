// The save dialog and the message box of the framework.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "CodePages.h"

class TForm;

// The standard save dialog. The filter is "caption|pattern|caption|pattern";
// FilterIndex counts its pairs from 1. The dialog proposes no extension of its
// own and does not ask before replacing a file.
class TSaveDialog {
 public:
  explicit TSaveDialog(TForm* owner) : owner_(owner) {}

  std::string Filter;
  int FilterIndex = 1;
  // The proposed name before, the chosen full path after. The chosen one is
  // in the system's code page, or in UTF-8 (65001) for a name the user typed
  // that the system's code page cannot hold (Windows).
  mbcs::Text FileName = SystemText({});
  // Where the dialog opens: in the system's code page, or in UTF-8 for a
  // folder the system's cannot hold (Windows).
  mbcs::Text InitialDir = SystemText({});
  // The extension the program adds to a chosen path whose last name does not
  // end in it. The terminal dialog measures a path with it, so that a name
  // that fits only without it is refused there; Windows' dialog is not told.
  std::string AddedExtension;

  // The full path and its terminating NUL must fit this many UTF-16 units
  // (Windows). The terminal dialog takes a path as long as the system does
  // (PATH_MAX bytes) and asks again for a longer one.
  static constexpr std::size_t BufferSize = 260;

  // Shows the dialog modally; true when a path was chosen. A dialog that
  // cannot be shown, or whose path does not fit the buffer, answers false.
  bool Execute();

 private:
  // Kept as the form's framework keeps it; both backends place the dialog by
  // the application window instead.
  [[maybe_unused]] TForm* owner_;
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbOK = 0x1;
inline constexpr TMsgDlgButtons mbCancel = 0x2;

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// A modal message box centred on the screen. For mtWarning it is captioned
// 警告 with the warning icon; buttons OK and キャンセル. Answers mrOk or
// mrCancel (Esc and closing the box count as Cancel).
int MessageDlg(std::string_view message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
