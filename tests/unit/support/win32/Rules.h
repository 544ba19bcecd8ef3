// A file's access rules as text (SDDL), for tests that compare what a save
// left with what was there.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The rules of the file at `path`, or "" where they cannot be read.
std::string RulesOf(const std::string& path);
// The rules of an open file, or nothing where they cannot be read.
std::optional<std::string> RulesOf(HANDLE file);
// Gives the file at `path` the protected rules `sddl`.
bool SetRules(const std::string& path, const char* sddl);
