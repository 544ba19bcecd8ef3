// Times the programs' copy against the system's bare one, on the same file:
//   copy_bench SOURCE FOLDER PAIRS
// Each pair runs A, CopyFileA to a new file followed by FlushFileBuffers on
// it, then B, CopyFileReplacing over an old copy in FOLDER (the save as the
// programs make it), and prints one line "pair N: A_MS B_MS". Every copy is
// checked for its size and removed. Exits 1 when a copy fails.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileCopy.h"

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

bool SizeIs(const std::string& path, const WIN32_FILE_ATTRIBUTE_DATA& expected) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
         data.nFileSizeLow == expected.nFileSizeLow && data.nFileSizeHigh == expected.nFileSizeHigh;
}

// A small old file for the save to replace, written before the clock starts.
void WriteOld(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, "old", 3, &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: copy_bench SOURCE FOLDER PAIRS\n");
    return 2;
  }
  const std::string source = argv[1], folder = std::string(argv[2]) + "\\";
  const int pairs = std::atoi(argv[3]);
  WIN32_FILE_ATTRIBUTE_DATA sourceData;
  if (!GetFileAttributesExA(source.c_str(), GetFileExInfoStandard, &sourceData)) return 1;
  for (int i = 1; i <= pairs; ++i) {
    const std::string bare = folder + "bare.qvx", saved = folder + "saved.qvx";
    WriteOld(saved);
    double t = Now();
    const bool a = BareCopy(source, bare);
    const double aMs = Now() - t;
    t = Now();
    const bool b = CopyFileReplacing(source, saved);
    const double bMs = Now() - t;
    if (!a || !b || !SizeIs(bare, sourceData) || !SizeIs(saved, sourceData)) {
      std::fprintf(stderr, "copy_bench: pair %d: a copy failed\n", i);
      return 1;
    }
    DeleteFileA(bare.c_str());
    DeleteFileA(saved.c_str());
    std::printf("pair %d: %.1f %.1f\n", i, aMs, bMs);
    std::fflush(stdout);
  }
  return 0;
}
