#include <gtest/gtest.h>

#include <set>
#include <string>

#include "HiddenNames.h"

namespace {

using replacing::HiddenName;
using replacing::HiddenStem;
using replacing::IsHiddenNameOf;
using replacing::SuffixFrom;

// Keeps whole pairs of bytes, as a cut at a character boundary of a
// double-byte code page would.
size_t KeepPairs(std::string_view, size_t units) { return units - units % 2; }

TEST(HiddenNames, AreThePrefixTheNameCutToFitTheMarkAndASuffix) {
  struct Case {
    std::string_view name;
    size_t room;
    std::string_view stem;
  } const cases[] = {
      {"report.qvx", 255, ".report.qvx"},
      // 1 + 10 + 8 units are fixed: 4 left for the name, in whole pairs.
      {"report.qvx", 23, ".repo"},
      {"report.qvx", 22, ".re"},  // 3 units: one pair
      // A cut that keeps nothing of the name leaves no hidden name.
      {"report.qvx", 20, ""},
      {"report.qvx", 19, ""},
      {"", 255, ""},
  };
  for (const Case& c : cases) {
    const std::string stem = HiddenStem('.', c.name, c.room, KeepPairs);
    EXPECT_EQ(stem, c.stem) << c.name << " in " << c.room;
    if (!stem.empty()) {
      EXPECT_LE(HiddenName<char>(stem, "Ab3dE9xZ").size(), c.room);
    }
  }
  EXPECT_EQ(HiddenName<char>(".report.qvx", "Ab3dE9xZ"), ".report.qvx~stashtmp~Ab3dE9xZ");
  EXPECT_EQ(HiddenName<wchar_t>(L"~report.qvx", "Ab3dE9xZ"), L"~report.qvx~stashtmp~Ab3dE9xZ");
}

TEST(HiddenNames, OnlyExactlyTheFormIsALeftover) {
  const std::string_view stem = ".report.qvx";
  struct Case {
    std::string_view entry;
    bool leftover;
  } const cases[] = {
      {".report.qvx~stashtmp~Ab3dE9xZ", true},
      {".report.qvx~stashtmp~00000000", true},
      {".report.qvx~stashtmp~Ab3dE9x", false},    // 7 letters
      {".report.qvx~stashtmp~Ab3dE9xZ1", false},  // 9
      {".report.qvx~stashtmp~Ab3d E9x", false},   // a space
      {".report.qvx~stashtmp~Ab3d-E9x", false},
      {".report.qvx~stashtmp~Ab3d\xef\xbc\xa1x", false},  // a full-width letter, 3 bytes
      {".report.qvx~stashtmp~old.bak", false},
      {".report.qvx.original", false},
      {".report.qvx~stashtmP~Ab3dE9xZ", false},
      {".report.qvy~stashtmp~Ab3dE9xZ", false},
      {"report.qvx~stashtmp~Ab3dE9xZ", false},
      {".report.qvx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHiddenNameOf(c.entry, stem), c.leftover) << c.entry;
  EXPECT_TRUE(IsHiddenNameOf<wchar_t>(L"~r~stashtmp~zZ09aA9z", L"~r"));
  EXPECT_FALSE(IsHiddenNameOf<wchar_t>(L"~r~stashtmp~zZ09aA9\uFF3A", L"~r"));
}

TEST(HiddenNames, SuffixesAreEightLettersOrDigitsAndFollowTheirBits) {
  std::set<std::string> seen;
  for (std::uint64_t bits : {0ull, 1ull, 61ull, 62ull, 0x123456789abcdefull, ~0ull}) {
    const std::string suffix = SuffixFrom(bits);
    EXPECT_TRUE(replacing::IsSuffix<char>(suffix)) << suffix;
    seen.insert(suffix);
  }
  EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
