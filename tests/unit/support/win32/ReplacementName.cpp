// The hidden names the Windows copy writes first, for tests that plant
// leftovers and look-alikes beside a target: the stem the backend gives the
// target's file, the mark and the given suffix.
#include "ReplacementName.h"
#include "FileCopy.h"
#include "HiddenFiles.h"
#include "HiddenNames.h"
#include "Unicode.h"

std::string ReplacementNameFor(const std::string& target, std::string_view suffix,
                               unsigned codePage) {
  const std::wstring stem = replacing::windows::StemFor(ToUnicode(target, codePage));
  return stem.empty()
             ? std::string()
             : ExactlyIn(replacing::HiddenName<wchar_t>(stem, suffix), codePage).value_or("");
}
