// Files for tests: a fresh folder that goes away with the test, and byte
// for byte reading and writing. Paths are byte strings joined with the
// platform's delimiter.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Text.h"

namespace mbcs {
// A text in a failed check: its code page and its bytes.
inline void PrintTo(const Text& text, std::ostream* out) {
  *out << text.codePage << ":\"" << text.bytes << '"';
}
}  // namespace mbcs

namespace fixture {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, ending with the delimiter.
  const std::string& path() const { return path_; }
  // path() + name, with "/" in `name` turned into the platform's delimiter.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
// The bytes of `text` as UTF-16LE, each unit low byte first.
std::string Utf16(std::u16string_view text);
// The bytes of a UTF-16LE text file (Notepad's "Unicode"): the byte-order
// mark FF FE, then the text.
std::string Utf16File(std::u16string_view text);
std::optional<std::string> ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
void MakeReadOnly(const std::string& path);
// True for the Windows build run by Wine under the root account, where
// permission bits stop no write.
bool UnderWineAsRoot();
// Names in the folder (not "." or "..").
std::size_t CountEntries(const std::string& folder);

// Holds an existing file as a copy under way holds the hidden file it
// writes: on Windows open for writing with deletes not shared, on POSIX open
// under an exclusive flock. Let go when it ends.
class HeldLikeACopy {
 public:
  explicit HeldLikeACopy(const std::string& path);
  ~HeldLikeACopy();
  HeldLikeACopy(const HeldLikeACopy&) = delete;
  HeldLikeACopy& operator=(const HeldLikeACopy&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// True when nothing holds `path` as a copy under way holds its hidden file,
// so that a copy starting now would remove it (tried, not done).
bool FreeToRemove(const std::string& path);
// Hidden in the platform's way: the attribute on Windows, a leading dot on
// POSIX.
bool IsHidden(const std::string& path);
// The first name in `folder` other than `known`, if there is one.
std::optional<std::string> OtherEntry(const std::string& folder, const std::string& known);
// The file's Unix permission bits, and their change: on POSIX its own, under
// Wine those of the Unix file (by Linux's stat and chmod). Nothing, or false,
// on Windows itself.
std::optional<unsigned> UnixMode(const std::string& path);
bool SetUnixMode(const std::string& path, unsigned mode);

}  // namespace fixture
