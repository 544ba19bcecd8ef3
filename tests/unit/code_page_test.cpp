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
    // EUC-JP: 纊 is 8F D4 E3 (JIS X 0212), ｸ is 8E B8, 表 is C9 BD. Every byte
    // after the first is A1-FE (A1-DF after 8E); the others stand alone.
    {20932, "\x8f\xd4\xe3\x8e\xb8\xc9\xbd/", {3, 2, 2, 1}},
    {20932, "\x8f\xa1\xfe\x8e\xa1\x8e\xdf", {3, 2, 2}},
    {20932, "\x8f\xd4/\x8e\xe0\xa0\xff\x80", {1, 1, 1, 1, 1, 1, 1, 1}},
    {20932, "\xc9\x5c\xfe\xa0", {1, 1, 1, 1}},
    {20932, "\x8f\xd4", {1, 1}},
    // GB18030: 表 is B1 ED, 題 EE 7D, ｸ 84 31 98 30. Two bytes take 40-7E or
    // 80-FE after the first; four take 30-39, 81-FE, 30-39.
    {54936, "\xb1\xed\xee\x7d\x84\x31\x98\x30/", {2, 2, 4, 1}},
    {54936, "\x81\x40\xfe\xfe\x81\x30\x81\x30\xfe\x39\xfe\x39", {2, 2, 4, 4}},
    {54936, "\x81\x30\x2f\x81\x7f\x80\xff", {1, 1, 1, 1, 1, 1, 1}},
    {54936, "\x84\x31\x98", {1, 1, 1}},
    // EUC-KR: 결 is B0 E1; A1-FE open a character, 81-A0 do not.
    {51949, "\xb0\xe1\x81\\", {2, 1, 1}},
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
    {20932, "a\x8f", 1},        {20932, "a\x8f\xd4", 2},
    {20932, "\x8f\xd4\xe3", 0}, {20932, "\x8e", 1},
    {20932, "\xc9\xbd\xc9", 1}, {20932, "\x8f\x41", 0},
    {54936, "\x84\x31\x98", 3}, {54936, "\x84\x31", 2},
    {54936, "a\x84", 1},        {54936, "\x84\x31\x98\x30", 0},
    {54936, "\x84\x2f", 0},
};

TEST(CodePage, FindsACharacterCutOffAtTheEnd) {
  for (const auto& c : kTails) {
    EXPECT_EQ(KnownCodePage(c.codePage).IncompleteTail(c.text), c.incomplete) << c.codePage;
  }
}

}  // namespace
