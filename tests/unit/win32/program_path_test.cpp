// The program's path as the Windows backend takes it from the system: in
// the system's code page where that holds it, in UTF-8 where not, and not at
// all where no code page carries it (half of a surrogate pair, which a name
// on NTFS may hold): never a look-alike with '?', never a part of it. The
// job then ends in the error box rather than look in the current folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ProgramPath.h"

namespace {

TEST(ProgramPath, IsCarriedWholeOrNotAtAll) {
  const struct {
    const char* what;
    std::wstring module;
    std::optional<std::string> path;
    unsigned codePage;
  } cases[] = {
      {"in the code page", L"C:\\app\\\x8868\\stashx.exe", "C:\\app\\\x95\x5c\\stashx.exe", 932},
      {"outside it", L"C:\\\xD55C\xAE00\\stashx.exe", "C:\\\xed\x95\x9c\xea\xb8\x80\\stashx.exe",
       65001},
      {"a whole pair", L"C:\\\xD83D\xDE00\\stashx.exe", "C:\\\xf0\x9f\x98\x80\\stashx.exe", 65001},
      {"a first half alone", L"C:\\a\xD83D\\stashx.exe", std::nullopt, 0},
      {"a second half alone", L"C:\\a\xDE00\\stashx.exe", std::nullopt, 0},
      {"a first half at the end", L"C:\\app\\stashx\xD83D", std::nullopt, 0},
      {"the halves the wrong way round", L"C:\\\xDE00\xD83D\\stashx.exe", std::nullopt, 0},
      {"no path", L"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::optional<mbcs::Text> path = ProgramPathOf(c.module, 932);
    ASSERT_EQ(path.has_value(), c.path.has_value()) << c.what << ": " << (path ? path->bytes : "");
    if (!path) continue;
    EXPECT_EQ(path->bytes, *c.path) << c.what;
    EXPECT_EQ(path->codePage, c.codePage) << c.what;
  }
}

}  // namespace
