// The name of the hidden file a copy to `target` writes first, with the
// given suffix of 8 letters or digits, in the target's folder, for tests
// that plant leftovers and look-alikes beside a target. A file of this form
// that no copy is writing is a leftover that the next copy removes. Each
// platform's test support makes it as its backend does.
#pragma once

#include <string>
#include <string_view>

#include "CodePages.h"

// The name is in the target's code page.
std::string ReplacementNameFor(const mbcs::Text& target, std::string_view suffix);
