#include "settings_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "replace.h"
#include "unix_file.h"
#include "writer_turn.h"

namespace replacing::posix {

namespace {

// A text in UTF-16LE starts with its byte-order mark.
bool IsUtf16(std::string_view bytes) {
  return bytes.substr(0, 2) == std::string_view("\xFF\xFE", 2);
}

// What is written over a file in place, and the length it keeps after.
struct Padded {
  std::string bytes;
  off_t length;
};

// `text` to be written over an old text of `old` bytes from its first byte,
// its end set after: where it is shorter, blank lines (a line end each,
// which no reader takes for a line with content) follow it up to the old
// length and are then cut off, so that a stop between the write and the cut
// leaves the new text and blank lines, never the old text's last bytes.
// In a UTF-16 file they are UTF-16 line ends; one whose text ends in an odd
// byte (no character) gets them before that byte, where they stay.
Padded PaddedTo(const std::string& text, off_t old, bool utf16) {
  Padded padded{text, static_cast<off_t>(text.size())};
  if (static_cast<off_t>(text.size()) >= old) return padded;
  const size_t gap = static_cast<size_t>(old) - text.size();
  if (!utf16) {
    padded.bytes.append(gap, '\n');
    return padded;
  }
  std::string breaks;
  for (size_t i = 0; i < gap; i += 2) breaks.append("\n\0", 2);
  if (text.size() % 2 == 0) {
    padded.bytes += breaks;
  } else {
    padded.bytes.insert(text.size() - 1, breaks);
    padded.length = static_cast<off_t>(padded.bytes.size());
  }
  return padded;
}

}  // namespace

bool WriteSettings(const std::string& file, const NewText& edit) {
  // Waited for a few seconds at most (past that, or without a file yet, the
  // write goes ahead: the file stays whole, and a file that changed
  // meanwhile is read again rather than replaced).
  const std::optional<std::string> final = FinalTarget(file);
  if (!final) return false;
  const std::string& path = *final;
  const WriterTurn turn(path, std::chrono::seconds(3));

  constexpr int kReads = 4;
  for (int read = 0; read < kReads; ++read) {
    std::string bytes;
    if (!unixfs::ReadWholeFile(path.c_str(), bytes) && errno != ENOENT) return false;

    const std::optional<std::string> updated = edit(bytes);
    if (!updated) return false;
    const bool utf16 = IsUtf16(bytes);
    const NewBytes content{static_cast<off_t>(updated->size()),
                           [&](int fd, bool empty) {
                             struct stat st {};
                             const off_t old = empty || fstat(fd, &st) != 0 ? 0 : st.st_size;
                             const Padded text = PaddedTo(*updated, old, utf16);
                             return unixfs::WriteFull(fd, text.bytes.data(), text.bytes.size())
                                        ? text.length
                                        : off_t{-1};
                           },
                           nullptr, nullptr, true};
    switch (ReplaceFile(path, content)) {
      case Outcome::Renamed:
      case Outcome::InPlace:
        return true;
      case Outcome::Stale:
        continue;
      case Outcome::Failed:
      case Outcome::Damaged:
        return false;
    }
  }
  return false;
}

}  // namespace replacing::posix
