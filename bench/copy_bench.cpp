// Times one copy of a file, the programs' or the system's bare one:
//   copy_bench save SOURCE TARGET       CopyFileReplacing, as the programs save
//   copy_bench bare SOURCE TARGET       CopyFileA, then FlushFileBuffers on TARGET
//   copy_bench settings SOURCE TARGET INI
//                                       the programs' whole save: the copy, then
//                                       the target's folder written into INI
//   copy_bench plain-settings SOURCE TARGET INI
//                                       the same, INI written by the profile
//                                       function alone, in place
// Prints the milliseconds it took. Exits 0 when TARGET then has the size of
// SOURCE (and INI was written), 1 otherwise.

#include <windows.h>

#include <cstdio>
#include <string>

#include "FileCopy.h"
#include "SettingsFile.h"

namespace {

double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool BareCopy(const std::string& source, const std::string& target) {
  if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) return false;
  const HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != FALSE;
  CloseHandle(file);
  return flushed;
}

bool SameSize(const std::string& a, const std::string& b) {
  WIN32_FILE_ATTRIBUTE_DATA x, y;
  return GetFileAttributesExA(a.c_str(), GetFileExInfoStandard, &x) &&
         GetFileAttributesExA(b.c_str(), GetFileExInfoStandard, &y) &&
         x.nFileSizeLow == y.nFileSizeLow && x.nFileSizeHigh == y.nFileSizeHigh;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 4 ? argv[1] : "";
  const bool settings = (mode == "settings" || mode == "plain-settings") && argc == 5;
  if (!settings && !((mode == "save" || mode == "bare") && argc == 4)) {
    (void)std::fprintf(
        stderr, "usage: copy_bench save|bare SOURCE TARGET | [plain-]settings SOURCE TARGET INI\n");
    return 2;
  }
  const std::string source = argv[2], target = argv[3];
  const std::string folder = target.substr(0, target.rfind('\\') + 1);
  const double start = Now();
  bool done = mode == "bare" ? BareCopy(source, target)
                             : bool(CopyFileReplacing(SystemText(source), SystemText(target)));
  if (mode == "settings")
    done = WriteSettingsString("RWfolder", "Name", folder, SystemText(argv[4])) && done;
  if (mode == "plain-settings")
    done = WritePrivateProfileStringA("RWfolder", "Name", folder.c_str(), argv[4]) && done;
  const double took = Now() - start;
  std::printf("%.1f\n", took);
  return done && SameSize(source, target) ? 0 : 1;
}
