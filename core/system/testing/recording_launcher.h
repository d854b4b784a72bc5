// A launcher for tests: while it lives, every address the program opens
// and every command line it runs is recorded, and nothing starts.
#pragma once

#include <string>
#include <vector>

#include "core/system/url.h"

namespace ox::test {

class RecordingShellLauncher {
 public:
  RecordingShellLauncher() {
    launcher_.shellOpen = [this](const std::wstring& url, int) {
      opened.push_back(url);
      return true;
    };
    launcher_.run = [this](const std::string& commandLine, int) {
      ran.push_back(commandLine);
      return false;
    };
    SetShellLauncher(&launcher_);
  }
  ~RecordingShellLauncher() { SetShellLauncher(nullptr); }
  RecordingShellLauncher(const RecordingShellLauncher&) = delete;
  RecordingShellLauncher& operator=(const RecordingShellLauncher&) = delete;

  std::vector<std::wstring> opened;  // addresses given to the shell's "open"
  std::vector<std::string> ran;      // command lines refused to run

 private:
  ShellLauncher launcher_;
};

}  // namespace ox::test
