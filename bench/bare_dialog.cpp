// The yardstick for the programs' start-up: a windowed program that does
// nothing but show the save dialog the programs show (the Unicode one), with the same filter,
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

namespace {

std::wstring Wide(const std::string& text, unsigned codePage) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(codePage, 0, text.data(),
                                                      static_cast<int>(text.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string folder(exe);
  // The path in the system's code page; the filter, a fixed text, in 932.
  folder.resize(mbcs::LastDelimiter(folder, "\\:", mbcs::KnownCodePage(GetACP())) + 1);
  const std::wstring initialDir = Wide(folder + "qvfilex\\", GetACP());

  const mbcs::CodePage fixed = mbcs::KnownCodePage(932);
  std::string filter(texts::FilterQvx);
  for (size_t bar = mbcs::FindChar(filter, '|', fixed); bar != std::string::npos;
       bar = mbcs::FindChar(filter, '|', fixed, bar + 1))
    filter[bar] = '\0';
  filter.append(2, '\0');
  const std::wstring wideFilter = Wide(filter, 932);

  wchar_t path[260] = {};
  if (argc > 1) lstrcpynW(path, Wide(argv[1], GetACP()).c_str(), 260);

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hInstance = GetModuleHandleW(nullptr);
  request.lpstrFilter = wideFilter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = path;
  request.nMaxFile = 260;
  request.lpstrInitialDir = initialDir.c_str();
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  GetSaveFileNameW(&request);
  return 0;
}
