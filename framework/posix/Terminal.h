// The dialogs of the POSIX backend, in a terminal.
//
// The terminal, the paths and what is typed all speak the system's code page
// (the locale's character set). The program's fixed texts are code page 932
// and are converted for the terminal (a character with no form there is shown
// as \xNN); paths and names are taken as the bytes they are and shown so,
// but for control characters, which could drive the terminal: those are shown
// as \xNN too. The dialogs read one line at a time, a trailing CR or LF
// dropped; the end of input is the answer of closing the dialog.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// A fixed text of the program (code page 932) in the terminal's code page.
std::string FixedText(std::string_view text, unsigned codePage);

// Whether `text`, in `codePage`, holds a control character: a byte below
// 0x20, 0x7F, or a C1 control of the set (U+0080-U+009F; C2 80-C2 9F in
// UTF-8). A name holding one is refused, as Windows refuses it.
bool HoldsControl(std::string_view text, unsigned codePage);

// Bytes of a path or a name, in `codePage`, as the terminal may be given
// them: each byte of a control character, and in UTF-8 a byte 0x80-0x9F that
// is no character, which a terminal could take for a C1 control, as \xNN;
// everything else as it is.
std::string Shown(std::string_view text, unsigned codePage);

struct SaveRequest {
  std::string_view filter;  // "caption|pattern|...", a fixed text
  int filterIndex;          // from 1
  std::string_view fileName;
  std::string_view initialDir;
  std::size_t pathLimit;  // the chosen path and its NUL must fit
};

// The save dialog. An empty line takes the proposed name in the starting
// folder, a line that starts with "/" is the full path, any other line is a
// name in the starting folder. The answer is refused, said so and asked for
// again when it holds a control character, when the path does not fit
// `pathLimit` or its last name is longer than its folder takes, and when its
// folder is not there or is no folder. Nothing when cancelled: at the end of
// input, or on an empty line when nothing is proposed.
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
