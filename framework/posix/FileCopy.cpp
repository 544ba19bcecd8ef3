// The replacing copy on POSIX: the CopyFileA stand-in already writes a hidden
// file beside the target, removes what earlier copies left, and renames.

#include "FileCopy.h"

#include <windows.h>

#include "replacement_file.h"

CopyResult CopyFileReplacing(const std::string& source, const std::string& target) {
  return {CopyFileA(source.c_str(), target.c_str(), FALSE) ? CopyWay::Renamed : CopyWay::Failed};
}

std::string ReplacementNameFor(const std::string& target, std::string_view suffix) {
  return unixfs::HiddenNameFor(target, std::string(suffix));
}
