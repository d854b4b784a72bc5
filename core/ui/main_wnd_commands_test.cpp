// Every command of the main window that has an action of its own has a way
// in for a person: an item of the shipped frame menu (as the frame shows it,
// after its command update), a key of the shipped accelerators, a control
// of a shipped skin, or a key or control of a shipped remote-control
// package. The commands kept behind a feature switch that is off stay
// unreachable, and those the program posts itself are named with their
// source. The table of ways in is printed for the record.
//
// Then the player's own controls with real input on a virtual display: the
// volume slider, the mute button and its key, and the connect button with
// the stored fake box; and the first connection with the settings file the
// build lays out beside the program, which offers the tuning wizard.
#include <gtest/gtest.h>

#include <windows.h>
#include <msxml2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ids.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/skin/layout/slider.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/theme/skin_theme.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote/remote_control.h"
#include "core/ui/remote/remote_keys.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/com/bstr.h"
#include "tests/support/screenshot.h"

namespace ox {

namespace test {
// The program folder: the protocol library and the media filters (the
// stream of a connection plays), an empty settings file, the US English
// language file and the skins the build ships.
void PopulateProgramFolder(const std::wstring& folder) {
  CopyFromBuildFolder(folder, {L"OXIL.dll", L"OXDS.ax"});
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
  InstallEnglishLanguage(folder);
  InstallDefaultSkin(folder);
}
}  // namespace test

namespace {

using Ways = std::map<UINT, std::set<std::string>>;

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A menu text as a person reads it: no '&', nothing after the tab.
std::string MenuText(HMENU menu, int position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
  std::wstring shown;
  for (const wchar_t* p = text; *p && *p != L'\t'; ++p)
    if (*p != L'&') shown += *p;
  return Narrow(shown);
}

// The items of a menu as the frame shows them: each pop-up gets the frame's
// WM_INITMENUPOPUP first (its command update adds, removes and renames).
void CollectMenu(CWnd& frame, HMENU menu, const std::string& path, Ways& ways) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const std::string label = path.empty() ? MenuText(menu, i) : path + " > " + MenuText(menu, i);
    if (HMENU sub = GetSubMenu(menu, i)) {
      frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(i, FALSE));
      CollectMenu(frame, sub, label, ways);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    if (id != 0 && id != static_cast<UINT>(-1)) ways[id].insert("menu " + label);
  }
}

void CollectAccelerators(CMainWnd& main, Ways& ways, std::vector<ACCEL>& keys) {
  HMODULE module = GetApp()->FindResourceModule(MAKEINTRESOURCEW(1), RT_ACCELERATOR);
  HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCEW(1));
  ASSERT_NE(table, nullptr);
  keys.resize(static_cast<size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
  CopyAcceleratorTableW(table, keys.data(), static_cast<int>(keys.size()));
  for (const ACCEL& key : keys) {
    std::wstring text;
    main.GetShortcutText(text, key.cmd);
    ways[key.cmd].insert("key " + Narrow(text));
  }
}

// The command names found at xpath (attribute nodes) of a document.
void CollectNames(IXMLDOMDocument* document, const wchar_t* xpath, const std::string& label, Ways& ways) {
  ComPtr<IXMLDOMNodeList> nodes;
  ASSERT_EQ(document->selectNodes(Bstr(xpath).Get(), nodes.Put()), S_OK);
  long count = 0;
  nodes->get_length(&count);
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> node;
    Bstr text;
    if (nodes->get_item(i, node.Put()) != S_OK || node->get_text(text.Put()) != S_OK) continue;
    const std::wstring name = text.str();
    if (const UINT id = GetCommandIdMap().Lookup(std::u16string(name.begin(), name.end()), false))
      ways[id].insert(label + " " + Narrow(name));
  }
}

// A shipped package: its skin's controls and, for a remote-control
// package, the commands of its key maps and shortcuts.
// The keyboard shortcuts of a remote-control document, as the remote reads
// them.
void CollectShortcuts(IXMLDOMDocument* document, std::vector<RemoteShortcut>& shortcuts) {
  ComPtr<IXMLDOMNodeList> nodes;
  ASSERT_EQ(document->selectNodes(Bstr(L"//Shortcut").Get(), nodes.Put()), S_OK);
  long count = 0;
  nodes->get_length(&count);
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> node;
    std::wstring command, keys;
    if (nodes->get_item(i, node.Put()) != S_OK || ReadAttribute(node.Get(), L"cmd", &command) != S_OK ||
        ReadAttribute(node.Get(), L"keys", &keys) != S_OK)
      continue;
    AddShortcuts(shortcuts, std::u16string(command.begin(), command.end()), std::u16string(keys.begin(), keys.end()));
  }
}

void CollectPackage(const wchar_t* name, Ways& ways, std::vector<RemoteShortcut>& shortcuts) {
  const std::wstring path = test::ShippedSkinPath(name);
  SkinTheme theme(&GetCommandIdMap());
  ASSERT_EQ(theme.Open(path.c_str(), nullptr, 0, nullptr), S_OK) << Narrow(path);
  const std::string label = Narrow(name).substr(Narrow(name).rfind('\\') + 1);
  CollectNames(theme.document(), L"//Control/@id", "skin " + label, ways);
  ComPtr<IXMLDOMDocument> remote;
  ASSERT_EQ(CreateXmlDocument(&remote), S_OK);
  if (LoadXmlFromCabinet(L"Remote.xml", theme.package(), remote.Get()) != S_OK) return;
  CollectNames(remote.Get(), L"//Map/@cmd", "remote " + label + " key", ways);
  CollectNames(remote.Get(), L"//Shortcut/@cmd", "remote " + label + " shortcut", ways);
  CollectShortcuts(remote.Get(), shortcuts);
}

enum class Way {
  kPerson,       // a person reaches it: some way in must exist
  kSwitchedOff,  // behind a feature switch that is off: no way in
  kProgram,      // posted by the program itself, or reached otherwise (note)
};

struct Command {
  UINT first, last;
  const char* what;
  Way way;
  const char* note;
};

// The commands with an action of their own (and the volume slider's).
const Command kCommands[] = {
    {40015, 40015, "options dialog", Way::kPerson, nullptr},
    {41002, 41002, "minimize", Way::kPerson, nullptr},
    {41003, 41003, "full screen / windowed", Way::kPerson, nullptr},
    {41004, 41004, "windowed", Way::kPerson, nullptr},
    {41006, 41006, "keep full-screen panels", Way::kPerson, nullptr},
    {41008, 41008, "dock left", Way::kPerson, nullptr},
    {41010, 41010, "remote panel menu", Way::kPerson, nullptr},
    {41016, 41016, "dock right", Way::kPerson, nullptr},
    {41030, 41030, "connect / disconnect", Way::kPerson, nullptr},
    {41031, 41031, "control mode", Way::kPerson, nullptr},
    {41032, 41032, "automatic encoding", Way::kPerson, nullptr},
    {41033, 41033, "volume (slider)", Way::kPerson, nullptr},
    {41034, 41034, "mute", Way::kPerson, nullptr},
    {41035, 41035, "volume up", Way::kPerson, nullptr},
    {41036, 41036, "volume down", Way::kPerson, nullptr},
    {41037, 41037, "recording", Way::kSwitchedOff, "control shown only with feature switch 12 on and 13 off"},
    {41038, 41038, "clip-and-send wizard", Way::kSwitchedOff, "feature switch 13"},
    {41040, 41040, "show remote", Way::kPerson, nullptr},
    {41041, 41041, "box directory", Way::kPerson, nullptr},
    {41042, 41042, "always on top", Way::kPerson, nullptr},
    {41043, 41043, "statistics window", Way::kSwitchedOff, "feature switch 2"},
    {41044, 41044, "statistic display", Way::kPerson, nullptr},
    {41045, 41045, "box properties", Way::kPerson, nullptr},
    {41046, 41046, "setup wizard (reconfigure)", Way::kProgram,
     "posted on the first start and for a box not set up yet"},
    {41047, 41047, "simulator: restart", Way::kPerson, nullptr},
    {41048, 41048, "next remote definition", Way::kPerson, nullptr},
    {41049, 41049, "simulator: next device", Way::kPerson, nullptr},
    {41050, 41050, "programme guide", Way::kPerson, nullptr},
    {41051, 41051, "partner link menu", Way::kPerson, nullptr},
    {41052, 41056, "do not disturb levels", Way::kPerson, nullptr},
    {41070, 41076, "about box and help links", Way::kPerson, nullptr},
    {41078, 41078, "video tuning wizard", Way::kPerson, nullptr},
    {41079, 41079, "clip-and-send portal", Way::kSwitchedOff, "feature switch 13 (the frame removes the item)"},
    {41102, 41102, "fit video to TV size", Way::kPerson, nullptr},
    {41103, 41110, "aspect ratios, previous, next", Way::kPerson, nullptr},
    {41112, 41116, "audio channel modes, audio only", Way::kPerson, nullptr},
    {41119, 41119, "online account (products of the account list)", Way::kPerson, nullptr},
    {41140, 41142, "channel up, down, last", Way::kPerson, nullptr},
    {41300, 41309, "partner links", Way::kProgram, "items of the partner link menu (41051), from the settings"},
    {41403, 41405, "status: encoding options, control mode, statistic", Way::kPerson, nullptr},
    {41408, 41408, "status: audio channel mode", Way::kPerson, nullptr},
    {42001, 42001, "connect to the last box", Way::kProgram, "posted at start (warning bit 0x2)"},
    {42002, 42002, "connect to the current box", Way::kProgram, "posted by the box directory and the properties"},
    {42003, 42003, "firmware wizard", Way::kProgram, "posted when the box's firmware is older than a package"},
    {42004, 42004, "resize-video prompt", Way::kProgram, "posted by the video player"},
    {42005, 42005, "box named on the command line", Way::kProgram, "posted at start (/finder:)"},
};

std::string Joined(const std::set<std::string>& ways) {
  std::string out;
  for (const std::string& w : ways) out += (out.empty() ? "" : "; ") + w;
  return out;
}

class CommandWaysIn : public test::PlayerRun, public ::testing::WithParamInterface<const wchar_t*> {};

// Run with the product id given: the account item stays only for the
// products of the account list.
TEST_P(CommandWaysIn, EveryCommandWithAnActionHasOne) {
  const std::wstring product = GetParam();
  const bool accountProduct = product == L"OXP-1000";
  app().WriteProfileString(L"Main", L"ProductID", product.c_str());
  Ways ways;
  std::map<UINT, std::string> names;
  std::vector<ACCEL> keys;
  std::vector<RemoteShortcut> shortcuts;
  // Inside the run: its command map names the commands.
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    ASSERT_NE(video->GetMenuBar().GetMenu(), nullptr);
    CollectMenu(*video, video->GetMenuBar().GetMenu(), "", ways);
    CollectAccelerators(main, ways, keys);
    for (const wchar_t* package : {L"Redline.tqs", L"GrayExplorer.tqs", L"..\\Remote\\Default.tqr",
                                   L"..\\Remote\\AcmeCable.tqr", L"..\\Remote\\Antenna.tqr"})
      CollectPackage(package, ways, shortcuts);
    for (const Command& c : kCommands) {
      for (UINT id = c.first; id <= c.last; ++id) {
        const std::u16string name = GetCommandIdMap().GetName(id);
        names[id] = Narrow(std::wstring(name.begin(), name.end()));
      }
    }
  });
  app().WriteProfileString(L"Main", L"ProductID", nullptr);

  // The frame's keys come before the remote's shortcuts: a shortcut of a
  // shipped remote that is also a frame key could never be used.
  ASSERT_FALSE(shortcuts.empty());
  for (const ACCEL& key : keys) {
    if (!(key.fVirt & FVIRTKEY)) continue;
    const std::u16string name =
        RemoteKeyName(key.key, (key.fVirt & FALT) ? KeyMessageKind::kSysKeyDown : KeyMessageKind::kKeyDown, false);
    const int modifiers = ((key.fVirt & FALT) ? kShortcutAlt : 0) | ((key.fVirt & FCONTROL) ? kShortcutCtrl : 0) |
                          ((key.fVirt & FSHIFT) ? kShortcutShift : 0);
    if (const auto taken = FindShortcut(shortcuts, true, name, modifiers))
      ADD_FAILURE() << "the frame's key " << Narrow(std::wstring(name.begin(), name.end())) << " (modifiers "
                    << modifiers << ", command " << key.cmd << ") hides the remote's shortcut for "
                    << Narrow(std::wstring(taken->begin(), taken->end()));
  }

  printf("%-5s | %-28s | %-48s | %s\n", "id", "name", "action", "way in");
  for (const Command& c : kCommands) {
    for (UINT id = c.first; id <= c.last; ++id) {
      const std::set<std::string>& found = ways[id];
      const std::string& name = names[id];
      std::string way = Joined(found);
      if (c.way == Way::kSwitchedOff) way = std::string("switched off: ") + c.note;
      if (c.way == Way::kProgram) way = (way.empty() ? "" : way + "; ") + c.note;
      printf("%-5u | %-28s | %-48s | %s\n", id, name.c_str(), c.what, way.c_str());
      switch (c.way) {
        case Way::kPerson:
          if (id == kCmdAccountWeb && !accountProduct) {
            EXPECT_TRUE(found.empty()) << "the account item stays for a product without an account";
            break;
          }
          EXPECT_FALSE(found.empty()) << id << " (" << c.what << ") has no menu item, key, skin control or remote key";
          break;
        case Way::kSwitchedOff:
          EXPECT_TRUE(found.empty()) << id << " (" << c.what << ") is behind a switch that is off, yet reachable: "
                                     << Joined(found);
          break;
        case Way::kProgram:
          break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Products, CommandWaysIn, ::testing::Values(L"OXP-1000", L"OXP-3000"));

// ---- On a virtual display: the player's controls with real input ---------------------

const char* ScreenshotPath() { return getenv("OX_SCREENSHOT"); }

void SaveFrame(CWnd& frame, const std::string& suffix) {
  const RECT r = frame.GetWindowRect();
  std::string path = ScreenshotPath();
  path.insert(path.rfind('.'), suffix);
  EXPECT_TRUE(test::SaveBitmap(path.c_str(), r.right - r.left, r.bottom - r.top, test::CaptureScreen(r))) << path;
}

class PlayerControlsOnScreen : public test::StoredBoxRun {
 protected:
  void SetUp() override {
    if (!ScreenshotPath()) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
    test::StoredBoxRun::SetUp();
  }
};

// Started with the stored box named, the player connects and the connect
// button shows it; the volume slider takes a click on its track, the mute
// button and Ctrl+M toggle the sound, the button showing the crossed-out
// speaker while muted. Saved as _connected, _muted and _unmuted.
TEST_F(PlayerControlsOnScreen, VolumeMuteAndConnectByClicksAndKeys) {
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    video->SetWindowPos(nullptr, 40, 40, 640, 480, SWP_NOZORDER);
    CVXWindow& skin = video->GetSkinWindow();
    CVXLayout* layout = skin.GetLayout();
    ASSERT_NE(layout, nullptr);
    auto* slider = dynamic_cast<CVXSliderControl*>(layout->FindControl(kCmdVolume));
    CVXControl* mute = layout->FindControl(kCmdMute);
    CVXControl* connect = layout->FindControl(kCmdStartStop);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(mute, nullptr);
    ASSERT_NE(connect, nullptr);
    auto centre = [](const CVXControl* c) {
      return POINT{(c->rect.left + c->rect.right) / 2, (c->rect.top + c->rect.bottom) / 2};
    };
    CVideoPlayer& player = CVideoPlayerOf(main);
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.IsConnected() && (connect->state & skin::kStateSelected); },
                                  60000));
    // The idle update gives the slider its range and the volume.
    ASSERT_TRUE(PumpMessagesUntil([&] { return slider->max == 100 && slider->pos == player.GetAudioVolume(); },
                                  20000));
    EXPECT_EQ(slider->state & skin::kStateBaseMask, skin::kStateNormal);
    SaveFrame(*video, "_connected");

    // A click on the track, a quarter of the way along, away from the thumb.
    const RECT track = slider->rect;
    const int width = track.right - track.left;
    const int expected = 100 * (width / 4) / width;
    ASSERT_NE(player.GetAudioVolume(), expected);
    test::ClickWindowAt(skin.m_hWnd, {track.left + width / 4, (track.top + track.bottom) / 2});
    ASSERT_TRUE(PumpMessagesUntil([&] { return player.GetAudioVolume() == expected; }, 20000))
        << "volume " << player.GetAudioVolume();
    EXPECT_EQ(slider->pos, expected);

    // The mute button: muted, and shown checked on the screen (the window's
    // drawing reaches the display a moment after the state changed: a
    // picture taken at once showed the speaker of the hot frame). The
    // middle of the checked picture's cross is dark where the speaker's
    // sound is drawn light.
    auto markShownDark = [&] {
      POINT pt = {mute->rect.left + 14, mute->rect.top + 8};
      ::ClientToScreen(skin.m_hWnd, &pt);
      const uint32_t p = test::CaptureScreen(RECT{pt.x, pt.y, pt.x + 1, pt.y + 1})[0];
      return ((p >> 16) & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) < 64;
    };
    ASSERT_FALSE(player.GetAudioMute());
    EXPECT_FALSE(markShownDark());
    test::ClickWindowAt(skin.m_hWnd, centre(mute));
    ASSERT_TRUE(PumpMessagesUntil([&] { return player.GetAudioMute() && (mute->state & skin::kStateSelected); }, 20000));
    EXPECT_TRUE(PumpMessagesUntil(markShownDark, 20000)) << "the mute button does not show the muted speaker";
    SaveFrame(*video, "_muted");
    // Ctrl+M: the sound is back, and the speaker shown again.
    test::SendKey('M', {VK_CONTROL});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !player.GetAudioMute() && !(mute->state & skin::kStateSelected); },
                                  20000));
    EXPECT_TRUE(PumpMessagesUntil([&] { return !markShownDark(); }, 20000));
    SaveFrame(*video, "_unmuted");

  });
}

// ---- The settings file the build lays out beside the program ------------------------

class InstalledSettingsRun : public test::StoredBoxRun {
 protected:
  void SetUp() override {
    test::StoredBoxRun::SetUp();
    // The program folder's settings as the build lays them out, with the
    // first start done.
    const std::wstring installed = test::ShippedSkinPath(L"..\\OXCore.ini");
    HANDLE file = CreateFileW(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Narrow(installed);
    char buffer[4096];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    const std::string text(buffer, read);
    test::WriteTextFile(GetProgramFolder() + L"OXCore.ini",
                        std::wstring(text.begin(), text.end()) + L"[Main]\r\nFirstTimeDlg=0\r\n",
                        test::TextEncoding::kAnsi);
  }
};

// The first connection asks whether to run the tuning wizard (No: the
// connection goes on, and the question is not asked again); the Help menu
// carries the wizard, which waits for the player to be disconnected.
TEST_F(InstalledSettingsRun, FirstConnectionOffersTheTuningWizard) {
  EXPECT_EQ(app().GetProfileString(L"TQTuning", L"TuningWizard", L""), L"TQTuning.exe");
  test::MessageBoxAnswers answers({IDNO}, IDCANCEL);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.IsConnected(); }, 60000));
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].text, LanguageText("msg.tuning.first.time"));
    EXPECT_EQ(answers.requests()[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(app().GetProfileInt(L"TQTuning", L"TuningFirstTime", 1), 0u);

    CFrameVideo* video = main.GetVideoFrame();
    HMENU help = GetSubMenu(video->GetMenuBar().GetMenu(), 3);
    ASSERT_NE(help, nullptr);
    video->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(help), MAKELPARAM(3, FALSE));
    wchar_t text[128] = {};
    ASSERT_GT(GetMenuStringW(help, kCmdTuningWizard, text, 128, MF_BYCOMMAND), 0);
    EXPECT_EQ(std::wstring(text), L"&Video Tuning Wizard...");
    EXPECT_TRUE(CommandEnabled(*video, kCmdTuningWizard));

    // Connecting again asks nothing.
    main.Disconnect();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected(); }, 60000));
    main.PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.IsConnected(); }, 60000));
    EXPECT_EQ(answers.requests().size(), 1u);
  });
}

}  // namespace
}  // namespace ox
