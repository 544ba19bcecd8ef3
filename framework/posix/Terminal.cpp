#include "Terminal.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <istream>
#include <limits>
#include <ostream>
#include <vector>

#include "CodePage.h"
#include "CodePages.h"
#include "Iconv.h"
#include "Texts.h"
#include "iconv_converter.h"

namespace terminal {

namespace {

// One line of an answer, a trailing CR dropped.
struct Line {
  std::string text;
  bool tooLong;  // longer than the reader keeps: `text` is its start alone
};

// Reads a line, holding at most `keep` bytes of it: the rest of a longer one
// is read and dropped, so that an answer of any length costs no more memory
// than that. Nothing at the end of input.
std::optional<Line> ReadLine(std::istream& in, std::size_t keep) {
  Line line{{}, false};
  bool any = false;
  for (char c = 0; in.get(c);) {
    any = true;
    if (c == '\n') break;
    if (line.text.size() < keep) {
      line.text += c;
      continue;
    }
    line.tooLong = true;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    break;
  }
  if (!any) return std::nullopt;
  while (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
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

// Whether one Unicode character, in UTF-8, is a control: C0 (U+0000-U+001F),
// DEL, or C1 (U+0080-U+009F, C2 80-C2 9F).
bool IsControlUtf8(std::string_view utf8) {
  if (utf8.size() == 1) {
    const auto byte = static_cast<unsigned char>(utf8[0]);
    return byte < 0x20 || byte == 0x7F;
  }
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
  Control,      // C0, DEL, or a C1 control of the set
  NoCharacter,  // bytes that are no character of the set
};

// What each character of a text is, in the terminal's character set. ASCII
// is read as it is; in UTF-8 every sequence the scan takes as one character
// is valid; in any other set a character is what iconv makes of it in
// Unicode, since the set's own bytes say nothing of it: GB18030's 81 30 83 37
// is CSI, and so is 9B in ISO-8859-1 and EUC-JP, while 9B is no character in
// EUC-CN, TIS-620 or code page 1252, and 80 is the euro sign in 1252. A
// terminal of the set might act on any of these, and shows nothing useful of
// bytes that are no character.
class Reader {
 public:
  explicit Reader(unsigned codePage) : set_(mbcs::KnownCodePage(codePage)) {
    if (!set_.IsUtf8()) toUnicode_.emplace("UTF-8", unixfs::IconvName(codePage));
  }

  // The length of the character at `pos`.
  std::size_t LengthAt(std::string_view text, std::size_t pos) const {
    return CharAt(text, pos, set_);
  }

  Kind KindOf(std::string_view character) {
    const auto first = static_cast<unsigned char>(character[0]);
    if (first < 0x80) return first < 0x20 || first == 0x7F ? Kind::Control : Kind::Plain;
    if (set_.IsUtf8()) {
      // The scan takes a valid sequence whole and a byte of none alone.
      if (character.size() == 1) return Kind::NoCharacter;
      return IsControlUtf8(character) ? Kind::Control : Kind::Plain;
    }
    std::string unicode;
    if (!toUnicode_->Append(character, unicode)) return Kind::NoCharacter;
    return IsControlUtf8(unicode) ? Kind::Control : Kind::Plain;
  }

 private:
  mbcs::CodePage set_;
  std::optional<unixfs::IconvConverter> toUnicode_;
};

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

// The chosen path as the program will save it: with `extension` added
// unless its last name already ends in it, byte for byte, from its last "."
// on, read by the characters of `set` (savecopy::TargetPath's rule).
std::string WithExtension(const std::string& path, std::string_view extension,
                          const mbcs::CodePage& set) {
  const std::size_t last = mbcs::LastDelimiter(path, "/.", set, "/");
  const bool ends = last != std::string::npos && path[last] == '.' &&
                    std::string_view(path).substr(last) == extension;
  return ends ? path : path + std::string(extension);
}

// Why the dialog cannot take `path`, made of the answer `name`, as the
// terminal says it; nothing when it can. The path goes on to be created as it
// is, with the extension the program adds, so what the system would refuse
// is refused here, where the user can answer again.
std::optional<std::string> Refusal(std::string_view name, const std::string& path,
                                   const SaveRequest& request, unsigned codePage) {
  if (HoldsControl(name, codePage)) return FixedText(texts::NameHoldsControl, codePage);
  // A "/" ends every name on Linux, whatever byte stands before it.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::string_view last = std::string_view(path).substr(folder.size());
  // No name, or one that names a folder: the extension would make a hidden
  // file of it (".qvx", "..qvx").
  if (last.empty() || last == "." || last == "..") return FixedText(texts::NameNotValid, codePage);
  const std::string target = WithExtension(path, request.extension, mbcs::KnownCodePage(codePage));
  if (target.size() + 1 > request.pathLimit) return FixedText(texts::PathTooLong, codePage);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENAMETOOLONG) return FixedText(texts::PathTooLong, codePage);
    if (errno == ENOTDIR) return Said(texts::NotAFolder, folder, codePage);
    return Said(texts::FolderNotFound, folder, codePage);
  }
  if (!S_ISDIR(st.st_mode)) return Said(texts::NotAFolder, folder, codePage);
  const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t nameLimit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
  if (target.size() - folder.size() > nameLimit) return FixedText(texts::PathTooLong, codePage);
  return std::nullopt;
}

}  // namespace

std::string FixedText(std::string_view text, unsigned codePage) {
  if (codePage == FixedTextCodePage) return std::string(text);
  return posix_text::Convert(text, FixedTextCodePage, codePage, posix_text::Escape);
}

bool HoldsControl(std::string_view text, unsigned codePage) {
  Reader reader(codePage);
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = reader.LengthAt(text, pos);
    if (reader.KindOf(text.substr(pos, length)) == Kind::Control) return true;
  }
  return false;
}

std::string Shown(std::string_view text, unsigned codePage) {
  Reader reader(codePage);
  std::string shown;
  for (size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    length = reader.LengthAt(text, pos);
    const std::string_view character = text.substr(pos, length);
    shown += reader.KindOf(character) == Kind::Plain ? std::string(character)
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
    // No answer the system can take is longer than its path limit: the rest
    // of a longer one is not kept.
    const auto line = ReadLine(in, request.pathLimit + 1);
    if (!line) return std::nullopt;
    if (line->tooLong) {
      out << FixedText(texts::PathTooLong, codePage) << "\n";
      continue;
    }
    const std::string name = line->text.empty() ? std::string(request.fileName) : line->text;
    if (name.empty()) return std::nullopt;
    std::string path = name.front() == '/' ? name : folder + name;
    const std::optional<std::string> refusal = Refusal(name, path, request, codePage);
    if (!refusal) return path;
    out << *refusal << "\n";
  }
}

bool AskOkCancel(std::string_view caption, std::string_view message, unsigned codePage,
                 std::istream& in, std::ostream& out) {
  ShowBox(FixedText(caption, codePage), FixedText(message, codePage), true, codePage, out);
  // "OK" and a CR at most are kept: a longer answer is none of the two.
  const auto line = ReadLine(in, 3);
  if (!line || line->tooLong) return false;
  const std::string& text = line->text;
  if (text.empty()) return true;
  if (text.size() != 2) return false;
  return (text[0] == 'O' || text[0] == 'o') && (text[1] == 'K' || text[1] == 'k');
}

void ShowMessage(std::string_view caption, std::string_view message, std::istream& in,
                 std::ostream& out) {
  // The OK button's text is plain ASCII in every code page.
  ShowBox(caption, message, false, FixedTextCodePage, out);
  ReadLine(in, 0);
}

}  // namespace terminal
