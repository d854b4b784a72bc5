// The statistics window over the real player playing a recording (the
// player's renderer seam stands in for the sound and video devices). Under
// scripts/xvfb-run (OX_SCREENSHOT set) the window is saved as painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/lang/res_db.h"
#include "core/playback/graph/asf_player.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/playback/stats/stream_stats_dlg.h"
#include "core/playback/testing/message_pump.h"
#include "core/system/system.h"
#include "framework/app/app.h"
#include "core/playback/testing/window_screenshot.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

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

TEST(StreamStatsOverThePlayer, TheWindowFollowsAPlayingRecording) {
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

  test::CGrabberRenderers renderers(false);
  HostWindow host;
  bool made = false;
  for (int i = 0; i < 20 && !(made = host.Make()); ++i) test::PumpMessagesFor(500);
  ASSERT_TRUE(made);
  CAsfPlayer player;
  made = false;
  for (int i = 0; i < 20 && !(made = player.Create(WS_VISIBLE, &host, 100)); ++i) {
    test::PumpMessagesFor(500);
  }
  ASSERT_TRUE(made);
  PlayerOpenParams params;
  params.filePath = Wide(test::DataPath("oxds/av.asf"));
  ASSERT_EQ(player.Open(params, 0), S_OK);

  CPlayerStatsSource<CAsfPlayer, PlayerStatistics> source(&player);
  CStreamStatsDlg dlg(nullptr);
  ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
  dlg.SetPlayer(&source);
  // Figures the reader counted arrive with the window's own refresh.
  EXPECT_TRUE(test::PumpMessagesUntil(
      [&] { return dlg.ValueText(2) != L"" && dlg.ValueText(2) != L"0" && renderers.video.Count() > 5; },
      30000))
      << "packets: " << std::string(dlg.ValueText(2).begin(), dlg.ValueText(2).end());
  EXPECT_EQ(dlg.ValueText(2), dlg.ValueText(3));
  EXPECT_NE(dlg.ValueText(10), L"") << "render frame rate";

  if (const char* path = getenv("OX_SCREENSHOT")) {
    EXPECT_GT(test::SaveWindowScreenshot(dlg.m_hWnd, path), 4u);
  }
  dlg.DestroyWindow();
  player.Close(0);
  SetApp(nullptr);
  DeleteFileW(ini.c_str());
}

}  // namespace
}  // namespace ox
