// The dialogs of the POSIX backend, in a terminal.
//
// The terminal, the paths and what is typed all speak the system's code page
// (the locale's character set). The program's fixed texts are code page 932
// and are converted for the terminal (a character with no form there is shown
// as \xNN); paths and names are shown and taken as the bytes they are. The
// dialogs read one line at a time, a trailing CR or LF dropped; the end of
// input is the answer of closing the dialog.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// A fixed text of the program (code page 932) in the terminal's code page.
std::string FixedText(std::string_view text, unsigned codePage);

struct SaveRequest {
  std::string_view filter;  // "caption|pattern|...", a fixed text
  int filterIndex;          // from 1
  std::string_view fileName;
  std::string_view initialDir;
  std::size_t bufferSize;  // the chosen path and its NUL must fit
};

// The save dialog. An empty line takes the proposed name in the starting
// folder, a line that starts with "/" is the full path, any other line is a
// name in the starting folder. Nothing when cancelled or when the path does
// not fit the buffer.
std::optional<std::string> AskSavePath(const SaveRequest& request, unsigned codePage,
                                       std::istream& in, std::ostream& out);

// A box with OK and Cancel, its caption and message fixed texts: an empty
// line or "OK" in any case answers OK.
bool AskOkCancel(std::string_view caption, std::string_view message, unsigned codePage,
                 std::istream& in, std::ostream& out);

// A box with OK alone; caption and message already in the terminal's code
// page.
void ShowMessage(std::string_view caption, std::string_view message, std::istream& in,
                 std::ostream& out);

}  // namespace terminal
