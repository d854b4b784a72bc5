// Test support of the player's windows: the program's own run in the test
// program folder, looked at from inside its message loop, and a remote
// band with a number of remotes (drawn as plain panels) standing where the
// remote-control part's band plugs in.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/ui/guide_control.h"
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

// The fake box's id (tests/peers/fakebox.py).
inline constexpr wchar_t kFakeBoxId[] = L"00112233445566778899AABBCCDDEEFF";

// A run whose program folder holds what an earlier run left: the fake box
// stored with its address as "Den" (and children of its record), no
// password; the first start done. The fake box's ports come from the test's
// peers.
class StoredBoxRun : public PlayerRun {
 protected:
  void SetUp() override;
  void TearDown() override;
  void WriteProfile(const std::wstring& deviceChildren);
  static std::wstring Finder() { return std::wstring(L"/finder:") + kFakeBoxId; }

  int ctl_ = 0, port_ = 0;
};

// Registers the test control (ox_test_control.dll of the build folder) under
// the programme guide player's class id while it lives: the guide hosts it
// as its movie player.
class GuideRegistration {
 public:
  GuideRegistration();
  ~GuideRegistration();
  GuideRegistration(const GuideRegistration&) = delete;
  GuideRegistration& operator=(const GuideRegistration&) = delete;
};

// What the stand-in guide player was asked, one line per call ("open:",
// "call:").
std::wstring GuideLog(CEPGControl& guide);

// A discovery reply as the box's discovery hands it to a box: the box of
// the id (32 hex digits) with its status word and name, at 127.0.0.1 and
// port (the fake box's). Fed to COstrelBox::OnDiscoveryReply.
std::vector<uint8_t> DiscoveryReply(const wchar_t* boxId, const wchar_t* name, uint32_t status, int port);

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
