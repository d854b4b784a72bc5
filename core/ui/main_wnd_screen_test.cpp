// The player's frames on a virtual display (run through scripts/xvfb-run;
// skipped without OX_SCREENSHOT): the video frame in its normal layout,
// with the remote frame docked against it, in the video-only layout, in
// the ".min" layout of a small monitor and after a real sizing drag, and
// the menu bar opened by real clicks and keys with its pop-ups' keys, each
// saved as a picture for a person to look at, with a few pixels checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/settings/command_ranges.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/testing/menu_watch.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/app.h"
#include "framework/handle/handle.h"
#include "framework/seams/seams.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

const char* ScreenshotPath() { return getenv("OX_SCREENSHOT"); }

class OnScreenTest : public test::PlayerRun {
 protected:
  void SetUp() override {
    if (!ScreenshotPath()) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
    test::PlayerRun::SetUp();
  }
  // Saves the screen's rectangle r beside the main picture, with a suffix.
  static std::vector<uint32_t> Save(const RECT& r, const std::string& suffix) {
    std::vector<uint32_t> pixels = test::CaptureScreen(r);
    std::string path = ScreenshotPath();
    if (!suffix.empty()) path.insert(path.rfind('.'), suffix);
    EXPECT_TRUE(test::SaveBitmap(path.c_str(), r.right - r.left, r.bottom - r.top, pixels)) << path;
    return pixels;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, const RECT& r, int x, int y) {
    return pixels[static_cast<size_t>(y) * (r.right - r.left) + x] & 0xFFFFFF;
  }
  static bool Reddish(uint32_t rgb) {
    const uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF;
    return red > 0x40 && red > 2 * green;
  }
  static void Settle() { PumpMessagesUntil([] { return false; }, 400); }
};

TEST_F(OnScreenTest, VideoFrameNormalWithRemoteVideoOnly) {
  test::TestBandScope band(2);
  SetFrameMonitorHeightForTest(1080);  // the normal layout on this small display
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameRemote* remote = main.GetRemoteFrame();
    video->SetWindowPos(nullptr, 40, 40, 640, 480, SWP_NOZORDER);
    remote->DockToParent();
    Settle();
    // The normal layout: the red title band, the black video area and the
    // window region's clear corner (the desktop shows through).
    RECT r = video->GetWindowRect();
    std::vector<uint32_t> pixels = Save(r, "");
    EXPECT_TRUE(Reddish(At(pixels, r, 200, 8))) << std::hex << At(pixels, r, 200, 8);
    EXPECT_EQ(At(pixels, r, 320, 200), 0u);
    EXPECT_TRUE(video->HasRegion());
    // The skinned menu bar over its place.
    CVXMenuBar& bar = video->GetMenuBar();
    EXPECT_TRUE(bar.IsWindowVisible());
    const RECT b = bar.GetWindowRect();
    EXPECT_EQ(b.top - r.top, 28);
    EXPECT_EQ(b.bottom - b.top, 20);
    EXPECT_EQ(bar.GetItemCount(), 4);
    // With the remote frame docked beside it.
    const RECT rr = remote->GetWindowRect();
    RECT both;
    UnionRect(&both, &r, &rr);
    pixels = Save(both, "_remote");
    const int bandX = rr.left - both.left + 8 + 16 + 20, bandY = rr.top - both.top + 30 + 16 + 50;
    EXPECT_EQ(At(pixels, both, bandX, bandY), 0xC8C8D2u) << "a key of the test band";
    // The video-only layout: the frame is the player's rectangle.
    const RECT player = [&] {
      RECT p;
      ::GetWindowRect(main.GetVideoPlayer(), &p);
      return p;
    }();
    video->SetLayoutMode(FALSE);
    Settle();
    EXPECT_FALSE(video->IsNormalLayout());
    r = video->GetWindowRect();
    EXPECT_EQ(r.left, player.left);
    EXPECT_EQ(r.right - r.left, player.right - player.left);
    pixels = Save(r, "_videoonly");
    EXPECT_FALSE(Reddish(At(pixels, r, 200, 8)));
    video->SetLayoutMode(TRUE);
    Settle();
    EXPECT_TRUE(video->IsNormalLayout());
    EXPECT_EQ(video->GetWindowRect().right - video->GetWindowRect().left, 640);
  });
  SetFrameMonitorHeightForTest(0);
}

// A real drag with the left button from one screen point to another; the
// system's move or sizing loop runs inside this thread meanwhile.
void Drag(POINT from, POINT to) {
  std::thread mouse = test::StartMouseDrag(from, to);
  PumpMessagesUntil([] { return false; }, 2500);
  mouse.join();
}

// A real drag of the remote frame by its caption: brought within 30 pixels
// of the video frame's right edge it snaps there and is attached; moving
// the video frame then takes it along.
TEST_F(OnScreenTest, DraggedRemoteFrameSnapsToTheVideoFrame) {
  test::TestBandScope band(1);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameRemote* remote = main.GetRemoteFrame();
    video->SetWindowPos(nullptr, 20, 20, 480, 400, SWP_NOZORDER);
    remote->GetParentFrameBase()->Detach(remote);
    remote->SetWindowPos(nullptr, 600, 200, 220, 300, SWP_NOZORDER);
    Settle();
    const RECT v = video->GetWindowRect();
    const POINT from = {600 + 110, 200 + 14};
    const POINT to = {v.right + 5 + 110, v.top + 2 + 14};
    Drag(from, to);
    Settle();
    const RECT r = remote->GetWindowRect();
    EXPECT_EQ(remote->GetAttachSide(), 3);
    EXPECT_EQ(r.left, v.right);
    EXPECT_EQ(r.top, v.top);
    ASSERT_EQ(video->GetChildFrames().size(), 1u);
    // The video frame moves; the attached remote frame follows.
    video->SetWindowPos(nullptr, v.left + 30, v.top + 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Settle();
    const RECT moved = remote->GetWindowRect();
    EXPECT_EQ(video->GetWindowRect().left, v.left + 30);
    EXPECT_EQ(moved.left, v.right + 30);
    EXPECT_EQ(moved.top, v.top + 10);
  });
}

// A real drag of the remote frame by its caption to the bottom-right corner
// of the screen (the frame would lie mostly past the screen's edges): it
// stays whole inside the work area, at its size.
TEST_F(OnScreenTest, RemoteFrameDraggedToTheCornerStaysInside) {
  test::TestBandScope band(1);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameRemote* remote = main.GetRemoteFrame();
    video->SetWindowPos(nullptr, 20, 20, 480, 400, SWP_NOZORDER);
    remote->GetParentFrameBase()->Detach(remote);
    remote->SetWindowPos(nullptr, 560, 100, 220, 300, SWP_NOZORDER);
    Settle();
    const RECT before = remote->GetWindowRect();
    const POINT from = {before.left + 110, before.top + 14};
    const POINT to = {GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1};
    Drag(from, to);
    Settle();
    const RECT r = remote->GetWindowRect();
    MONITORINFO info = {sizeof info};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(r.right - r.left, before.right - before.left);
    EXPECT_EQ(r.bottom - r.top, before.bottom - before.top);
    EXPECT_GE(r.left, info.rcWork.left);
    EXPECT_GE(r.top, info.rcWork.top);
    EXPECT_LE(r.right, info.rcWork.right);
    EXPECT_LE(r.bottom, info.rcWork.bottom);
    // It went as far as it could: to the corner.
    EXPECT_EQ(r.right, info.rcWork.right);
    EXPECT_EQ(r.bottom, info.rcWork.bottom);
  });
}

// A real sizing drag of the video frame by its bottom-right sizing border
// (the remote frame detached and out of the way): the frame takes the
// dragged width with the height of the video's aspect, and the player's
// window inside it grows with it, keeping its margins.
TEST_F(OnScreenTest, VideoFrameSizedByItsBorder) {
  test::TestBandScope band(1);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameRemote* remote = main.GetRemoteFrame();
    if (remote->GetParentFrameBase()) remote->GetParentFrameBase()->Detach(remote);
    remote->SetWindowPos(nullptr, 760, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // out of the way
    video->SetWindowPos(nullptr, 40, 40, 480, 400, SWP_NOZORDER);
    Settle();
    const RECT before = video->GetWindowRect();
    RECT playerBefore;
    ASSERT_TRUE(::GetWindowRect(main.GetVideoPlayer(), &playerBefore));
    // A point of the bottom-right sizing border that the mouse reaches:
    // inside the window region, which clears the very corner.
    POINT from = {};
    for (int inset = 1; inset < 40 && !from.x; ++inset) {
      for (int i = 0; i <= inset && !from.x; ++i) {
        for (const POINT p : {POINT{before.right - inset, before.bottom - 1 - i},
                              POINT{before.right - 1 - i, before.bottom - inset}}) {
          if (GetAncestor(WindowFromPoint(p), GA_ROOT) == video->m_hWnd &&
              video->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTBOTTOMRIGHT) {
            from = p;
            break;
          }
        }
      }
    }
    ASSERT_NE(from.x, 0) << "no bottom-right sizing border";
    const int dx = 160, dy = 90;
    const POINT to = {from.x + dx, from.y + dy};
    Drag(from, to);
    Settle();
    const RECT after = video->GetWindowRect();
    RECT playerAfter;
    ASSERT_TRUE(::GetWindowRect(main.GetVideoPlayer(), &playerAfter));
    printf("frame %ldx%ld -> %ldx%ld, player %ldx%ld -> %ldx%ld\n", before.right - before.left,
           before.bottom - before.top, after.right - after.left, after.bottom - after.top,
           playerBefore.right - playerBefore.left, playerBefore.bottom - playerBefore.top,
           playerAfter.right - playerAfter.left, playerAfter.bottom - playerAfter.top);
    // The top-left corner stays and the right edge went with the mouse; the
    // height follows the width at the video's display aspect (4:3 without a
    // stream), whatever the mouse's vertical travel.
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right + dx);
    EXPECT_EQ((playerAfter.bottom - playerAfter.top) * 4, (playerAfter.right - playerAfter.left) * 3);
    // The player follows: the same margins inside the larger frame.
    EXPECT_EQ(playerAfter.left - after.left, playerBefore.left - before.left);
    EXPECT_EQ(playerAfter.top - after.top, playerBefore.top - before.top);
    EXPECT_EQ(after.right - playerAfter.right, before.right - playerBefore.right);
    EXPECT_EQ(after.bottom - playerAfter.bottom, before.bottom - playerBefore.bottom);
    const std::vector<uint32_t> sized = Save(after, "_sized");
    // What a person sees after the drag is the whole layout at the final
    // size: the same pixels as the frame painted anew at that size (no
    // menu band stopping short of the right border, no border left over
    // from a size passed on the way).
    ::RedrawWindow(video->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    Settle();
    const RECT still = video->GetWindowRect();
    ASSERT_TRUE(EqualRect(&after, &still));
    const std::vector<uint32_t> repainted = Save(after, "_sized_repainted");
    const int w = after.right - after.left, h = after.bottom - after.top;
    int differing = 0;
    POINT first = {-1, -1};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (At(sized, after, x, y) == At(repainted, after, x, y)) continue;
        if (!differing++) first = {x, y};
      }
    }
    EXPECT_EQ(differing, 0) << "first at " << first.x << "," << first.y << ": " << std::hex
                            << At(sized, after, first.x, first.y) << " instead of "
                            << At(repainted, after, first.x, first.y);
    // The menu band follows the right border: it ends where the player's
    // controls (connect, mute, volume: 120 px) start, inside the border, and
    // is painted to its end.
    const RECT bar = video->GetMenuBar().GetWindowRect();
    EXPECT_EQ(bar.right, after.right - 8 - 120);
    const int barEnd = bar.right - after.left - 2;
    EXPECT_TRUE(Reddish(At(sized, after, barEnd, bar.top - after.top + 4)))
        << std::hex << At(sized, after, barEnd, bar.top - after.top + 4);
  });
}

TEST_F(OnScreenTest, MinLayoutOfASmallMonitor) {
  SetFrameMonitorHeightForTest(768);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    EXPECT_EQ(video->GetLoadedLayoutId(), L"layout.frame.video.min");
    video->SetWindowPos(nullptr, 40, 40, 480, 360, SWP_NOZORDER);
    Settle();
    const RECT r = video->GetWindowRect();
    std::vector<uint32_t> pixels = Save(r, "_min");
    EXPECT_TRUE(Reddish(At(pixels, r, 200, 8)));
  });
  SetFrameMonitorHeightForTest(0);
}

// Full screen on the display: the panels round the player, then hidden
// (slid off), then brought back by a real mouse move.
TEST_F(OnScreenTest, FullScreenPanelsShownAndHidden) {
  test::TestBandScope band(2);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    CFrameFullScreen* full = main.GetFullScreenFrame();
    ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
    Settle();
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT frame = full->GetWindowRect();
    EXPECT_TRUE(EqualRect(&screen, &frame));
    std::vector<uint32_t> pixels = Save(screen, "_fullscreen");
    const RECT top = full->GetTopPanel().GetWindowRect();
    const RECT side = full->GetRemotePanel().GetWindowRect();
    EXPECT_EQ(top.top, 0);
    EXPECT_EQ(side.left, 0);
    EXPECT_TRUE(Reddish(At(pixels, screen, (top.left + top.right) / 2, 8)));  // the title band
    EXPECT_EQ(At(pixels, screen, side.left + 50, side.top + 70), 0xC8C8D2u) << "a key of the test band";
    EXPECT_EQ(full->GetBottomPanel().GetWindowRect().bottom - full->GetBottomPanel().GetWindowRect().top, 60);
    // Hidden: off screen, the player covers the display.
    const int steps = full->GetSlideSteps();
    full->ShowPanels(FALSE, kPanelSlideMs);
    const int hideSteps = full->GetSlideSteps() - steps;
    Settle();
    EXPECT_FALSE(full->GetTopPanel().IsWindowVisible());
    pixels = Save(screen, "_fullscreen_hidden");
    EXPECT_FALSE(Reddish(At(pixels, screen, (top.left + top.right) / 2, 8)));
    EXPECT_NE(At(pixels, screen, side.left + 50, side.top + 70), 0xC8C8D2u);
    // A move of the real mouse brings them back.
    const int before = full->GetSlideSteps();
    SetCursorPos(screen.right / 2, screen.bottom / 2);
    Settle();
    SetCursorPos(screen.right / 2 + 20, screen.bottom / 2 + 20);
    PumpMessagesUntil([&] { return full->ArePanelsShown(); }, 3000);
    EXPECT_TRUE(full->ArePanelsShown());
    printf("slide pictures: %d hiding, %d showing (300 ms each, %ldx%ld)\n", hideSteps,
           full->GetSlideSteps() - before, screen.right, screen.bottom);
    // Without activity (the cursor on the player) they go again after 2250 ms.
    EXPECT_TRUE(PumpMessagesUntil([&] { return !full->ArePanelsShown(); }, 5000));
    // Another program's window coming to the front on the monitor ends full
    // screen (the check runs every 500 ms).
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    wchar_t command[] = L"notepad.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    WaitForInputIdle(process, 10000);
    const bool left = PumpMessagesUntil([&] { return main.GetShowMode() == kShowWindowed; }, 10000);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    EXPECT_TRUE(left) << "still in full screen with another program in front";
    EXPECT_FALSE(full->IsWindowVisible());
  });
}

// The docked bar on Wine's desktop: at the left edge, then the right, the
// monitor's height, the video 4:3.
TEST_F(OnScreenTest, DockedLeftAndRight) {
  test::TestBandScope band(2);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdDockLeft, 0);
    CFrameDocked* docked = main.GetDockedFrame();
    ASSERT_EQ(main.GetShowMode(), kShowDockedLeft);
    Settle();
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    RECT r = docked->GetWindowRect();
    EXPECT_TRUE(docked->IsWindowVisible());
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom - r.top, cy);
    std::vector<uint32_t> pixels = Save(r, "_docked_left");
    EXPECT_TRUE(Reddish(At(pixels, r, 150, 8)));
    RECT v;
    ::GetWindowRect(main.GetVideoPlayer(), &v);
    EXPECT_EQ(v.bottom - v.top, (v.right - v.left) * 3 / 4);
    main.GetDockedFrame()->SendMessage(WM_COMMAND, kCmdDockRight, 0);
    Settle();
    r = docked->GetWindowRect();
    EXPECT_EQ(r.right, cx);
    EXPECT_EQ(r.bottom - r.top, cy);
    Save(r, "_docked_right");
  });
}

// The menu bar of the video frame opened as a person opens it, after the
// idle updates ran (an item they disabled would ignore the click): a real
// click on each item opens its pop-up under it (Escape closes the pop-up, a
// second Escape leaves the bar); Alt+P opens the player menu and Right
// moves to the control menu; F10 makes the first item hot without opening
// it, Right twice and Enter open the view menu, and Down twice and Enter
// choose full screen. The player menu shows its keys after a tab (Ctrl+D,
// Ctrl+O, Alt+F4) and the view menu its keys (Alt+Enter, Ctrl+T) with the
// current display mode marked, saved as _menu0 and _menu2.
TEST_F(OnScreenTest, MenuBarOpensWithRealInput) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    video->SetWindowPos(nullptr, 40, 40, 640, 480, SWP_NOZORDER);
    Settle();
    CVXMenuBar& bar = video->GetMenuBar();
    ASSERT_EQ(bar.GetItemCount(), 4);
    test::MenuWatch watch(bar, video->m_hWnd);
    ASSERT_TRUE(watch.Hooked());
    // The idle updates reach the bar first (they run once a message such
    // as a person's input came).
    RunOptions idle;
    idle.timeoutMs = 30000;
    const int updates = watch.IdleUpdates();
    video->PostMessage(WM_NULL);
    ASSERT_EQ(RunUntil([&] { return watch.IdleUpdates() > updates; }, idle), RunResult::kDone);
    const RECT b = bar.GetWindowRect();
    const int first = bar.GetControlCount() - bar.GetItemCount();
    auto itemCentre = [&](int item) {
      const RECT r = bar.GetControlAt(first + item)->rect;
      return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    auto escape = [] { test::SendKey(VK_ESCAPE); };
    auto keys = [&](WORD key, WORD modifier) {
      SetForegroundWindow(video->m_hWnd);
      video->SetFocus();
      if (modifier) test::SendKey(key, {modifier});
      else test::SendKey(key);
    };

    // A click on each item.
    for (int item = 0; item < 4; ++item) {
      SCOPED_TRACE(item);
      EXPECT_TRUE(watch.Play({{item, 1, escape}, {item, 0, escape}},
                             [&] { test::ClickWindowAt(bar.m_hWnd, itemCentre(item)); }))
          << watch.Log();
    }
    // Alt+P, then Right.
    EXPECT_TRUE(watch.Play({{0, 1, [] { test::SendKey(VK_RIGHT); }}, {1, 1, escape}, {1, 0, escape}},
                           [&] { keys('P', VK_MENU); }))
        << watch.Log();
    // F10, Right, Right, Enter; Down, Down, Enter: full screen.
    EXPECT_TRUE(watch.Play({{0, 0, [] { test::SendKey(VK_RIGHT); }},
                            {1, 0, [] { test::SendKey(VK_RIGHT); }},
                            {2, 0, [] { test::SendKey(VK_RETURN); }},
                            {2, 1, [] {
                               test::SendKey(VK_DOWN);
                               test::SendKey(VK_DOWN);
                               test::SendKey(VK_RETURN);
                             }}},
                           [&] { keys(VK_F10, 0); }, [&] { return main.GetShowMode() == kShowFullScreen; }))
        << watch.Log();
    EXPECT_EQ(main.GetShowMode(), kShowFullScreen);

    // The pop-ups seen: under their items, painted, with the keys; the
    // first of the player and the view menu saved.
    std::set<int> saved;
    for (const test::MenuWatch::Shot& shot : watch.Shots()) {
      SCOPED_TRACE(shot.item);
      ASSERT_EQ(shot.level, 1);
      ASSERT_GE(shot.item, 0);
      const RECT item = bar.GetControlAt(first + shot.item)->rect;
      EXPECT_EQ(shot.rect.left, b.left + item.left);
      EXPECT_EQ(shot.rect.top, b.top + item.bottom);
      std::set<uint32_t> colours;
      for (uint32_t p : shot.pixels) colours.insert(p & 0xFFFFFF);
      EXPECT_GT(colours.size(), 2u);
      if ((shot.item != 0 && shot.item != 2) || !saved.insert(shot.item).second) continue;
      size_t withKeys = 0;
      for (const std::wstring& text : shot.texts) withKeys += text.find(L'\t') != std::wstring::npos ? 1 : 0;
      EXPECT_GE(withKeys, shot.item == 0 ? 3u : 2u);
      for (const std::wstring& text : shot.texts) printf("menu %d: %ls\n", shot.item, text.c_str());
      std::string path = ScreenshotPath();
      path.insert(path.rfind('.'), "_menu" + std::to_string(shot.item));
      EXPECT_TRUE(test::SaveBitmap(path.c_str(), shot.rect.right - shot.rect.left, shot.rect.bottom - shot.rect.top,
                                   shot.pixels))
          << path;
    }
    EXPECT_EQ(saved.size(), 2u);
    // The display modes as radio items: the one current when the view menu
    // last opened (windowed) marked.
    HMENU view = GetSubMenu(bar.GetMenu(), 2);
    for (UINT id : {kCmdWindowed, kCmdFullScreen, kCmdMinimize, kCmdDockLeft, kCmdDockRight}) {
      MENUITEMINFOW info = {};
      info.cbSize = sizeof info, info.fMask = MIIM_FTYPE | MIIM_STATE;
      ASSERT_TRUE(GetMenuItemInfoW(view, id, FALSE, &info)) << id;
      EXPECT_TRUE(info.fType & MFT_RADIOCHECK) << id;
      EXPECT_EQ((info.fState & MFS_CHECKED) != 0, id == kCmdWindowed) << id;
    }
  });
}

}  // namespace
}  // namespace ox
