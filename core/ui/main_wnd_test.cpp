// The player's main window and its frames through the program's own run
// (the real collaborators: language file, shipped skin, main window) in a
// test program folder. Each test runs the player and looks at it from a
// timer inside the run's message loop, then closes it as a user does.
#include "core/ui/main_wnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/profile_store.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_video.h"
#include "core/ui/remote_band.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/testing/program_folder.h"

namespace ox {
namespace {

using test::PlayerRun;

// The table of show commands: which frame each mode shows, how.
TEST_F(PlayerRun, ModesShowTheirFrames) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameRemote* remote = main.GetRemoteFrame();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(remote, nullptr);
    wchar_t cls[32];
    GetClassNameW(main.m_hWnd, cls, 32);
    EXPECT_STREQ(cls, L"CMainWnd");
    GetClassNameW(video->m_hWnd, cls, 32);
    EXPECT_STREQ(cls, L"CFrameXXX");
    EXPECT_FALSE(main.IsWindowVisible());
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
    EXPECT_TRUE(video->IsWindowVisible());
    EXPECT_EQ(main.GetActiveFrame(), video->m_hWnd);
    EXPECT_EQ(main.GetFrameShowCommand(video), SW_RESTORE);
    // No remotes in the band: the remote frame stays hidden though wanted.
    EXPECT_TRUE(main.GetShowRemote());
    EXPECT_EQ(main.GetFrameShowCommand(remote), 0);
    EXPECT_FALSE(remote->IsWindowVisible());
    EXPECT_EQ(main.GetFrameShowCommand(&main), 0);
    // The player and the toolbar sit in the video frame's skin window.
    EXPECT_EQ(GetParent(main.GetVideoPlayer()), video->GetSkinWindow().m_hWnd);
    EXPECT_EQ(video->GetStyle() & WS_CAPTION, 0u);
    // The frame menu went from the window to the skinned menu bar.
    EXPECT_EQ(video->GetMenu(), nullptr);
    EXPECT_EQ(video->GetMenuBar().GetItemCount(), 4);
    EXPECT_EQ(video->GetFrameMenu(), video->GetMenuBar().GetMenu());
    // The frames' accelerators: none reaches the switched-off 41043.
    ASSERT_NE(video->m_hAccelTable, nullptr);
    std::vector<ACCEL> keys(static_cast<size_t>(CopyAcceleratorTableW(video->m_hAccelTable, nullptr, 0)));
    ASSERT_FALSE(keys.empty());
    CopyAcceleratorTableW(video->m_hAccelTable, keys.data(), static_cast<int>(keys.size()));
    for (const ACCEL& key : keys) EXPECT_NE(key.cmd, kCmdFirmwareFeature);

    struct Step {
      int mode;
      BOOL accepted;
      int now, videoCommand;
      bool iconic;
    } steps[] = {
        {kShowMinimized, TRUE, kShowMinimized, SW_SHOWMINIMIZED, true},
        {kShowWindowed, TRUE, kShowWindowed, SW_RESTORE, false},
        {kShowFullScreen, TRUE, kShowFullScreen, 0, false},
        {kShowMinimized, TRUE, kShowMinimized, SW_SHOWMINIMIZED, true},
        {kShowWindowed, TRUE, kShowFullScreen, 0, false},  // back to the mode before
        {kShowDockedLeft, TRUE, kShowDockedLeft, 0, false},
        {kShowDockedRight, TRUE, kShowDockedRight, 0, false},
        {kShowWindowed, TRUE, kShowWindowed, SW_RESTORE, false},
    };
    for (const Step& s : steps) {
      EXPECT_EQ(main.SetShowMode(s.mode, FALSE), s.accepted) << s.mode;
      EXPECT_EQ(main.GetShowMode(), s.now) << s.mode;
      EXPECT_EQ(main.GetFrameShowCommand(video), s.videoCommand) << s.mode;
      EXPECT_EQ(IsIconic(video->m_hWnd) && video->IsWindowVisible(), s.iconic) << s.mode;
    }
    // Every mode is offered; the guide only with a line-up.
    for (UINT id : {kCmdFullScreen, kCmdDockLeft, kCmdDockRight})
      EXPECT_TRUE(CommandEnabled(*video, id)) << id;
    EXPECT_FALSE(CommandEnabled(*video, kCmdViewGuide));
    EXPECT_TRUE(CommandEnabled(*video, kCmdMinimize));
    EXPECT_TRUE(CommandEnabled(*video, kCmdClose));
  });
}

// Minimizing remembers the mode before it; the skin's minimize button and
// the system menu's restore reach the same modes.
TEST_F(PlayerRun, MinimizeAndRestoreThroughTheFramesCommands) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    video->SendMessage(WM_COMMAND, kCmdMinimize, 0);
    EXPECT_EQ(main.GetShowMode(), kShowMinimized);
    EXPECT_EQ(main.GetPreviousMode(), kShowWindowed);
    EXPECT_TRUE(IsIconic(video->m_hWnd));
    video->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
    EXPECT_FALSE(IsIconic(video->m_hWnd));
    EXPECT_TRUE(video->IsWindowVisible());
  });
}

// The start mode follows the launcher's show command; a stored minimized
// mode starts windowed. Every start has the remote frame and the other
// modes' frames soon after its window is there, whether they came before
// the window (a start in their mode) or after its first paint, and the
// player's graph after the first paint.
TEST_F(PlayerRun, StartMode) {
  struct Case {
    const wchar_t* stored;
    int show;
    int mode;
  } cases[] = {
      {nullptr, SW_SHOWNORMAL, kShowWindowed}, {L"2", SW_SHOWNORMAL, kShowWindowed},
      {nullptr, SW_SHOWMINIMIZED, kShowMinimized}, {nullptr, SW_MINIMIZE, kShowMinimized},
      {nullptr, SW_SHOWMAXIMIZED, kShowFullScreen}, {L"3", SW_SHOWNORMAL, kShowDockedLeft},
  };
  for (const Case& c : cases) {
    app().WriteProfileString(L"Main", L"ShowMode", c.stored);
    int mode = -1;
    bool iconic = false, frames = false, graph = false;
    Run(L"", c.show, [&](CMainWnd& main) {
      mode = main.GetShowMode();
      iconic = IsIconic(main.GetVideoFrame()->m_hWnd) != FALSE;
      // The frames not shown at the start are made after it.
      frames = (main.HasModeFrames() && main.HasRemoteFrame()) ||
               PumpMessagesUntil([&] { return main.HasModeFrames() && main.HasRemoteFrame(); }, 10000);
      graph = PumpMessagesUntil([&] { return main.GetPlayer()->Graph() != nullptr; }, 10000);
    });
    EXPECT_EQ(mode, c.mode) << c.show << " " << (c.stored ? c.stored : L"-");
    EXPECT_EQ(iconic, c.mode == kShowMinimized) << c.show;
    EXPECT_TRUE(frames) << c.show << " " << (c.stored ? c.stored : L"-");
    EXPECT_TRUE(graph) << c.show << " " << (c.stored ? c.stored : L"-");
  }
}

// What the run reads and writes of [Main]: a stored minimized mode and a
// size mode of 1 come back as 0; the flags and levels go round; the first
// start is recorded.
TEST_F(PlayerRun, SettingsRoundTrip) {
  auto& a = app();
  a.WriteProfileInt(L"Main", L"ShowMode", 2);
  a.WriteProfileInt(L"Main", L"ShowRemote", 0);
  a.WriteProfileInt(L"Main", L"WRNFlags", 0x903);
  a.WriteProfileInt(L"Main", L"DNDFlag", 4);
  a.WriteProfileInt(L"Main", L"CurStats", 2);
  a.WriteProfileInt(L"Main", L"MaxVideoSize", 1);
  a.WriteProfileInt(L"Main", L"ShowEPG", 1);
  a.WriteProfileString(L"Main", L"FirstTimeDlg", nullptr);
  int sizeMode = -1;
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
    EXPECT_FALSE(main.GetShowRemote());
    EXPECT_EQ(main.TestWarningFlags(0xFFFF), 0x903u);
    EXPECT_EQ(main.GetDndLevel(), 4);
    EXPECT_EQ(main.GetCurrentStatistic(), 2);
    sizeMode = CVideoPlayerOf(main).GetVideoSizeMode();
  });
  EXPECT_EQ(sizeMode, 1);  // applied
  EXPECT_EQ(a.GetProfileInt(L"Main", L"ShowMode", -1), 0u);
  EXPECT_EQ(a.GetProfileInt(L"Main", L"ShowRemote", -1), 0u);
  EXPECT_EQ(a.GetProfileInt(L"Main", L"WRNFlags", -1), 0x903u);
  EXPECT_EQ(a.GetProfileInt(L"Main", L"DNDFlag", -1), 4u);
  EXPECT_EQ(a.GetProfileInt(L"Main", L"CurStats", -1), 2u);
  EXPECT_EQ(a.GetProfileInt(L"Main", L"MaxVideoSize", -1), 0u);  // held as 0
  EXPECT_EQ(a.GetProfileInt(L"Main", L"ShowEPG", -1), 1u);
  EXPECT_EQ(a.GetProfileInt(L"Main", L"FirstTimeDlg", -1), 0u);
  // The video frame's placement: the 44-byte record and the topmost flag.
  std::vector<uint8_t> placement;
  ASSERT_TRUE(a.GetProfileBinary(L"Video", L"Placement", &placement));
  EXPECT_EQ(placement.size(), 44u);
  EXPECT_EQ(a.GetProfileInt(L"Video", L"AlwaysOnTop", -1), 0u);
}

// A placement that is not the whole record, or lies off every monitor, is
// not used: the frame opens at its default size where the system puts it.
TEST_F(PlayerRun, StoredPlacementIsUsedOnlyWhenWholeAndOnAMonitor) {
  WINDOWPLACEMENT wp = {sizeof wp};
  wp.showCmd = SW_SHOWNORMAL;
  wp.rcNormalPosition = {50, 40, 50 + 500, 40 + 400};
  struct Case {
    RECT normal;
    size_t bytes;
    bool used;
  } cases[] = {
      {{50, 40, 550, 440}, 44, true},
      {{50, 40, 550, 440}, 40, false},
      {{5000, 40, 5500, 440}, 44, false},
  };
  for (const Case& c : cases) {
    wp.rcNormalPosition = c.normal;
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&wp), reinterpret_cast<uint8_t*>(&wp) + 44);
    bytes.resize(c.bytes);
    app().WriteProfileBinary(L"Video", L"Placement", bytes.data(), static_cast<UINT>(bytes.size()));
    RECT r = {};
    Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) { r = main.GetVideoFrame()->GetWindowRect(); });
    if (c.used) {
      EXPECT_EQ(r.left, 50);
      EXPECT_EQ(r.top, 40);
      EXPECT_EQ(r.right - r.left, 500);
    } else {
      EXPECT_LT(r.right, 2000) << c.bytes;  // on the screen
      EXPECT_EQ(r.right - r.left, 640) << c.bytes;  // the layout's default size
    }
  }
}

// With FreezePlayer set the first windowed show works; afterwards every
// mode change is refused, the system menu keeps only Close and the frame
// is neither dragged nor sized.
TEST_F(PlayerRun, AFrozenPlayerOffersOnlyClose) {
  app().WriteProfileInt(L"Main", L"FreezePlayer", 1);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    EXPECT_TRUE(video->IsWindowVisible());
    EXPECT_GT(main.GetFreezeValue(), 0);
    EXPECT_FALSE(main.SetShowMode(kShowMinimized, FALSE));
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
    HMENU menu = GetSystemMenu(video->m_hWnd, FALSE);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
    EXPECT_EQ(ids, std::vector<UINT>{SC_CLOSE});
    const RECT r = video->GetWindowRect();
    EXPECT_EQ(video->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(r.left + 100, r.top + 10)),
              HTTRANSPARENT);
  });
  app().WriteProfileString(L"Main", L"FreezePlayer", nullptr);
}

// The frame's title goes to the skin's caption only; the window's own text
// stays what the system stored; a disabled frame (a modal loop) disables
// its companions through the main window.
TEST_F(PlayerRun, CaptionTitleHitTestAndFloatStatus) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    const std::wstring before = video->GetWindowText();
    video->SetWindowText(L"Changed");
    EXPECT_EQ(video->GetWindowText(), before);
    CVXControl* caption = video->GetSkinWindow().GetLayout()->FindControl(kCmdCaption);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, L"Changed");
    // Empty skin: the caption drags; the bottom-right grip sizes.
    const RECT r = video->GetWindowRect();
    EXPECT_EQ(video->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(r.left + 200, r.top + 12)), HTCAPTION);
    EXPECT_EQ(video->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(r.right - 3, r.bottom - 3)),
              HTBOTTOMRIGHT);
    main.SendMessage(WM_FLOATSTATUS, FS_DISABLE, 0);
    EXPECT_FALSE(video->IsWindowEnabled());
    EXPECT_FALSE(main.GetRemoteFrame()->IsWindowEnabled());
    main.SendMessage(WM_FLOATSTATUS, FS_ENABLE, 0);
    EXPECT_TRUE(video->IsWindowEnabled());
    EXPECT_TRUE(main.GetRemoteFrame()->IsWindowEnabled());
  });
}

// A monitor 768 pixels high takes the ".min" layout, one of 769 the plain.
TEST_F(PlayerRun, SmallMonitorsTakeTheMinLayout) {
  for (int height : {768, 769}) {
    SetFrameMonitorHeightForTest(height);
    std::wstring loaded;
    Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) { loaded = main.GetVideoFrame()->GetLoadedLayoutId(); });
    EXPECT_EQ(loaded, height == 768 ? L"layout.frame.video.min" : L"layout.frame.video") << height;
  }
  SetFrameMonitorHeightForTest(0);
}

// A band with remotes (the remote-control part's, here a test band): the
// remote frame shows beside the video frame in the windowed mode, hides
// when minimized, and closing it turns the setting off, which is saved.
TEST_F(PlayerRun, RemoteFrameFollowsTheRemoteSetting) {
  test::TestBandScope band(2);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameRemote* remote = main.GetRemoteFrame();
    EXPECT_TRUE(main.HasRemotes());
    EXPECT_EQ(main.GetFrameShowCommand(remote), SW_SHOWNORMAL);
    EXPECT_TRUE(remote->IsWindowVisible());
    EXPECT_EQ(remote->GetParentFrameBase(), main.GetVideoFrame());
    EXPECT_NE(remote->GetExStyle() & WS_EX_TOOLWINDOW, 0u);
    // The band sits in the remote frame; fitted to it, with the margins.
    EXPECT_EQ(GetParent(main.GetRemoteBand()->GetWindow()->m_hWnd), remote->GetSkinWindow().m_hWnd);
    // Its system menu offers neither minimize, maximize, restore nor docking.
    HMENU menu = GetSystemMenu(remote->m_hWnd, FALSE);
    for (UINT id : std::vector<UINT>{SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, kCmdDockLeft, kCmdDockRight})
      EXPECT_EQ(GetMenuState(menu, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << id;
    // Docked against the video frame: attached at a side, as high as it.
    remote->DockToParent();
    const RECT v = main.GetVideoFrame()->GetWindowRect(), r = remote->GetWindowRect();
    EXPECT_NE(remote->GetAttachSide(), 0);
    EXPECT_EQ(r.top, v.top);
    EXPECT_EQ(r.bottom - r.top, v.bottom - v.top);
    EXPECT_TRUE(r.right == v.left || r.left == v.right);
    main.SetShowMode(kShowMinimized, FALSE);
    EXPECT_FALSE(remote->IsWindowVisible());
    main.SetShowMode(kShowWindowed, FALSE);
    EXPECT_TRUE(remote->IsWindowVisible());
    remote->SendMessage(WM_CLOSE);
    EXPECT_FALSE(main.GetShowRemote());
    EXPECT_FALSE(remote->IsWindowVisible());
    EXPECT_TRUE(main.GetVideoFrame()->IsWindowVisible());
  });
  EXPECT_EQ(app().GetProfileInt(L"Main", L"ShowRemote", -1), 0u);
  app().WriteProfileString(L"Main", L"ShowRemote", nullptr);
}

// The remote frame dragged (the system's move loop asks with WM_MOVING, its
// end and programmatic moves come through the position change) past an
// edge of the virtual screen stays inside the work area, whole and at its
// size; a drag that keeps it inside is left alone.
TEST_F(PlayerRun, RemoteFrameDraggedPastTheScreenStaysInside) {
  test::TestBandScope band(1);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameRemote* remote = main.GetRemoteFrame();
    ASSERT_TRUE(remote->IsWindowVisible());
    const RECT screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                         GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                         GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    MONITORINFO primary = {sizeof primary};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
    const RECT work = primary.rcWork;
    // Its size is the band's (with one remote).
    const RECT start = remote->GetWindowRect();
    const int w = start.right - start.left, h = start.bottom - start.top;
    ASSERT_GT(work.right - work.left, w);
    ASSERT_GT(work.bottom - work.top, h);
    // The video frame away from every place tried (nothing snaps to it).
    main.GetVideoFrame()->SetWindowPos(nullptr, work.left + 300, work.top + 200, 320, 240,
                                       SWP_NOZORDER | SWP_NOACTIVATE);
    remote->GetParentFrameBase()->Detach(remote);
    struct Case {
      const char* name;
      POINT at;
      bool inside;
    } cases[] = {
        {"past the right edge", {screen.right - w / 2, work.top + 20}, false},
        {"past the bottom edge", {work.left + 10, screen.bottom - 40}, false},
        {"past the top-left corner", {screen.left - 150, screen.top - 90}, false},
        {"far past the bottom-right corner", {screen.right + 800, screen.bottom + 600}, false},
        {"inside", {work.right - w - 5, work.bottom - h - 5}, true},
    };
    auto insideWork = [&](const RECT& r) {
      MONITORINFO info = {sizeof info};
      GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info);
      RECT both;
      return IntersectRect(&both, &r, &info.rcWork) && EqualRect(&both, &r);
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RECT moving = {c.at.x, c.at.y, c.at.x + w, c.at.y + h};
      remote->SendMessage(WM_MOVING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&moving));
      EXPECT_EQ(moving.right - moving.left, w);
      EXPECT_EQ(moving.bottom - moving.top, h);
      EXPECT_TRUE(insideWork(moving)) << moving.left << "," << moving.top;
      if (c.inside) {
        EXPECT_EQ(moving.left, c.at.x);
        EXPECT_EQ(moving.top, c.at.y);
      }
      // Moved there without the move loop (and at the drag's end).
      remote->SetWindowPos(nullptr, c.at.x, c.at.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
      remote->SendMessage(WM_EXITSIZEMOVE);
      const RECT r = remote->GetWindowRect();
      EXPECT_EQ(r.right - r.left, w);
      EXPECT_EQ(r.bottom - r.top, h);
      EXPECT_TRUE(insideWork(r)) << r.left << "," << r.top;
      if (c.inside) {
        EXPECT_EQ(r.left, c.at.x);
        EXPECT_EQ(r.top, c.at.y);
      }
      EXPECT_EQ(remote->GetAttachSide(), 0);
    }
  });
}

// Closing the video frame ends the run.
TEST_F(PlayerRun, ClosingTheVideoFrameEndsThePlayer) {
  bool closed = false;
  RunUntilEnd(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    main.GetVideoFrame()->PostMessage(WM_CLOSE);
    closed = true;
  });
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace ox
