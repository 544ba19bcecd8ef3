#include <gtest/gtest.h>

#include "Forms.h"

namespace {

// As on Windows, the loop ends on the quit message only; a run that never
// asked to quit would wait there for ever, and here it stops loudly instead.
TEST(MessageLoop, EndsOnTheQuitMessageOnly) {
  Application->Terminate();
  Application->Run();
  EXPECT_DEATH(Application->Run(), "no quit message will come");
}

}  // namespace
