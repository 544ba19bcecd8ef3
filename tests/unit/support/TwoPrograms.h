// A fresh program folder that both programs share: where each of them finds
// its working file and keeps its settings.
#pragma once

#include <gtest/gtest.h>

#include "CodePages.h"
#include "Fixture.h"
#include "Locations.h"

namespace fixture {

class TwoPrograms : public ::testing::Test {
 protected:
  TempFolder folder;
  savecopy::Locations x =
      savecopy::LocationsFor(savecopy::ProfileX, SystemText(folder / "stashx.exe"));
  savecopy::Locations p =
      savecopy::LocationsFor(savecopy::ProfileP, SystemText(folder / "stashp.exe"));
};

}  // namespace fixture
