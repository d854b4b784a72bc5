// The remote menu, the simulator's commands and the tool tips through the
// program's own run in remote-simulator mode: the program folder holds a
// "Remote" folder of eleven definitions for the simulated device (the
// default one and ten device packages), so the menu can list only ten.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "core/settings/command_ranges.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

using test::PlayerRun;

constexpr wchar_t kSimulated[] = L"CABLEBOX.ACME.C1";
// A command name longer than a tip's buffer once the debug text is added.
const std::string kLongName(70, 'L');

std::string DefaultXml() {
  return "<?xml version=\"1.0\"?><RemoteDB><Remotes>"
         "<Remote id=\"DEFAULT\" guid=\"{D0}\" name=\"id.remote.name\"><L>layout.a</L></Remote>"
         "<Remote id=\"VXTEST\" guid=\"{VX}\" name=\"Test remote\"><L>layout.a</L></Remote>"
         "</Remotes><Links><Link k=\"CABLEBOX\" remote=\"DEFAULT\" keymap=\"Global\"/>"
         "<Link k=\"VXTEST\" remote=\"VXTEST\" keymap=\"Global\"/></Links>"
         "<KeyMaps><KeyMap id=\"Global.UEI\">"
         "<Map key=\"20\" cmd=\"id.remote.play\"/><Map key=\"21\" cmd=\"id.remote.stop\"/>"
         "<Map key=\"22\" cmd=\"id.remote.channel.up\"/><Map key=\"23\" cmd=\"id.remote.guide\"/>"
         "</KeyMap></KeyMaps><Strings>"
         "<String cmd=\"id.remote.name\" value=\"Default remote\"/>"
         "<String cmd=\"id.remote.play\" value=\"&amp;Play;Transport\"/>"
         "<String cmd=\"id.remote.stop\" value=\"Stop;Transport\"/>"
         "<String cmd=\"id.remote.channel.up\" value=\"Channel up\"/>"
         "<String cmd=\"id.remote.guide\" value=\"" + kLongName + "\"/>"
         "</Strings><Shortcuts><Shortcut cmd=\"id.remote.play\" keys=\"ctrl+p\"/></Shortcuts></RemoteDB>";
}

// Device package n: remote "Remote 0n" for the brand; package 3 also for
// the simulated code (its link first, so the simulator lists it so).
std::string DeviceXml(int n) {
  const std::string id = "R" + std::to_string(n);
  std::string links = "<Link k=\"CABLEBOX.ACME\" remote=\"" + id + "\" keymap=\"Global\"/>";
  if (n == 3) links = "<Link k=\"CABLEBOX.ACME.C1\" remote=\"" + id + "\" keymap=\"Global\"/>" + links;
  return "<?xml version=\"1.0\"?><RemoteDB><Remotes><Remote id=\"" + id + "\" guid=\"{" + id +
         "}\" name=\"Remote 0" + std::to_string(n) + "\"><L>layout.a</L></Remote></Remotes><Links>" + links +
         "</Links></RemoteDB>";
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct Item {
  UINT id;  // 0 for a pop-up or a separator
  std::wstring text;
  bool popup, separator, checked, grayed;
};

std::vector<Item> Items(HMENU menu) {
  std::vector<Item> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MENUITEMINFOW info = {};
    wchar_t text[256] = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    const bool separator = (info.fType & MFT_SEPARATOR) != 0;
    items.push_back({info.hSubMenu || separator ? 0 : info.wID, text, info.hSubMenu != nullptr, separator,
                     (info.fState & MFS_CHECKED) && (info.fType & MFT_RADIOCHECK), (info.fState & MFS_GRAYED) != 0});
  }
  return items;
}

// Definition n of the list (0 the default one).
std::wstring DefinitionName(int n) { return n == 0 ? L"Default remote" : L"Remote 0" + std::to_wstring(n - 1); }

class RemoteMenuRun : public PlayerRun {
 protected:
  void SetUp() override {
    PlayerRun::SetUp();
    remote_ = GetProgramFolder() + L"Remote\\";
    test::DeleteFolderTree(remote_);
    test::WriteTextFile(remote_ + L"Default.tqr\\Remote.xml", Wide(DefaultXml()), test::TextEncoding::kAnsi);
    for (int n = 0; n < 10; ++n)
      test::WriteTextFile(remote_ + L"dev0" + std::to_wstring(n) + L".tqr\\Remote.xml", Wide(DeviceXml(n)),
                          test::TextEncoding::kAnsi);
    Settings(L"");
  }
  void TearDown() override {
    test::DeleteFolderTree(remote_);
    PlayerRun::TearDown();
  }
  // Remote-simulator mode, no first-start dialog, plus extra lines.
  void Settings(const std::wstring& extra) {
    test::WriteTextFile(GetProgramFolder() + L"OXCore.ini",
                        L"[Main]\r\nFirstTimeDlg=0\r\nRemoteSimulator=" + std::wstring(kSimulated) + L"\r\n" + extra,
                        test::TextEncoding::kAnsi);
  }
  static std::wstring Simulator() { return GetApp()->GetProfileString(L"Main", L"RemoteSimulator", L""); }

  // The remote menu as the definitions above give it: the simulator's
  // pop-up, ten of the eleven definitions in reverse order with the
  // current one checked, the command sub-menu, then the commands without a
  // category in key-code order.
  static void ExpectRemoteMenu(HMENU menu, int current) {
    const std::vector<Item> items = Items(menu);
    ASSERT_EQ(items.size(), 17u);
    EXPECT_TRUE(items[0].popup);
    EXPECT_EQ(items[0].text, L"Remote Simulator");
    EXPECT_FALSE(items[0].grayed);
    EXPECT_TRUE(items[1].separator);
    for (int i = 0; i < 10; ++i) {
      const Item& item = items[2 + static_cast<size_t>(i)];
      const int position = 9 - i;  // the list's eleventh definition is left out
      EXPECT_EQ(item.id, 41090u + static_cast<UINT>(position)) << i;
      EXPECT_EQ(item.text, DefinitionName(position)) << i;
      EXPECT_EQ(item.checked, position == current) << i;
    }
    EXPECT_TRUE(items[12].separator);
    EXPECT_TRUE(items[13].popup);
    EXPECT_EQ(items[13].text, L"Transport");
    EXPECT_TRUE(items[14].separator);
    EXPECT_EQ(items[15].id, kCmdChannelUp);
    EXPECT_EQ(items[15].text, L"Channel up");
    EXPECT_EQ(items[16].id, 41145u);
    EXPECT_EQ(items[16].text, Wide(kLongName));
    // No id of another command: nothing past the ten definitions' range.
    for (const Item& item : items) EXPECT_FALSE(item.id >= 41100 && item.id < 41120) << item.id;
    const std::vector<Item> transport = Items(GetSubMenu(menu, 13));
    ASSERT_EQ(transport.size(), 2u);
    EXPECT_EQ(transport[0].id, 41146u);
    EXPECT_EQ(transport[0].text, L"&Play\tctrl+p");
    EXPECT_EQ(transport[1].id, 41147u);
  }

  std::wstring remote_;
};

// Records the pop-up menus the program shows and answers one command.
class PopupRecorder {
 public:
  explicit PopupRecorder(UINT answer)
      : previous_(SetPopupMenuHook([this, answer](const PopupMenuRequest& request) {
          items = Items(request.menu);
          ++shown;
          return answer;
        })) {}
  ~PopupRecorder() { SetPopupMenuHook(std::move(previous_)); }
  std::vector<Item> items;
  int shown = 0;

 private:
  PopupMenuHook previous_;
};

void Pump(int ms) {
  const DWORD start = GetTickCount();
  while (static_cast<int>(GetTickCount() - start) < ms) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

TEST_F(RemoteMenuRun, ElevenDefinitionsListTenAndTheSimulatorsDevices) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_EQ(main.remotes().GetCount(), 11);
    ASSERT_NE(main.GetCurrentRemote(), nullptr);
    // The device package with the simulated code fits best.
    EXPECT_EQ(main.GetCurrentRemote()->guid(), L"{R3}");
    ASSERT_NE(main.GetRemoteMenu(), nullptr);
    ExpectRemoteMenu(main.GetRemoteMenu(), 4);

    // The simulator's devices: the default package's test remote, then one
    // per device package; the simulated one checked.
    const std::vector<Item> devices = Items(GetSubMenu(main.GetRemoteMenu(), 0));
    ASSERT_EQ(devices.size(), 11u);
    ASSERT_EQ(main.GetSimulatorList().size(), 11u);
    for (size_t i = 0; i < devices.size(); ++i) {
      EXPECT_EQ(devices[i].id, 41800u + i);
      EXPECT_EQ(devices[i].checked, i == 4) << i;
    }
    EXPECT_EQ(devices[0].text, L"Test remote");
    EXPECT_EQ(devices[4].text, L"Remote 03");

    // The frame menu's Control pop-up: its third item takes a copy of the
    // remote menu when it opens, keeping its text.
    CFrameVideo* video = main.GetVideoFrame();
    HMENU control = GetSubMenu(video->GetFrameMenu(), 1);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetMenuItemID(control, 0), static_cast<UINT>(kCmdControlMode));
    video->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(control), MAKELPARAM(1, FALSE));
    HMENU copy = GetSubMenu(control, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, main.GetRemoteMenu());
    const std::vector<Item> controls = Items(control);
    ASSERT_EQ(controls.size(), 12u);  // 41079 is switched off
    EXPECT_EQ(controls[2].text, L"Remote &Keys");
    EXPECT_FALSE(controls[2].grayed);
    // The keys of a command after a tab; no box, so the input sub-menu is
    // greyed.
    EXPECT_EQ(controls[1].text, L"&Remote Control\tCtrl+R");
    EXPECT_TRUE(controls[4].popup);
    EXPECT_TRUE(controls[4].grayed);
    ExpectRemoteMenu(copy, 4);
    // Opened again: a fresh copy (the old one is gone).
    video->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(control), MAKELPARAM(1, FALSE));
    EXPECT_FALSE(IsMenu(copy));
    ASSERT_NE(GetSubMenu(control, 2), nullptr);

    // Choosing a definition: it becomes current and the menu follows.
    EXPECT_TRUE(test::PlayerRun::CommandEnabled(*video, 41091));
    video->SendMessage(WM_COMMAND, 41091, 0);
    EXPECT_EQ(main.GetCurrentRemote()->guid(), L"{R0}");
    ExpectRemoteMenu(main.GetRemoteMenu(), 1);
    // The next definition (41048) goes on from there.
    video->SendMessage(WM_COMMAND, kCmdNextRemote, 0);
    EXPECT_EQ(main.GetCurrentRemote()->guid(), L"{R1}");
    ExpectRemoteMenu(main.GetRemoteMenu(), 2);
  });
}

TEST_F(RemoteMenuRun, SimulatorCommandsChooseAndStepThroughTheDevices) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    EXPECT_TRUE(CommandEnabled(*video, kCmdNextSimulator));
    EXPECT_TRUE(CommandEnabled(*video, kCmdSimulatorRestart));
    EXPECT_TRUE(CommandEnabled(*video, 41800));
    // Device 5 of the list (package 4): stored, and its definitions load.
    video->SendMessage(WM_COMMAND, 41805, 0);
    EXPECT_EQ(Simulator(), L"CABLEBOX.ACME");
    EXPECT_EQ(main.remotes().GetCount(), 11);
    // The next device: the one after the last entry with that key (the
    // list starts again after the end).
    video->SendMessage(WM_COMMAND, kCmdNextSimulator, 0);
    EXPECT_EQ(Simulator(), L"VXTEST");
    video->SendMessage(WM_COMMAND, kCmdNextSimulator, 0);
    EXPECT_EQ(Simulator(), L"CABLEBOX.ACME");
    // Entries past the list do nothing.
    video->SendMessage(WM_COMMAND, 41850, 0);
    EXPECT_EQ(Simulator(), L"CABLEBOX.ACME");
    // Back to the simulated code.
    video->SendMessage(WM_COMMAND, 41804, 0);
    EXPECT_EQ(Simulator(), kSimulated);
    ASSERT_NE(main.GetCurrentRemote(), nullptr);
    EXPECT_EQ(main.GetCurrentRemote()->guid(), L"{R3}");
    ExpectRemoteMenu(main.GetRemoteMenu(), 4);
    EXPECT_TRUE(Items(GetSubMenu(main.GetRemoteMenu(), 0))[4].checked);
  });
}

TEST_F(RemoteMenuRun, RestartRunsTheProgramAgain) {
  static HWND first = nullptr;
  static int laterRuns = 0;
  first = nullptr, laterRuns = 0;
  RunUntilEnd(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    first = main.m_hWnd;
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
      auto* now = dynamic_cast<CMainWnd*>(GetThreadMainWindow());
      if (!now || !now->m_hWnd || now->m_hWnd == first) return;
      KillTimer(nullptr, id);
      ++laterRuns;
      now->PostMessage(WM_CLOSE);
    });
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdSimulatorRestart, 0);
  });
  EXPECT_EQ(laterRuns, 1);
}

TEST_F(RemoteMenuRun, RemotePanelMenuAddsThePanelItems) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    {
      // Windowed: the panel steps after the simulator's pop-up.
      PopupRecorder menu(41092);
      main.SendMessage(WM_COMMAND, kCmdHeaderTitle, 0);
      ASSERT_EQ(menu.shown, 1);
      ASSERT_EQ(menu.items.size(), 20u);
      EXPECT_EQ(menu.items[0].text, L"Remote Simulator");
      EXPECT_EQ(menu.items[1].id, static_cast<UINT>(kCmdNextPanel));
      EXPECT_EQ(menu.items[1].text, L"&Next Remote");
      EXPECT_EQ(menu.items[2].id, static_cast<UINT>(kCmdPreviousPanel));
      EXPECT_EQ(menu.items[2].text, L"&Previous Remote");
      EXPECT_TRUE(menu.items[3].separator);
      EXPECT_TRUE(menu.items[4].separator);
      EXPECT_EQ(menu.items[5].id, 41099u);
      // The choice reaches the main window through the band's frame.
      Pump(300);
      EXPECT_EQ(main.GetCurrentRemote()->guid(), L"{R1}");
    }
    {
      // Full screen: the remote panel's two items first.
      ASSERT_TRUE(main.SetShowMode(kShowFullScreen, FALSE));
      Pump(300);
      PopupRecorder menu(0);
      EXPECT_EQ(main.ShowRemotePanelMenu(), 0u);
      ASSERT_EQ(menu.shown, 1);
      ASSERT_EQ(menu.items.size(), 23u);
      EXPECT_EQ(menu.items[0].id, static_cast<UINT>(kCmdRemotePanelLeft));
      EXPECT_EQ(menu.items[0].text, main.GetFullScreenFrame()->GetRemotePanelMenuText(3));
      EXPECT_EQ(menu.items[1].id, static_cast<UINT>(kCmdRemotePanelRight));
      EXPECT_TRUE(menu.items[2].separator);
      EXPECT_EQ(menu.items[3].text, L"Remote Simulator");
      EXPECT_EQ(menu.items[4].id, static_cast<UINT>(kCmdNextPanel));
      EXPECT_EQ(menu.items[5].id, static_cast<UINT>(kCmdPreviousPanel));
      EXPECT_TRUE(menu.items[6].separator);
      main.SetShowMode(kShowWindowed, FALSE);
    }
  });
}

// The tip the main window gives a tool-tip control for id.
std::wstring TipW(CMainWnd& main, HWND tip, UINT id) {
  NMTTDISPINFOW info = {};
  info.hdr.hwndFrom = tip, info.hdr.idFrom = id, info.hdr.code = TTN_NEEDTEXTW;
  main.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
  return info.lpszText == info.szText ? std::wstring(info.szText) : std::wstring();
}
std::string TipA(CMainWnd& main, HWND tip, UINT id) {
  NMTTDISPINFOA info = {};
  info.hdr.hwndFrom = tip, info.hdr.idFrom = id, info.hdr.code = TTN_NEEDTEXTA;
  main.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
  return info.lpszText == info.szText ? std::string(info.szText) : std::string();
}

TEST_F(RemoteMenuRun, TipsOfRemoteKeysAndStateTexts) {
  Settings(L"DebugRemote=1\r\n");
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, L"", WS_POPUP, 0, 0, 0, 0, main.GetVideoFrame()->m_hWnd,
                               nullptr, nullptr, nullptr);
    // A remote key: the definition's name without '&', its key code and
    // its shortcut.
    EXPECT_EQ(TipW(main, tip, 41146), L"Play [id.remote.play=020] (ctrl+p)");
    EXPECT_EQ(TipA(main, tip, 41146), "Play [id.remote.play=020] (ctrl+p)");
    EXPECT_EQ(TipW(main, tip, 41153), L"<noname> [id.remote.replay=unmapped]");
    // The longest: cut to the buffer's 79 characters.
    const std::wstring longest = L"" + Wide(kLongName) + L" [id.remote.guide=023]";
    EXPECT_EQ(TipW(main, tip, 41145), longest.substr(0, 79));
    EXPECT_EQ(TipA(main, tip, 41145), std::string(longest.begin(), longest.begin() + 79));

    std::wstring text, shortcut;
    // No box input: the header's tip says so.
    EXPECT_TRUE(main.GetToolTipText(kCmdHeaderTitle, FALSE, text, shortcut));
    EXPECT_EQ(text, L"Not connected");
    // The volume, or that it is muted.
    EXPECT_TRUE(main.GetToolTipText(kCmdVolume, FALSE, text, shortcut));
    EXPECT_EQ(text, main.GetPlayer()->GetAudioMute()
                        ? std::wstring(L"Volume (muted)")
                        : L"Volume " + std::to_wstring(main.GetPlayer()->GetAudioVolume()) + L"%");
    // Without a session the stream's state has no tip.
    EXPECT_FALSE(main.GetToolTipText(kCmdStatusPrecharge, FALSE, text, shortcut));
    EXPECT_FALSE(main.GetToolTipText(kCmdStatusControlMode, TRUE, text, shortcut));
    // The audio channel mode picks its variant.
    EXPECT_TRUE(main.GetToolTipText(kCmdStatusAudioChannel, FALSE, text, shortcut));
    EXPECT_EQ(text, L"Stereo");
    // The statistic: none shown, no tip; shown without a stream, says so.
    main.SetCurrentStatistic(0);
    EXPECT_FALSE(main.GetToolTipText(kCmdStatusStats, FALSE, text, shortcut));
    main.SetCurrentStatistic(1);
    EXPECT_TRUE(main.GetToolTipText(kCmdStatusStats, FALSE, text, shortcut));
    EXPECT_EQ(text, L"Statistics are shown while a stream plays");
    main.SetCurrentStatistic(0);
    // No channel without a digital tuner.
    EXPECT_FALSE(main.GetToolTipText(kCmdChannelName, FALSE, text, shortcut));
    // Every tip fits its buffer.
    for (UINT id = 41000; id < 41410; ++id) EXPECT_LE(TipW(main, tip, id).size(), 79u) << id;
    DestroyWindow(tip);
  });
}

}  // namespace
}  // namespace ox
