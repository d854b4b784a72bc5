// The statistics window over the real player (with its video presentation,
// as the player window has it) playing a generated recording whose
// figures are known: its picture size, frame rate and bit rates, measured
// from the file by the fixture script (stats.txt). Headless, the player's
// renderer seam stands in for the sound and video devices; under
// scripts/xvfb-run (OX_SCREENSHOT set) the platform's renderers play on a
// virtual display and the window is saved as painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "core/lang/res_db.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/playback/player/player_properties.h"
#include "core/playback/presentation/presented_player.h"
#include "core/playback/stats/stream_stats_dlg.h"
#include "core/playback/testing/message_pump.h"
#include "core/playback/testing/window_screenshot.h"
#include "core/system/system.h"
#include "framework/app/app.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

class HostWindow : public CWnd {
 public:
  bool Make() {
    const wchar_t* cls = RegisterWndClass(0);
    return CreateEx(0, cls, L"player host", WS_OVERLAPPEDWINDOW, 500, 10, 400, 300, nullptr, nullptr);
  }
  ~HostWindow() override {
    if (m_hWnd) DestroyWindow();
  }
};

// What the fixture script measured of the recording.
struct KnownClip {
  int width = 0, height = 0;
  double fps = 0;
  int videoKbps = 0, audioKbps = 0;
};

KnownClip ReadKnownClip() {
  KnownClip clip;
  std::istringstream in(test::ReadFile(test::DataPath("oxds/stats.txt")));
  in >> clip.width >> clip.height >> clip.fps >> clip.videoKbps >> clip.audioKbps;
  return clip;
}

double Number(const std::wstring& text) { return text.empty() ? 0 : _wtof(text.c_str()); }

// Rows of the window (the statistics table's order).
enum Row {
  kPacketsProcessed = 2,
  kPacketsReceived = 3,
  kVideoBitRate = 6,
  kResolution = 7,
  kAspect = 8,
  kStreamFrameRate = 9,
  kRenderFrameRate = 10,
  kAudioBitRate = 14,
};

TEST(StreamStatsOverThePlayer, TheWindowShowsTheRecordingsOwnFigures) {
  const char* shot = getenv("OX_SCREENSHOT");
  const KnownClip clip = ReadKnownClip();
  ASSERT_GT(clip.width, 0) << "stats.txt of the fixture script";
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // The DMO wrapper creates the decoders by class id: register them.
  HMODULE oxds = LoadLibraryW(MakeAppPath(L"OXDS.ax").c_str());
  ASSERT_NE(oxds, nullptr);
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(oxds, "DllRegisterServer")));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);

  CAppBase app;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring ini = std::wstring(temp) + L"ox_stats_player.ini";
  DeleteFileW(ini.c_str());
  app.SetProfilePath(ini);
  app.WriteProfileInt(L"Statistics", L"Position.X", 10);
  app.WriteProfileInt(L"Statistics", L"Position.Y", 10);
  SetApp(&app);
  GetLanguageDB().Open(Wide(test::SourcePath("core/lang/data/English.rdb")).c_str());

  // On a display the platform's renderers play; headless the seam does.
  std::unique_ptr<test::CGrabberRenderers> renderers;
  if (!shot) renderers = std::make_unique<test::CGrabberRenderers>(false);
  HostWindow host;
  bool made = false;
  for (int i = 0; i < 20 && !(made = host.Make()); ++i) test::PumpMessagesFor(500);
  ASSERT_TRUE(made);
  if (shot) ::ShowWindow(host.m_hWnd, SW_SHOWNOACTIVATE);
  CPresentedPlayer player;
  made = false;
  for (int i = 0; i < 20 && !(made = player.Create(WS_VISIBLE, &host, 100)); ++i) {
    test::PumpMessagesFor(500);
  }
  ASSERT_TRUE(made);
  ::MoveWindow(player.m_hWnd, 0, 0, 320, 240, FALSE);
  // The video mixing renderer (Wine's plain renderer takes no YV12).
  ASSERT_EQ(player.SetPropertyInt(kPropUseVMR, 1), S_OK);
  PlayerOpenParams params;
  params.filePath = Wide(test::DataPath("oxds/stats.asf"));
  ASSERT_EQ(player.Open(params, 0), S_OK);

  CPlayerStatsSource<CPresentedPlayer, PlayerStatistics> source(&player);
  CStreamStatsDlg dlg(nullptr);
  ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
  dlg.SetPlayer(&source);
  // The window's own refresh brings the figures once the reader and the
  // post-processor have measured over their windows (5 s of video).
  EXPECT_TRUE(test::PumpMessagesUntil(
      [&] {
        return Number(dlg.ValueText(kVideoBitRate)) > 0 && Number(dlg.ValueText(kRenderFrameRate)) > 0 &&
               Number(dlg.ValueText(kAudioBitRate)) > 0;
      },
      30000))
      << "video " << Narrow(dlg.ValueText(kVideoBitRate)) << ", render "
      << Narrow(dlg.ValueText(kRenderFrameRate)) << ", audio " << Narrow(dlg.ValueText(kAudioBitRate));
  // One more refresh with everything measured.
  test::PumpMessagesFor(400);
  std::printf("shown: %s kbit/s video (%d in the file), %s kbit/s audio (%d), %s fps stream, %s fps rendered "
              "(%g), resolution %s, aspect %s, %s packets\n",
              Narrow(dlg.ValueText(kVideoBitRate)).c_str(), clip.videoKbps,
              Narrow(dlg.ValueText(kAudioBitRate)).c_str(), clip.audioKbps,
              Narrow(dlg.ValueText(kStreamFrameRate)).c_str(), Narrow(dlg.ValueText(kRenderFrameRate)).c_str(),
              clip.fps, Narrow(dlg.ValueText(kResolution)).c_str(), Narrow(dlg.ValueText(kAspect)).c_str(),
              Narrow(dlg.ValueText(kPacketsProcessed)).c_str());
  EXPECT_NEAR(Number(dlg.ValueText(kVideoBitRate)), clip.videoKbps, clip.videoKbps * 0.2);
  EXPECT_NEAR(Number(dlg.ValueText(kAudioBitRate)), clip.audioKbps, clip.audioKbps * 0.2);
  EXPECT_NEAR(Number(dlg.ValueText(kStreamFrameRate)), clip.fps, clip.fps * 0.1);
  // What the renderer drew: the stream's rate on a machine that keeps up,
  // less where it is busy and pictures come late; never more.
  EXPECT_GT(Number(dlg.ValueText(kRenderFrameRate)), 0);
  EXPECT_LE(Number(dlg.ValueText(kRenderFrameRate)), clip.fps * 1.1);
  EXPECT_GT(Number(dlg.ValueText(kPacketsProcessed)), 0);
  EXPECT_EQ(dlg.ValueText(kPacketsProcessed), dlg.ValueText(kPacketsReceived));
  if (shot) {
    // The picture's size comes from the renderer (the seam's stand-ins
    // have none to give).
    const std::wstring size = std::to_wstring(clip.width) + L" x " + std::to_wstring(clip.height);
    EXPECT_EQ(dlg.ValueText(kResolution), size);
    // Aspect mode 0: the picture's own proportions.
    EXPECT_EQ(dlg.ValueText(kAspect), std::to_wstring(clip.width) + L" : " + std::to_wstring(clip.height));
    // The screen is read with the stream closed, the window keeping its
    // figures. Under Wine, reading the screen while the mixing renderer
    // draws through OpenGL deadlocked once inside the X library: the
    // renderer's thread waited in the library's error path, this thread
    // for its picture's reply.
    dlg.SetPlayer(nullptr);
    player.Close(0);
    EXPECT_EQ(dlg.ValueText(kResolution), size);
    EXPECT_GT(test::SaveWindowScreenshot(dlg.m_hWnd, shot), 4u);
    // The four group headings show their picture (a dark red tile) from
    // the row bitmap.
    RECT r;
    GetWindowRect(dlg.m_hWnd, &r);
    size_t red = 0;
    for (uint32_t px : test::CaptureScreen(r)) red += (px & 0xFFFFFF) == 0x961820;
    EXPECT_GT(red, 4u * 100);
  }
  dlg.DestroyWindow();
  player.Close(0);
  player.DestroyWindow();
  SetApp(nullptr);
  DeleteFileW(ini.c_str());
  CoUninitialize();
}

}  // namespace
}  // namespace ox
