// The save-copy job run with the user's answers scripted, in a program
// folder of its own with a working file.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "CodePages.h"
#include "Fixture.h"
#include "Job.h"

namespace fixture {

struct ScriptedHost : savecopy::JobHost {
  // What the user answers; nothing in `target` cancels the dialog.
  std::optional<std::string> target;
  unsigned targetCodePage = SystemCodePage().Id();
  bool allowOverwrite = true;

  std::vector<savecopy::DialogRequest> dialogs;
  std::vector<std::string> questions;
  std::vector<std::string> endings;

  std::optional<mbcs::Text> AskTarget(const savecopy::DialogRequest& request) override {
    dialogs.push_back(request);
    if (!target) return std::nullopt;
    return mbcs::Text{*target, targetCodePage};
  }
  bool ConfirmOverwrite(std::string_view question) override {
    questions.emplace_back(question);
    return allowOverwrite;
  }
  void RequestQuit() override { endings.push_back("quit"); }
  void StopNow() override { endings.push_back("stop"); }
};

class SaveCopyJob : public ::testing::Test {
 protected:
  fixture::TempFolder app;
  fixture::TempFolder out;
  std::string working = app / "qvfilex/temp.qvx";
  std::string ini = app / "qv.ini";
  std::string exe = app / "stashx.exe";
  ScriptedHost host;

  // A working file whose title field says "Report  " then NULs.
  std::string WorkingBytes() const {
    std::string bytes(400, '\x7f');
    const std::string field = std::string("Report  ") + std::string(22, '\0');
    bytes.replace(149, 30, field);
    bytes[0] = '\0';
    return bytes;
  }
  void SetUp() override {
    fixture::MakeFolder(app / "qvfilex");
    fixture::WriteFile(working, WorkingBytes());
  }
  void Run(const savecopy::Profile& profile = savecopy::ProfileX) {
    savecopy::RunSaveCopy(profile, SystemText(exe), host);
  }
  std::string Remembered(const char* key = "Name") {
    char buffer[256] = {};
    GetPrivateProfileStringA("RWfolder", key, "(none)", buffer, 255, ini.c_str());
    return buffer;
  }
};

}  // namespace fixture
