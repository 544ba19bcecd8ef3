#include <gtest/gtest.h>

#include <functional>
#ifdef STASH_REPLACING_GUIDE
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#endif

#include "Plan.h"
#include "WayName.h"

namespace {

using fixture::NameOf;
using replacing::Decide;
using replacing::Entry;
using replacing::Facts;
using replacing::Holder;
using replacing::Way;

struct Row {
  const char* target;
  std::function<void(Facts&)> facts;
  Way way;
};

Facts File() {
  Facts f;
  f.entry = Entry::File;
  return f;
}

// Every kind of target a save meets, as its facts, and the way it goes.
const Row kRows[] = {
    {"nothing at the name", [](Facts& f) { f.entry = Entry::Nothing; }, Way::Rename},
    {"nothing there, no hidden name fits",
     [](Facts& f) {
       f.entry = Entry::Nothing;
       f.hiddenNameFits = false;
     },
     Way::AtTheName},
    {"nothing there, a folder that takes no new name",
     [](Facts& f) {
       f.entry = Entry::Nothing;
       f.folderTakesNewNames = false;
     },
     Way::Refused},
    {"nothing there, a folder that lets no name go",
     [](Facts& f) {
       f.entry = Entry::Nothing;
       f.folderLetsNameGo = false;
     },
     Way::Refused},
    {"a plain file", [](Facts&) {}, Way::Rename},
    {"a file whose attributes, ACL, owner and rules a new file can be given", [](Facts&) {},
     Way::Rename},
    {"a file with more than one name", [](Facts& f) { f.severalNames = true; }, Way::InPlace},
    {"a file with what no new file can be given", [](Facts& f) { f.carriesAll = false; },
     Way::InPlace},
    {"a file mounted over the name", [](Facts& f) { f.mountedOver = true; }, Way::InPlace},
    {"a file held with writes shared, deletes not",
     [](Facts& f) { f.holder = Holder::SharesWrites; }, Way::InPlace},
    {"a file held with writes not shared", [](Facts& f) { f.holder = Holder::Exclusive; },
     Way::Refused},
    {"a folder that takes no new name", [](Facts& f) { f.folderTakesNewNames = false; },
     Way::InPlace},
    {"a folder that lets no name go (sticky, append-only)",
     [](Facts& f) { f.folderLetsNameGo = false; }, Way::InPlace},
    {"a name too long for any hidden name beside it", [](Facts& f) { f.hiddenNameFits = false; },
     Way::InPlace},
    {"a read-only file", [](Facts& f) { f.readOnly = true; }, Way::Refused},
    {"a file the saver may not write", [](Facts& f) { f.writable = false; }, Way::Refused},
    {"another user's file planted in a sticky folder", [](Facts& f) { f.planted = true; },
     Way::Refused},
    {"an immutable or append-only file", [](Facts& f) { f.immutable = true; }, Way::Refused},
    {"a folder, a pipe, a device", [](Facts& f) { f.entry = Entry::NotAFile; }, Way::Refused},
    {"the working file itself", [](Facts& f) { f.entry = Entry::Source; }, Way::Refused},
    {"a link that must not be followed", [](Facts& f) { f.linkRefused = true; }, Way::Refused},
    {"nothing behind a link that must not be followed",
     [](Facts& f) {
       f.entry = Entry::Nothing;
       f.linkRefused = true;
     },
     Way::Refused},
    // What must not be written is not written, however else it stands.
    {"planted, and of several names",
     [](Facts& f) {
       f.planted = true;
       f.severalNames = true;
     },
     Way::Refused},
    {"read-only in a sticky folder",
     [](Facts& f) {
       f.readOnly = true;
       f.folderLetsNameGo = false;
     },
     Way::Refused},
    {"held with writes not shared, with what no new file can be given",
     [](Facts& f) {
       f.holder = Holder::Exclusive;
       f.carriesAll = false;
     },
     Way::Refused},
};

TEST(ReplacePlan, EachKindOfTargetGoesItsWay) {
  for (const Row& row : kRows) {
    Facts facts = File();
    row.facts(facts);
    EXPECT_STREQ(NameOf(Decide(facts)), NameOf(row.way)) << row.target;
  }
}

#ifdef STASH_REPLACING_GUIDE
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The replacing guide's table of the plan: each row's facts and way, in its
// order.
Pairs GuideRows() {
  std::ifstream guide(STASH_REPLACING_GUIDE);
  Pairs rows;
  std::string line;
  while (std::getline(guide, line) && line != "| facts of the target | way |") {
  }
  std::getline(guide, line);  // |---|---|
  while (std::getline(guide, line) && line.size() > 4 && line.front() == '|' &&
         line.ends_with(" |")) {
    const std::size_t bar = line.rfind(" | ", line.size() - 3);
    if (bar == std::string::npos || bar < 2) break;
    rows.emplace_back(line.substr(2, bar - 2), line.substr(bar + 3, line.size() - bar - 5));
  }
  return rows;
}

TEST(ReplacePlan, TheReplacingGuideShowsEveryRowAsTested) {
  Pairs tested;
  for (const Row& row : kRows) tested.emplace_back(row.target, NameOf(row.way));
  EXPECT_EQ(GuideRows(), tested) << "the table of the plan in " << STASH_REPLACING_GUIDE;
}
#endif

}  // namespace
