// The replacing copy over the Windows API: the names, in their code pages,
// made UTF-16 for the backend (replacing/win32/Copy.h), which carries out
// the way the plan gives.

#include "FileCopy.h"

#include "CodePages.h"
#include "Copy.h"
#include "Unicode.h"

namespace {

CopyWay WayOf(replacing::windows::CopyOutcome outcome) {
  using replacing::windows::CopyOutcome;
  switch (outcome) {
    case CopyOutcome::Renamed:
      return CopyWay::Renamed;
    case CopyOutcome::InPlace:
      return CopyWay::InPlace;
    case CopyOutcome::AtTheName:
      return CopyWay::AtTheName;
    case CopyOutcome::Damaged:
      return CopyWay::Damaged;
    case CopyOutcome::Failed:
      break;
  }
  return CopyWay::Failed;
}

}  // namespace

CopyResult CopyFileReplacing(const mbcs::Text& source, const mbcs::Text& target) {
  return {WayOf(replacing::windows::CopyReplacing(ToUnicode(source), ToUnicode(target)))};
}
