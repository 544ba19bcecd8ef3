// The dialogs of the POSIX backend, in a terminal.
//
// The terminal, the paths and what is typed all speak the system's code page
// (the locale's character set). The program's fixed texts are code page 932
// and are converted for the terminal (a character with no form there is shown
// as \xNN); paths and names are taken as the bytes they are and shown so,
// but for control characters, which could drive the terminal, and bytes that
// are no character of the set: those are shown as \xNN too. The dialogs read
// one line at a time, a trailing CR dropped, and never hold more of a line
// than an answer can use; the end of input is the answer of closing the
// dialog.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// A fixed text of the program (code page 932) in the terminal's code page.
std::string FixedText(std::string_view text, unsigned codePage);

// Whether `text`, in `codePage`, holds a control character: a byte below
// 0x20, 0x7F, or a character of the set that is a C1 control in Unicode
// (U+0080-U+009F: C2 80-C2 9F in UTF-8, 81 30 83 37 for CSI in GB18030, 9B
// in ISO-8859-1). A name holding one is refused, as Windows refuses it.
bool HoldsControl(std::string_view text, unsigned codePage);

// Bytes of a path or a name, in `codePage`, as the terminal may be given
// them: each byte of a control character, and each byte that is no character
// of the set (9B in EUC-CN, 90 in code page 1252, a lone lead byte), which a
// terminal could take for a control or join to what follows, as \xNN;
// everything else as it is.
std::string Shown(std::string_view text, unsigned codePage);

struct SaveRequest {
  std::string_view filter;  // "caption|pattern|...", a fixed text
  int filterIndex;          // from 1
  std::string_view fileName;
  std::string_view initialDir;
  std::size_t pathLimit;  // the chosen path and its NUL must fit
  // What the program adds to a chosen path whose last name does not end in
  // it (savecopy::TargetPath): the path is measured with it.
  std::string_view extension;
};

// The save dialog. An empty line takes the proposed name in the starting
// folder, a line that starts with "/" is the full path, any other line is a
// name in the starting folder. The answer is refused, said so and asked for
// again when it holds a control character, when its last name is empty, "."
// or "..", when the path with the extension to come does not fit `pathLimit`
// or its last name is then longer than its folder takes (a line longer than
// `pathLimit` is read to its end but not kept), and when its folder is not
// there or is no folder. Nothing when cancelled: at the end of input, or on
// an empty line when nothing is proposed.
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
