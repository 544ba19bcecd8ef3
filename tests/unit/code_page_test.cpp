// How each code page the rules know splits bytes into characters, at the
// edges of its ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodePage.h"

namespace {

using mbcs::KnownCodePage;

// The lengths of the characters `text` is read as, from its start.
std::vector<size_t> Characters(const std::string& text, unsigned codePage) {
  const mbcs::CodePage cp = KnownCodePage(codePage);
  std::vector<size_t> lengths;
  for (size_t pos = 0; pos < text.size(); pos += lengths.back())
    lengths.push_back(cp.CharLength(text, pos));
  return lengths;
}

struct SplitCase {
  unsigned codePage;
  std::string text;
  std::vector<size_t> lengths;
};

// Each lead-byte range at its first and last byte (each taking the "\" after
// it), and the bytes just outside it (each a character alone).
const SplitCase kSplits[] = {
    {932, "\x80\\\x81\\\x9f\\\xa0\\", {1, 1, 2, 2, 1, 1}},
    {932, "\xdf\\\xe0\\\xfc\\\xfd\\", {1, 1, 2, 2, 1, 1}},
    {932, "\x81", {1}},
    {936, "\x80\\\x81\\\xfe\\\xff\\", {1, 1, 2, 2, 1, 1}},
    {949, "\x80\\\x81\\\xfe\\\xff\\", {1, 1, 2, 2, 1, 1}},
    {950, "\x80\\\x81\\\xfe\\\xff\\", {1, 1, 2, 2, 1, 1}},
    {1252, "\x81\\\xe9\\\xff", {1, 1, 1, 1, 1}},
    {437, "\x81\\", {1, 1}},
    // UTF-8: lead bytes C2-F4, and the narrower second-byte ranges after E0,
    // ED, F0 and F4 (no overlong forms, surrogates, or code points past
    // U+10FFFF).
    {65001, "\xc1\xbf\xc2\x80\xdf\xbf", {1, 1, 2, 2}},
    {65001, "\xe0\x9f\xbf\xe0\xa0\x80", {1, 1, 1, 3}},
    {65001, "\xed\x9f\xbf\xed\xa0\x80", {3, 1, 1, 1}},
    {65001, "\xef\xbf\xbf\xf0\x8f\xbf\xbf", {3, 1, 1, 1, 1}},
    {65001, "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", {4, 4}},
    {65001, "\xf4\x90\x80\x80\xf5\x80", {1, 1, 1, 1, 1, 1}},
    // A sequence cut short, and a second byte that is no continuation.
    {65001, "\xe6\x9c", {1, 1}},
    {65001, "\xe6\\", {1, 1}},
};

TEST(CodePage, SplitsTextIntoCharacters) {
  for (const auto& c : kSplits) EXPECT_EQ(Characters(c.text, c.codePage), c.lengths) << c.codePage;
}

struct TailCase {
  unsigned codePage;
  std::string text;
  size_t incomplete;
};

const TailCase kTails[] = {
    {932, "ab\x83", 1},         {932, "\x83\x41", 0},
    {932, "\x83\x41\x83", 1},   {932, "\x95\x5c", 0},
    {932, "a\xa0", 0},          {936, "a\xfe", 1},
    {949, "a\x80", 0},          {950, "\xb3\x5c", 0},
    {1252, "Caf\xe9", 0},       {65001, "a\xe6", 1},
    {65001, "a\xe6\x9c", 2},    {65001, "\xe6\x9c\x88", 0},
    {65001, "\xf0\x9f\x98", 3}, {65001, "a\x9c", 0},
    {65001, "\xe0\x9f", 0},     {65001, "", 0},
};

TEST(CodePage, FindsACharacterCutOffAtTheEnd) {
  for (const auto& c : kTails) {
    EXPECT_EQ(KnownCodePage(c.codePage).IncompleteTail(c.text), c.incomplete) << c.codePage;
  }
}

}  // namespace
