// A file system without files that have no name, as some have (O_TMPFILE
// refused with EOPNOTSUPP): while a NoNamelessFiles lives, every open of such
// a file in the process is refused so. The suite stands in for openat to do
// so; it opens files as the system does otherwise.
#pragma once

namespace fixture {

class NoNamelessFiles {
 public:
  NoNamelessFiles();
  ~NoNamelessFiles();
  NoNamelessFiles(const NoNamelessFiles&) = delete;
  NoNamelessFiles& operator=(const NoNamelessFiles&) = delete;
};

}  // namespace fixture
