// The player's main window with the box's stream playing, through the
// program's own run against the fake box (the stream's decoders and a
// grabbing renderer): the secrets of the connection stay out of what the
// program shows and logs, and the timers of a playing stream (control
// mode, the two balloon tips, the stream adviser) do what they are for.
// On a virtual display with the real renderers (scripts/xvfb-run, tests
// named OnScreen): the stream tip over a shown picture, saved as a picture
// for a person to look at.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/lang/res_db.h"
#include "core/log/log.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_services.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "tests/support/peer_control.h"
#include "tests/support/screenshot.h"
#include "tests/support/stream_decoders.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PlayerRun;

constexpr auto& kBoxId = test::kFakeBoxId;
constexpr int kWait = 20000;


std::string ReadFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Hex(const std::string& bytes) { return test::Hex(bytes.data(), bytes.size()); }

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Only the hexadecimal digits of a text, in lower case: a key written in hex
// in any grouping or case is found in it.
std::string HexDigitsOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return digits;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

class PlayerStream : public test::StoredBoxRun {
 protected:
  // The box streams a clip of the test data (by default the test clip of
  // four seconds) at its rate, offering the stream key (capability 8);
  // extra: more scenario keys.
  void Streaming(const std::string& extra, const std::string& clip = "oxds/av.asf") {
    const std::string file = test::Env("OX_TEST_DATA") + "/" + clip;
    PeerCommand(ctl_, R"(reset {"stream": {"file": ")" + file + R"(", "pace": true}, )"
                      R"("config": {"capabilities": {"flags": [71, 5, 16], "mode_mask": 3, )"
                      R"("rate_mask": 0, "ext_flags": 0, "ext_value": 0, "modes": [1, 2]}})" +
                          (extra.empty() ? "" : ", " + extra) + "}");
  }

};

// What the program shows: every window's text, the skin texts of the
// frames (captions, status texts) and the tips of the status controls.
void CollectShownTexts(CMainWnd& main, std::set<std::wstring>* texts) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t text[512] = {};
        GetWindowTextW(hwnd, text, 512);
        reinterpret_cast<std::set<std::wstring>*>(param)->insert(text);
        EnumChildWindows(
            hwnd,
            [](HWND child, LPARAM p) -> BOOL {
              wchar_t t[512] = {};
              GetWindowTextW(child, t, 512);
              reinterpret_cast<std::set<std::wstring>*>(p)->insert(t);
              return TRUE;
            },
            param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(texts));
  const CFrameBase* frames[] = {main.GetVideoFrame(), main.GetRemoteFrame(), main.GetFullScreenFrame(),
                                main.GetDockedFrame(), main.GetServicesFrame()};
  for (const CFrameBase* frame : frames) {
    if (!frame) continue;
    CVXLayout* layout = const_cast<CFrameBase*>(frame)->GetSkinWindow().GetLayout();
    if (!layout) continue;
    for (const auto& control : layout->controls) texts->insert(control->text);
  }
  for (UINT id = kCmdStatusPending; id <= kCmdStatusAudioChannel; ++id) {
    std::wstring text, shortcut;
    for (BOOL checked : {FALSE, TRUE})
      if (main.GetToolTipText(id, checked, text, shortcut)) texts->insert(text);
  }
}

// A password typed into the password dialog, the session's key and the
// stream key derived for the stream (capability 8): none of them is shown
// in a window text, a frame's caption or status text or a status tip, none
// is written to the program's log (at its most talkative), and the password
// not remembered is stored nowhere. The stream itself plays, deciphered.
TEST_F(PlayerStream, SecretsAreNeitherShownNorLogged) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  const std::string password = "Tiger-7-mellow";
  // The first login (without a password) is refused late, so that the
  // password dialog opens inside the run's look.
  Streaming(R"("password": ")" + password + R"(", "logins": [{"delay_ms": 2000}, {}])");
  ModalDriver dialogs({[&](CWnd& dialog) {
                        ::SetDlgItemTextW(dialog.m_hWnd, IDC_PASSWORD,
                                          std::wstring(password.begin(), password.end()).c_str());
                        ::SendMessageW(::GetDlgItem(dialog.m_hWnd, IDOK), BM_CLICK, 0, 0);
                      }},
                      120000);
  test::MessageBoxAnswers messages({}, IDOK);
  auto* log = static_cast<CLog*>(GetDebugLog());
  int level = CLog::kDefaultLevel;
  std::set<std::wstring> shown;
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    if (!log) log = static_cast<CLog*>(GetDebugLog());
    ASSERT_NE(log, nullptr);
    log->GetLevelAndFilter(&level, nullptr);
    log->SetLevelAndFilter(100, L"");
    auto sample = [&] {
      CollectShownTexts(main, &shown);
      return false;
    };
    EXPECT_TRUE(PumpMessagesUntil([&] { sample(); return main.GetPlayer()->GetPlayState() == 4; }, 60000))
        << "play state " << main.GetPlayer()->GetPlayState();
    PumpMessagesUntil(sample, 1500);  // the status while it plays
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    PumpMessagesUntil(sample, 500);
    main.GetFullScreenFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    PumpMessagesUntil(sample, 300);
  });
  if (log) log->SetLevelAndFilter(level, nullptr);
  EXPECT_EQ(dialogs.stepsRun(), 1u);
  EXPECT_FALSE(dialogs.timedOut());

  // The stream went enciphered under the derived key, and played.
  std::string sessionKey, streamKey;
  for (auto& stream : PeerRecords(ctl_, "STREAM"))
    if (stream["cipher"] == "on") sessionKey = stream["key"], streamKey = stream["stream_key"];
  ASSERT_EQ(sessionKey.size(), 32u) << "no stream asked for with the stream key";
  ASSERT_EQ(streamKey.size(), 32u);
  ASSERT_EQ(PeerRecords(ctl_, "LOGIN").back()["password"], Hex(password));

  struct Secret {
    const char* name;
    std::string bytes;
  };
  std::wstring widePassword(password.begin(), password.end());
  const Secret secrets[] = {
      {"the password", password},
      {"the password in UTF-16",
       std::string(reinterpret_cast<const char*>(widePassword.data()), widePassword.size() * 2)},
      {"the session key", FromHex(sessionKey)},
      {"the stream key", FromHex(streamKey)},
  };
  const std::string programLog = ReadLog();
  ASSERT_FALSE(programLog.empty());
  const std::string logDigits = HexDigitsOf(programLog);
  for (const auto& message : messages.requests()) shown.insert(message.text + L"\n" + message.caption);
  std::string shownText;
  for (const std::wstring& text : shown) shownText += Narrow(text) + "\n";
  const std::string shownDigits = HexDigitsOf(shownText);
  const std::string settings = ReadFile(GetProgramFolder() + L"OXCore.ini") +
                               ReadFile(GetProgramFolder() + L"OXProfile.xml");
  for (const Secret& secret : secrets) {
    SCOPED_TRACE(secret.name);
    EXPECT_EQ(programLog.find(secret.bytes), std::string::npos);
    EXPECT_EQ(logDigits.find(Hex(secret.bytes)), std::string::npos);
    EXPECT_EQ(shownText.find(secret.bytes), std::string::npos);
    EXPECT_EQ(shownDigits.find(Hex(secret.bytes)), std::string::npos);
    EXPECT_EQ(settings.find(secret.bytes), std::string::npos);
  }
  // What was looked at: the status and the caption with the box's name.
  EXPECT_NE(shownText.find("Den"), std::string::npos);
}

// The timers of a playing stream, each fired by a synthesised WM_TIMER: a
// row sets the state up, fires its timer and checks what followed,
// including which timers run afterwards (a timer that runs is one that can
// be killed). The pictures go to a grabbing renderer, which shows none: the
// stream tip, which is about a picture that shows, is not made.
TEST_F(PlayerStream, TimersOfAPlayingStream) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  Streaming("");
  test::MessageBoxAnswers answers({}, IDNO);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetPlayer()->GetPlayState() == 4; }, 60000))
        << "play state " << main.GetPlayer()->GetPlayState();
    CVideoPlayer& player = *main.GetPlayer();
    ASSERT_FALSE(player.IsVideoVisible());
    auto runs = [&](UINT_PTR id) { return ::KillTimer(main.m_hWnd, id) != FALSE; };
    ASSERT_FALSE(runs(99));  // (a timer never set cannot be killed)
    main.SetWarningFlags(kWarnControlModeTip, TRUE);
    struct Row {
      const char* name;
      std::function<void()> setUp;
      UINT_PTR timer;
      std::function<void()> check;
    };
    const Row rows[] = {
        {"control mode ends after its time-out; the adviser starts again",
         [&] {
           ASSERT_TRUE(main.SetControlMode(TRUE));
           ASSERT_TRUE(player.IsControlling());
           runs(kTimerAdviceStart);
         },
         kTimerControlMode,
         [&] {
           EXPECT_FALSE(player.IsControlling());
           EXPECT_FALSE(runs(kTimerControlMode));
           EXPECT_TRUE(runs(kTimerAdviceStart));
         }},
        {"the control-mode tip shows while the player controls",
         [&] {
           ASSERT_TRUE(main.SetControlMode(TRUE));
           main.ShowControlModeTip(TRUE);
           EXPECT_FALSE(main.GetControlModeTip().IsShown());
           EXPECT_TRUE(runs(kTimerControlTipShow));
         },
         kTimerControlTipShow,
         [&] {
           EXPECT_TRUE(main.GetControlModeTip().IsShown());
           EXPECT_TRUE(runs(kTimerControlTipHide));
         }},
        {"the control-mode tip hides", nullptr, kTimerControlTipHide,
         [&] {
           EXPECT_FALSE(main.GetControlModeTip().IsShown());
           EXPECT_FALSE(runs(kTimerControlTipHide));
         }},
        {"the control-mode tip stays hidden once the player no longer controls",
         [&] {
           ASSERT_TRUE(main.SetControlMode(FALSE));
           main.ShowControlModeTip(TRUE);
         },
         kTimerControlTipShow,
         [&] {
           EXPECT_FALSE(main.GetControlModeTip().IsShown());
           EXPECT_TRUE(runs(kTimerControlTipHide));
         }},
        {"no stream tip without a picture",
         [&] {
           main.ShowStreamTip(TRUE, "hq.mode");
           EXPECT_EQ(main.GetStreamTip(), nullptr);
           EXPECT_FALSE(runs(kTimerStreamTipShow));
         },
         kTimerStreamTipShow,
         [&] {
           EXPECT_EQ(main.GetStreamTip(), nullptr);
           EXPECT_FALSE(runs(kTimerStreamTipHide));
         }},
        {"the stream tip's end without a tip", nullptr, kTimerStreamTipHide,
         [&] {
           EXPECT_EQ(main.GetStreamTip(), nullptr);
           EXPECT_FALSE(runs(kTimerStreamTipHide));
         }},
        {"the adviser's first look starts the periodic one", [&] { runs(kTimerAdvicePeriodic); },
         kTimerAdviceStart,
         [&] {
           EXPECT_FALSE(runs(kTimerAdviceStart));
           EXPECT_TRUE(runs(kTimerAdvicePeriodic));
         }},
        {"the periodic advice goes on with a session",
         [&] { main.SetTimer(kTimerAdvicePeriodic, 60000); }, kTimerAdvicePeriodic,
         [&] { EXPECT_TRUE(runs(kTimerAdvicePeriodic)); }},
        {"the status row is refreshed and goes on", [&] { main.SetTimer(kTimerStatus, 60000); },
         kTimerStatus, [&] { EXPECT_TRUE(runs(kTimerStatus)); }},
        {"without a session the periodic advice stops",
         [&] {
           main.Disconnect();
           ASSERT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait));
           main.SetTimer(kTimerAdvicePeriodic, 60000);
         },
         kTimerAdvicePeriodic, [&] { EXPECT_FALSE(runs(kTimerAdvicePeriodic)); }},
        {"without a session the adviser's first look does nothing", nullptr, kTimerAdviceStart,
         [&] { EXPECT_FALSE(runs(kTimerAdvicePeriodic)); }},
        {"the connect time-out without a session asks nothing", nullptr, kTimerConnectTimeout,
         [&] { EXPECT_FALSE(main.IsConnected()); }},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      if (row.setUp) row.setUp();
      main.SendMessage(WM_TIMER, row.timer, 0);
      row.check();
    }
  });
  EXPECT_TRUE(answers.requests().empty());
}

// The box's requests from the record of index from on, as steps: the
// player's login, the stream started and stopped, the input chosen (request
// 133, with its index) and the key map read (134).
std::vector<std::string> BoxSteps(int ctl, size_t from) {
  std::vector<std::string> steps;
  const auto records = PeerRecords(ctl, "");
  for (size_t i = from; i < records.size(); ++i) {
    auto r = records[i];
    if (r["kind"] == "LOGIN") steps.push_back("login");
    if (r["kind"] == "STREAMCTL" && r["op"] == "1") steps.push_back("start");
    if (r["kind"] == "STREAMCTL" && r["op"] == "3") steps.push_back("stop");
    if (r["kind"] == "MSG" && r["code"] == "133") steps.push_back("input " + r["plain"].substr(0, 2));
    if (r["kind"] == "MSG" && r["code"] == "134") steps.push_back("key map");
  }
  return steps;
}

std::string Joined(const std::vector<std::string>& steps) {
  std::string out;
  for (const std::string& step : steps) out += (out.empty() ? "" : ", ") + step;
  return out;
}

// Choosing another input (the cable box on input 1) while the stream plays,
// with the box's first capability flags (capability 1, switching inputs
// while streaming, is their bit 0x01): the box's requests from the choice
// on (steps), and whether the stream goes on over the same connection.
struct InputSwitchCase {
  const char* name;
  int flagsA;
  std::vector<std::string> steps;
  bool sameStream;
};

class PlayerInputSwitch : public PlayerStream {
 protected:
  void Play(const InputSwitchCase& c);
};

// A box that switches inputs while streaming is told the new input, the
// stream goes on over the same connection and the key map is read again.
TEST_F(PlayerInputSwitch, WithCapabilityOneTheStreamGoesOn) {
  Play({"capability 1: the stream goes on", 0x47, {"input 01", "key map"}, true});
}

// A box without it is told the new input, then the stream stops, the
// session ends and a new one starts the stream again (the box's control
// connection stays logged in).
TEST_F(PlayerInputSwitch, WithoutCapabilityOneTheStreamStartsAgain) {
  Play({"without capability 1: stopped and started again", 0x46, {"input 01", "stop", "start"}, false});
}

void PlayerInputSwitch::Play(const InputSwitchCase& c) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  {
    SCOPED_TRACE(c.name);
    const std::string file = test::Env("OX_TEST_DATA") + "/oxds/av.asf";
    PeerCommand(ctl_, R"(reset {"stream": {"file": ")" + file + R"(", "pace": true, "rewind": true}, )"
                      R"("config": {"capabilities": {"flags": [)" + std::to_string(c.flagsA) +
                          R"(, 5, 16], "mode_mask": 3, "rate_mask": 0, "ext_flags": 0, "ext_value": 0, )"
                          R"("modes": [1, 2]}}})");
    test::MessageBoxAnswers answers({}, IDNO);
    Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
      ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetPlayer()->GetPlayState() == 4; }, 60000))
          << "play state " << main.GetPlayer()->GetPlayState();
      EXPECT_EQ(main.GetBoxConfig().HasCapability(1), c.flagsA & 1);
      EXPECT_EQ(main.GetBoxConfig().currentInput, 0u);
      const size_t from = PeerRecords(ctl_, "").size();
      const size_t streams = PeerRecords(ctl_, "STREAM").size();
      main.SelectInput(1);
      EXPECT_TRUE(PumpMessagesUntil([&] { return BoxSteps(ctl_, from).size() >= c.steps.size(); }, 60000))
          << Joined(BoxSteps(ctl_, from));
      ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetPlayer()->GetPlayState() == 4; }, 60000))
          << "play state " << main.GetPlayer()->GetPlayState();
      PumpMessagesUntil([] { return false; }, 1000);
      EXPECT_EQ(Joined(BoxSteps(ctl_, from)), Joined(c.steps));
      // The new input is the current one, the stream's connection kept or
      // made anew.
      EXPECT_EQ(main.GetBoxConfig().currentInput, 1u);
      ASSERT_NE(main.GetCurrentInput(), nullptr);
      EXPECT_FALSE(main.GetCurrentInput()->IsTuner());
      EXPECT_EQ(PeerRecords(ctl_, "STREAM").size(), streams + (c.sameStream ? 0 : 1));
      EXPECT_TRUE(main.IsConnected());
    });
    for (const auto& asked : answers.requests()) ADD_FAILURE() << "asked: " << Narrow(asked.text);
  }
}

// ---- On a virtual display, with the real renderers ----------------------------------

const char* ScreenshotPath() { return getenv("OX_SCREENSHOT"); }

class PlayerStreamOnScreen : public PlayerStream {
 protected:
  void SetUp() override {
    if (!ScreenshotPath()) GTEST_SKIP() << "shows pictures on a display: run through scripts/xvfb-run";
    PlayerStream::SetUp();
  }
};

// The balloons of the program that a person sees on the screen now.
std::vector<HWND> VisibleBalloons() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(hwnd) &&
            (GetWindowLongW(hwnd, GWL_STYLE) & TTS_BALLOON))
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The stream tip with the real renderer: asked for while the stream is not
// yet shown, none is made; once a picture shows, the tip is made hidden,
// shows after the language file's "timer.show" below the player (20
// pixels in) and closes itself after "timer.hide". Asked for while the
// picture is hidden, or with stream tips turned off (warning bit 0x800),
// none is made and a waiting one is closed with its timers. The shown
// balloon is saved with the video frame as _tip.
TEST_F(PlayerStreamOnScreen, StreamTipOverAShownPicture) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  Streaming("", "boxclip/box.asf");  // (half a minute: the tip stays ten seconds)
  test::MessageBoxAnswers answers({}, IDNO);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CVideoPlayer& player = *main.GetPlayer();
    CFrameVideo* video = main.GetVideoFrame();
    video->SetWindowPos(nullptr, 40, 40, 480, 400, SWP_NOZORDER);
    auto runs = [&](UINT_PTR id) { return ::KillTimer(main.m_hWnd, id) != FALSE; };
    const int showMs = GetLanguageDB().GetInt(L"player.tip.stream.adviser", L"timer.show", 0, 0, 60000);
    const int hideMs = GetLanguageDB().GetInt(L"player.tip.stream.adviser", L"timer.hide", 0, 0, 60000);
    ASSERT_GT(hideMs, 0);
    // Before the picture: nothing, now or after the show period.
    ASSERT_FALSE(player.IsVideoVisible());
    main.ShowStreamTip(TRUE, "hq.mode");
    EXPECT_EQ(main.GetStreamTip(), nullptr);
    EXPECT_FALSE(runs(kTimerStreamTipShow));
    PumpMessagesUntil([] { return false; }, showMs + 500);
    EXPECT_TRUE(VisibleBalloons().empty());

    ASSERT_TRUE(PumpMessagesUntil([&] { return player.GetPlayState() == 4 && player.GetPicturesAtRenderer() > 0; }, 60000))
        << "play state " << player.GetPlayState();
    ASSERT_TRUE(player.IsVideoVisible());
    PumpMessagesUntil([] { return false; }, 300);

    // Not shown: the picture hidden, or stream tips turned off. A tip that
    // waits for its show timer goes with its timer.
    struct NoTip {
      const char* name;
      std::function<void()> set, undo;
    };
    const NoTip noTips[] = {
        {"the picture hidden", [&] { ASSERT_EQ(player.ShowVideo(FALSE), S_OK); },
         [&] { ASSERT_EQ(player.ShowVideo(TRUE), S_OK); }},
        {"stream tips turned off", [&] { main.SetWarningFlags(kWarnNoStreamTips, TRUE); },
         [&] { main.SetWarningFlags(kWarnNoStreamTips, FALSE); }},
    };
    for (const NoTip& c : noTips) {
      SCOPED_TRACE(c.name);
      main.ShowStreamTip(TRUE, "manual.mode");
      ASSERT_NE(main.GetStreamTip(), nullptr);
      c.set();
      main.ShowStreamTip(TRUE, "hq.mode");
      EXPECT_EQ(main.GetStreamTip(), nullptr);
      EXPECT_FALSE(runs(kTimerStreamTipShow));
      EXPECT_FALSE(runs(kTimerStreamTipHide));
      PumpMessagesUntil([] { return false; }, showMs + 500);
      EXPECT_TRUE(VisibleBalloons().empty());
      c.undo();
      ASSERT_TRUE(player.IsVideoVisible());
    }

    // Over the shown picture: made hidden, shown after its show timer.
    const DWORD asked = GetTickCount();
    main.ShowStreamTip(TRUE, "hq.mode");
    CVXBalloonToolTip* tip = main.GetStreamTip();
    ASSERT_NE(tip, nullptr);
    const HWND tipWindow = tip->m_hWnd;
    EXPECT_FALSE(tip->IsShown());
    EXPECT_FALSE(::IsWindowVisible(tipWindow));
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetStreamTip() && main.GetStreamTip()->IsShown(); }, showMs + 5000));
    const DWORD shownAt = GetTickCount();
    const DWORD showTook = shownAt - asked;
    EXPECT_GE(showTook + 20, static_cast<DWORD>(showMs));  // (the tick's granularity)
    EXPECT_EQ(main.GetStreamTip(), tip);
    EXPECT_TRUE(::IsWindowVisible(tipWindow));
    EXPECT_EQ(VisibleBalloons(), std::vector<HWND>{tipWindow});
    EXPECT_FALSE(runs(kTimerStreamTipShow));
    // Below the player, 20 pixels in from its left edge.
    RECT playerRect, playerClient, tipRect;
    ::GetWindowRect(main.GetVideoPlayer(), &playerRect);
    ::GetClientRect(main.GetVideoPlayer(), &playerClient);
    ::GetWindowRect(tipWindow, &tipRect);
    EXPECT_EQ(tipRect.left, playerRect.left + 20);
    EXPECT_EQ(tipRect.top, playerRect.top + playerClient.bottom);
    // As a person sees it: the frame with the balloon over it; the balloon
    // painted in the tip's colour with the text's colour in it.
    PumpMessagesUntil([] { return false; }, 300);
    const RECT frameRect = video->GetWindowRect();
    RECT both;
    UnionRect(&both, &frameRect, &tipRect);
    const std::vector<uint32_t> pixels = test::CaptureScreen(both);
    std::string path = ScreenshotPath();
    path.insert(path.rfind('.'), "_tip");
    EXPECT_TRUE(test::SaveBitmap(path.c_str(), both.right - both.left, both.bottom - both.top, pixels)) << path;
    std::set<uint32_t> colours;
    for (LONG y = tipRect.top; y < tipRect.bottom; ++y)
      for (LONG x = tipRect.left; x < tipRect.right; ++x)
        colours.insert(pixels[static_cast<size_t>(y - both.top) * (both.right - both.left) + (x - both.left)] &
                       0xFFFFFF);
    const COLORREF back = GetSysColor(COLOR_INFOBK), text = GetSysColor(COLOR_INFOTEXT);
    auto rgb = [](COLORREF c) { return static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); };
    EXPECT_TRUE(colours.count(rgb(back))) << std::hex << rgb(back);
    EXPECT_TRUE(colours.count(rgb(text))) << std::hex << rgb(text);
    // Closed by its hide timer.
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetStreamTip() == nullptr; }, hideMs + 5000));
    const DWORD hideTook = GetTickCount() - shownAt;
    EXPECT_GE(hideTook + 20, static_cast<DWORD>(hideMs));
    EXPECT_FALSE(::IsWindow(tipWindow));
    EXPECT_TRUE(VisibleBalloons().empty());
    EXPECT_FALSE(runs(kTimerStreamTipHide));
    printf("stream tip: shown %lu ms after it was asked for (timer.show %d), closed %lu ms after it showed "
           "(timer.hide %d)\n",
           static_cast<unsigned long>(showTook), showMs, static_cast<unsigned long>(hideTook), hideMs);
  });
  for (const auto& asked : answers.requests()) ADD_FAILURE() << "asked: " << Narrow(asked.text);
}

}  // namespace
}  // namespace ox
