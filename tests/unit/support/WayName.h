// The plan's ways by name, so that a test's failure says which way it took.
#pragma once

#include "Plan.h"

namespace fixture {

// A word for each way ("rename", "in place", "at the name", "refused").
inline const char* NameOf(replacing::Way way) {
  switch (way) {
    case replacing::Way::Rename:
      return "rename";
    case replacing::Way::InPlace:
      return "in place";
    case replacing::Way::AtTheName:
      return "at the name";
    case replacing::Way::Refused:
      break;
  }
  return "refused";
}

}  // namespace fixture
