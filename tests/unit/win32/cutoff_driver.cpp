// A save ended at one of its steps, for the suite's cut-off test: the
// framework's own copy or settings write, its calls watched through this
// program's import table (SaveWatch), and this process ended by
// TerminateProcess just before or just after the chosen step, as a kill
// would end it there.
//
//   cutoff_driver copy SOURCE TARGET STEP WHEN STEPS
//   cutoff_driver settings FILE VALUE STEP WHEN STEPS
//
// `settings` sets Name in [RWfolder] of FILE to VALUE. STEP counts from 1;
// WHEN is "before" or "after". With STEP 0 nothing is cut: the save runs to
// its end, its steps are written to the file STEPS, and the exit code is 0
// when it saved, 1 when not. Cut, the exit code is cutoff::ExitCodeAt.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Cutoff.h"
#include "FileCopy.h"
#include "SaveWatch.h"
#include "SettingsFile.h"

namespace {

using Step = fixture::SaveWatch::Step;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string what = argv[1];
  const unsigned cut = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  const bool cutAfter = std::string(argv[5]) == "after";
  // The files as they are: no answer of the watch changes what the save sees.
  fixture::SaveWatch::Answers asTheyAre;
  asTheyAre.noArchiveMark = false;
  bool saved = false;
  std::vector<Step> steps;
  {
    fixture::SaveWatch watch(asTheyAre);
    if (!watch.watching()) return 3;
    watch.OnEachStep([cut, cutAfter](unsigned number, const Step&, bool after) {
      if (number == cut && after == cutAfter)
        TerminateProcess(GetCurrentProcess(), cutoff::ExitCodeAt(number, after));
    });
    if (what == "copy") {
      saved = CopyFileReplacing(SystemText(argv[2]), SystemText(argv[3]));
    } else if (what == "settings") {
      saved = WriteSettingsString("RWfolder", "Name", argv[3], SystemText(argv[2]));
    } else {
      return 2;
    }
    steps = watch.steps();
  }
  std::FILE* out = std::fopen(argv[6], "wb");
  if (out == nullptr) return 2;
  // The steps as written down, or none: a list cut short would plan cuts
  // that are not the save's.
  bool written = true;
  for (const Step& step : steps)
    written = written && std::fprintf(out, cutoff::kStepLine, fixture::SaveWatch::NameOf(step.call),
                                      step.hidden ? 1 : 0, static_cast<int>(step.what),
                                      Utf8(step.name).c_str()) > 0;
  if (std::fclose(out) != 0 || !written) return 2;
  return saved ? 0 : 1;
}
