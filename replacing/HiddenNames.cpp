#include "HiddenNames.h"

namespace replacing {

std::string SuffixFrom(std::uint64_t bits) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // 62 to the 8th is below 2 to the 48th: 64 bits give every suffix.
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix += kLetters[bits % kLetters.size()];
    bits /= kLetters.size();
  }
  return suffix;
}

}  // namespace replacing
