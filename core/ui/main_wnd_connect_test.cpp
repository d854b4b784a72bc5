// The main window's box connection, commands and timers through the
// program's own run against the fake box: the box stored in the device
// profile, chosen by its id on the command line (/finder:) or as the box
// connected last.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/box/box_config.h"
#include "core/box/box_model.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "core/ui/favourites/favorite_rules.h"
#include "core/ui/favourites/fvr_toolbar.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_services.h"
#include "core/ui/frame_video.h"
#include "core/ui/guide_control.h"
#include "core/ui/main_wnd.h"
#include "core/ui/testing/player_window_test.h"
#include "core/usage/usage_reporting.h"
#include "framework/activex/control_site.h"
#include "framework/activex/testing/test_control_ids.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PlayerRun;

constexpr auto& kBoxId = test::kFakeBoxId;
constexpr int kWait = 20000;


class PlayerConnect : public test::StoredBoxRun {
 protected:
  // The fake box's scenario: the stream request stays unanswered, so the
  // session stays up (with no playback graph) while the test looks.
  void Scenario(const std::string& extra) {
    PeerCommand(ctl_, R"(reset {"stream_request_ignore": true)" + (extra.empty() ? "" : ", " + extra) + "}");
  }
  static std::wstring FinderArgument() { return Finder(); }
};

// The read after the login asks for every part a client can write and the
// capabilities (0x3000043F): capability 8 (the stream key) and 1 are seen.
TEST_F(PlayerConnect, FinderIdConnectsAndReadsTheCapabilitiesToo) {
  Scenario("");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return (main.GetBoxConfig().mask.parts & kPartCapabilities) != 0; }, kWait))
        << "connected " << main.IsConnected();
    EXPECT_TRUE(main.IsConnected());
    EXPECT_EQ(main.GetBoxName(), L"Den");
    EXPECT_TRUE(main.GetBoxConfig().HasCapability(8));
    EXPECT_TRUE(main.GetBoxConfig().HasCapability(1));
    // The antenna tuner is the current input; the remote definitions of
    // the program's packages are not laid out in the test folder.
    ASSERT_NE(main.GetCurrentInput(), nullptr);
    EXPECT_TRUE(main.GetCurrentInput()->IsTuner());
    // The status text is the session's, never a secret.
    EXPECT_TRUE(CommandEnabled(*main.GetVideoFrame(), kCmdStatusText));
    // The stream is asked for once the configuration is in.
    EXPECT_TRUE(PumpMessagesUntil([&] { return !PeerRecords(ctl_, "STREAMREQ").empty(); }, kWait));
  });
  // Disconnected at the end; the box is remembered as the last one once
  // its stream played (it did not here).
  EXPECT_FALSE(PeerRecords(ctl_, "LOGIN").empty());
}

// Ending the session queues its usage report, with the box's MAC and finder
// id from its configuration and the connection stored by address (not found
// on the local network): remote.
TEST_F(PlayerConnect, DisconnectQueuesTheSessionsUsageReport) {
  test::WriteTextFile(GetProgramFolder() + L"OXCore.ini",
                      L"[Main]\r\nFirstTimeDlg=0\r\n[Update]\r\nBIServer=http://127.0.0.1:9/report\r\n",
                      test::TextEncoding::kAnsi);
  Scenario("");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return (main.GetBoxConfig().mask.parts & kPartCapabilities) != 0; }, kWait));
    CBusinessReporting* usage = GetUsageReporting();
    ASSERT_NE(usage, nullptr);
    ASSERT_EQ(usage->QueuedReports(), 0u);
    const std::u16string mac = main.GetBoxConfig().mac.ToHexString();
    const std::u16string finder = main.GetBoxConfig().boxId.ToHexString();
    ASSERT_FALSE(mac.empty());
    main.Disconnect();
    ASSERT_EQ(usage->QueuedReports(), 1u);
    const std::u16string report = usage->OldestReport();
    EXPECT_NE(report.find(u"MAC=\"" + mac + u"\""), std::u16string::npos) << std::string(report.begin(), report.end());
    EXPECT_NE(report.find(u"Finder=\"" + finder + u"\""), std::u16string::npos);
    EXPECT_NE(report.find(u"Connection=\"Remote\""), std::u16string::npos);
    // Without a session there is nothing to report.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait));
    main.Disconnect();
    EXPECT_EQ(usage->QueuedReports(), 1u);
  });
}

// Channel digits on a tuner input: two digits, then the two seconds pass
// (a synthesised timer): channel 42 is tuned at the box; a third digit
// sends at once; Escape (41132) cancels.
TEST_F(PlayerConnect, ChannelDigitsTuneAtTheBox) {
  Scenario("");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    const size_t before = PeerRecords(ctl_, "MSG").size();
    main.SendMessage(WM_COMMAND, 41124, 0);  // 4
    main.SendMessage(WM_COMMAND, 41122, 0);  // 2
    EXPECT_TRUE(main.IsDigitEntryActive());
    EXPECT_EQ(main.EnteredDigits(), L"42");
    main.SendMessage(WM_TIMER, kTimerChannelDigits, 0);
    EXPECT_FALSE(main.IsDigitEntryActive());
    main.SendMessage(WM_COMMAND, 41121, 0);  // 1
    main.SendMessage(WM_COMMAND, kCmdRemoteExit, 0);
    EXPECT_FALSE(main.IsDigitEntryActive());
    main.SendMessage(WM_COMMAND, 41121, 0);  // 1, 2, 3: sent at once
    main.SendMessage(WM_COMMAND, 41122, 0);
    main.SendMessage(WM_COMMAND, 41123, 0);
    EXPECT_FALSE(main.IsDigitEntryActive());
    // Backspace with no digits ends the entry.
    main.SendMessage(WM_COMMAND, 41125, 0);
    main.SendMessage(WM_COMMAND, kCmdPadClear, 0);
    main.SendMessage(WM_COMMAND, kCmdPadClear, 0);
    EXPECT_FALSE(main.IsDigitEntryActive());
    ASSERT_TRUE(PumpMessagesUntil([&] { return PeerRecords(ctl_, "MSG").size() >= before + 2; }, kWait));
  });
}

// The favourites follow the box's input: the groups know the box by its id
// text. Once the stream plays, the old favourites stored with the box
// become a group of its inputs; a group then chosen for the antenna tuner
// is stored with the input and opened again when the input comes back.
TEST_F(PlayerConnect, EachInputsFavouritesGroupIsStoredAndFoundAgain) {
  Scenario("");
  const std::filesystem::path favourites = std::filesystem::path(GetProgramFolder()) / L"Favorites";
  std::error_code ignored;
  std::filesystem::remove_all(favourites, ignored);
  WriteProfile(L"<Channel Text=\"BBC\" Description=\"The news\" Command=\"12\"/>");
  std::wstring sport;
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_NE(toolbar, nullptr);
    CFavoriteGroups& groups = toolbar->groups();
    main.OnStreamStarted();
    EXPECT_EQ(groups.inputIndex(), 0);
    // The old favourites: a group, assigned to the box's inputs.
    ASSERT_EQ(groups.Items().size(), 1u);
    EXPECT_EQ(groups.Items()[0]->caption, L"BBC");
    EXPECT_EQ(groups.Items()[0]->number, L"12");
    EXPECT_EQ(groups.groupByInput(0), FileNamePart(groups.currentPath()));
    // Another group for the tuner, with a favourite: stored with the input.
    ASSERT_EQ(groups.CreateGroup(L"Sport", L""), S_OK);
    FavoriteItem channel;
    channel.type = kFavoriteChannel;
    channel.caption = L"Sport 1";
    channel.number = L"40";
    ASSERT_TRUE(toolbar->AddFavorite(channel));
    sport = groups.currentPath();
    // The input again: its group is found and opened.
    main.OnStreamStarted();
    EXPECT_EQ(groups.currentPath(), sport);
    EXPECT_EQ(groups.groupByInput(0), FileNamePart(sport));
    ASSERT_EQ(groups.Items().size(), 1u);
    EXPECT_EQ(groups.Items()[0]->caption, L"Sport 1");
  });
  std::filesystem::remove_all(favourites, ignored);
}

// Channel digits typed into the other modes' frames reach the digit entry
// while a tuner input is current, as they do in the video frame: the
// full-screen panels and the docked frame take them; typed into the
// full-screen frame, "4" and "2" tune channel 42 at the box once the two
// seconds pass (a synthesised timer). A digit typed into an edit control
// stays there.
TEST_F(PlayerConnect, DigitsTypedInFullScreenAndDockedFramesDial) {
  Scenario("");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    ASSERT_TRUE(main.GetCurrentInput()->IsTuner());
    CFrameFullScreen* full = main.GetFullScreenFrame();
    CFrameDocked* docked = main.GetDockedFrame();
    ASSERT_NE(full, nullptr);
    ASSERT_NE(docked, nullptr);
    // A key as the program's message loop hands it over.
    auto type = [&](HWND target, wchar_t digit) {
      MSG msg = {target, WM_CHAR, static_cast<WPARAM>(digit), 1, 0, {0, 0}};
      return GetApp()->PreTranslateMessage(&msg) != FALSE;
    };
    auto entered = [&](const std::wstring& digits) {
      return PumpMessagesUntil([&] { return main.EnteredDigits() == digits; }, 2000);
    };
    struct Target {
      const char* name;
      HWND window;
    };
    const Target targets[] = {
        {"the full-screen top panel", full->GetTopPanel().m_hWnd},
        {"the full-screen bottom panel", full->GetBottomPanel().m_hWnd},
        {"the full-screen remote panel", full->GetRemotePanel().m_hWnd},
        {"the docked frame", docked->m_hWnd},
        {"the docked frame's remote", docked->GetRemoteContainer().m_hWnd},
    };
    for (const Target& target : targets) {
      ASSERT_NE(target.window, nullptr) << target.name;
      EXPECT_TRUE(type(target.window, L'5')) << target.name;
      EXPECT_TRUE(entered(L"5")) << target.name;
      main.SendMessage(WM_COMMAND, kCmdRemoteExit, 0);
      EXPECT_FALSE(main.IsDigitEntryActive()) << target.name;
    }
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
    // An edit control in the frame keeps its digits.
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD, 0, 0, 50, 20, full->m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(type(edit, L'7'));
    DestroyWindow(edit);
    EXPECT_FALSE(main.IsDigitEntryActive());
    const size_t before = PeerRecords(ctl_, "MSG").size();
    EXPECT_TRUE(type(full->m_hWnd, L'4'));
    EXPECT_TRUE(type(full->m_hWnd, L'2'));
    ASSERT_TRUE(entered(L"42"));
    main.SendMessage(WM_TIMER, kTimerChannelDigits, 0);
    EXPECT_FALSE(main.IsDigitEntryActive());
    std::string tuned;
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
          auto records = PeerRecords(ctl_, "MSG");
          for (size_t i = before; i < records.size(); ++i)
            if (records[i]["code"] == "137") tuned = records[i]["plain"];
          return !tuned.empty();
        },
        kWait));
    EXPECT_EQ(tuned.substr(0, 18), "020000002a000000ff");
    full->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
  });
}

// Digits and navigation keys typed into a dialog of the program stay in
// the dialog while a tuner input is current: a dialog window of its own
// owned by the player (its edit control and the dialog itself) and a dialog
// held inside the full-screen frame start no digit entry and send no key
// to the box.
TEST_F(PlayerConnect, KeysTypedIntoADialogStayThere) {
  Scenario("");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    ASSERT_TRUE(main.GetCurrentInput()->IsTuner());
    CFrameFullScreen* full = main.GetFullScreenFrame();
    ASSERT_NE(full, nullptr);
    auto send = [&](HWND target, UINT message, WPARAM key) {
      MSG msg = {target, message, key, 1, 0, {0, 0}};
      return GetApp()->PreTranslateMessage(&msg) != FALSE;
    };
    HWND owned = CreateWindowExW(WS_EX_DLGMODALFRAME, L"#32770", L"Number", WS_POPUP | WS_CAPTION, 0, 0, 200,
                                 100, main.m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    HWND ownedEdit =
        CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 5, 5, 80, 20, owned, nullptr, nullptr, nullptr);
    ASSERT_NE(ownedEdit, nullptr);
    HWND inner = CreateWindowExW(WS_EX_CONTROLPARENT, L"#32770", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100,
                                 full->m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(inner, nullptr);
    HWND innerButton = CreateWindowExW(0, L"Button", L"OK", WS_CHILD | WS_VISIBLE, 5, 5, 80, 20, inner, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(innerButton, nullptr);
    struct Target {
      const char* name;
      HWND window;
    };
    const Target targets[] = {
        {"the edit of a dialog owned by the player", ownedEdit},
        {"a dialog owned by the player", owned},
        {"a dialog inside the full-screen frame", inner},
        {"a button of a dialog inside the full-screen frame", innerButton},
    };
    const size_t before = PeerRecords(ctl_, "MSG").size();
    for (const Target& target : targets) {
      for (wchar_t digit : {L'4', L'2'}) EXPECT_FALSE(send(target.window, WM_CHAR, digit)) << target.name;
      for (WPARAM key : {VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT, VK_ADD, VK_SUBTRACT, VK_CLEAR})
        EXPECT_FALSE(send(target.window, WM_KEYDOWN, key)) << target.name << " key " << key;
      PumpMessagesUntil([] { return false; }, 100);
      EXPECT_FALSE(main.IsDigitEntryActive()) << target.name;
      EXPECT_EQ(main.EnteredDigits(), L"") << target.name;
    }
    main.SendMessage(WM_TIMER, kTimerChannelDigits, 0);
    PumpMessagesUntil([] { return false; }, 1000);
    auto records = PeerRecords(ctl_, "MSG");
    for (size_t i = before; i < records.size(); ++i) EXPECT_NE(records[i]["code"], "137") << records[i]["plain"];
    DestroyWindow(owned);
    DestroyWindow(inner);
    // The same digit aimed at the frame itself still dials.
    EXPECT_TRUE(send(full->m_hWnd, WM_CHAR, L'4'));
    EXPECT_TRUE(PumpMessagesUntil([&] { return main.EnteredDigits() == L"4"; }, 2000));
    main.SendMessage(WM_COMMAND, kCmdRemoteExit, 0);
  });
}

// ---- The connection state machine over the fake box's scenarios ----------------------

// A modal dialog's answer: the password typed and OK, or Cancel (null).
struct DialogAnswer {
  const wchar_t* password;
};

// What one run saw and can reach.
struct CaseRun {
  CMainWnd& main;
  int ctl;
  const ModalDriver& dialogs;
  const test::MessageBoxAnswers& messages;
  // Each modal dialog's information line (the conflict dialog's) or caption.
  std::vector<std::wstring> shown;
};

struct ShownMessage {
  const wchar_t* part;  // a part of the text
  UINT icon;
};

// The first login of a case with a modal dialog is answered late, so that
// the dialog opens inside the run's look (which drives it), never under it.
const std::string kLateFirstLogin = R"("logins": [{"delay_ms": 2000}, {}])";

struct ConnectCase {
  const char* id;
  const char* name;
  std::string box;  // the fake box's scenario keys
  std::vector<DialogAnswer> dialogs;
  std::vector<int> answers;  // message boxes, in order
  // Drives the run once the window is up; returns once the case played out.
  std::function<void(CaseRun&)> drive;
  std::vector<ShownMessage> shown;  // every message box, in order
  bool connected;                   // at the end
  std::function<void(CaseRun&)> check;
};

std::string Utf8Hex(const char* text) { return test::Hex(text, strlen(text)); }

// The session is up, its configuration read and the stream asked for.
void WaitForStreamRequest(CaseRun& r) {
  ASSERT_TRUE(PumpMessagesUntil([&] { return r.main.IsConnected() && !PeerRecords(r.ctl, "STREAMREQ").empty(); }, kWait))
      << "connected " << r.main.IsConnected();
}

const ConnectCase kConnectCases[] = {
    {"LoginRefusedAsksThePassword", "a login refused asks for the password and connects with it",
     R"("password": "right", )" + kLateFirstLogin,
     {{L"right"}},
     {},
     WaitForStreamRequest,
     {},
     true,
     [](CaseRun& r) {
       auto logins = PeerRecords(r.ctl, "LOGIN");
       ASSERT_EQ(logins.size(), 2u);
       EXPECT_EQ(logins[0]["answer"], "1");
       EXPECT_NE(logins[0]["password"], Utf8Hex("right"));
       EXPECT_EQ(logins[1]["answer"], "0");
       EXPECT_EQ(logins[1]["user"], Utf8Hex("admin"));
       EXPECT_EQ(logins[1]["password"], Utf8Hex("right"));
     }},
    {"LoginRefusedAndCancelled", "a login refused and the password dialog cancelled stays disconnected",
     R"("password": "right", )" + kLateFirstLogin,
     {{nullptr}},
     {},
     [](CaseRun& r) {
       ASSERT_TRUE(PumpMessagesUntil([&] { return r.dialogs.stepsRun() == 1 && !r.main.IsConnected(); }, kWait));
       PumpMessagesUntil([] { return false; }, 1000);  // no reconnect follows
     },
     {},
     false,
     [](CaseRun& r) { EXPECT_EQ(PeerRecords(r.ctl, "LOGIN").size(), 1u); }},
    {"StreamingDisabled", "streaming disabled (login status 43) is told and not retried",
     R"("login": {"action": "status", "status": 43})",
     {},
     {IDOK},
     [](CaseRun& r) {
       ASSERT_TRUE(PumpMessagesUntil([&] { return !r.messages.requests().empty(); }, kWait));
       PumpMessagesUntil([] { return false; }, 1000);
     },
     {{L"Streaming is disabled", MB_ICONHAND}},
     false,
     [](CaseRun& r) {
       EXPECT_EQ(PeerRecords(r.ctl, "LOGIN").size(), 1u);
       EXPECT_TRUE(PeerRecords(r.ctl, "STREAMREQ").empty());
     }},
    {"AnotherViewerTakenOverOnce", "another viewer: the conflict dialog, then the box taken over once",
     R"("other_viewer": true, )" + kLateFirstLogin,
     {{L"adminpw"}, {nullptr}},
     {},
     [](CaseRun& r) {
       WaitForStreamRequest(r);
       // Another viewer again, and a new connection: the take-over flag
       // went with the first start only, so the dialog asks again.
       test::PeerCommand(r.ctl, "viewer");
       r.main.Disconnect();
       ASSERT_TRUE(PumpMessagesUntil([&] { return !r.main.IsConnected(); }, kWait));
       r.main.PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
       ASSERT_TRUE(PumpMessagesUntil([&] { return r.dialogs.stepsRun() == 2 && !r.main.IsConnected(); }, kWait));
       PumpMessagesUntil([] { return false; }, 1000);
     },
     {},
     false,
     [](CaseRun& r) {
       ASSERT_EQ(r.shown.size(), 2u);
       EXPECT_EQ(r.shown[0], L"Watched by viewer 0 from Client 0.");
       EXPECT_EQ(r.shown[1], r.shown[0]);
       // The start of the second session is refused, then taken over (106
       // with flag 1) and asked again; the third session's only refused.
       auto takeOvers = PeerRecords(r.ctl, "TAKEOVER");
       ASSERT_EQ(takeOvers.size(), 1u);
       EXPECT_EQ(takeOvers[0]["flag"], "1");
       EXPECT_EQ(takeOvers[0]["from"], "0");
       std::vector<std::string> starts;
       for (auto& c : PeerRecords(r.ctl, "STREAMCTL"))
         if (c["op"] == "1") starts.push_back(c["answer"]);
       EXPECT_EQ(starts, (std::vector<std::string>{"in-use", "in-use", "0", "in-use"}));
       EXPECT_EQ(PeerRecords(r.ctl, "STREAMREQ").size(), 1u);
     }},
    {"StreamEndsGivenToAnotherViewer", "the stream given to another viewer ends the session with its text",
     "",
     {},
     {IDOK},
     [](CaseRun& r) {
       WaitForStreamRequest(r);
       test::PeerCommand(r.ctl, R"(event {"kind": 6, "viewer": "Ann", "text": "Laptop"})");
       ASSERT_TRUE(PumpMessagesUntil([&] { return !r.messages.requests().empty() && !r.main.IsConnected(); }, kWait));
     },
     {{L"The stream is being transferred to Laptop (Ann).", MB_ICONHAND}},
     false,
     [](CaseRun& r) {
       // The player let the stream go; nothing asks for it again.
       EXPECT_EQ(r.main.GetPlayer()->GetSession(), nullptr);
       PumpMessagesUntil([] { return false; }, 500);
       EXPECT_EQ(PeerRecords(r.ctl, "STREAMCTL").size(), 1u);
       EXPECT_EQ(PeerRecords(r.ctl, "STREAMREQ").size(), 1u);
     }},
    {"ReadNeverAnswers", "a configuration read that never answers: keep waiting, then give up",
     R"("config": {"drop": ["109"]})",
     {},
     {IDYES, IDNO},
     [](CaseRun& r) {
       ASSERT_TRUE(PumpMessagesUntil(
           [&] {
             for (auto& m : PeerRecords(r.ctl, "MSG"))
               if (m["code"] == "109") return true;
             return false;
           },
           kWait));
       // The connect time-out (synthesised): Yes keeps the session.
       r.main.SendMessage(WM_TIMER, kTimerConnectTimeout, 0);
       PumpMessagesUntil([] { return false; }, 500);
       EXPECT_TRUE(r.main.IsConnected());
       // No ends it.
       r.main.SendMessage(WM_TIMER, kTimerConnectTimeout, 0);
       ASSERT_TRUE(PumpMessagesUntil([&] { return !r.main.IsConnected(); }, kWait));
     },
     {{L"Den does not answer yet", MB_ICONEXCLAMATION}, {L"Den does not answer yet", MB_ICONEXCLAMATION}},
     false,
     [](CaseRun& r) {
       EXPECT_TRUE(PeerRecords(r.ctl, "STREAMREQ").empty());
       EXPECT_TRUE(PeerRecords(r.ctl, "STREAMCTL").empty());
     }},
    {"NotSetUpAsksForTheWizard", "a box whose discovery says it was never set up offers the wizard, no session",
     "",
     {},
     {IDNO, IDCANCEL},
     [](CaseRun& r) {
       // Connected once; then the box's discovery reply says it has not
       // been set up (status bit 0x10), and the box is asked for again.
       WaitForStreamRequest(r);
       r.main.Disconnect();
       ASSERT_TRUE(PumpMessagesUntil([&] { return !r.main.IsConnected(); }, kWait));
       COstrelBox* box = r.main.GetCurrentBox();
       ASSERT_NE(box, nullptr);
       const auto reply = test::DiscoveryReply(kBoxId, L"Den", 0x00080210, test::PeerPort("BOX"));
       ASSERT_EQ(box->OnDiscoveryReply(reply.data(), reply.size(), 0), S_OK);
       ASSERT_EQ(box->GetRemoteStatus() & 0x10, 0x10u);
       // A tuning wizard is installed: its first question would come
       // first were the box's set-up not looked at before it.
       CAppBase& app = *GetApp();
       app.WriteProfileString(L"TQTuning", L"TuningWizard", L"NoSuchTuning.exe");
       for (size_t asked = 1; asked <= 2; ++asked) {
         r.main.PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
         ASSERT_TRUE(PumpMessagesUntil([&] { return r.messages.requests().size() == asked; }, kWait));
         PumpMessagesUntil([] { return false; }, 1000);  // no session follows
         EXPECT_FALSE(r.main.IsConnected());
       }
       EXPECT_EQ(app.GetProfileInt(L"TQTuning", L"TuningFirstTime", 1), 1);
     },
     {{L"Den has not been set up yet", MB_ICONEXCLAMATION}, {L"Den has not been set up yet", MB_ICONEXCLAMATION}},
     false,
     [](CaseRun& r) {
       for (const auto& asked : r.messages.requests())
         EXPECT_EQ(asked.type & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
       // No and Cancel: nothing reached the box after the first session.
       EXPECT_EQ(PeerRecords(r.ctl, "LOGIN").size(), 1u);
       EXPECT_EQ(PeerRecords(r.ctl, "STREAMREQ").size(), 1u);
       EXPECT_NE(r.main.GetCurrentBox(), nullptr);
     }},
};

class PlayerConnectScenario : public PlayerConnect, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(PlayerConnectScenario, PlaysOut) {
  const ConnectCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Scenario(c.box);
  std::vector<std::wstring> shown;
  std::vector<ModalDriver::Step> steps;
  for (const DialogAnswer& answer : c.dialogs) {
    steps.push_back([&shown, answer](CWnd& dialog) {
      HWND info = ::GetDlgItem(dialog.m_hWnd, IDC_CONFLICT_INFO);
      shown.push_back(info ? CWnd(info).GetWindowText() : dialog.GetWindowText());
      if (answer.password) ::SetDlgItemTextW(dialog.m_hWnd, IDC_PASSWORD, answer.password);
      ::SendMessageW(::GetDlgItem(dialog.m_hWnd, answer.password ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
    });
  }
  ModalDriver dialogs(std::move(steps), 120000);
  test::MessageBoxAnswers answers(c.answers, IDCANCEL);
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CaseRun run{main, ctl_, dialogs, answers, {}};
    c.drive(run);
    EXPECT_EQ(main.IsConnected() != FALSE, c.connected);
    run.shown = shown;
    c.check(run);
  });
  EXPECT_EQ(dialogs.stepsRun(), c.dialogs.size());
  EXPECT_FALSE(dialogs.timedOut());
  ASSERT_EQ(answers.requests().size(), c.shown.size());
  for (size_t i = 0; i < c.shown.size(); ++i) {
    const std::wstring& text = answers.requests()[i].text;
    EXPECT_NE(text.find(c.shown[i].part), std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_EQ(answers.requests()[i].type & MB_ICONMASK, c.shown[i].icon);
  }
}

INSTANTIATE_TEST_SUITE_P(Box, PlayerConnectScenario, ::testing::ValuesIn(kConnectCases),
                         [](const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.id; });

// A box id nobody knows is looked for twice, half a second apart (a timer:
// the window goes on), then dropped without a word.
TEST_F(PlayerConnect, AnUnknownBoxIsDroppedSilently) {
  Scenario("");
  Run(L"/finder:FFEEDDCCBBAA99887766554433221100", SW_SHOWNORMAL, [&](CMainWnd& main) {
    PumpMessagesUntil([] { return false; }, 1200);
    EXPECT_EQ(main.GetCurrentBox(), nullptr);
    EXPECT_FALSE(main.IsConnected());
  });
  EXPECT_TRUE(PeerRecords(ctl_, "LOGIN").empty());
}

// The box connected last, unknown at the start, is looked for once more half
// a second later from the message loop (the start does not wait for it),
// then left: the retry's timer is gone, and late or repeated timer messages
// look for it no more. Asked again, the same: one more look, later.
TEST_F(PlayerConnect, AnUnknownLastBoxIsLookedForOnceMore) {
  Scenario("");
  test::WriteTextFile(GetProgramFolder() + L"OXCore.ini",
                      L"[Main]\r\nFirstTimeDlg=0\r\nWRNFlags=515\r\n"
                      L"LastConnected=0F1E2D3C4B5A69788796A5B4C3D2E1F0\r\n",
                      test::TextEncoding::kAnsi);
  auto lookedFor = [] {
    const std::string log = ReadLog();
    size_t count = 0;
    const char* line = "0F1E2D3C4B5A69788796A5B4C3D2E1F0 is not known; it is left";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    return count;
  };
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return lookedFor() >= 1; }, kWait));
    auto lookedOnce = [&](size_t expected) {
      EXPECT_EQ(lookedFor(), expected);
      EXPECT_FALSE(KillTimer(main.m_hWnd, kTimerFindBoxAgain));
      for (int i = 0; i < 3; ++i) main.SendMessage(WM_TIMER, kTimerFindBoxAgain, 0);
      PumpMessagesUntil([] { return false; }, 1200);
      EXPECT_EQ(lookedFor(), expected);
      EXPECT_EQ(main.GetCurrentBox(), nullptr);
    };
    lookedOnce(1);
    EXPECT_FALSE(main.ConnectLastBox());
    EXPECT_EQ(lookedFor(), 1u);  // not yet: the window goes on meanwhile
    ASSERT_TRUE(PumpMessagesUntil([&] { return lookedFor() >= 2; }, kWait));
    lookedOnce(2);
  });
  EXPECT_TRUE(PeerRecords(ctl_, "LOGIN").empty());
}

// Power: a query while connected, with the user there, is refused with a
// message; a suspend disconnects and the resume reconnects once, 15 s
// later (the timer synthesised), even when two resume events arrive.
TEST_F(PlayerConnect, SuspendAndResume) {
  Scenario("");
  test::MessageBoxAnswers answers({IDOK});
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    // The box is in use: a query the user can answer is refused and told;
    // one without the user goes through.
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 1), BROADCAST_QUERY_DENY);
    EXPECT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait));
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
    const size_t requests = PeerRecords(ctl_, "STREAMREQ").size();
    // Connects to the box connected last: this one, once it streamed;
    // here it did not, so LastConnected names it by hand.
    GetApp()->WriteProfileString(L"Main", L"LastConnected", kBoxId);
    main.SetWarningFlags(kWarnConnectLastBox, TRUE);
    main.SendMessage(WM_TIMER, kTimerResumeConnect, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.IsConnected(); }, kWait));
    // A new session: the configuration read again and the stream asked for.
    ASSERT_TRUE(PumpMessagesUntil([&] { return PeerRecords(ctl_, "STREAMREQ").size() > requests; }, kWait));
  });
  EXPECT_EQ(answers.requests().size(), 1u);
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

// The two resume events of one resume restore the mode of the suspend once:
// full screen comes back with the first; the user leaves it; the second
// event leaves the window as the user chose, and one reconnection follows.
TEST_F(PlayerConnect, TwoResumeEventsResumeOnce) {
  Scenario("");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait));
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    EXPECT_EQ(main.GetShowMode(), kShowFullScreen);
    main.GetFullScreenFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowWindowed);
    EXPECT_EQ(main.SendMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
    EXPECT_EQ(main.GetShowMode(), kShowWindowed);
    // One reconnection: one more start of the box's stream. (Whether it
    // logs in again depends on how soon it comes: the box's control
    // connection stays logged in for a moment after the session ends.)
    auto starts = [&] {
      size_t n = 0;
      for (auto& r : PeerRecords(ctl_, "STREAMCTL")) n += r["op"] == "1" ? 1 : 0;
      return n;
    };
    const size_t before = starts();
    GetApp()->WriteProfileString(L"Main", L"LastConnected", kBoxId);
    main.SetWarningFlags(kWarnConnectLastBox, TRUE);
    main.SendMessage(WM_TIMER, kTimerResumeConnect, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.IsConnected(); }, kWait));
    // The stream's start reaches the box once the session runs; a second
    // one would follow it closely.
    ASSERT_TRUE(PumpMessagesUntil([&] { return starts() > before; }, kWait));
    PumpMessagesUntil([] { return false; }, 500);
    EXPECT_EQ(starts(), before + 1);
  });
}

// The tips of a connected box: each input's kind and name, the header's
// current input, the buffering and control-mode states. No tip carries an
// account's secret and every tip fits the tool tip's buffer (79
// characters).
TEST_F(PlayerConnect, TipsOfTheInputsAndTheStreamState) {
  Scenario("");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, L"", WS_POPUP, 0, 0, 0, 0, main.GetVideoFrame()->m_hWnd,
                               nullptr, nullptr, nullptr);
    const BoxConfig& config = main.GetBoxConfig();
    ASSERT_EQ(config.GetInputCount(), 3);
    // Each input's kind and what the box says is connected to it.
    const wchar_t* expected[] = {L"Coaxial (RF): Analog Tuner", L"Composite: Acme Cable Box",
                                 L"S-Video: Not configured"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(TipW(main, tip, 41060 + static_cast<UINT>(i)), expected[i]);
      const std::wstring w = expected[i];
      EXPECT_EQ(TipA(main, tip, 41060 + static_cast<UINT>(i)), std::string(w.begin(), w.end()));
    }
    std::wstring text, shortcut;
    EXPECT_TRUE(main.GetToolTipText(kCmdHeaderTitle, FALSE, text, shortcut));
    EXPECT_EQ(text, L"Coaxial (RF) (Analog Tuner)");
    // With a session: the buffering (no stream plays here) and control mode.
    EXPECT_TRUE(main.GetToolTipText(kCmdStatusPrecharge, FALSE, text, shortcut));
    EXPECT_EQ(text, L"Buffered: 0%");
    EXPECT_TRUE(main.GetToolTipText(kCmdStatusControlMode, FALSE, text, shortcut));
    EXPECT_EQ(text, L"Control mode is off");
    EXPECT_TRUE(main.GetToolTipText(kCmdStatusControlMode, TRUE, text, shortcut));
    EXPECT_EQ(text, L"Control mode is on");
    // An analog tuner has no channel name.
    EXPECT_FALSE(main.GetToolTipText(kCmdChannelName, FALSE, text, shortcut));
    // Other ids get their tips elsewhere unless DebugRemote is on.
    EXPECT_EQ(TipW(main, tip, kCmdStatusPrecharge), L"");

    GetApp()->WriteProfileInt(L"Main", L"DebugRemote", 1);
    for (UINT id = 41000; id < 42000; ++id) {
      const std::wstring wide = TipW(main, tip, id);
      const std::string narrow = TipA(main, tip, id);
      EXPECT_LE(wide.size(), 79u) << id;
      EXPECT_LE(narrow.size(), 79u) << id;
      for (const std::wstring& secret : {std::wstring(L"adminpw"), std::wstring(L"guestpw"),
                                         GetBuiltInSecret(BuiltInSecret::kAdminPassword),
                                         GetBuiltInSecret(BuiltInSecret::kGuestPassword)})
        EXPECT_EQ(wide.find(secret), std::wstring::npos) << id;
    }
    EXPECT_EQ(TipW(main, tip, kCmdStatusPrecharge), L"Buffered: 0%");
    GetApp()->WriteProfileInt(L"Main", L"DebugRemote", 0);
    DestroyWindow(tip);
  });
}

// The guide follows the connected box's input: once the stream plays, the
// input's line-up id and zip code (the fake box's antenna tuner: "LINEUP",
// "90210") are stored, the services frame shows the guide (it was on in
// the last run) and asks it; the movie's watch request tunes the box; the
// disconnect clears the line-up. The player reaches its playing state only
// with the stream's decoders: the main window's step after it is taken
// here.
TEST_F(PlayerConnect, GuideFollowsTheInputAndTunesTheBox) {
  test::GuideRegistration registration;
  Scenario("");
  app().WriteProfileInt(L"Main", L"ShowEPG", 1);
  app().WriteProfileString(L"EPG", L"ZipID", L"10001");
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameServices* services = main.GetServicesFrame();
    CEPGControl* guide = main.GetGuideControl();
    ASSERT_NE(services, nullptr);
    ASSERT_NE(guide, nullptr);
    ASSERT_TRUE(guide->HasMovie()) << "the stand-in control is not registered";
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    // Connected, the stream not playing yet: no guide.
    EXPECT_FALSE(main.HasGuide());
    EXPECT_FALSE(services->IsWindowVisible());
    main.OnStreamStarted();
    std::wstring lineup, zip;
    GetEpgLineupId(&lineup);
    GetEpgZipId(&zip);
    EXPECT_EQ(lineup, L"LINEUP");
    EXPECT_EQ(zip, L"90210");
    EXPECT_TRUE(main.HasGuide());
    EXPECT_TRUE(CommandEnabled(*main.GetVideoFrame(), kCmdViewGuide));
    EXPECT_TRUE(main.IsGuideShown());
    EXPECT_TRUE(services->IsWindowVisible());
    EXPECT_EQ(guide->GetLineupId(), L"LINEUP");
    CVXControl* caption = services->GetSkinWindow().GetLayout()->FindControl(kCmdCaption);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, L"Zip code: 90210, Lineup ID : LINEUP");
    const std::wstring log = test::GuideLog(*guide);
    EXPECT_NE(log.find(L"<invoke name=\"LoadEpgData\" returntype=\"xml\"><arguments><string>LINEUP</string>"),
              std::wstring::npos)
        << std::string(log.begin(), log.end());

    // The movie asks for channel 7: the box is told (change channel, by
    // number).
    const size_t before = PeerRecords(ctl_, "MSG").size();
    guide->GetMovieSite()->InvokeHelper(
        kDispidGuideFireCall, DISPATCH_METHOD,
        {Variant(L"<invoke name=\"onProgramWatchRequested\" returntype=\"xml\"><arguments>"
                 L"<number>7</number><string>x</string></arguments></invoke>")});
    std::string tuned;
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
          auto records = PeerRecords(ctl_, "MSG");
          for (size_t i = before; i < records.size(); ++i)
            if (records[i]["code"] == "137") tuned = records[i]["plain"];
          return !tuned.empty();
        },
        kWait));
    EXPECT_EQ(tuned.substr(0, 18), "0200000007000000ff");
  });
  // Disconnected at the end: the line-up goes with the box.
  std::wstring lineup;
  GetEpgLineupId(&lineup);
  EXPECT_EQ(lineup, L"");
}

// Without the guide's player control (none registered) the input's line-up
// is still stored, but there is no guide: the command stays disabled and
// unchecked, the services frame stays hidden although the guide was on in
// the last run, a click that comes anyway shows nothing, and the user's
// choice is kept for a run with the control.
TEST_F(PlayerConnect, NoGuideWithoutItsControl) {
  wchar_t clsid[64] = {};
  ASSERT_GT(StringFromGUID2(kClsidGuidePlayer, clsid, 64), 0);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + clsid).c_str());
  Scenario("");
  app().WriteProfileInt(L"Main", L"ShowEPG", 1);
  Run(FinderArgument().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    CFrameServices* services = main.GetServicesFrame();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(main.GetGuideControl(), nullptr);
    EXPECT_EQ(services->GetGuide(), nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    main.OnStreamStarted();
    std::wstring lineup;
    GetEpgLineupId(&lineup);
    EXPECT_EQ(lineup, L"LINEUP");
    EXPECT_TRUE(main.HasGuide());
    EXPECT_FALSE(main.IsGuideShown());
    EXPECT_FALSE(services->IsWindowVisible());
    EXPECT_FALSE(CommandEnabled(*video, kCmdViewGuide));
    // The frame menu's item: greyed, unchecked, the language's text.
    HMENU control = GetSubMenu(video->GetFrameMenu(), 1);
    ASSERT_NE(control, nullptr);
    video->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(control), MAKELPARAM(1, FALSE));
    const UINT state = GetMenuState(control, kCmdViewGuide, MF_BYCOMMAND);
    EXPECT_NE(state & MF_GRAYED, 0u);
    EXPECT_EQ(state & MF_CHECKED, 0u);
    wchar_t text[64] = {};
    GetMenuStringW(control, kCmdViewGuide, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"Program &Guide");
    // As the menu, an accelerator and a skin button send it.
    video->SendMessage(WM_COMMAND, MAKEWPARAM(kCmdViewGuide, 0), 0);
    video->SendMessage(WM_COMMAND, MAKEWPARAM(kCmdViewGuide, 1), 0);
    video->SendMessage(WM_COMMAND, MAKEWPARAM(kCmdViewGuide, BN_CLICKED),
                       reinterpret_cast<LPARAM>(video->GetSkinWindow().m_hWnd));
    PumpMessagesUntil([] { return false; }, 200);
    EXPECT_FALSE(services->IsWindowVisible());
    EXPECT_EQ(services->GetMode(), CFrameServices::kModeNone);
    EXPECT_FALSE(main.IsGuideShown());
  });
  EXPECT_EQ(app().GetProfileInt(L"Main", L"ShowEPG", 0), 1u);
}

}  // namespace
}  // namespace ox
