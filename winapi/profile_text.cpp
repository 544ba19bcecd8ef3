#include "profile_text.h"

#include <utility>

namespace winapi_impl {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

enum class Kind { Blank, Comment, Section, Entry };

// One line of the file: where it starts, where its text ends (before its line
// end) and where the next line starts.
struct Line {
  size_t begin;
  size_t end;
  size_t next;
  Kind kind;
  std::string_view name;   // section name or key
  size_t value_begin = 0;  // entries: the bytes after "=", or the line's end
  bool has_equals = false;
};

// Where the line that starts at `begin` ends: at its first CR or LF, or at the
// end of the text. Windows ends a line at a CR alone as at LF and CR LF (a
// file whose lines end in CR alone reads line by line there), so no CR is
// ever part of a name or a value.
size_t LineEnd(std::string_view text, size_t begin) {
  size_t end = begin;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  return end;
}

// Where the next line starts: after LF, CR LF or a CR alone.
size_t NextLine(std::string_view text, size_t end) {
  if (end == text.size()) return end;
  const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  return end + (crlf ? 2 : 1);
}

Line ReadLine(std::string_view text, size_t begin) {
  const size_t end = LineEnd(text, begin);
  Line line{begin, end, NextLine(text, end), Kind::Blank, {}};
  const std::string_view body = Trim(text.substr(begin, end - begin));
  if (body.empty()) return line;
  if (body.front() == ';') {
    line.kind = Kind::Comment;
  } else if (body.front() == '[') {
    // A header without its closing bracket names the rest of the line.
    line.kind = Kind::Section;
    const std::string_view inner = body.substr(1);
    line.name = Trim(inner.substr(0, inner.find(']')));
  } else {
    line.kind = Kind::Entry;
    const std::string_view raw = text.substr(begin, end - begin);
    const size_t eq = raw.find('=');
    line.name = Trim(raw.substr(0, eq));
    line.has_equals = eq != std::string_view::npos;
    line.value_begin = line.has_equals ? begin + eq + 1 : end;
  }
  return line;
}

std::string_view Unquote(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The first section named `section`: its header, its last line that is not
// blank, and the first entry named `key` in it. One pass that stops at the
// entry or at the section's end, so that a file of a million lines costs no
// more memory than its text.
struct Found {
  std::optional<Line> header;
  Line last{};
  std::optional<Line> entry;
};

Found FindEntry(std::string_view text, std::string_view section, std::string_view key) {
  Found found;
  for (size_t pos = 0; pos < text.size();) {
    const Line line = ReadLine(text, pos);
    pos = line.next;
    if (line.kind == Kind::Section) {
      if (found.header) break;
      if (SameName(line.name, section)) found.header = found.last = line;
      continue;
    }
    if (!found.header || line.kind == Kind::Blank) continue;
    found.last = line;
    if (line.kind == Kind::Entry && SameName(line.name, key)) {
      found.entry = line;
      break;
    }
  }
  return found;
}

constexpr std::string_view kNewLine = "\r\n";

// What must follow `text` before a new line can start: nothing after an LF
// (or in an empty text), CR LF after a last line that has no line end, and LF
// after a CR alone. That CR already ends the line here and on Windows, but
// editors and other readers see no line end in it; with the LF it is a CR LF,
// a line end to every reader, and no byte already in the file changes.
std::string_view LineEndAfter(std::string_view text) {
  if (text.empty() || text.back() == '\n') return {};
  return text.back() == '\r' ? kNewLine.substr(1) : kNewLine;
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  const Found found = FindEntry(text, section, key);
  if (!found.entry) return std::nullopt;
  const Line& line = *found.entry;
  return std::string(Unquote(text.substr(line.value_begin, line.end - line.value_begin)));
}

TextEdit ProfileValueEdit(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
  const Found found = FindEntry(text, section, key);
  if (!found.header) {
    std::string added(LineEndAfter(text));
    added.append("[").append(section).append("]").append(kNewLine);
    added.append(key).append("=").append(value).append(kNewLine);
    return {text.size(), 0, std::move(added)};
  }

  if (found.entry) {
    const Line& line = *found.entry;
    std::string replaced = line.has_equals ? "" : "=";  // a key that stood alone gets one
    replaced.append(value);
    return {line.value_begin, line.end - line.value_begin, std::move(replaced)};
  }

  // A new entry goes after the section's last line that is not blank.
  const size_t at = found.last.next;
  std::string added(LineEndAfter(text.substr(0, at)));
  added.append(key).append("=").append(value).append(kNewLine);
  return {at, 0, std::move(added)};
}

std::string WithProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
  const TextEdit edit = ProfileValueEdit(text, section, key, value);
  std::string out;
  out.reserve(text.size() - edit.removed + edit.inserted.size());
  out.append(text.substr(0, edit.at)).append(edit.inserted);
  out.append(text.substr(edit.at + edit.removed));
  return out;
}

}  // namespace winapi_impl
