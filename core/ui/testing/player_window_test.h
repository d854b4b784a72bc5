// Test support of the player's windows: the program's own run in the test
// program folder, looked at from inside its message loop, and a remote
// band with a number of remotes (drawn as plain panels) standing where the
// remote-control part's band plugs in.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/app/ostrel_app.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote_band.h"

namespace ox::test {

class PlayerRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CAppBase& app();
  // Runs the player (the run entry's loop with the program's own parts);
  // look is called once the main window and its frames are up, then the
  // main window is closed. The run must end with 0.
  void Run(const wchar_t* commandLine, int showCommand, const std::function<void(CMainWnd&)>& look);
  // The same, but look closes the player itself.
  void RunUntilEnd(const wchar_t* commandLine, int showCommand,
                   const std::function<void(CMainWnd&)>& look);
  // The log of the last run.
  static std::string ReadLog();
  // Whether the command reaches an enabled handler on the frame's route.
  static bool CommandEnabled(CWnd& frame, UINT id);
  static CVideoPlayer& CVideoPlayerOf(CMainWnd& main) { return *main.GetPlayer(); }
};

// Binds a band of remotes remote panels (each 160 x 120, in one column)
// while it lives.
class TestBandScope {
 public:
  explicit TestBandScope(int remotes);
  ~TestBandScope();

 private:
  RemoteBandFactory previous_;
};

}  // namespace ox::test
