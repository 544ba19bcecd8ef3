// The plan's ways and the copy's by name, so that a test's failure says
// which way it took.
#pragma once

#include "FileCopy.h"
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

// The way a copy reached its target ("Renamed", "InPlace", ...).
inline const char* NameOf(CopyWay way) {
  switch (way) {
    case CopyWay::Failed:
      return "Failed";
    case CopyWay::Renamed:
      return "Renamed";
    case CopyWay::InPlace:
      return "InPlace";
    case CopyWay::AtTheName:
      return "AtTheName";
    case CopyWay::Damaged:
      return "Damaged";
  }
  return "?";
}

}  // namespace fixture
