// The player's windows as a person sees them, through the program's own run
// against the fake box with the shipped skin and language file (and the
// shipped remote packages where a test needs them): the box properties over
// a playing stream (headless, the decoders and a grabbing renderer) and
// control favourites sending their commands to the box; on a virtual
// display (scripts/xvfb-run, tests named OnScreen, the real renderers, real
// input) the box directory's rows, the docked and full-screen frames
// playing the box's stream, the box properties sheet and the control
// favourites; on a virtual display with a window manager (tests named
// WindowManager) the remote frame beside the video frame from the places an
// earlier run stored. What is on the screen is saved as pictures for a
// person to look at, and its pixels or geometry checked.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lang/res_db.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/ui/boxdlg/box_directory.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "core/ui/favourites/fvr_toolbar.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_geometry.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/testing/menu_watch.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "framework/dialog/property_sheet.h"
#include "framework/text/format.h"
#include "tests/support/peer_control.h"
#include "tests/support/screenshot.h"
#include "tests/support/stream_decoders.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;

constexpr int kWait = 20000;

const char* ScreenshotPath() { return getenv("OX_SCREENSHOT"); }

// What plays the box's stream: the decoders, and the grabbing renderers
// headless (on a display the real ones draw).
struct StreamPlayback {
  test::StreamDecoders decoders;
  std::unique_ptr<test::CGrabberRenderers> renderers =
      ScreenshotPath() ? nullptr : std::make_unique<test::CGrabberRenderers>();
};

class PlayerLooks : public test::StoredBoxRun {
 protected:
  void SetUp() override {
    test::StoredBoxRun::SetUp();
    // As scripts/play lays the program folder out: under Wine only the
    // plain Video Renderer draws into the player's own window.
    test::WriteTextFile(GetProgramFolder() + L"OXCore.ini",
                        L"[Main]\r\nFirstTimeDlg=0\r\n[PlayerProperties]\r\nUseVMR=0\r\nUseVMR9=0\r\nUseOverlay=0\r\n",
                        test::TextEncoding::kAnsi);
  }
  // The box streams half a minute of its own kind of stream at its rate.
  void Streaming() {
    const std::string file = test::Env("OX_TEST_DATA") + "/boxclip/box.asf";
    PeerCommand(ctl_, R"(reset {"stream": {"file": ")" + file +
                          R"(", "pace": true}, "config": {"capabilities": {"flags": [71, 5, 0], "mode_mask": 3, )"
                          R"("rate_mask": 0, "ext_flags": 0, "ext_value": 0, "modes": [1, 2]}}})");
  }
  void TearDown() override {
    if (!remotes_.empty()) test::DeleteFolderTree(remotes_);
    test::StoredBoxRun::TearDown();
  }
  // The stream request stays unanswered: connected without a stream.
  void Quiet() { PeerCommand(ctl_, R"(reset {"stream_request_ignore": true})"); }
  // The remote-control packages the build ships, in the program folder for
  // this test.
  void InstallRemotes() {
    remotes_ = test::InstallShippedRemotes(GetProgramFolder());
    ASSERT_FALSE(remotes_.empty()) << "no remote packages of the build (target default_remotes)";
  }
  // The box properties over the playing stream (the test of both fixtures).
  void CheckBoxProperties();
  // Control favourites sending the box their commands (the test of both
  // fixtures).
  void CheckControlFavourites();
  static bool Playing(CMainWnd& main) {
    return main.GetPlayer()->GetPlayState() == 4 && main.GetPlayer()->GetPicturesAtRenderer() > 0;
  }
  static void Settle(DWORD ms = 600) { PumpMessagesUntil([] { return false; }, ms); }
  // Saves the screen's rectangle r as the picture with the suffix.
  static std::vector<uint32_t> Save(const RECT& r, const std::string& suffix) {
    std::vector<uint32_t> pixels = test::CaptureScreen(r);
    std::string path = ScreenshotPath();
    path.insert(path.rfind('.'), suffix);
    EXPECT_TRUE(test::SaveBitmap(path.c_str(), r.right - r.left, r.bottom - r.top, pixels)) << path;
    return pixels;
  }
  // Runs the loop until the idle updates reached the watched menu bar
  // once more (they run after a message to the frame).
  static bool IdleUpdated(test::MenuWatch& watch, CWnd& frame) {
    RunOptions idle;
    idle.timeoutMs = kWait;
    const int updates = watch.IdleUpdates();
    frame.PostMessage(WM_NULL);
    return RunUntil([&] { return watch.IdleUpdates() > updates; }, idle) == RunResult::kDone;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, const RECT& r, int x, int y) {
    return pixels[static_cast<size_t>(y - r.top) * (r.right - r.left) + (x - r.left)] & 0xFFFFFF;
  }

  std::wstring remotes_;
};

class PlayerLooksOnScreen : public PlayerLooks {
 protected:
  void SetUp() override {
    if (!ScreenshotPath()) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
    PlayerLooks::SetUp();
  }
};

// ---- What the checks look at ----------------------------------------------------------

double Luminance(uint32_t rgb) {
  auto channel = [](uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

// The contrast of the text in a row: between the row's background (its
// most frequent colour) and the colour that stands out most from it.
double TextContrast(const std::vector<uint32_t>& pixels, uint32_t* background = nullptr) {
  std::map<uint32_t, int> counts;
  for (uint32_t p : pixels) ++counts[p & 0xFFFFFF];
  uint32_t back = 0;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) back = colour, most = n;
  const double lb = Luminance(back);
  double best = 1.0;
  for (const auto& [colour, n] : counts) {
    const double l = Luminance(colour);
    best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
  }
  if (background) *background = back;
  return best;
}

bool Colourful(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return std::max({r, g, b}) > 150 && std::max({r, g, b}) - std::min({r, g, b}) > 100;
}

RECT ScreenRectOf(HWND window) {
  RECT r = {};
  ::GetWindowRect(window, &r);
  return r;
}

// The renderer's picture fills the player window at the picture's shape:
// inside the client area, centred, touching both sides or both ends.
void ExpectPictureFitted(CMainWnd& main, const char* where) {
  SCOPED_TRACE(where);
  HWND player = main.GetVideoPlayer();
  const std::vector<HWND> videos = test::FindVideoWindows(player);
  ASSERT_EQ(videos.size(), 1u);
  RECT client;
  ::GetClientRect(player, &client);
  RECT v = ScreenRectOf(videos[0]);
  ::MapWindowPoints(nullptr, player, reinterpret_cast<POINT*>(&v), 2);
  printf("%s: picture %ldx%ld at %ld,%ld in the player's %ldx%ld\n", where, v.right - v.left, v.bottom - v.top,
         v.left, v.top, client.right, client.bottom);
  EXPECT_GE(v.left, 0);
  EXPECT_GE(v.top, 0);
  EXPECT_LE(v.right, client.right);
  EXPECT_LE(v.bottom, client.bottom);
  EXPECT_TRUE((v.left == 0 && v.right == client.right) || (v.top == 0 && v.bottom == client.bottom))
      << v.left << "," << v.top << "," << v.right << "," << v.bottom;
  EXPECT_LE(std::abs(v.left - (client.right - v.right)), 1);
  EXPECT_LE(std::abs(v.top - (client.bottom - v.bottom)), 1);
}

// ---- The box directory (12) -------------------------------------------------------------

// The box directory over the playing player: the box's row, selected by a
// real click, and not selected after a click below it, each with a text
// that stands out from its row (the skin's row pictures under the list's
// black texts). Saved as _directory.
TEST_F(PlayerLooksOnScreen, BoxDirectoryRowsAreReadable) {
  Quiet();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    double selectedContrast = 0, plainContrast = 0;
    uint32_t selectedBack = 0, plainBack = 0;
    ModalDriver driver({[&](CWnd& modal) {
      auto* directory = dynamic_cast<CBoxDirectoryDlg*>(&modal);
      ASSERT_NE(directory, nullptr);
      CDeviceList& list = directory->list();
      ASSERT_EQ(list.GetItemCount(), 1);
      Settle();
      RECT label = {};
      ASSERT_TRUE(list.GetItemRect(0, &label, LVIR_LABEL));
      ::MapWindowPoints(list.m_hWnd, nullptr, reinterpret_cast<POINT*>(&label), 2);
      auto click = [](POINT pt) {
        test::SendMouse(pt, MOUSEEVENTF_LEFTDOWN);
        test::SendMouse(pt, MOUSEEVENTF_LEFTUP);
      };
      auto selected = [&] { return list.GetItemState(0, LVIS_SELECTED) != 0; };
      click({(label.left + label.right) / 2, (label.top + label.bottom) / 2});
      ASSERT_TRUE(PumpMessagesUntil(selected, kWait));
      Settle();
      const RECT dialog = directory->GetWindowRect();
      const std::vector<uint32_t> shot = Save(dialog, "_directory");
      auto row = [&](const std::vector<uint32_t>& pixels) {
        std::vector<uint32_t> out;
        for (LONG y = label.top + 2; y < label.bottom - 2; ++y)
          for (LONG x = label.left + 2; x < label.right - 2; ++x) out.push_back(At(pixels, dialog, x, y));
        return out;
      };
      selectedContrast = TextContrast(row(shot), &selectedBack);
      click({(label.left + label.right) / 2, label.bottom + 40});
      ASSERT_TRUE(PumpMessagesUntil([&] { return !selected(); }, kWait));
      Settle();
      plainContrast = TextContrast(row(Save(dialog, "_directory_unselected")), &plainBack);
      directory->PostMessage(WM_COMMAND, IDCANCEL);
    }}, 60000);
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdViewDevices, 0);
    EXPECT_FALSE(driver.timedOut());
    printf("directory row: selected %06X contrast %.1f, not selected %06X contrast %.1f\n", selectedBack,
           selectedContrast, plainBack, plainContrast);
    EXPECT_GE(selectedContrast, 4.5) << std::hex << selectedBack;
    EXPECT_GE(plainContrast, 4.5) << std::hex << plainBack;
    // The selected row looks selected.
    EXPECT_NE(selectedBack, plainBack);
  });
}

// ---- The docked and full-screen frames (13, 14) -------------------------------------------

// The stream playing in the docked frame: the renderer's picture fills the
// docked player window at its shape (it kept the windowed frame's place
// and size before: a black band on the left, the rest cut off), and its
// bars start at the window's left edge. Saved as _docked.
TEST_F(PlayerLooksOnScreen, DockedFramePlaysThePictureFitted) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  Streaming();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return Playing(main); }, 60000));
    Settle(1000);
    ExpectPictureFitted(main, "windowed");
    for (UINT command : {kCmdDockLeft, kCmdDockRight}) {
      main.GetVideoFrame()->SendMessage(WM_COMMAND, command, 0);
      Settle(1500);
      ASSERT_TRUE(main.GetDockedFrame()->IsWindowVisible());
      ExpectPictureFitted(main, command == kCmdDockLeft ? "docked left" : "docked right");
      const RECT player = ScreenRectOf(main.GetVideoPlayer());
      const std::vector<uint32_t> pixels =
          Save(main.GetDockedFrame()->GetWindowRect(), command == kCmdDockLeft ? "_docked" : "_docked_right");
      const RECT frame = main.GetDockedFrame()->GetWindowRect();
      // The picture's first bar at the player's left edge, its last one at
      // the right edge (half way down, below the clock).
      const int y = (player.top + player.bottom) / 2;
      EXPECT_TRUE(Colourful(At(pixels, frame, player.left + 3, y))) << std::hex << At(pixels, frame, player.left + 3, y);
      EXPECT_TRUE(Colourful(At(pixels, frame, player.right - 4, y))) << std::hex << At(pixels, frame, player.right - 4, y);
      main.GetDockedFrame()->SendMessage(WM_COMMAND, command, 0);  // back to windowed
      Settle(1500);
      ASSERT_EQ(main.GetShowMode(), kShowWindowed);
      ExpectPictureFitted(main, "windowed again");
    }
  });
}

// Full screen with the stream playing: the top panel's caption is whole,
// on its own row above the menu bar (the menu band covered it after
// "OstrelPlayer - Den (con"), and the picture fills the screen's player
// area at its shape. Saved as _fullscreen and _fullscreen_top.
TEST_F(PlayerLooksOnScreen, FullScreenCaptionIsWholeOverThePicture) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  Streaming();
  test::MessageBoxAnswers prompts({}, IDOK);  // entering full screen tells the video is enlarged
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return Playing(main); }, 60000));
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
    CFrameFullScreen* full = main.GetFullScreenFrame();
    full->ShowPanels(TRUE, 0);
    Settle(1500);
    ExpectPictureFitted(main, "full screen");
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    Save(screen, "_fullscreen");
    CFrameFullScreenTop& top = full->GetTopPanel();
    CVXControl* caption = top.GetSkinWindow().GetLayout()->FindControl(kCmdCaption);
    ASSERT_NE(caption, nullptr);
    const std::wstring title = caption->text;
    EXPECT_NE(title.find(L"Den"), std::wstring::npos);
    RECT captionRect = caption->rect;
    ::MapWindowPoints(top.GetSkinWindow().m_hWnd, nullptr, reinterpret_cast<POINT*>(&captionRect), 2);
    const RECT menu = top.GetMenuBar().GetWindowRect();
    RECT overlap;
    EXPECT_FALSE(IntersectRect(&overlap, &captionRect, &menu))
        << "the menu bar " << menu.left << "," << menu.top << " over the caption " << captionRect.left << ","
        << captionRect.top << "-" << captionRect.right << "," << captionRect.bottom;
    // As a person sees it: the title's light text shows in every column
    // the whole title takes when drawn with the skin's title font (checked
    // against the title drawn here, a column or two either way), and
    // nothing light is drawn after it in the caption's place.
    const RECT panel = top.GetWindowRect();
    const std::vector<uint32_t> pixels = Save(panel, "_fullscreen_top");
    const int height = captionRect.bottom - captionRect.top;
    std::vector<uint32_t> drawn;
    SIZE extent = {};
    {
      HDC screenDc = GetDC(nullptr);
      HDC dc = CreateCompatibleDC(screenDc);
      BITMAPINFO info = {};
      info.bmiHeader = {sizeof(BITMAPINFOHEADER), captionRect.right - captionRect.left, -height, 1, 32, BI_RGB};
      void* bits = nullptr;
      HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
      HFONT font = CreateFontW(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
      HGDIOBJ oldFont = SelectObject(dc, font);
      GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &extent);
      SetBkColor(dc, RGB(0, 0, 0));
      SetTextColor(dc, RGB(255, 255, 255));
      TextOutW(dc, 0, 0, title.c_str(), static_cast<int>(title.size()));
      GdiFlush();
      const auto* p = static_cast<const uint32_t*>(bits);
      drawn.assign(p, p + static_cast<size_t>(captionRect.right - captionRect.left) * height);
      SelectObject(dc, oldFont);
      DeleteObject(font);
      SelectObject(dc, oldBitmap);
      DeleteObject(bitmap);
      DeleteDC(dc);
      ReleaseDC(nullptr, screenDc);
    }
    const LONG width = captionRect.right - captionRect.left;
    auto light = [](uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; };
    std::vector<bool> shown(static_cast<size_t>(width)), wanted(static_cast<size_t>(width));
    LONG lastLight = -1;
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) {
        if (light(At(pixels, panel, captionRect.left + x, captionRect.top + y))) shown[x] = true, lastLight = std::max(lastLight, x);
        if (light(drawn[static_cast<size_t>(y) * width + x])) wanted[x] = true;
      }
    int columns = 0, missing = 0;
    for (LONG x = 0; x < width; ++x) {
      if (!wanted[x]) continue;
      ++columns;
      bool seen = false;
      for (LONG d = -2; d <= 2 && !seen; ++d) seen = x + d >= 0 && x + d < width && shown[x + d];
      missing += seen ? 0 : 1;
    }
    printf("caption \"%ls\": %ld pixels wide, %d of its %d text columns shown, light text up to %ld of %ld\n",
           title.c_str(), extent.cx, columns - missing, columns, lastLight, width);
    EXPECT_LE(extent.cx, width);
    ASSERT_GT(columns, 0);
    EXPECT_LE(missing, columns / 10);
    EXPECT_LE(lastLight, extent.cx + 4);
  });
}

// ---- The box properties (16) -------------------------------------------------------------

// The box properties from the player's command while the stream plays,
// the shipped remote packages installed: the sheet's pages read the box
// with sessions of their own beside the player's, which goes on playing
// while the sheet is open and after it closes, its remote in the remote
// frame and the box's favourites group open in the toolbar throughout.
TEST_F(PlayerLooks, BoxPropertiesLeaveThePlayerConnected) { CheckBoxProperties(); }
// The same on a display with the real renderers, as a person opens and
// closes it: Alt+P, then P (Player > Properties), and Esc; the sheet and
// the player after it closed saved as _properties*, _after_properties*.
TEST_F(PlayerLooksOnScreen, BoxPropertiesLeaveThePlayerConnected) { CheckBoxProperties(); }

void PlayerLooks::CheckBoxProperties() {
  InstallRemotes();
  StreamPlayback playback;
  ASSERT_TRUE(playback.decoders.registered);
  const bool onScreen = ScreenshotPath() != nullptr;
  Streaming();
  test::MessageBoxAnswers answers({}, IDOK);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_NE(toolbar, nullptr);
    // Connected and playing, the tuner's remote shown in the remote frame,
    // the box's favourites group open.
    std::wstring group;
    auto whole = [&] {
      std::string missing;
      if (!main.IsConnected()) missing += " connection";
      if (!Playing(main)) missing += " playing";
      if (!main.GetCurrentRemote()) missing += " remote";
      if (!main.GetRemoteFrame()->IsWindowVisible()) missing += " remote frame";
      if (!toolbar->IsWindowVisible() || !toolbar->IsWindowEnabled()) missing += " favourites toolbar";
      if (toolbar->groups().currentPath().empty() || (!group.empty() && toolbar->groups().currentPath() != group))
        missing += " favourites group";
      return missing;
    };
    ASSERT_TRUE(PumpMessagesUntil([&] { return whole().empty(); }, 60000)) << "without" << whole();
    group = toolbar->groups().currentPath();
    bool infoRead = false;
    std::string whileOpen = "never open";
    ModalDriver driver({[&](CWnd& modal) {
      auto* sheet = dynamic_cast<CPropertySheet*>(&modal);
      ASSERT_NE(sheet, nullptr);
      ASSERT_EQ(sheet->GetPageCount(), 3);
      // The information page reads the box's configuration.
      sheet->SetActivePage(2);
      infoRead = PumpMessagesUntil([&] {
        wchar_t text[256] = {};
        ::GetDlgItemTextW(sheet->GetPage(2)->m_hWnd, IDC_INFO_STATUS, text, 256);
        return std::wstring(text).find(L"read") != std::wstring::npos;
      }, kWait);
      Settle(1000);
      whileOpen = whole();
      if (!onScreen) {
        PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
        return;
      }
      Save(sheet->GetWindowRect(), "_properties");
      SetForegroundWindow(sheet->m_hWnd);
      test::SendKey(VK_ESCAPE);
    }}, 60000);
    if (onScreen) {
      CVXMenuBar& bar = video->GetMenuBar();
      test::MenuWatch watch(bar, video->m_hWnd);
      ASSERT_TRUE(watch.Hooked());
      ASSERT_TRUE(IdleUpdated(watch, *video));
      // In the Player menu: the properties item, enabled, chosen by its letter.
      auto choose = [&] {
        const test::MenuWatch::Shot& player = watch.Shots().back();
        bool found = false;
        for (size_t i = 0; i < player.ids.size(); ++i) {
          if (player.ids[i] != kCmdBoxProperties) continue;
          found = true;
          EXPECT_NE(player.texts[i].find(L"&Properties"), std::wstring::npos);
          EXPECT_EQ(player.states[i] & MFS_GRAYED, 0u);
        }
        EXPECT_TRUE(found);
        test::SendKey('P');
      };
      EXPECT_TRUE(watch.Play({{0, 1, choose}},
                             [&] {
                               SetForegroundWindow(video->m_hWnd);
                               video->SetFocus();
                               test::SendKey('P', {VK_MENU});
                             },
                             [&] { return driver.stepsRun() > 0; }))
          << watch.Log();
    } else {
      video->SendMessage(WM_COMMAND, kCmdBoxProperties, 0);
    }
    EXPECT_FALSE(driver.timedOut());
    EXPECT_TRUE(infoRead);
    EXPECT_EQ(whileOpen, "") << "while the sheet was open, without" << whileOpen;
    // Still playing after it closed, with its remote and favourites.
    EXPECT_TRUE(PumpMessagesUntil([&] { return whole().empty(); }, 60000)) << "after the sheet, without" << whole();
    EXPECT_NE(main.GetCurrentInput(), nullptr);
    if (onScreen) {
      Settle(1000);
      RECT both = video->GetWindowRect();
      if (main.GetRemoteFrame()->IsWindowVisible()) {
        const RECT remote = main.GetRemoteFrame()->GetWindowRect();
        UnionRect(&both, &both, &remote);
      }
      Save(both, "_after_properties");
    }
  });
}

// ---- Control favourites ------------------------------------------------------------------

// Control favourites in the group the player opens for the box's input
// (its tuner) while the stream plays, the shipped remote packages giving
// the remote: a favourite of one of the tuner's keys is enabled, and using
// it sends the box what its command means there. Guide is a key the box
// sends by infra-red (message 135, key 36 in the first entry); Channel up on
// a tuner is the box's own channel step (message 137, operation 0), not its
// infra-red key 4. Pause, no key of a tuner, stays disabled and sends
// nothing. Headless, the buttons get the mouse's messages.
TEST_F(PlayerLooks, ControlFavouriteSendsItsKeyToTheBox) { CheckControlFavourites(); }
// The same with a real click on each button; the strip saved as
// _control_favourites.
TEST_F(PlayerLooksOnScreen, ControlFavouriteSendsItsKeyToTheBox) { CheckControlFavourites(); }

void PlayerLooks::CheckControlFavourites() {
  InstallRemotes();
  const std::filesystem::path favourites = std::filesystem::path(GetProgramFolder()) / L"Favorites";
  std::error_code ignored;
  std::filesystem::remove_all(favourites, ignored);
  StreamPlayback playback;
  ASSERT_TRUE(playback.decoders.registered);
  const bool onScreen = ScreenshotPath() != nullptr;
  // (The player loads the input's remotes once the stream plays.)
  Streaming();
  struct Case {
    const wchar_t* caption;
    const wchar_t* command;
    bool usable;
    const char* code;   // the message the box gets (or must not get)
    const char* plain;  // how its payload begins
  };
  // (In this order: once a later click's message is at the box, an earlier
  // click's would be too.)
  const Case cases[] = {
      {L"Pause", L"id.remote.pause", false, "135", "18000000"},
      {L"Guide", L"id.remote.guide", true, "135", "24000000"},
      {L"Up", L"id.remote.channel.up", true, "137", "0000000000000000ff"},
  };
  const int count = static_cast<int>(std::size(cases));
  auto received = [&](const char* code, const std::string& plain) {
    for (const auto& r : test::PeerRecords(ctl_, "MSG"))
      if (r.count("code") && r.at("code") == code && r.count("plain") && r.at("plain").rfind(plain, 0) == 0)
        return true;
    return false;
  };
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo& video = *main.GetVideoFrame();
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_NE(toolbar, nullptr);
    RunOptions options;
    options.timeoutMs = kWait;
    // Playing the tuner with its remote; the box's group open.
    ASSERT_TRUE(PumpMessagesUntil([&] { return Playing(main) && main.GetCurrentRemote() && toolbar->IsWindowEnabled(); },
                                  60000))
        << "playing " << Playing(main) << " remote " << (main.GetCurrentRemote() != nullptr) << " favourites group "
        << toolbar->IsWindowEnabled();
    ASSERT_TRUE(main.GetCurrentInput()->IsTuner());
    for (const Case& c : cases) {
      FavoriteItem item;
      item.type = kFavoriteControl;
      item.caption = c.caption;
      item.id = c.command;
      item.isImage = false;
      ASSERT_TRUE(toolbar->AddFavorite(item));
    }
    ASSERT_EQ(toolbar->GetControlCount(), count);
    // Enabled through the frame's route, and drawn so once the idle
    // updates ran.
    auto enabled = [&](int i) {
      const CVXControl* button = toolbar->GetControlAt(i);
      return CommandEnabled(video, button->commandId) && (button->state & skin::kStateBaseMask) != skin::kStateDisabled;
    };
    auto asWanted = [&] {
      for (int i = 0; i < count; ++i)
        if (enabled(i) != cases[i].usable) return false;
      return true;
    };
    video.PostMessage(WM_NULL);  // the idle updates run after a message
    EXPECT_EQ(RunUntil(asWanted, options), RunResult::kDone) << "the current remote's commands:" << [&] {
      std::string names;
      for (const std::wstring& name : toolbar->supportedCommands()) names += " " + WideToUtf8(name);
      return names;
    }();
    if (onScreen) {
      Settle();
      Save(toolbar->GetWindowRect(), "_control_favourites");
    }
    RunOptions box = options;
    box.pollMs = 100;  // the box's records come from another process
    for (int i = 0; i < count; ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(WideToUtf8(c.caption));
      const RECT r = toolbar->GetControlAt(i)->rect;
      const POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      if (onScreen) {
        test::ClickWindowAt(toolbar->m_hWnd, at);
      } else {
        toolbar->PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        toolbar->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        toolbar->PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
      }
      if (c.usable)
        EXPECT_EQ(RunUntil([&] { return received(c.code, c.plain); }, box), RunResult::kDone)
            << "the box got no message " << c.code << " beginning " << c.plain;
    }
    for (const Case& c : cases)
      if (!c.usable) EXPECT_FALSE(received(c.code, c.plain)) << WideToUtf8(c.caption) << " was sent";
    // Channel up was no infra-red key.
    EXPECT_FALSE(received("135", "04000000"));
  });
  std::filesystem::remove_all(favourites, ignored);
}

// ---- The menus, the video's double click and the resize prompt --------------------------------

// A message box of the program's thread as it shows (hooks on the thread's
// messages): once it is up, it is painted, looked at (its texts, its check
// box) and answered with the person's real input.
class BoxWatch {
 public:
  struct Seen {
    std::wstring text;
    bool hasCheck = false;
    bool checked = false;
    std::vector<uint32_t> pixels;
    RECT rect = {};
  };
  explicit BoxWatch(std::function<void()> answer) : answer_(std::move(answer)) {
    t_box = this;
    up_ = RegisterWindowMessageW(L"OxTestBoxUp");
    hooks_[0] = SetWindowsHookExW(WH_CALLWNDPROCRET, &Created, nullptr, GetCurrentThreadId());
    hooks_[1] = SetWindowsHookExW(WH_MSGFILTER, &Filter, nullptr, GetCurrentThreadId());
  }
  ~BoxWatch() {
    for (HHOOK hook : hooks_)
      if (hook) UnhookWindowsHookEx(hook);
    t_box = nullptr;
  }
  const std::vector<Seen>& seen() const { return seen_; }

 private:
  static LRESULT CALLBACK Created(int code, WPARAM wParam, LPARAM lParam) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && t_box && m && m->message == WM_INITDIALOG) PostMessageW(m->hwnd, t_box->up_, 0, 0);
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && t_box && msg && msg->message == t_box->up_) t_box->Up(msg->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  void Up(HWND box) {
    Seen seen;
    UpdateWindow(box);
    GetWindowRect(box, &seen.rect);
    seen.pixels = test::WindowPixels(box, seen.rect);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t cls[32] = {}, text[1024] = {};
      GetClassNameW(child, cls, 32);
      GetWindowTextW(child, text, 1024);
      if (_wcsicmp(cls, L"Static") == 0) seen.text += text;
    }
    if (HWND check = GetDlgItem(box, kMsgBoxCheckId)) {
      seen.hasCheck = true;
      seen.checked = SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    seen_.push_back(std::move(seen));
    if (answer_) answer_();
  }

  static thread_local BoxWatch* t_box;
  std::function<void()> answer_;
  UINT up_ = 0;
  HHOOK hooks_[2] = {};
  std::vector<Seen> seen_;
};
thread_local BoxWatch* BoxWatch::t_box = nullptr;

// A real double click in the middle of a window.
void DoubleClick(HWND window) {
  test::ClickWindow(window);
  test::ClickWindow(window);
}

// A real double click on the video goes to full screen, and a double
// click on it in full screen goes back; the video frame's full-screen
// button then shows the press of the command that ran (without a click of
// its own) and ends it.
TEST_F(PlayerLooksOnScreen, DoubleClickOnTheVideoTogglesFullScreen) {
  Quiet();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    RunOptions options;
    options.timeoutMs = kWait;
    DoubleClick(main.GetVideoPlayer());
    ASSERT_EQ(RunUntil([&] { return main.GetShowMode() == kShowFullScreen; }, options), RunResult::kDone);
    CVXWindow& skin = main.GetVideoFrame()->GetSkinWindow();
    CVXControl* button = skin.GetLayout()->FindControl(kCmdFullScreen);
    ASSERT_NE(button, nullptr);
    auto pressed = [&] { return (button->state & skin::kStateBaseMask) == skin::kStatePressed; };
    EXPECT_FALSE(pressed());
    DoubleClick(main.GetVideoPlayer());
    EXPECT_EQ(RunUntil([&] { return main.GetShowMode() == kShowWindowed && pressed(); }, options), RunResult::kDone)
        << "mode " << main.GetShowMode();
    EXPECT_EQ(RunUntil([&] { return !pressed(); }, options), RunResult::kDone);
  });
}

// Control > Input as a person opens it while the box streams: Alt+C, then
// I; the submenu lists the box's own three inputs by their
// kinds and names, the current one (the tuner) checked, the unconfigured
// one greyed. Down and Enter choose the cable box: the box is told and the
// player shows it as the current input. The menus saved as _input_control
// and _input_menu.
TEST_F(PlayerLooksOnScreen, InputSubmenuChoosesTheBoxsInput) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  Streaming();
  test::MessageBoxAnswers answers({}, IDOK);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return Playing(main); }, 60000));
    ASSERT_EQ(main.GetCurrentInputIndex(), 0);
    CFrameVideo* video = main.GetVideoFrame();
    CVXMenuBar& bar = video->GetMenuBar();
    test::MenuWatch watch(bar, video->m_hWnd);
    ASSERT_TRUE(watch.Hooked());
    ASSERT_TRUE(IdleUpdated(watch, *video));
    constexpr int kCable = 1;
    // In the control menu: the Input item, enabled, opened by its letter.
    auto toInput = [&] {
      const test::MenuWatch::Shot& control = watch.Shots().back();
      bool found = false;
      for (int i = 0; i < GetMenuItemCount(control.menu) && !found; ++i) {
        HMENU sub = GetSubMenu(control.menu, i);
        if (!sub || !InRange(kCommandsAvInput, GetMenuItemID(sub, 0))) continue;
        found = true;
        EXPECT_EQ(control.texts[static_cast<size_t>(i)], L"&Input");
        EXPECT_EQ(control.states[static_cast<size_t>(i)] & MFS_GRAYED, 0u);
      }
      EXPECT_TRUE(found);
      test::SendKey('I');
    };
    // In the submenu (its first item selected): Down to the cable box, Enter.
    auto choose = [] {
      for (int i = 0; i < kCable; ++i) test::SendKey(VK_DOWN);
      test::SendKey(VK_RETURN);
    };
    EXPECT_TRUE(watch.Play({{1, 1, toInput}, {1, 2, choose}},
                           [&] {
                             SetForegroundWindow(video->m_hWnd);
                             video->SetFocus();
                             test::SendKey('C', {VK_MENU});
                           },
                           [&] { return main.GetCurrentInputIndex() == kCable; }))
        << watch.Log() << "current input " << main.GetCurrentInputIndex();
    EXPECT_EQ(main.GetCurrentInputIndex(), kCable);
    // The box was told: its own current input is the cable box.
    EXPECT_TRUE(test::WaitForRecords(ctl_, "MSG", kWait, [](const auto& records) {
      for (const auto& r : records)
        if (r.count("code") && r.at("code") == "133" && r.count("plain") && r.at("plain").rfind("01", 0) == 0)
          return true;
      return false;
    })) << "no selection of the cable box reached the box";

    const test::MenuWatch::Shot* control = nullptr;
    const test::MenuWatch::Shot* inputs = nullptr;
    for (const test::MenuWatch::Shot& shot : watch.Shots()) {
      if (shot.level == 1 && shot.item == 1 && !control) control = &shot;
      if (shot.level == 2 && !inputs) inputs = &shot;
    }
    ASSERT_NE(control, nullptr) << watch.Log();
    ASSERT_NE(inputs, nullptr) << watch.Log();
    const BoxConfig& config = main.GetBoxConfig();
    ASSERT_EQ(config.GetInputCount(), 3);
    ASSERT_EQ(inputs->texts.size(), 3u);
    for (size_t i = 0; i < inputs->texts.size(); ++i) {
      SCOPED_TRACE(i);
      printf("input %zu: %ls%s%s\n", i, inputs->texts[i].c_str(), inputs->states[i] & MFS_CHECKED ? " (checked)" : "",
             inputs->states[i] & MFS_GRAYED ? " (greyed)" : "");
      EXPECT_EQ(inputs->ids[i], kCommandsAvInput.first + i);
      // Its kind and the name the box gives it (the fixed list had four
      // kinds and no names).
      const InputSlot& slot = config.GetInput(static_cast<int>(i));
      const std::u16string kind = slot.GetInputTypeText(), name = slot.GetDisplayName();
      EXPECT_FALSE(name.empty());
      EXPECT_EQ(inputs->texts[i], std::wstring(kind.begin(), kind.end()) + L":\t" + std::wstring(name.begin(), name.end()));
      EXPECT_EQ((inputs->states[i] & MFS_CHECKED) != 0, i == 0);
      EXPECT_EQ((inputs->states[i] & MFS_GRAYED) != 0, i == 2);
    }
    for (const auto& [shot, suffix] : {std::pair{control, "_input_control"}, std::pair{inputs, "_input_menu"}}) {
      std::string path = ScreenshotPath();
      path.insert(path.rfind('.'), suffix);
      EXPECT_TRUE(test::SaveBitmap(path.c_str(), shot->rect.right - shot->rect.left, shot->rect.bottom - shot->rect.top,
                                   shot->pixels))
          << path;
    }
  });
}

// Entering full screen (Alt+Enter) while the video plays at the fitting
// size tells once that it is enlarged: the box with its check box ticked,
// answered with Enter, keeps it from asking again. Saved as _resize_prompt.
// The keys reach the player once the favourites' drop-down panel has been
// made (hidden, when the box's group opens): that panel took the focus as
// it was made, and Alt+Enter went to its hidden strip.
TEST_F(PlayerLooksOnScreen, EnteringFullScreenTellsOnceThatTheVideoIsEnlarged) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  Streaming();
  BoxWatch boxes([] { test::SendKey(VK_RETURN); });
  // The real box, as a person sees it.
  MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return Playing(main); }, 60000));
    ASSERT_EQ(main.TestWarningFlags(kWarnNoResizePrompt), 0u);
    ASSERT_EQ(main.GetPlayer()->GetVideoSizeMode(), 0);
    RunOptions options;
    options.timeoutMs = kWait;
    auto altEnter = [&](CFrameBase* frame) {
      SetForegroundWindow(frame->m_hWnd);
      frame->SetFocus();
      test::SendKey(VK_RETURN, {VK_MENU});
    };
    // The keyboard's window is never one that is not shown.
    auto focusShown = [] {
      const HWND focus = GetFocus();
      return !focus || IsWindowVisible(focus);
    };
    EXPECT_TRUE(focusShown());
    altEnter(main.GetVideoFrame());
    ASSERT_EQ(RunUntil([&] { return main.GetShowMode() == kShowFullScreen; }, options), RunResult::kDone)
        << "focus " << GetFocus() << (focusShown() ? " shown" : " hidden");
    ASSERT_EQ(boxes.seen().size(), 1u);
    const BoxWatch::Seen& prompt = boxes.seen()[0];
    EXPECT_NE(prompt.text.find(L"enlarged"), std::wstring::npos) << std::string(prompt.text.begin(), prompt.text.end());
    EXPECT_TRUE(prompt.hasCheck);
    EXPECT_TRUE(prompt.checked);
    std::string path = ScreenshotPath();
    path.insert(path.rfind('.'), "_resize_prompt");
    EXPECT_TRUE(test::SaveBitmap(path.c_str(), prompt.rect.right - prompt.rect.left, prompt.rect.bottom - prompt.rect.top,
                                 prompt.pixels));
    EXPECT_NE(main.TestWarningFlags(kWarnNoResizePrompt), 0u);
    // Back, and full screen once more: nothing asked. Once by Alt+Enter,
    // once by the View menu's Full Screen item (Alt+V, Down twice, Enter).
    main.GetFullScreenFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowWindowed);
    altEnter(main.GetVideoFrame());
    EXPECT_EQ(RunUntil([&] { return main.GetShowMode() == kShowFullScreen; }, options), RunResult::kDone);
    EXPECT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(focusShown());
    main.GetFullScreenFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowWindowed);
    CFrameVideo* video = main.GetVideoFrame();
    test::MenuWatch watch(video->GetMenuBar(), video->m_hWnd);
    ASSERT_TRUE(watch.Hooked());
    EXPECT_TRUE(watch.Play({{2, 1, [] {
                              test::SendKey(VK_DOWN);
                              test::SendKey(VK_DOWN);
                              test::SendKey(VK_RETURN);
                            }}},
                           [&] {
                             SetForegroundWindow(video->m_hWnd);
                             video->SetFocus();
                             test::SendKey('V', {VK_MENU});
                           },
                           [&] { return main.GetShowMode() == kShowFullScreen; }))
        << watch.Log();
    EXPECT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(focusShown());
  });
  SetMessageBoxHandler(std::move(previous));
}

// ---- Without a sound device ------------------------------------------------------------------

// On a machine without a sound device (scripts/xvfb-run with
// OX_XVFB_NO_SOUND: no audio renderer can be made): the box's stream plays
// its picture alone, without an error box, the log says so once, and a
// balloon over the picture gives the language file's notice. Saved as
// _playing.
class PlayerNoSoundDevice : public PlayerLooks {
 protected:
  void SetUp() override {
    if (!ScreenshotPath() || !getenv("OX_XVFB_NO_SOUND"))
      GTEST_SKIP() << "runs on a display without a sound device: scripts/xvfb-run with OX_XVFB_NO_SOUND=1";
    PlayerLooks::SetUp();
  }
};

// The text of the balloon's tool.
std::wstring BalloonText(HWND tip) {
  wchar_t text[512] = {};
  TTTOOLINFOW tool = {sizeof tool};
  tool.lpszText = text;
  if (!::SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
  return text;
}

TEST_F(PlayerNoSoundDevice, ThePicturePlaysWithANotice) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  Streaming();
  test::MessageBoxAnswers answers({}, IDOK);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CVideoPlayer& player = *main.GetPlayer();
    ASSERT_TRUE(PumpMessagesUntil([&] { return Playing(main) || !main.IsConnected(); }, 60000))
        << "play state " << player.GetPlayState();
    ASSERT_TRUE(Playing(main)) << "not connected; last error " << std::hex << player.GetLastError();
    EXPECT_EQ(player.AudioRenderer(), nullptr);
    EXPECT_TRUE(player.PlaysWithoutSound());
    // The notice, shown over the picture with the language file's text.
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetStreamTip() && main.GetStreamTip()->IsShown(); }, kWait));
    const std::wstring wanted =
        GetLanguageDB().GetString(L"player.tip.stream.adviser", L"no.sound.text", L"");
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(BalloonText(main.GetStreamTip()->m_hWnd), wanted);
    // The picture goes on: more pictures reach the renderer.
    const uint32_t pictures = player.GetPicturesAtRenderer();
    ASSERT_TRUE(PumpMessagesUntil([&] { return player.GetPicturesAtRenderer() > pictures + 25; }, kWait));
    Settle(300);
    ExpectPictureFitted(main, "without sound");
    RECT both = main.GetVideoFrame()->GetWindowRect();
    RECT tip;
    ::GetWindowRect(main.GetStreamTip()->m_hWnd, &tip);
    UnionRect(&both, &both, &tip);
    const std::vector<uint32_t> pixels = Save(both, "_playing");
    // The picture's bars half way down the player (below the clock).
    const RECT shown = ScreenRectOf(main.GetVideoPlayer());
    const int y = (shown.top + shown.bottom) / 2;
    int colourful = 0;
    for (int x = shown.left + 2; x < shown.right - 2; x += 4) colourful += Colourful(At(pixels, both, x, y)) ? 1 : 0;
    EXPECT_GT(colourful, (shown.right - shown.left) / 8) << "the picture's row is not the bars'";
    EXPECT_TRUE(main.IsConnected());
    EXPECT_EQ(player.GetPlayState(), 4);
  });
  EXPECT_TRUE(answers.requests().empty()) << answers.requests().size() << " message boxes, the first: "
                                          << (answers.requests().empty() ? std::string() : WideToUtf8(answers.requests()[0].text));
  const std::string log = ReadLog();
  const std::string line = "the picture plays without sound";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said more than once";
}

// ---- The remote frame with a window manager (15) ------------------------------------------

class PlayerWindowManager : public PlayerLooks {
 protected:
  void SetUp() override {
    if (!ScreenshotPath()) GTEST_SKIP() << "places windows on a display: run through scripts/xvfb-run";
    PlayerLooks::SetUp();
  }
  void StorePlacement(const wchar_t* section, const RECT& normal) {
    WINDOWPLACEMENT wp = {sizeof wp};
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = normal;
    app().WriteProfileBinary(section, L"Placement", &wp, sizeof wp);
  }
};

// The video frame's menu bar as a person opens it on a desktop whose
// window manager places and activates the windows: a click on Player,
// Alt+H and F10 then Right, each after the idle updates ran.
TEST_F(PlayerWindowManager, MenuBarOpensWithAClickAndKeys) {
  Quiet();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    CFrameVideo* video = main.GetVideoFrame();
    CVXMenuBar& bar = video->GetMenuBar();
    test::MenuWatch watch(bar, video->m_hWnd);
    ASSERT_TRUE(watch.Hooked());
    ASSERT_TRUE(IdleUpdated(watch, *video));
    const int first = bar.GetControlCount() - bar.GetItemCount();
    const RECT player = bar.GetControlAt(first)->rect;
    auto escape = [] { test::SendKey(VK_ESCAPE); };
    EXPECT_TRUE(watch.Play({{0, 1, escape}, {0, 0, escape}}, [&] {
      test::ClickWindowAt(bar.m_hWnd, {(player.left + player.right) / 2, (player.top + player.bottom) / 2});
    })) << watch.Log();
    auto keys = [&](WORD key, std::initializer_list<WORD> modifiers) {
      return [&, key, modifiers = std::vector<WORD>(modifiers)] {
        SetForegroundWindow(video->m_hWnd);
        video->SetFocus();
        if (modifiers.empty()) test::SendKey(key);
        else test::SendKey(key, {modifiers[0]});
      };
    };
    EXPECT_TRUE(watch.Play({{3, 1, escape}, {3, 0, escape}}, keys('H', {VK_MENU}))) << watch.Log();
    EXPECT_TRUE(watch.Play({{0, 0, [] { test::SendKey(VK_RIGHT); }}, {1, 0, escape}}, keys(VK_F10, {})))
        << watch.Log();
  });
}

// The remote frame of a run whose settings an earlier run left over the
// video frame (a run without a display stores both at the screen's
// corner): it opens docked beside the video frame, attached, as high as
// the video frame, with the video frame's menu bar uncovered, and follows
// the video frame when that moves. One stored against the video frame's
// left side (where it was docked, at the height of a video frame since
// made larger) opens docked there, as high as the video frame: with a
// band of the test's, and with the box's stream playing and the shipped
// remote in the band (which takes any height, as it scrolls), where it also
// comes back from full screen so. One stored clear of the video frame
// keeps its place. Run under a window manager, which places and moves the
// frames itself; saved as _wm_<case>.
TEST_F(PlayerWindowManager, RemoteFrameOpensBesideTheVideoFrame) {
  const struct {
    const char* name;
    RECT video, remote;
    bool docks;
    int side;      // where it docks (kSideFree: either side)
    bool playing;  // the box's stream plays, the shipped remote in the band
  } cases[] = {
      {"overlapping", {0, 0, 640, 480}, {0, 0, 340, 500}, true, frames::kSideFree, false},
      {"left_docked", {360, 40, 1000, 520}, {152, 40, 360, 366}, true, frames::kSideLeft, false},
      {"left_docked_playing", {360, 40, 1000, 520}, {180, 40, 360, 366}, true, frames::kSideLeft, true},
      {"put_away", {300, 0, 940, 480}, {0, 500, 180, 760}, false, frames::kSideFree, false},
  };
  InstallRemotes();
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::TestBandScope> band;
    // (Full screen with the picture at its fitting size tells it is enlarged.)
    test::MessageBoxAnswers answers({}, IDOK);
    if (c.playing) {
      Streaming();
    } else {
      band.emplace(2);
      Quiet();
    }
    StorePlacement(L"Video", c.video);
    StorePlacement(L"Remote", c.remote);
    Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
      ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
      if (c.playing)
        ASSERT_TRUE(PumpMessagesUntil([&] { return Playing(main) && main.GetCurrentRemote(); }, 60000));
      CFrameVideo* video = main.GetVideoFrame();
      CFrameRemote* remote = main.GetRemoteFrame();
      ASSERT_TRUE(PumpMessagesUntil([&] { return remote->IsWindowVisible() != FALSE; }, kWait));
      Settle(1500);
      const RECT v = video->GetWindowRect(), r = remote->GetWindowRect();
      RECT both;
      UnionRect(&both, &v, &r);
      Save(both, std::string("_wm_") + c.name);
      printf("%s: video %ld,%ld-%ld,%ld remote %ld,%ld-%ld,%ld side %d\n", c.name, v.left, v.top, v.right, v.bottom,
             r.left, r.top, r.right, r.bottom, remote->GetAttachSide());
      RECT overlap;
      EXPECT_FALSE(IntersectRect(&overlap, &v, &r));
      if (!c.docks) {
        EXPECT_EQ(remote->GetAttachSide(), 0);
        EXPECT_EQ(r.left, c.remote.left);  // (kept inside the screen at its band's size)
        EXPECT_LE(r.top, c.remote.top);
        return;
      }
      EXPECT_NE(remote->GetAttachSide(), 0);
      EXPECT_TRUE(r.right == v.left || r.left == v.right);
      if (c.side == frames::kSideLeft) {
        EXPECT_EQ(remote->GetAttachSide(), frames::kSideLeft);
        EXPECT_EQ(r.right, v.left);
      }
      EXPECT_EQ(r.top, v.top);
      EXPECT_EQ(r.bottom, v.bottom);
      // The menu bar is the video frame's, where a person clicks it.
      const RECT bar = video->GetMenuBar().GetWindowRect();
      for (LONG x = bar.left + 4; x < bar.right; x += 40) {
        HWND under = WindowFromPoint({x, (bar.top + bar.bottom) / 2});
        EXPECT_EQ(GetAncestor(under, GA_ROOT), video->m_hWnd) << "at " << x;
      }
      // The video frame moves; the remote frame goes with it.
      video->SetWindowPos(nullptr, v.left + 40, v.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      Settle(1500);
      const RECT moved = remote->GetWindowRect();
      EXPECT_EQ(video->GetWindowRect().left, v.left + 40);
      EXPECT_EQ(moved.left, r.left + 40);
      EXPECT_EQ(moved.top, r.top + 30);
      if (!c.playing) return;
      // Full screen and back: the band comes back to the remote frame,
      // which is docked as before, as high as the video frame.
      video->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
      ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
      main.GetFullScreenFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
      ASSERT_EQ(main.GetShowMode(), kShowWindowed);
      ASSERT_TRUE(PumpMessagesUntil([&] { return remote->IsWindowVisible() != FALSE; }, kWait));
      Settle(1500);
      const RECT v2 = video->GetWindowRect(), r2 = remote->GetWindowRect();
      printf("%s, back from full screen: video %ld,%ld-%ld,%ld remote %ld,%ld-%ld,%ld side %d\n", c.name, v2.left,
             v2.top, v2.right, v2.bottom, r2.left, r2.top, r2.right, r2.bottom, remote->GetAttachSide());
      EXPECT_EQ(remote->GetAttachSide(), c.side);
      EXPECT_EQ(r2.right, v2.left);
      EXPECT_EQ(r2.top, v2.top);
      EXPECT_EQ(r2.bottom, v2.bottom);
    });
  }
}

}  // namespace
}  // namespace ox
