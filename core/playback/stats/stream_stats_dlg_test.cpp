#include "core/playback/stats/stream_stats_dlg.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/playback/stats/stats_test_figures.h"
#include "core/playback/testing/message_pump.h"
#include "core/playback/testing/window_screenshot.h"
#include "core/lang/res_db.h"
#include "core/skin/controls/testing/prop_list_rows.h"
#include "framework/app/app.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

// The player as the window reads it: figures the test sets, calls counted.
struct FakePlayer : IStreamStatsSource {
  playback::StreamStatsFigures figures;
  int width = 720, height = 576;
  int ratio[2] = {16, 9};
  HRESULT result = S_OK;
  int reads = 0;
  HRESULT GetFigures(playback::StreamStatsFigures* out) override {
    ++reads;
    if (FAILED(result)) return result;
    *out = figures;
    return S_OK;
  }
  HRESULT GetVideoSize(int size[2]) override {
    size[0] = width;
    size[1] = height;
    return S_OK;
  }
  HRESULT GetAspectRatio(int out[2]) override {
    out[0] = ratio[0];
    out[1] = ratio[1];
    return S_OK;
  }
};

void Pump(DWORD ms) { test::PumpMessagesFor(ms); }

class StreamStatsDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    ini_ = std::wstring(temp) + L"ox_stats_" + std::to_wstring(GetCurrentProcessId()) + L".ini";
    DeleteFileW(ini_.c_str());
    app_.SetProfilePath(ini_);
    SetApp(&app_);
    const std::string rdb = test::SourcePath("core/lang/data/English.rdb");
    GetLanguageDB().Open(std::wstring(rdb.begin(), rdb.end()).c_str());
  }
  void TearDown() override {
    SetApp(nullptr);
    DeleteFileW(ini_.c_str());
  }
  CAppBase app_;
  std::wstring ini_;
};

TEST_F(StreamStatsDlgTest, WithoutAPlayerNoTimerRunsAndTheValuesStayEmpty) {
  CStreamStatsDlg dlg(nullptr);
  ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
  EXPECT_FALSE(dlg.TimerRunning());
  for (int row = 0; row < playback::kStatsRowCount; ++row) EXPECT_EQ(dlg.ValueText(row), L"") << row;
  EXPECT_EQ(SendDlgItemMessageW(dlg.m_hWnd, 1132, LVM_GETITEMCOUNT, 0, 0), playback::kStatsRowCount);
  // The texts come from the language file's section of the window.
  wchar_t text[64] = {};
  GetWindowTextW(dlg.m_hWnd, text, 64);
  EXPECT_STREQ(text, L"Statistics");
  LVITEMW item{};
  item.iItem = 12;
  item.mask = LVIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  SendDlgItemMessageW(dlg.m_hWnd, 1132, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(text, L"Skipped frames");
  dlg.DestroyWindow();
}

TEST_F(StreamStatsDlgTest, TheWindowShowsThePlayersFiguresAndReadsThemAgain) {
  FakePlayer player;
  player.figures.presentationTimeMs = 3723000;
  player.figures.packetCount = 42;
  player.figures.playbackRate = 0.855;
  CStreamStatsDlg dlg(nullptr);
  ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
  dlg.SetPlayer(&player);
  EXPECT_TRUE(dlg.TimerRunning());
  EXPECT_EQ(dlg.ValueText(4), L"01:02:03");
  EXPECT_EQ(dlg.ValueText(2), L"42");
  EXPECT_EQ(dlg.ValueText(3), L"42");
  EXPECT_EQ(dlg.ValueText(7), L"720 x 576");
  EXPECT_EQ(dlg.ValueText(8), L"16 : 9");
  EXPECT_EQ(dlg.ValueText(18), L"85 %");
  EXPECT_EQ(dlg.ValueText(0), L"");  // a heading

  // The timer reads the player again about three times a second.
  const int before = player.reads;
  player.figures.packetCount = 43;
  player.width = 1280;
  player.height = 720;
  Pump(1100);
  EXPECT_GE(player.reads - before, 2);
  EXPECT_LE(player.reads - before, 5);
  EXPECT_EQ(dlg.ValueText(2), L"43");
  EXPECT_EQ(dlg.ValueText(7), L"1280 x 720");

  // Figures that cannot be read leave the rows as they were.
  player.result = E_FAIL;
  player.figures.packetCount = 99;
  Pump(500);
  EXPECT_EQ(dlg.ValueText(2), L"43");

  dlg.ClearStats();
  EXPECT_EQ(dlg.ValueText(2), L"");
  dlg.SetPlayer(nullptr);
  EXPECT_FALSE(dlg.TimerRunning());
  const int stopped = player.reads;
  Pump(500);
  EXPECT_EQ(player.reads, stopped);
  dlg.DestroyWindow();
}

// The figures list is the program's property list: group headings with the
// heading picture and figures indented under them with the figure picture,
// both cut from the program's row bitmap; a figure that changes is marked
// until it is read unchanged. The window is one of the program's dialogs
// (white, its texts from its language section).
TEST_F(StreamStatsDlgTest, TheListIsThePropertyListOfHeadingsAndFigures) {
  FakePlayer player;
  player.figures.packetCount = 42;
  CStreamStatsDlg dlg(nullptr);
  ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
  HWND list = GetDlgItem(dlg.m_hWnd, 1132);
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 2);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  // The property lists' one row picture: a heading's tile, a value's diamond.
  EXPECT_EQ(test::ImageListMiddle(images, 0), test::kPropListHeadingColour);
  EXPECT_EQ(test::ImageListMiddle(images, 1), test::kPropListValueColour);
  for (int row = 0; row < playback::kStatsRowCount; ++row) {
    LVITEMW item{};
    item.iItem = row;
    item.mask = LVIF_IMAGE | LVIF_INDENT;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const bool heading = playback::kStatsRows[row].heading;
    EXPECT_EQ(item.iImage, heading ? 0 : 1) << row;
    EXPECT_EQ(item.iIndent, heading ? 0 : 1) << row;
  }
  EXPECT_EQ(ListView_GetExtendedListViewStyle(list) & (LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP),
            DWORD(LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP));
  dlg.SetPlayer(&player);
  EXPECT_EQ(dlg.ValueText(2), L"42");
  EXPECT_FALSE(dlg.List().IsChanged(2, 1));  // the first value
  player.figures.packetCount = 43;
  dlg.Refresh();
  EXPECT_EQ(dlg.ValueText(2), L"43");
  EXPECT_TRUE(dlg.List().IsChanged(2, 1));
  dlg.Refresh();
  EXPECT_FALSE(dlg.List().IsChanged(2, 1));
  // White, as every dialog of the program.
  HDC dc = GetDC(dlg.m_hWnd);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(dlg.m_hWnd, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                   reinterpret_cast<LPARAM>(dlg.m_hWnd))),
            GetStockObject(WHITE_BRUSH));
  ReleaseDC(dlg.m_hWnd, dc);
  wchar_t text[64] = {};
  GetDlgItemTextW(dlg.m_hWnd, IDCANCEL, text, 64);
  EXPECT_STREQ(text, L"Close");
  dlg.SetPlayer(nullptr);
  dlg.DestroyWindow();
}

TEST_F(StreamStatsDlgTest, ThePositionIsRestoredOnlyWhenBothKeysAreThereAndSavedOnClose) {
  RECT fresh;
  {
    CStreamStatsDlg dlg(nullptr);
    ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
    GetWindowRect(dlg.m_hWnd, &fresh);
    dlg.DestroyWindow();
  }
  DeleteFileW(ini_.c_str());
  app_.WriteProfileInt(L"Statistics", L"Position.X", fresh.left + 57);
  {
    CStreamStatsDlg dlg(nullptr);
    ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
    RECT r;
    GetWindowRect(dlg.m_hWnd, &r);
    EXPECT_EQ(r.left, fresh.left) << "only Position.X: the default position";
    EXPECT_EQ(r.top, fresh.top);
    dlg.DestroyWindow();
  }
  app_.WriteProfileInt(L"Statistics", L"Position.X", 123);
  app_.WriteProfileInt(L"Statistics", L"Position.Y", 77);
  CStreamStatsDlg dlg(nullptr);
  ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
  RECT r;
  GetWindowRect(dlg.m_hWnd, &r);
  EXPECT_EQ(r.left, 123);
  EXPECT_EQ(r.top, 77);
  EXPECT_EQ(r.right - r.left, fresh.right - fresh.left) << "the size is kept";
  SetWindowPos(dlg.m_hWnd, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // "Close" destroys the modeless window and keeps where it was.
  SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
  Pump(100);
  EXPECT_FALSE(IsWindow(dlg.m_hWnd) && dlg.m_hWnd);
  EXPECT_EQ(app_.GetProfileInt(L"Statistics", L"Position.X", 0xFFFF), 200u);
  EXPECT_EQ(app_.GetProfileInt(L"Statistics", L"Position.Y", 0xFFFF), 150u);
}

// Paints on a real display (scripts/xvfb-run sets OX_SCREENSHOT): the
// window over a player's figures, saved for a person to look at.
TEST_F(StreamStatsDlgTest, ScreenshotOverAPlayersFigures) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  FakePlayer player;
  player.figures = playback::test::PlayingStreamFigures();
  player.figures.playbackRate = 0.97;
  app_.WriteProfileInt(L"Statistics", L"Position.X", 10);
  app_.WriteProfileInt(L"Statistics", L"Position.Y", 10);
  CStreamStatsDlg dlg(nullptr);
  ASSERT_TRUE(test::MakeWindowWithRetry([&] { return dlg.Create(); }));
  dlg.SetPlayer(&player);
  Pump(800);
  EXPECT_GT(test::SaveWindowScreenshot(dlg.m_hWnd, path), 4u);
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace ox
