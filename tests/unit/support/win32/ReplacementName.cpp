// The hidden names the Windows copy writes first, for tests that plant
// leftovers and look-alikes beside a target: the stem the backend gives the
// target's file, the mark and the given suffix.
#include "ReplacementName.h"
#include "FileCopy.h"
#include "HiddenFiles.h"
#include "HiddenNames.h"
#include "Unicode.h"

std::string ReplacementNameFor(const mbcs::Text& target, std::string_view suffix) {
  const std::wstring stem = replacing::windows::StemFor(ToUnicode(target));
  return stem.empty() ? std::string()
                      : ExactlyIn(replacing::HiddenName<wchar_t>(stem, suffix), target.codePage)
                            .value_or("");
}
