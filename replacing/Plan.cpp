#include "Plan.h"

namespace replacing {

namespace {

Way ForNewFile(const Facts& f) {
  // A folder that takes no new name takes no file at all; one that lets no
  // name go would keep the hidden file under its hidden name for good.
  if (!f.folderTakesNewNames || !f.folderLetsNameGo) return Way::Refused;
  return f.hiddenNameFits ? Way::Rename : Way::AtTheName;
}

// What no save may write into: left exactly as it is.
bool MustNotBeWritten(const Facts& f) {
  return f.readOnly || !f.writable || f.planted || f.immutable || f.holder == Holder::Exclusive;
}

// What a new file taking the name would not be, or could not do.
bool OnlyItsOwnBytesKeepIt(const Facts& f) {
  return f.severalNames || !f.carriesAll || f.mountedOver || f.holder == Holder::SharesWrites ||
         !f.folderTakesNewNames || !f.folderLetsNameGo || !f.hiddenNameFits;
}

}  // namespace

Way Decide(const Facts& f) {
  if (f.linkRefused) return Way::Refused;
  switch (f.entry) {
    case Entry::Nothing:
      return ForNewFile(f);
    case Entry::NotAFile:
    case Entry::Source:
      return Way::Refused;
    case Entry::File:
      break;
  }
  if (MustNotBeWritten(f)) return Way::Refused;
  return OnlyItsOwnBytesKeepIt(f) ? Way::InPlace : Way::Rename;
}

}  // namespace replacing
