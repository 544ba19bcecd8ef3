// The hidden names a replacement will try, known beforehand: while a
// KnownSuffixes lives, the random bits the process draws (getrandom) are
// 0, 1, 2, ... in turn, so that the n-th hidden name tried for a target is
// NthHiddenName(target, n). The suite stands in for getrandom to do so; it
// draws real random bits otherwise.
#pragma once

#include <string>

namespace fixture {

class KnownSuffixes {
 public:
  KnownSuffixes();
  ~KnownSuffixes();
  KnownSuffixes(const KnownSuffixes&) = delete;
  KnownSuffixes& operator=(const KnownSuffixes&) = delete;
};

// The hidden name, in the target's folder, that a replacement of `target`
// tries n-th while a KnownSuffixes lives.
std::string NthHiddenName(const std::string& target, unsigned n);

}  // namespace fixture
