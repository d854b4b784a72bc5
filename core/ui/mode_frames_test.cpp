// The full-screen, docked and services frames through the program's own run
// (shipped skin and language file, the main window's own commands), headless.
// The docked frame talks to a recording shell; the guide hosts the test
// control registered under the guide player's class id for the test only.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_services.h"
#include "core/ui/frame_video.h"
#include "core/ui/guide_control.h"
#include "core/ui/main_wnd.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/activex/control_site.h"
#include "framework/activex/testing/test_control_ids.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

using test::PlayerRun;

RECT PrimaryMonitor() {
  MONITORINFO info = {sizeof info};
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

RECT ClientRectIn(HWND window, HWND parent) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A message as the loop hands it to the frames.
BOOL Translate(CWnd& frame, HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg = {target, message, wParam, lParam};
  return frame.PreTranslateMessage(&msg);
}

TEST_F(PlayerRun, FullScreenThroughTheFramesCommands) {
  test::TestBandScope band(2);
  // A monitor above the small-resolution height: the side panel sits
  // between the top and bottom panels.
  app().WriteProfileInt(L"Main", L"SmallResolutionMax", 300);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameFullScreen* full = main.GetFullScreenFrame();
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(test::PlayerRun::CommandEnabled(*video, kCmdFullScreen));
    video->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
    EXPECT_TRUE(full->IsWindowVisible());
    EXPECT_FALSE(video->IsWindowVisible());
    EXPECT_FALSE(main.GetRemoteFrame()->IsWindowVisible());
    EXPECT_EQ(main.GetActiveFrame(), full->m_hWnd);
    EXPECT_NE(full->GetExStyle() & WS_EX_TOPMOST, 0u);
    EXPECT_NE(full->GetExStyle() & WS_EX_TOOLWINDOW, 0u);
    const RECT monitor = PrimaryMonitor(), r = full->GetWindowRect();
    EXPECT_TRUE(EqualRect(&r, &monitor));
    // The shared windows: player on the frame, band in the side panel,
    // toolbar in the bottom panel.
    HWND player = main.GetVideoPlayer();
    EXPECT_EQ(GetParent(player), full->m_hWnd);
    EXPECT_EQ(GetParent(main.GetRemoteBand()->GetWindow()->m_hWnd), full->GetRemotePanel().GetSkinWindow().m_hWnd);
    EXPECT_EQ(GetParent(main.GetFavouritesToolbar()->m_hWnd), full->GetBottomPanel().GetSkinWindow().m_hWnd);
    wchar_t name[32] = {};
    GetWindowTextW(full->GetBottomPanel().m_hWnd, name, 32);
    EXPECT_STREQ(name, L"FSFrameBottom");
    // Panels shown; the player has what they leave.
    auto& top = full->GetTopPanel();
    auto& bottom = full->GetBottomPanel();
    auto& remote = full->GetRemotePanel();
    for (CFrameFullScreenPanel* p : {static_cast<CFrameFullScreenPanel*>(&top), static_cast<CFrameFullScreenPanel*>(&bottom),
                                     static_cast<CFrameFullScreenPanel*>(&remote)}) {
      EXPECT_TRUE(p->IsWindowVisible());
      EXPECT_EQ(p->GetFraction(), 1.0f);
    }
    // The top panel shows the whole menu bar: its last item ends inside it.
    CVXMenuBar& menu = top.GetMenuBar();
    ASSERT_GT(menu.GetItemCount(), 3);
    RECT bar = {};
    ::GetClientRect(menu.m_hWnd, &bar);
    EXPECT_LE(menu.GetControlAt(menu.GetControlCount() - 1)->rect.right, bar.right);
    const RECT pr = ClientRectIn(player, full->m_hWnd);
    EXPECT_EQ(pr.top, ClientRectIn(top.m_hWnd, full->m_hWnd).bottom);
    EXPECT_EQ(pr.bottom, ClientRectIn(bottom.m_hWnd, full->m_hWnd).top);
    EXPECT_EQ(pr.left, ClientRectIn(remote.m_hWnd, full->m_hWnd).right);  // side 3 by default
    EXPECT_EQ(ClientRectIn(remote.m_hWnd, full->m_hWnd).top, ClientRectIn(top.m_hWnd, full->m_hWnd).bottom);
    EXPECT_EQ(ClientRectIn(remote.m_hWnd, full->m_hWnd).bottom, ClientRectIn(bottom.m_hWnd, full->m_hWnd).top);
    // The remote panel's side: 41014 moves it right (and keeps it), 41014
    // again hides it, 41013 brings it back on the left.
    full->SendMessage(WM_COMMAND, kCmdRemotePanelRight, 0);
    EXPECT_EQ(remote.GetSide(), modes::kRemoteRight);
    EXPECT_TRUE(main.GetShowRemote());
    EXPECT_EQ(full->GetRemotePanelMenuText(4), L"&Hide Remote Panel");
    EXPECT_EQ(full->GetRemotePanelMenuText(3), L"Remote Panel on the &Left");
    EXPECT_EQ(ClientRectIn(player, full->m_hWnd).right, ClientRectIn(remote.m_hWnd, full->m_hWnd).left);
    full->SendMessage(WM_COMMAND, kCmdRemotePanelRight, 0);
    EXPECT_FALSE(main.GetShowRemote());
    EXPECT_FALSE(remote.IsWindowVisible());
    full->SendMessage(WM_COMMAND, kCmdRemotePanelLeft, 0);
    EXPECT_TRUE(main.GetShowRemote());
    EXPECT_EQ(remote.GetSide(), modes::kRemoteLeft);

    // Hidden panels slide out of sight; the cursor goes with them. A quit
    // posted before the slide (the run ending meanwhile) is left for the
    // loop it ends by the slide's drain of the mouse messages.
    PostQuitMessage(5);
    full->ShowPanels(FALSE, 0);
    MSG quit = {};
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(quit.wParam, 5u);
    EXPECT_FALSE(top.IsWindowVisible());
    EXPECT_EQ(top.GetFraction(), 0.0f);
    EXPECT_LT(full->GetCursorCount(), 0);
    EXPECT_EQ(ClientRectIn(player, full->m_hWnd).top, 0);
    // Activity: a key-up, key 0xFC and a 1-pixel move are none; 2 pixels are.
    POINT at;
    GetCursorPos(&at);
    ScreenToClient(player, &at);
    Translate(*full, player, WM_KEYUP, 'A', 0);
    Translate(*full, player, WM_KEYDOWN, 0xFC, 0);
    Translate(*full, player, WM_MOUSEMOVE, 0, MAKELPARAM(at.x + 1, at.y));
    EXPECT_FALSE(full->ArePanelsShown());
    Translate(*full, player, WM_MOUSEMOVE, 0, MAKELPARAM(at.x + 2, at.y));
    EXPECT_TRUE(full->ArePanelsShown());
    EXPECT_EQ(top.GetFraction(), 1.0f);
    EXPECT_GE(full->GetCursorCount(), 0);
    // A remote-control shortcut key is no activity either.
    full->isRemoteShortcut = [](const MSG& m) { return m.wParam == 'P'; };
    full->ShowPanels(FALSE, 0);
    Translate(*full, player, WM_KEYDOWN, 'P', 0);
    EXPECT_FALSE(full->ArePanelsShown());
    Translate(*full, player, WM_KEYDOWN, 'Q', 0);
    EXPECT_TRUE(full->ArePanelsShown());
    // While a window the frame owns (a dialog) is open the cursor stays;
    // within 300 ms of its end it goes. (Messages run meanwhile: another
    // program's window taking the front ends full screen, as it should, and
    // this part is then tried again in full screen.)
    bool hidden = false;
    for (int tries = 0; tries < 5 && !hidden; ++tries) {
      if (!full->IsWindowVisible()) {
        video->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
        ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
      }
      HWND dialog = CreateWindowExW(0, L"STATIC", L"dialog", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100,
                                    full->m_hWnd, nullptr, nullptr, nullptr);
      full->ShowPanels(FALSE, 0);
      EXPECT_GE(full->GetCursorCount(), 0);
      DestroyWindow(dialog);
      hidden = PumpMessagesUntil([&] { return full->GetCursorCount() < 0 || !full->IsWindowVisible(); }, 20000) &&
               full->IsWindowVisible();
    }
    EXPECT_TRUE(hidden);
    Translate(*full, player, WM_KEYDOWN, 'Q', 0);
    EXPECT_TRUE(full->ArePanelsShown());
    // Pinned panels stay; the setting is kept.
    full->SendMessage(WM_COMMAND, kCmdKeepPanels, 0);
    EXPECT_TRUE(full->IsPinned());

    // Esc leaves full screen for the windowed mode.
    EXPECT_TRUE(Translate(*full, player, WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_TRUE(PumpMessagesUntil([&] { return main.GetShowMode() == kShowWindowed; }, 5000));
    EXPECT_FALSE(full->IsWindowVisible());
    EXPECT_TRUE(video->IsWindowVisible());
    EXPECT_EQ(GetParent(player), video->GetSkinWindow().m_hWnd);
    // The maximize button of the video frame (41003) toggles.
    video->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    EXPECT_EQ(main.GetShowMode(), kShowFullScreen);
    full->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
  });
  EXPECT_EQ(app().GetProfileInt(L"Main", L"AttachFSPanels", -1), 1u);
  EXPECT_EQ(app().GetProfileInt(L"Main", L"AlignFSRemote", -1), 3u);
}

// The shell's side of the app bar, recorded; another program's bar holds
// 50 pixels of the left edge.
class RecordingShell : public IAppBarShellApi {
 public:
  struct Call {
    DWORD message;
    DWORD size;
    UINT callback, edge;
    RECT rect;
  };
  std::vector<Call> calls;
  UINT_PTR Message(DWORD message, APPBARDATA* data) override {
    calls.push_back({message, data->cbSize, data->uCallbackMessage, data->uEdge, data->rc});
    if (message == ABM_QUERYPOS && data->uEdge == ABE_LEFT && data->rc.left < 50) data->rc.left = 50;
    return TRUE;
  }
  const Call* Last(DWORD message) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->message == message) return &*it;
    return nullptr;
  }
};

TEST_F(PlayerRun, DockedLeftAndRightAsAnAppBar) {
  test::TestBandScope band(2);
  RecordingShell shell;
  IAppBarShellApi* previous = SetAppBarShellApi(&shell);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameDocked* docked = main.GetDockedFrame();
    ASSERT_NE(docked, nullptr);
    EXPECT_TRUE(test::PlayerRun::CommandEnabled(*video, kCmdDockLeft));
    video->SendMessage(WM_COMMAND, kCmdDockLeft, 0);
    ASSERT_EQ(main.GetShowMode(), kShowDockedLeft);
    EXPECT_TRUE(docked->IsRegistered());
    EXPECT_TRUE(docked->IsWindowVisible());
    EXPECT_FALSE(video->IsWindowVisible());
    EXPECT_EQ(main.GetActiveFrame(), docked->m_hWnd);
    const RecordingShell::Call* added = shell.Last(ABM_NEW);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->size, sizeof(APPBARDATA));
    EXPECT_EQ(added->callback, kAppBarCallbackMessage);
    ASSERT_NE(shell.Last(ABM_SETPOS), nullptr);
    EXPECT_EQ(shell.Last(ABM_SETPOS)->callback, 0u);
    EXPECT_EQ(shell.Last(ABM_SETPOS)->size, sizeof(APPBARDATA));
    // The whole bar moved past the other program's bar, the monitor's height.
    const RECT monitor = PrimaryMonitor();
    RECT r = docked->GetWindowRect();
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, monitor.top);
    EXPECT_EQ(r.bottom, monitor.bottom);
    EXPECT_EQ(r.right - r.left, 340);
    // Shared windows; the video area is 4:3.
    HWND player = main.GetVideoPlayer();
    EXPECT_EQ(GetParent(player), docked->GetSkinWindow().m_hWnd);
    EXPECT_EQ(GetParent(main.GetRemoteBand()->GetWindow()->m_hWnd), docked->GetRemoteContainer().m_hWnd);
    RECT v;
    GetWindowRect(player, &v);
    EXPECT_EQ(v.bottom - v.top, (v.right - v.left) * 3 / 4);
    // Only the inner edge sizes.
    EXPECT_EQ(docked->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(r.right - 2, r.top + 300)), HTRIGHT);
    EXPECT_EQ(docked->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 300)), HTCLIENT);
    // No wider than half the monitor, no narrower than one remote.
    docked->SetWindowPos(nullptr, 0, 0, 5000, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(docked->GetWindowRect().right - docked->GetWindowRect().left, (monitor.right - monitor.left) / 2);
    docked->SetWindowPos(nullptr, 0, 0, 100, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_GE(docked->GetWindowRect().right - docked->GetWindowRect().left, 200);
    // A full-screen program sends the bar down. (Its end asks for the top
    // again, which Wine does not give a window sent to the bottom, so that
    // half is not looked at here.)
    EXPECT_NE(docked->GetExStyle() & WS_EX_TOPMOST, 0u);
    docked->SendMessage(kAppBarCallbackMessage, ABN_FULLSCREENAPP, 1);
    EXPECT_EQ(docked->GetExStyle() & WS_EX_TOPMOST, 0u);
    docked->SendMessage(kAppBarCallbackMessage, ABN_FULLSCREENAPP, 0);

    // The remote setting shows and hides the band's container only.
    EXPECT_TRUE(docked->GetRemoteContainer().IsWindowVisible());
    video->SendMessage(WM_COMMAND, kCmdViewRemote, 0);
    EXPECT_TRUE(docked->GetRemoteContainer().IsWindowVisible());  // the band has remotes
    EXPECT_TRUE(main.GetShowRemote());                            // and the setting stays
    // Docked right while docked: the bar goes to the other edge.
    video->SendMessage(WM_COMMAND, kCmdDockRight, 0);
    ASSERT_EQ(main.GetShowMode(), kShowDockedRight);
    EXPECT_EQ(shell.Last(ABM_QUERYPOS)->edge, static_cast<UINT>(ABE_RIGHT));
    r = docked->GetWindowRect();
    EXPECT_EQ(r.right, monitor.right);
    EXPECT_EQ(docked->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 300)), HTLEFT);
    // The same command again: windowed, the bar removed.
    docked->SendMessage(WM_COMMAND, kCmdDockRight, 0);
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
    EXPECT_NE(shell.Last(ABM_REMOVE), nullptr);
    EXPECT_FALSE(docked->IsRegistered());
    EXPECT_FALSE(docked->IsWindowVisible());
    EXPECT_TRUE(video->IsWindowVisible());
    video->SendMessage(WM_COMMAND, kCmdDockRight, 0);
  });
  SetAppBarShellApi(previous);
  // Saved docked right; a new run starts there, and leaving removes the bar.
  EXPECT_EQ(app().GetProfileInt(L"Docked", L"Dock", -1), 2u);
  EXPECT_EQ(app().GetProfileInt(L"Main", L"ShowMode", -1), 4u);
  const size_t removes = [&] {
    size_t n = 0;
    for (auto& c : shell.calls) n += c.message == ABM_REMOVE;
    return n;
  }();
  EXPECT_EQ(removes, 2u);  // the command and the end of the run
}

// The shipped remote packages in the program's Remote folder, the
// simulator's remote chosen; the folder (to be deleted by the test), or
// empty when the packages could not be copied.
std::wstring InstallShippedRemote(CAppBase& app) {
  const std::wstring remotes = test::InstallShippedRemotes(GetProgramFolder());
  if (!remotes.empty()) app.WriteProfileString(L"Main", L"RemoteSimulator", L"VXTEST");
  return remotes;
}

// The main window binds its remote-shortcut test to the full-screen frame:
// with the simulator's remote of the shipped packages (loaded as the main
// window loads the definitions), its Pause key is no activity; a key that
// is no shortcut is.
TEST_F(PlayerRun, RemoteShortcutsAreNoActivityInFullScreen) {
  const std::wstring remotes = InstallShippedRemote(app());
  ASSERT_FALSE(remotes.empty());
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    main.LoadRemotes();
    ASSERT_NE(main.GetCurrentRemote(), nullptr);
    HWND player = main.GetVideoPlayer();
    const MSG pause = {player, WM_KEYDOWN, VK_PAUSE, 0};
    ASSERT_TRUE(main.IsRemoteShortcut(pause));
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    CFrameFullScreen* full = main.GetFullScreenFrame();
    ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
    ASSERT_TRUE(full->isRemoteShortcut);
    full->ShowPanels(FALSE, 0);
    Translate(*full, player, WM_KEYDOWN, VK_PAUSE, 0);
    EXPECT_FALSE(full->ArePanelsShown());
    Translate(*full, player, WM_KEYDOWN, 'Q', 0);
    EXPECT_TRUE(full->ArePanelsShown());
    full->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
  });
  test::DeleteFolderTree(remotes);
}

// The shipped remote's shortcuts (digits, Enter, Esc) press their keys
// when aimed at the player, yet what is typed into a dialog of the program
// (its edit or the dialog itself) or into an edit control in a frame stays
// where it was typed.
TEST_F(PlayerRun, RemoteShortcutsLeaveDialogsAndEditsTheirKeys) {
  const std::wstring remotes = InstallShippedRemote(app());
  ASSERT_FALSE(remotes.empty());
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    main.LoadRemotes();
    ASSERT_NE(main.GetCurrentRemote(), nullptr);
    HWND dialog = CreateWindowExW(0, L"#32770", L"Number", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, main.m_hWnd,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    HWND dialogEdit = CreateWindowExW(0, L"Edit", L"", WS_CHILD, 5, 5, 80, 20, dialog, nullptr, nullptr, nullptr);
    HWND frameEdit = CreateWindowExW(0, L"Edit", L"", WS_CHILD, 0, 0, 80, 20, main.GetVideoFrame()->m_hWnd,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(dialogEdit, nullptr);
    ASSERT_NE(frameEdit, nullptr);
    struct Key {
      UINT message;
      WPARAM key;
    };
    const Key keys[] = {{WM_KEYDOWN, '4'}, {WM_CHAR, L'4'}, {WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, VK_ESCAPE}};
    struct Target {
      const char* name;
      HWND window;
      bool taken;
    };
    const Target targets[] = {
        {"the player", main.GetVideoPlayer(), true},
        {"a dialog owned by the player", dialog, false},
        {"the edit of that dialog", dialogEdit, false},
        {"an edit control in the video frame", frameEdit, false},
    };
    for (const Target& target : targets) {
      for (const Key& key : keys) {
        MSG msg = {target.window, key.message, key.key, 1, 0, {0, 0}};
        ASSERT_TRUE(main.IsRemoteShortcut(msg)) << key.key;
        EXPECT_EQ(GetApp()->PreTranslateMessage(&msg) != FALSE, target.taken)
            << target.name << ": message " << key.message << " key " << key.key;
      }
    }
    DestroyWindow(frameEdit);
    DestroyWindow(dialog);
    // The commands posted for the player's keys are handled here.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  });
  test::DeleteFolderTree(remotes);
}

using test::GuideLog;
using test::GuideRegistration;

size_t Count(const std::wstring& text, const std::wstring& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void FixedClock(modes::LocalTime* now, modes::ZoneInfo* zone) {
  static int minute = 29;
  *now = {2026, 12, 15, 10, minute};
  *zone = {300, 0, -60, false};
  minute = minute == 29 ? 31 : 29;
}

TEST_F(PlayerRun, GuideThroughTheServicesFrame) {
  GuideRegistration registration;
  SetGuideClockForTest(&FixedClock);
  app().WriteProfileString(L"EPG", L"url.epg.server", L"http://127.0.0.1:9/epg?a=1&b=<2>");
  app().WriteProfileString(L"EPG", L"ZipID", L"90210");
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameServices* services = main.GetServicesFrame();
    CEPGControl* guide = main.GetGuideControl();
    ASSERT_NE(services, nullptr);
    ASSERT_NE(guide, nullptr);
    ASSERT_TRUE(guide->HasMovie()) << "the stand-in control is not registered";
    // The line-up was cleared at creation: no guide to show yet.
    EXPECT_FALSE(main.HasGuide());
    EXPECT_FALSE(test::PlayerRun::CommandEnabled(*video, kCmdViewGuide));
    // A box's input brings a line-up id (one that needs escaping).
    SetEpgLineupId(L"CA<04>&x");
    EXPECT_TRUE(test::PlayerRun::CommandEnabled(*video, kCmdViewGuide));
    // Beside the video frame's right edge: it slides out to the right.
    const RECT vr = video->GetWindowRect();
    services->SetWindowPos(nullptr, vr.right, vr.top, 340, 650, SWP_NOZORDER | SWP_NOACTIVATE);
    video->SendMessage(WM_COMMAND, kCmdViewGuide, 0);
    EXPECT_TRUE(main.IsGuideShown());
    EXPECT_TRUE(services->IsWindowVisible());
    EXPECT_EQ(services->GetMode(), CFrameServices::kModeGuide);
    EXPECT_EQ(services->GetLastAnimation(), static_cast<DWORD>(AW_SLIDE | AW_HOR_POSITIVE));
    EXPECT_EQ(GetParent(guide->m_hWnd), services->GetSkinWindow().m_hWnd);
    EXPECT_EQ(GetDlgCtrlID(guide->m_hWnd), static_cast<int>(kGuideWindowId));
    EXPECT_TRUE(guide->IsWindowVisible());
    CVXControl* title = services->GetSkinWindow().GetLayout()->FindControl(kCmdServicesTitle);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, L"PROGRAM GUIDE");

    // The request (as after a connection): 10:29 asks for 10:00.
    services->SendMessage(kServicesRefreshMessage, 0, 0);
    EXPECT_EQ(guide->GetDateTime(), L"2026-12-15 10:00");
    EXPECT_EQ(guide->GetUtcOffset(), L"-5");
    CVXControl* caption = services->GetSkinWindow().GetLayout()->FindControl(kCmdCaption);
    EXPECT_EQ(caption->text, L"Zip code: 90210, Lineup ID : CA<04>&x");
    std::wstring log = GuideLog(*guide);
    EXPECT_EQ(Count(log, L"open:0:"), 1u) << log;
    EXPECT_NE(log.find(L"EPG\\EPG.SWF\n"), std::wstring::npos) << log;
    // The arguments go escaped: they cannot change the invocation.
    EXPECT_NE(log.find(L"call:<invoke name=\"SetAppServerBaseUrl\" returntype=\"xml\"><arguments><string>"
                       L"http://127.0.0.1:9/epg?a=1&amp;b=&lt;2&gt;</string></arguments></invoke>\n"),
              std::wstring::npos) << log;
    EXPECT_NE(log.find(L"<arguments><string>CA&lt;04&gt;&amp;x</string><string>2026-12-15 10:00</string>"
                       L"<string></string><string></string><string></string></arguments>"),
              std::wstring::npos) << log;
    EXPECT_EQ(Count(log, L"call:"), 2u);
    // The same line-up in other letters and the same time: nothing sent.
    guide->SetEpgParams(L"ca<04>&X", L"2026-12-15 10:00", L"-5", TRUE);
    EXPECT_EQ(Count(GuideLog(*guide), L"call:"), 2u);
    // The next half hour (10:31): both calls again.
    services->SendMessage(kServicesRefreshMessage, 0, 0);
    EXPECT_EQ(guide->GetDateTime(), L"2026-12-15 10:30");
    EXPECT_EQ(Count(GuideLog(*guide), L"call:"), 4u);
    // The movie's calls: a watch request without a number does nothing; a
    // loaded movie gets the stored request again.
    COleControlSite* site = guide->GetMovieSite();
    std::vector<std::wstring> watched;
    guide->onWatch = [&](const std::wstring& n) { watched.push_back(n); };
    site->InvokeHelper(kDispidGuideFireCall, DISPATCH_METHOD,
                       {Variant(L"<invoke name=\"onProgramWatchRequested\"><arguments><string>7</string></arguments></invoke>")});
    site->InvokeHelper(kDispidGuideFireCall, DISPATCH_METHOD,
                       {Variant(L"<invoke name=\"onChannelSelected\"><arguments><number>205</number></arguments></invoke>")});
    EXPECT_EQ(watched, std::vector<std::wstring>{L"205"});
    site->InvokeHelper(kDispidGuideFireCall, DISPATCH_METHOD,
                       {Variant(L"<invoke name=\"onEpgApplicationLoaded\" returntype=\"xml\"/>")});
    EXPECT_EQ(Count(GuideLog(*guide), L"call:"), 6u);
    // Closing the frame turns the guide off.
    services->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_FALSE(main.IsGuideShown());
    EXPECT_FALSE(services->IsWindowVisible());
  });
  EXPECT_EQ(app().GetProfileInt(L"Main", L"ShowEPG", -1), 0u);
  SetGuideClockForTest(nullptr);
}

// The guide frame's title is worded by the language file: a language that
// words it otherwise shows its own words.
TEST_F(PlayerRun, GuideTitleIsTheLanguagesText) {
  GuideRegistration registration;
  const std::wstring language = GetProgramFolder() + L"Language\\GuideWords.rdb";
  ASSERT_TRUE(CopyFileW((GetProgramFolder() + L"Language\\English.rdb").c_str(), language.c_str(), FALSE));
  ASSERT_TRUE(WritePrivateProfileStringW(L"strings", L"services.wnd.title.format", L"Postcode %s - line-up %s",
                                         language.c_str()));
  app().WriteProfileString(L"Languages", L"Current", L"GuideWords.rdb");
  app().WriteProfileInt(L"Main", L"FirstTimeDlg", 0);
  app().WriteProfileString(L"EPG", L"ZipID", L"90210");
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameServices* services = main.GetServicesFrame();
    ASSERT_NE(services, nullptr);
    ASSERT_NE(main.GetGuideControl(), nullptr);
    SetEpgLineupId(L"CA04");
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdViewGuide, 0);
    EXPECT_TRUE(services->IsWindowVisible());
    services->SendMessage(kServicesRefreshMessage, 0, 0);
    CVXControl* caption = services->GetSkinWindow().GetLayout()->FindControl(kCmdCaption);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, L"Postcode 90210 - line-up CA04");
  });
  DeleteFileW(language.c_str());
}

// Numbers a language file gives are held to their use: a tip's width lies
// within 0 to 2000 pixels (0 leaving the usual 250) and a tip's period is
// never negative, so a language asking for -5 ms shows the tip at once.
TEST_F(PlayerRun, TheLanguagesNumbersAreHeldToTheirUse) {
  struct Case {
    const char* name;
    const wchar_t* width;
    const wchar_t* show;
    int tipWidth;
  };
  const Case cases[] = {
      {"a width past the largest and a negative period", L"100000", L"-5", 2000},
      {"a negative width and period", L"-50", L"-2147483648", 250},
  };
  const std::wstring language = GetProgramFolder() + L"Language\\TipNumbers.rdb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CopyFileW((GetProgramFolder() + L"Language\\English.rdb").c_str(), language.c_str(), FALSE));
    constexpr wchar_t kTip[] = L"player.tip.control.mode";
    ASSERT_TRUE(WritePrivateProfileStringW(kTip, L"width", c.width, language.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(kTip, L"timer.show", c.show, language.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(kTip, L"timer.hide", L"100000000", language.c_str()));
    app().WriteProfileString(L"Languages", L"Current", L"TipNumbers.rdb");
    app().WriteProfileInt(L"Main", L"FirstTimeDlg", 0);
    Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
      main.SetWarningFlags(kWarnControlModeTip, TRUE);
      main.ShowControlModeTip(TRUE);
      CVXBalloonToolTip& tip = main.GetControlModeTip();
      ASSERT_NE(tip.m_hWnd, nullptr);
      EXPECT_EQ(static_cast<int>(::SendMessageW(tip.m_hWnd, TTM_GETMAXTIPWIDTH, 0, 0)), c.tipWidth);
      // The show timer runs out at once and sets the hide timer.
      const DWORD start = GetTickCount();
      while (GetTickCount() - start < 1000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        Sleep(10);
      }
      EXPECT_FALSE(::KillTimer(main.m_hWnd, kTimerControlTipShow));
      EXPECT_TRUE(::KillTimer(main.m_hWnd, kTimerControlTipHide));
    });
  }
  DeleteFileW(language.c_str());
}

}  // namespace
}  // namespace ox
