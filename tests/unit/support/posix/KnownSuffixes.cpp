#include "KnownSuffixes.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "FileCopy.h"
#include "HiddenNames.h"
#include "ReplacementName.h"
#include "hidden_file.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> next{0};

}  // namespace

// Every getrandom of the suite comes here: counted while a KnownSuffixes
// lives, the kernel's otherwise.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (!counting) return syscall(SYS_getrandom, buffer, length, flags);
  const std::uint64_t bits = next++;
  std::memset(buffer, 0, length);
  std::memcpy(buffer, &bits, length < sizeof bits ? length : sizeof bits);
  return static_cast<ssize_t>(length);
}

namespace fixture {

KnownSuffixes::KnownSuffixes() {
  next = 0;
  counting = true;
}

KnownSuffixes::~KnownSuffixes() { counting = false; }

std::string NthHiddenName(const std::string& target, unsigned n) {
  return ReplacementNameFor(SystemText(target), replacing::SuffixFrom(n));
}

}  // namespace fixture

// The product names its hidden files itself; the tests' own names of them,
// with any suffix, for leftovers they plant. A Linux name is bytes, whatever
// code page they were chosen in.
std::string ReplacementNameFor(const mbcs::Text& target, std::string_view suffix) {
  return replacing::posix::FolderOf(target.bytes) + "/" +
         replacing::HiddenName<char>(
             replacing::posix::HiddenStemOf(replacing::posix::BaseOf(target.bytes)), suffix);
}
