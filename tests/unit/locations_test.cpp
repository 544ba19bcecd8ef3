#include <gtest/gtest.h>

#include "Fixture.h"
#include "Locations.h"
#include "Paths.h"
#include "TwoPrograms.h"

namespace {

using savecopy::Locations;
using savecopy::LocationsFor;

std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string path;
  for (auto part : parts) path.append(part).push_back(PathDelim);
  path.pop_back();
  return path;
}

TEST(Locations, FollowTheProgramFolderForEachVariant) {
  // 表 (95 5C) in the folder's name: its second byte is no separator.
  const std::string folder = Joined({"", "opt", "\x95\x5c", ""});
  const struct {
    const savecopy::Profile& profile;
    const char* exe;
    const char* file;
  } cases[] = {{savecopy::ProfileX, "stashx.exe", "temp.qvx"},
               {savecopy::ProfileP, "stashp.exe", "temp.qvp"}};
  for (const auto& c : cases) {
    const Locations l = LocationsFor(c.profile, SystemText(folder + c.exe));
    EXPECT_EQ(l.programFolder, SystemText(folder));
    EXPECT_EQ(l.workingFolder, SystemText(folder + "qvfilex" + PathDelim));
    EXPECT_EQ(l.workingFile, SystemText(folder + "qvfilex" + PathDelim + c.file));
    EXPECT_EQ(l.settingsFile, SystemText(folder + "qv.ini"));
  }
}

using RememberedFolder = fixture::TwoPrograms;

TEST_F(RememberedFolder, DefaultsToTheWorkingFolder) {
  EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileX, x), x.workingFolder);
  fixture::WriteFile(x.settingsFile.bytes, "[Other]\r\nName=elsewhere\r\n");
  EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileX, x), x.workingFolder);
}

TEST_F(RememberedFolder, EachVariantKeepsItsOwnEntry) {
  savecopy::WriteRememberedFolder(savecopy::ProfileX, x, "D:\\out\\");
  EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileX, x), SystemText("D:\\out\\"));
  EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileP, p), p.workingFolder);

  savecopy::WriteRememberedFolder(savecopy::ProfileP, p, "E:\\\x95\x5c\\");
  savecopy::WriteRememberedFolder(savecopy::ProfileX, x, "D:\\again\\");
  EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileX, x), SystemText("D:\\again\\"));
  EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileP, p), SystemText("E:\\\x95\x5c\\"));
}

TEST_F(RememberedFolder, ReadsAtMost254Bytes) {
  const std::string value(300, 'v');
  fixture::WriteFile(x.settingsFile.bytes, "[RWfolder]\r\nName=" + value + "\r\n");
  EXPECT_EQ(savecopy::ReadRememberedFolder(savecopy::ProfileX, x),
            SystemText(value.substr(0, 254)));
}

}  // namespace
