// Writers of one settings file on Linux take turns for their read, change
// and replacement, so that neither loses the other's entry.
#pragma once

#include <chrono>
#include <string>

namespace replacing::posix {

// The turn of the writers of one file: a write lock of the whole file by its
// open file description (F_OFD_SETLK), taken on a descriptor open for
// writing, so that only those who may write the file can hold it. It is
// taken again when the file at `path` is no longer the one locked (a writer
// before renamed a new one into place). Waited for `patience` at most, and
// not at all for a read lock, which anyone who may read the file can take
// and no writer in turn holds: no one else's lock stalls a write for ever.
// held() is false when the turn did not come, or when there is no file at
// `path` to lock (its first writer creates it where no file stands, see
// HiddenFile::Commit in hidden_file.h) or the process may not write it.
class WriterTurn {
 public:
  WriterTurn(const std::string& path, std::chrono::milliseconds patience);
  ~WriterTurn();
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace replacing::posix
