#include "Terminal.h"

#include <sys/stat.h>
#include <unistd.h>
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

}  // namespace

std::string FixedText(std::string_view text, unsigned codePage) {
  if (codePage == FixedTextCodePage) return std::string(text);
  return posix_text::Convert(text, FixedTextCodePage, codePage, posix_text::Escape);
}

std::optional<std::string> AskSavePath(const SaveRequest& request, unsigned codePage,
                                       std::istream& in, std::ostream& out) {
  const std::string folder = StartingFolder(request.initialDir);
  out << FixedText(texts::SaveAsTitle, codePage) << "\n"
      << FixedText(texts::SaveInLabel, codePage) << ": " << folder << "\n"
      << FixedText(texts::FileTypeLabel, codePage) << ": "
      << FixedText(FilterCaption(request.filter, request.filterIndex), codePage) << "\n"
      << FixedText(texts::FileNameLabel, codePage) << " [" << request.fileName
      << "]: " << std::flush;
  const auto line = ReadLine(in);
  if (!line) return std::nullopt;
  const std::string name = line->empty() ? std::string(request.fileName) : *line;
  std::string path = (!name.empty() && name.front() == '/') ? name : folder + name;
  if (path.size() + 1 > request.bufferSize) return std::nullopt;
  return path;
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
