#include "Terminal.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <istream>
#include <ostream>
#include <vector>

#include "CodePage.h"
#include "CodePages.h"
#include "Iconv.h"
#include "Texts.h"

namespace terminal {

namespace {

std::optional<std::string> ReadLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// The caption of the filter's entry `index` (counted from 1); the filter is
// a fixed text, read in its own code page.
std::string_view FilterCaption(std::string_view filter, int index) {
  const mbcs::CodePage fixed = mbcs::KnownCodePage(FixedTextCodePage);
  std::vector<std::string_view> parts;
  for (size_t begin = 0;;) {
    const size_t bar = mbcs::FindChar(filter, '|', fixed, begin);
    parts.push_back(filter.substr(begin, bar == std::string_view::npos ? bar : bar - begin));
    if (bar == std::string_view::npos) break;
    begin = bar + 1;
  }
  const size_t at = static_cast<size_t>(index > 0 ? index - 1 : 0) * 2;
  return at < parts.size() ? parts[at] : std::string_view{};
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a UTF-8 character is a C1 control, U+0080-U+009F.
bool IsC1(std::string_view utf8) {
  return utf8.size() == 2 && static_cast<unsigned char>(utf8[0]) == 0xC2 &&
         static_cast<unsigned char>(utf8[1]) <= 0x9F;
}

// The length of the character at `pos`. A byte below 0x30, "/" and the
// controls among them, or 0x7F, continues no character in any set a locale
// can have: a lead byte before one stands alone.
std::size_t CharAt(std::string_view text, std::size_t pos, const mbcs::CodePage& codePage) {
  const std::size_t length = codePage.CharLength(text, pos);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (byte < 0x30 || byte == 0x7F) return 1;
  }
  return length;
}

enum class Kind {
  Plain,
  Control,  // C0, DEL, or a C1 control of the set
  Stray,    // in UTF-8, a byte 0x80-0x9F that is no character
};

Kind KindOf(std::string_view character, const mbcs::CodePage& codePage) {
  const auto first = static_cast<unsigned char>(character[0]);
  if (character.size() > 1)
    return codePage.IsUtf8() && IsC1(character) ? Kind::Control : Kind::Plain;
  if (first < 0x20 || first == 0x7F) return Kind::Control;
  if (first < 0x80 || first > 0x9F) return Kind::Plain;
  // A byte 0x80-0x9F alone: a character in some sets (the euro sign in 1252),
  // a C1 control in others (ISO-8859-1, and CSI 9B in EUC-JP-MS), a lead byte
  // cut off in the double-byte sets, which their terminals read as no control.
  // In UTF-8 it is no character, and a terminal might still act on it.
  if (codePage.IsUtf8()) return Kind::Stray;
  const auto unicode = ConvertExactly(character, codePage.Id(), mbcs::kUtf8CodePage);
  return unicode && IsC1(*unicode) ? Kind::Control : Kind::Plain;
}

// Where the dialog opens: the folder asked for, or the current folder when
// that is no folder.
std::string StartingFolder(std::string_view asked) {
  std::string folder(asked);
  if (!IsFolder(folder)) {
    char cwd[4096];
    folder = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A message box: its caption, its text and its buttons, then the prompt.
void ShowBox(std::string_view caption, std::string_view message, bool withCancel, unsigned codePage,
             std::ostream& out) {
  out << "-- " << caption << " --\n" << message << "\n[" << FixedText(texts::ButtonOk, codePage);
  if (withCancel) out << "] [" << FixedText(texts::ButtonCancel, codePage);
  out << "]: " << std::flush;
}

// A fixed text whose "%s" stands for a path in the terminal's code page.
std::string Said(std::string_view pattern, std::string_view path, unsigned codePage) {
  const size_t at = pattern.find("%s");
  return FixedText(pattern.substr(0, at), codePage) + Shown(path, codePage) +
         FixedText(pattern.substr(at + 2), codePage);
}

// Why the dialog cannot take `path`, made of the answer `name`, as the
// terminal says it; nothing when it can. The path goes on to be created as it
// is, so what the system would refuse is refused here, where the user can
// answer again.
std::optional<std::string> Refusal(std::string_view name, const std::string& path,
                                   std::size_t pathLimit, unsigned codePage) {
  if (HoldsControl(name, codePage)) return FixedText(texts::NameHoldsControl, codePage);
  if (path.size() + 1 > pathLimit) return FixedText(texts::PathTooLong, codePage);
  // A "/" ends every name on Linux, whatever byte stands before it.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENAMETOOLONG) return FixedText(texts::PathTooLong, codePage);
    if (errno == ENOTDIR) return Said(texts::NotAFolder, folder, codePage);
    return Said(texts::FolderNotFound, folder, codePage);
  }
  if (!S_ISDIR(st.st_mode)) return Said(texts::NotAFolder, folder, codePage);
  const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t nameLimit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
  if (path.size() - folder.size() > nameLimit) return FixedText(texts::PathTooLong, codePage);
  return std::nullopt;
}

}  // namespace

std::string FixedText(std::string_view text, unsigned codePage) {
  if (codePage == FixedTextCodePage) return std::string(text);
  return posix_text::Convert(text, FixedTextCodePage, codePage, posix_text::Escape);
}

bool HoldsControl(std::string_view text, unsigned codePage) {
  const mbcs::CodePage set = mbcs::KnownCodePage(codePage);
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = CharAt(text, pos, set);
    if (KindOf(text.substr(pos, length), set) == Kind::Control) return true;
  }
  return false;
}

std::string Shown(std::string_view text, unsigned codePage) {
  const mbcs::CodePage set = mbcs::KnownCodePage(codePage);
  std::string shown;
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = CharAt(text, pos, set);
    const std::string_view character = text.substr(pos, length);
    shown += KindOf(character, set) == Kind::Plain ? std::string(character)
                                                   : posix_text::Escape(character);
  }
  return shown;
}

std::optional<std::string> AskSavePath(const SaveRequest& request, unsigned codePage,
                                       std::istream& in, std::ostream& out) {
  const std::string folder = StartingFolder(request.initialDir);
  out << FixedText(texts::SaveAsTitle, codePage) << "\n"
      << FixedText(texts::SaveInLabel, codePage) << ": " << Shown(folder, codePage) << "\n"
      << FixedText(texts::FileTypeLabel, codePage) << ": "
      << FixedText(FilterCaption(request.filter, request.filterIndex), codePage) << "\n";
  for (;;) {
    out << FixedText(texts::FileNameLabel, codePage) << " [" << Shown(request.fileName, codePage)
        << "]: " << std::flush;
    const auto line = ReadLine(in);
    if (!line) return std::nullopt;
    const std::string name = line->empty() ? std::string(request.fileName) : *line;
    if (name.empty()) return std::nullopt;
    std::string path = name.front() == '/' ? name : folder + name;
    const std::optional<std::string> refusal = Refusal(name, path, request.pathLimit, codePage);
    if (!refusal) return path;
    out << *refusal << "\n";
  }
}

bool AskOkCancel(std::string_view caption, std::string_view message, unsigned codePage,
                 std::istream& in, std::ostream& out) {
  ShowBox(FixedText(caption, codePage), FixedText(message, codePage), true, codePage, out);
  const auto line = ReadLine(in);
  if (!line) return false;
  if (line->empty()) return true;
  if (line->size() != 2) return false;
  return ((*line)[0] == 'O' || (*line)[0] == 'o') && ((*line)[1] == 'K' || (*line)[1] == 'k');
}

void ShowMessage(std::string_view caption, std::string_view message, std::istream& in,
                 std::ostream& out) {
  // The OK button's text is plain ASCII in every code page.
  ShowBox(caption, message, false, FixedTextCodePage, out);
  ReadLine(in);
}

}  // namespace terminal
