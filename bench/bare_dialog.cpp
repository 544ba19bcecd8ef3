// The yardstick for the programs' start-up: a windowed program that does
// nothing but show the save dialog the programs show, with the same filter,
// starting folder and flags, and the programs' manifest, and ends when the
// dialog closes. It has no hook: the system places the dialog, and the floor
// includes nothing of ours.
//   bare_dialog FILENAME
// The dialog opens in qvfilex\ below the program's own folder (where the
// programs open it before anything is remembered) and proposes FILENAME.

#include <windows.h>
// After windows.h, which it builds on.
#include <commdlg.h>

#include <string>

#include "CodePage.h"
#include "Texts.h"

int main(int argc, char** argv) {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string folder(exe);
  // The path in the system's code page; the filter, a fixed text, in 932.
  folder.resize(mbcs::LastDelimiter(folder, "\\:", mbcs::KnownCodePage(GetACP())) + 1);
  const std::string initialDir = folder + "qvfilex\\";

  const mbcs::CodePage fixed = mbcs::KnownCodePage(932);
  std::string filter(texts::FilterQvx);
  for (size_t bar = mbcs::FindChar(filter, '|', fixed); bar != std::string::npos;
       bar = mbcs::FindChar(filter, '|', fixed, bar + 1))
    filter[bar] = '\0';
  filter.append(2, '\0');

  char path[260] = {};
  if (argc > 1) lstrcpynA(path, argv[1], sizeof path);

  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.hInstance = GetModuleHandleA(nullptr);
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = path;
  request.nMaxFile = sizeof path;
  request.lpstrInitialDir = initialDir.c_str();
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  GetSaveFileNameA(&request);
  return 0;
}
