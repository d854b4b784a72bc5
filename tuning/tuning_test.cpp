// The tuning wizard under Wine: its pages with fake previews and a fake
// capability and display host, the settings it writes, and the program
// itself refusing a second instance; the real previews (players of the
// playback graph) and the renderer test graph headless, with Wine's Sample
// Grabber in the renderers' places.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "core/lang/res_db.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/com/com.h"
#include "framework/dialog/dialog.h"
#include "framework/window/window.h"
#include "core/playback/graph/player_test_renderers.h"
#include "tests/support/input_in_front.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"
#include "tuning/tuning_resource.h"
#include "tuning/preview_player.h"
#include "tuning/tuning_sheet.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  CopyFromBuildFolder(folder, {L"TQTuning.exe", L"OXDS.ax", L"TQTuning.WMV", L"TQTuning.CHM"});
  InstallEnglishLanguage(folder);
}
}  // namespace ox::test

// The platform's compiled help storage (itss.dll), declared as far as the
// tests use it. (Outside the unnamed namespace: inside it, with no class of
// the program deriving from it, the calls through it were compiled as
// unreachable and the program faulted.)
struct IITStorage : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE StgCreateDocfile(const WCHAR*, DWORD, DWORD, IStorage**) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgCreateDocfileOnILockBytes(ILockBytes*, DWORD, DWORD, IStorage**) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgIsStorageFile(const WCHAR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgIsStorageILockBytes(ILockBytes*) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgOpenStorage(const WCHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) = 0;
};
constexpr CLSID kClsidITStorage = {0x5D02926A, 0x212E, 0x11D0, {0x9D, 0xF9, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC}};
constexpr IID kIidITStorage = {0x88CC31DE, 0x27AB, 0x11D0, {0x9D, 0xF9, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC}};

namespace ox::tuning {
namespace {

constexpr int kNext = 0x3024;
constexpr int kBack = 0x3023;

// A preview that opens at once and reports "Ready" a message later (or
// fails to open when told to), and records what it was asked.
class CFakePreview final : public IPreviewPlayer, public CWnd {
 public:
  static constexpr UINT kDeliver = WM_APP + 7;
  BOOL Create(HWND parent, const RECT& r, UINT id) override {
    return CreateEx(0, RegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, r.left, r.top,
                    r.right - r.left, r.bottom - r.top, parent,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
  }
  HWND GetHwnd() const override { return m_hWnd; }
  void SetSink(IPreviewSink* sink) override { sink_ = sink; }
  void SetProperty(int id, bool on) override { properties[id] = on; }
  HRESULT Open(const std::wstring& clip) override {
    ++opens;
    openedClip = clip;
    if (failOpen) return E_FAIL;
    state_ = kPlayStateStarting;
    if (autoReady) PostMessage(kDeliver, 1, kPlayStateReady);
    return S_OK;
  }
  HRESULT Play() override {
    ++plays;
    state_ = kPlayStateStreaming;
    return S_OK;
  }
  void Stop() override {
    ++stops;
    state_ = kPlayStateIdle;
  }
  int GetPlayState() const override { return state_; }
  // The sample clip's picture (640 x 360) once a clip was opened.
  HRESULT GetAspectRatio(int ratio[2]) override {
    if (!opens || failOpen) return E_FAIL;
    ratio[0] = 16;
    ratio[1] = 9;
    return S_OK;
  }
  // Reports an event as the real preview does: later, on the window.
  void Report(int kind, int value) { PostMessage(kDeliver, kind, value); }
  // The renderer its properties choose (as the real preview reads them).
  int Renderer() const {
    auto on = [&](int id) { auto it = properties.find(id); return it != properties.end() && it->second; };
    return on(kRendererVmr9) ? kRendererVmr9 : on(kRendererVmr) ? kRendererVmr : kRendererDefault;
  }

  std::map<int, bool> properties;
  int opens = 0, plays = 0, stops = 0;
  bool failOpen = false, autoReady = true;
  std::wstring openedClip;

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != kDeliver) return {};
    if (wParam == 1) state_ = static_cast<int>(lParam);
    if (sink_) sink_->OnPreviewEvent(this, static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
  }

 private:
  IPreviewSink* sink_ = nullptr;
  int state_ = kPlayStateIdle;
};

class CFakeHost final : public ITuningHost {
 public:
  std::unique_ptr<IPreviewPlayer> CreatePreview() override {
    auto p = std::make_unique<CFakePreview>();
    if (failNextOpens > 0) {
      p->failOpen = true;
      --failNextOpens;
    }
    previews.push_back(p.get());
    return p;
  }
  int TestVmr9Graph(const std::wstring& clip) override {
    ++graphTests;
    testedClip = clip;
    return vmr9Result;
  }
  bool CanCreateDefaultRenderer() override { return defaultRenderer; }
  std::wstring MonitorDeviceAt(POINT p) override {
    return p.x >= secondMonitorFrom ? L"\\\\.\\DISPLAY2" : L"\\\\.\\DISPLAY1";
  }
  std::wstring MonitorDeviceNear(const RECT& r) override { return MonitorDeviceAt({r.left, r.top}); }
  RECT MonitorArea(const RECT&) override { return {0, 0, 1024, 768}; }
  DisplayCaps GetDisplayCaps(const std::wstring&) override { return {1280, 1024, 32}; }

  int vmr9Result = 1;
  bool defaultRenderer = true;
  int graphTests = 0;
  int failNextOpens = 0;
  LONG secondMonitorFrom = 100000;
  std::wstring testedClip;
  std::vector<CFakePreview*> previews;
};

class TuningTest : public testing::Test {
 protected:
  void SetUp() override {
    SetApp(&app_);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    DeleteFileW(app_.GetProfilePath().c_str());
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
    options_.clip = test::InProgramFolder(L"TQTuning.WMV");
  }
  void TearDown() override { SetApp(nullptr); }

  std::wstring Ini(const wchar_t* section, const wchar_t* key) {
    return app_.GetProfileString(section, key, L"<none>");
  }
  static CFakePreview* Fake(IPreviewPlayer* p) { return static_cast<CFakePreview*>(p); }
  static bool Active(CTuningSheet& sheet, CPropertyPage& page) { return sheet.GetActivePage() == &page; }
  static HWND Button(CTuningSheet& sheet, int id) { return GetDlgItem(sheet.m_hWnd, id); }
  static void Click(CWnd& page, int id) { SendMessageW(GetDlgItem(page.m_hWnd, id), BM_CLICK, 0, 0); }
  // Until both sides of a comparison run.
  static bool BothPlay(CComparisonPage& page) {
    return PumpMessagesUntil(
        [&] {
          return page.Preview(0) && page.Preview(1) &&
                 page.Preview(0)->GetPlayState() == kPlayStateStreaming &&
                 page.Preview(1)->GetPlayState() == kPlayStateStreaming;
        },
        5000);
  }

  CAppBase app_;
  CFakeHost host_;
  TuningOptions options_;
};

TEST_F(TuningTest, WithoutVmr9ThreePagesAndTheFirstChoiceDecidesOnFinishOnly) {
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  EXPECT_EQ(host_.testedClip, options_.clip);
  EXPECT_EQ(sheet.GetPageCount(), 3);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(Ini(L"TQTuning", L"TuningFirstTime"), L"0");  // at once
  // Without VMR9 the welcome page shows its notice instead of a preview.
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(sheet.Welcome().m_hWnd, IDC_NOTICE)));
  EXPECT_FALSE(IsWindowVisible(Button(sheet, kBack)));
  sheet.PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.FirstComparison()); }, 3000));
  EXPECT_EQ(sheet.Device(), L"\\\\.\\DISPLAY1");
  CComparisonPage& first = sheet.FirstComparison();
  ASSERT_TRUE(BothPlay(first));
  // Default renderer on the left, VMR on the right; Next hidden, Back in its place.
  EXPECT_EQ(Fake(first.Preview(0))->Renderer(), kRendererDefault);
  EXPECT_EQ(Fake(first.Preview(1))->Renderer(), kRendererVmr);
  EXPECT_FALSE(IsWindowVisible(Button(sheet, kNext)));
  EXPECT_TRUE(IsWindowVisible(Button(sheet, kBack)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(first.m_hWnd, IDC_CHANGED)));
  Click(first, IDC_SELECT_LEFT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.Done()); }, 3000));
  EXPECT_EQ(sheet.Chosen(), kRendererDefault);
  // The done page plays the choice; nothing is written before Finish.
  ASSERT_TRUE(PumpMessagesUntil([&] {
    IPreviewPlayer* p = sheet.Done().Preview();
    return p && p->GetPlayState() == kPlayStateStreaming;
  }, 3000));
  EXPECT_EQ(Fake(sheet.Done().Preview())->Renderer(), kRendererDefault);
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseVMR"), L"<none>");
  EXPECT_EQ(Ini(L"TQTuning", L"LastTuningMonitor"), L"<none>");
  // Back from done goes to the only comparison.
  sheet.PressButton(PSBTN_BACK);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, first); }, 3000));
  ASSERT_TRUE(BothPlay(first));
  Click(first, IDC_SELECT_LEFT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.Done()); }, 3000));
  sheet.PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !sheet.m_hWnd; }, 3000));
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseVMR9"), L"0");
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseVMR"), L"0");
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseOverlay"), L"0");
  EXPECT_EQ(Ini(L"TQTuning", L"LastTuningMonitor"), L"\\\\.\\DISPLAY1;1280x1024;32");
}

TEST_F(TuningTest, WithVmr9TheFirstChoiceMeetsVmr9RunModally) {
  host_.vmr9Result = 0;
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  EXPECT_EQ(sheet.GetPageCount(), 4);
  ModalDriver driver({
      [&](CWnd&) {
        // Both capabilities: the welcome preview runs with VMR.
        ASSERT_TRUE(PumpMessagesUntil([&] {
          IPreviewPlayer* p = sheet.Welcome().Preview();
          return p && p->GetPlayState() == kPlayStateStreaming;
        }, 3000));
        EXPECT_EQ(Fake(sheet.Welcome().Preview())->Renderer(), kRendererVmr);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet.Welcome().m_hWnd, IDC_NOTICE)));
        sheet.PressButton(PSBTN_NEXT);
      },
      [&](CWnd&) {
        ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.FirstComparison()); }, 3000));
        ASSERT_TRUE(BothPlay(sheet.FirstComparison()));
        Click(sheet.FirstComparison(), IDC_SELECT_RIGHT);  // VMR
      },
      [&](CWnd&) {
        CComparisonPage& second = sheet.SecondComparison();
        ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, second); }, 3000));
        ASSERT_TRUE(BothPlay(second));
        EXPECT_EQ(Fake(second.Preview(0))->Renderer(), kRendererVmr);
        EXPECT_EQ(Fake(second.Preview(1))->Renderer(), kRendererVmr9);
        EXPECT_TRUE(Fake(second.Preview(1))->properties[kRendererVmr]);  // VMR9 sets VMR too
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(second.m_hWnd, IDC_CHANGED)));
        Click(second, IDC_SELECT_RIGHT);  // VMR9
      },
      [&](CWnd&) {
        ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.Done()); }, 3000));
        EXPECT_EQ(sheet.Chosen(), kRendererVmr9);
        sheet.PressButton(PSBTN_NEXT);
      },
  }, 20000);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseVMR9"), L"1");
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseVMR"), L"1");
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseOverlay"), L"0");
}

// Finish with a settings file that cannot be written (a folder has taken
// its name, which no user can write to as a file): the wizard says so and
// stays on its last page; once the file can be written again, Finish
// stores the choice and ends.
TEST_F(TuningTest, FinishThatCannotSaveSaysSoAndStaysOpen) {
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  const std::wstring ini = app_.GetProfilePath();
  sheet.PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.FirstComparison()); }, 3000));
  ASSERT_TRUE(BothPlay(sheet.FirstComparison()));
  Click(sheet.FirstComparison(), IDC_SELECT_RIGHT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.Done()); }, 3000));
  ASSERT_TRUE(DeleteFileW(ini.c_str()));
  ASSERT_TRUE(CreateDirectoryW(ini.c_str(), nullptr));
  {
    test::MessageBoxAnswers answers;
    HWND next = Button(sheet, kNext);
    ASSERT_TRUE(test::InputInFront(next, [&] { test::ClickWindow(next); },
                                   [&] { return !answers.requests().empty(); }));
    EXPECT_EQ(answers.requests()[0].text, TuningText(L"msg.saveerror"));
    EXPECT_TRUE(sheet.m_hWnd && Active(sheet, sheet.Done())) << "the wizard stays";
  }
  ASSERT_TRUE(RemoveDirectoryW(ini.c_str()));
  HWND next = Button(sheet, kNext);
  ASSERT_TRUE(test::InputInFront(next, [&] { test::ClickWindow(next); }, [&] { return !sheet.m_hWnd; }));
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseVMR"), L"1");
}

TEST_F(TuningTest, CancelAfterTheWelcomePageAsksAndWritesNothing) {
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  sheet.PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.FirstComparison()); }, 3000));
  {
    test::MessageBoxAnswers answers({IDNO});
    sheet.PressButton(PSBTN_CANCEL);
    PumpMessagesFor(200);
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].text, TuningText(L"msg.cancel"));
    EXPECT_TRUE(sheet.m_hWnd && Active(sheet, sheet.FirstComparison()));  // No keeps it open
  }
  test::MessageBoxAnswers answers({IDYES});
  sheet.PressButton(PSBTN_CANCEL);
  PumpMessagesFor(200);
  EXPECT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(Ini(L"TQTuning", L"TuningFirstTime"), L"0");
  EXPECT_EQ(Ini(L"PlayerProperties", L"UseVMR"), L"<none>");
  EXPECT_EQ(Ini(L"TQTuning", L"LastTuningMonitor"), L"<none>");
}

TEST_F(TuningTest, ComparisonLoopsTogetherAndAFailedSideStaysStill) {
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  sheet.PressButton(PSBTN_NEXT);
  CComparisonPage& page = sheet.FirstComparison();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, page); }, 3000));
  ASSERT_TRUE(BothPlay(page));
  CFakePreview* left = Fake(page.Preview(0));
  CFakePreview* right = Fake(page.Preview(1));
  EXPECT_EQ(left->opens, 1);
  // The first end waits for the second; then both open again together.
  left->Report(0, kClipEnded);
  PumpMessagesFor(100);
  EXPECT_EQ(left->opens, 1);
  right->Report(0, kClipEnded);
  ASSERT_TRUE(PumpMessagesUntil([&] { return left->opens == 2 && right->opens == 2; }, 3000));
  ASSERT_TRUE(BothPlay(page));
  // The right side fails while the left one plays on: only the left
  // button can be pressed, and the next loop starts the left alone.
  right->Report(0, static_cast<int>(0x80040256));
  PumpMessagesFor(100);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_SELECT_RIGHT)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_SELECT_LEFT)));
  left->Report(0, kClipEnded);
  ASSERT_TRUE(PumpMessagesUntil([&] { return left->opens == 3; }, 3000));
  sheet.DestroyWindow();
}

TEST_F(TuningTest, AFailedOpenIsToldAndTheOtherSidePlaysAlone) {
  // The left preview (the first opened) cannot open: the right one still
  // plays and only its button can be pressed.
  host_.vmr9Result = 0;
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  PumpMessagesFor(50);
  host_.failNextOpens = 1;  // the next preview made: the first comparison's left
  test::MessageBoxAnswers answers;
  sheet.PressButton(PSBTN_NEXT);
  CComparisonPage& page = sheet.FirstComparison();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, page); }, 3000));
  ASSERT_TRUE(PumpMessagesUntil([&] {
    return page.Preview(1) && page.Preview(1)->GetPlayState() == kPlayStateStreaming;
  }, 3000));
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text, TuningText(L"msg.starterror"));
  EXPECT_EQ(page.Sides().State(0), -1);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_SELECT_LEFT)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_SELECT_RIGHT)));
  // The working side ends: the comparison starts again, the message is
  // told once per start.
  Fake(page.Preview(1))->Report(0, kClipEnded);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Fake(page.Preview(1))->opens == 2; }, 3000));
  EXPECT_EQ(answers.requests().size(), 2u);
  Click(page, IDC_SELECT_RIGHT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.SecondComparison()); }, 3000));
  sheet.DestroyWindow();
}

// The statics of a page whose text does not fit their box, measured with
// the font each draws with (word-wrapped in its width, as a static draws).
std::vector<std::wstring> ClippedTexts(HWND page) {
  std::vector<std::wstring> clipped;
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[32] = {}, text[512] = {};
    GetClassNameW(child, cls, 32);
    GetWindowTextW(child, text, 512);
    if (lstrcmpiW(cls, L"Static") != 0 || !text[0]) continue;
    const LONG_PTR type = GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) continue;
    RECT box;
    GetClientRect(child, &box);
    HDC dc = GetDC(child);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
    RECT need = {0, 0, box.right, 0};
    DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(child, dc);
    if (need.bottom > box.bottom || need.right > box.right)
      clipped.push_back(std::wstring(text) + L" (needs " + std::to_wstring(need.right) + L"x" +
                        std::to_wstring(need.bottom) + L", has " + std::to_wstring(box.right) + L"x" +
                        std::to_wstring(box.bottom) + L")");
  }
  return clipped;
}

RECT ScreenRect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// A preview at the sample clip's aspect ratio (16:9), to the pixel.
::testing::AssertionResult AtTheClipsAspect(IPreviewPlayer* preview) {
  if (!preview) return ::testing::AssertionFailure() << "no preview";
  const RECT r = ScreenRect(preview->GetHwnd());
  if (Height(r) < 50 || std::abs(Width(r) * 9 - Height(r) * 16) > 16)
    return ::testing::AssertionFailure() << Width(r) << "x" << Height(r);
  return ::testing::AssertionSuccess();
}

std::wstring Caption(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The wizard at its first size and at 800 x 600: every text fits its box
// in its font, the previews take the clip's aspect ratio and grow, the
// pages grow, the buttons keep their distance to the lower-right corner,
// and the caption is the wizard's title on every page.
TEST_F(TuningTest, TheWizardFollowsAResizeAndItsTextsFit) {
  host_.vmr9Result = 0;
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  const std::wstring title = TuningText(L"text.title");
  CWelcomePage& welcome = sheet.Welcome();
  ASSERT_TRUE(PumpMessagesUntil([&] {
    return welcome.Preview() && welcome.Preview()->GetPlayState() == kPlayStateStreaming;
  }, 3000));
  PumpMessagesFor(50);
  EXPECT_EQ(ClippedTexts(welcome.m_hWnd), std::vector<std::wstring>{});
  EXPECT_TRUE(AtTheClipsAspect(welcome.Preview()));
  const RECT page0 = ScreenRect(welcome.m_hWnd), preview0 = ScreenRect(welcome.Preview()->GetHwnd());
  const RECT cancel0 = ScreenRect(Button(sheet, IDCANCEL)), next0 = ScreenRect(Button(sheet, kNext));
  RECT client0;
  GetClientRect(sheet.m_hWnd, &client0);

  ASSERT_TRUE(SetWindowPos(sheet.m_hWnd, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER));
  PumpMessagesFor(50);
  RECT client;
  GetClientRect(sheet.m_hWnd, &client);
  const int dx = client.right - client0.right, dy = client.bottom - client0.bottom;
  ASSERT_GT(dx, 100);
  ASSERT_GT(dy, 100);
  const RECT page = ScreenRect(welcome.m_hWnd);
  EXPECT_EQ(Width(page), Width(page0) + dx);
  EXPECT_EQ(Height(page), Height(page0) + dy);
  for (auto [id, before] : {std::pair{IDCANCEL, cancel0}, std::pair{kNext, next0}}) {
    const RECT now = ScreenRect(Button(sheet, id));
    EXPECT_EQ(now.left - before.left, dx) << id;
    EXPECT_EQ(now.top - before.top, dy) << id;
  }
  EXPECT_GT(Height(ScreenRect(welcome.Preview()->GetHwnd())), Height(preview0) + dy / 2);
  EXPECT_TRUE(AtTheClipsAspect(welcome.Preview()));
  EXPECT_EQ(ClippedTexts(welcome.m_hWnd), std::vector<std::wstring>{});

  // Start: the comparison, made now, takes the grown place.
  sheet.PressButton(PSBTN_NEXT);
  CComparisonPage& first = sheet.FirstComparison();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, first); }, 3000));
  ASSERT_TRUE(BothPlay(first));
  PumpMessagesFor(50);
  EXPECT_EQ(Caption(sheet.m_hWnd), title);
  const RECT firstPage = ScreenRect(first.m_hWnd);
  EXPECT_TRUE(EqualRect(&page, &firstPage));
  EXPECT_EQ(ClippedTexts(first.m_hWnd), std::vector<std::wstring>{});
  for (int side : {0, 1}) {
    EXPECT_TRUE(AtTheClipsAspect(first.Preview(side))) << side;
    // Each preview over its half, its button under it inside the page.
    const RECT preview = ScreenRect(first.Preview(side)->GetHwnd());
    const RECT button = ScreenRect(GetDlgItem(first.m_hWnd, side ? IDC_SELECT_RIGHT : IDC_SELECT_LEFT));
    EXPECT_GT(Width(preview), Width(page) / 3) << side;
    EXPECT_LE(preview.bottom, button.top) << side;
    EXPECT_LE(button.bottom, page.bottom) << side;
    EXPECT_NEAR((button.left + button.right) / 2, (preview.left + preview.right) / 2, 2) << side;
    EXPECT_EQ(side == 0, preview.right <= (page.left + page.right) / 2) << side;
  }
  // The changed note too, shown on the second comparison.
  Click(first, IDC_SELECT_RIGHT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.SecondComparison()); }, 3000));
  ASSERT_TRUE(BothPlay(sheet.SecondComparison()));
  EXPECT_EQ(Caption(sheet.m_hWnd), title);
  EXPECT_EQ(ClippedTexts(sheet.SecondComparison().m_hWnd), std::vector<std::wstring>{});
  Click(sheet.SecondComparison(), IDC_SELECT_LEFT);
  ASSERT_TRUE(PumpMessagesUntil([&] {
    IPreviewPlayer* p = sheet.Done().Preview();
    return Active(sheet, sheet.Done()) && p && p->GetPlayState() == kPlayStateStreaming;
  }, 3000));
  PumpMessagesFor(50);
  EXPECT_EQ(Caption(sheet.m_hWnd), title);
  EXPECT_EQ(ClippedTexts(sheet.Done().m_hWnd), std::vector<std::wstring>{});
  EXPECT_TRUE(AtTheClipsAspect(sheet.Done().Preview()));
  // Back at the first size, everything fits again.
  ASSERT_TRUE(SetWindowPos(sheet.m_hWnd, nullptr, 0, 0, Width(ScreenRect(sheet.m_hWnd)) - dx,
                           Height(ScreenRect(sheet.m_hWnd)) - dy, SWP_NOMOVE | SWP_NOZORDER));
  PumpMessagesFor(50);
  const RECT donePage = ScreenRect(sheet.Done().m_hWnd);
  EXPECT_TRUE(EqualRect(&page0, &donePage));
  EXPECT_EQ(ClippedTexts(sheet.Done().m_hWnd), std::vector<std::wstring>{});
  EXPECT_TRUE(AtTheClipsAspect(sheet.Done().Preview()));
  sheet.DestroyWindow();
}

// Without a working VMR9 graph the welcome page shows its notice: the
// warning icon and the text beside it, neither over the other, inside the
// page; on a display the page is saved as tuning_welcome_notice.bmp.
TEST_F(TuningTest, TheWelcomeNoticeKeepsItsIconClearOfItsText) {
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  CWelcomePage& welcome = sheet.Welcome();
  PumpMessagesFor(300);
  HWND icon = GetDlgItem(welcome.m_hWnd, IDC_NOTICE_ICON), notice = GetDlgItem(welcome.m_hWnd, IDC_NOTICE);
  ASSERT_TRUE(IsWindowVisible(icon) && IsWindowVisible(notice));
  const RECT iconPlace = ScreenRect(icon), noticePlace = ScreenRect(notice), page = ScreenRect(welcome.m_hWnd);
  RECT both = {};
  EXPECT_FALSE(IntersectRect(&both, &iconPlace, &noticePlace))
      << "icon " << iconPlace.left << "," << iconPlace.top << "-" << iconPlace.right << "," << iconPlace.bottom
      << " text " << noticePlace.left << "," << noticePlace.top << "-" << noticePlace.right << ","
      << noticePlace.bottom;
  EXPECT_LE(noticePlace.right, page.right);
  EXPECT_EQ(ClippedTexts(welcome.m_hWnd), std::vector<std::wstring>{});
  if (const char* shot = getenv("OX_SCREENSHOT")) {
    RedrawWindow(sheet.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpMessagesFor(300);
    const RECT r = ScreenRect(sheet.m_hWnd);
    std::string path = shot;
    path = path.substr(0, path.rfind('.')) + "_welcome_notice.bmp";
    EXPECT_TRUE(test::SaveBitmap(path.c_str(), Width(r), Height(r), test::CaptureScreen(r)));
  }
  sheet.DestroyWindow();
}

TEST_F(TuningTest, CapabilitiesAreTriedWhenAMoveEndsNotOnEveryStep) {
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  int before = host_.graphTests;
  RECT r;
  GetWindowRect(sheet.m_hWnd, &r);
  for (int step = 1; step <= 5; ++step)
    SetWindowPos(sheet.m_hWnd, nullptr, r.left + step, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(host_.graphTests, before);
  // The move ends: one test, and a changed result brings the VMR9 page.
  host_.vmr9Result = 0;
  SendMessageW(sheet.m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(host_.graphTests, before + 1);
  EXPECT_EQ(sheet.GetPageCount(), 4);
  sheet.DestroyWindow();
}

TEST_F(TuningTest, TheWelcomePageStaysWhenTheSheetSpansTwoMonitorsAndMovesStayOnOne) {
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  RECT r;
  GetWindowRect(sheet.m_hWnd, &r);
  host_.secondMonitorFrom = r.left + 10;  // the sheet's right edge is on another monitor
  {
    test::MessageBoxAnswers answers;
    sheet.PressButton(PSBTN_NEXT);
    PumpMessagesFor(200);
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].text, TuningText(L"msg.monitor.err"));
    EXPECT_TRUE(Active(sheet, sheet.Welcome()));
  }
  host_.secondMonitorFrom = r.right + 200;
  sheet.PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return Active(sheet, sheet.FirstComparison()); }, 3000));
  // Past the welcome page a move onto the other monitor is refused ...
  SetWindowPos(sheet.m_hWnd, nullptr, r.left + 250, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT now;
  GetWindowRect(sheet.m_hWnd, &now);
  EXPECT_EQ(now.left, r.left);
  // ... and one within it is not.
  SetWindowPos(sheet.m_hWnd, nullptr, r.left + 20, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  GetWindowRect(sheet.m_hWnd, &now);
  EXPECT_EQ(now.left, r.left + 20);
  sheet.DestroyWindow();
}

// The topic's text of a help target "<file>::/<topic>" as the platform's
// help storage reads it from the compiled help file ("" when it cannot).
// (Wine's its: protocol opens the topics but hands over no data, so the
// storage is read directly.)
std::string HelpTopicText(const std::wstring& target) {
  size_t split = target.find(L"::/");
  if (split == std::wstring::npos) return "";
  ComPtr<IITStorage> its;
  ComPtr<IStorage> storage;
  ComPtr<IStream> stream;
  if (FAILED(CoCreateInstance(kClsidITStorage, nullptr, CLSCTX_INPROC_SERVER, kIidITStorage, its.PutVoid())) ||
      FAILED(its->StgOpenStorage(target.substr(0, split).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                 nullptr, 0, storage.Put())) ||
      FAILED(storage->OpenStream(target.substr(split + 3).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                 stream.Put())))
    return "";
  std::string text;
  char buffer[4096];
  ULONG n = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &n)) && n > 0) text.append(buffer, n);
  return text;
}

// The Help button (the page's help key of the language file) and the help
// command (F1) open topics of TQTuning.CHM in the program folder, written
// for the page.
TEST_F(TuningTest, HelpOpensThePagesTopicInTheProgramsHelpFile) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  host_.vmr9Result = 0;
  CTuningSheet sheet(host_, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  const std::wstring file = test::InProgramFolder(L"TQTuning.CHM");
  const struct {
    CTuningPage* page;
    const wchar_t* topic;
  } pages[] = {
      {&sheet.Welcome(), L"vtw_trbl_enablevmr.html"},
      {&sheet.FirstComparison(), L"vtw_choosing.html"},
      {&sheet.SecondComparison(), L"vtw_choosing.html"},
      {&sheet.Done(), L"vtw_saving.html"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(testing::PrintToString(p.topic));
    ASSERT_TRUE(sheet.SetActivePage(p.page));
    // Both reach the same file (the key's through the Language folder)
    // and the topic as written.
    std::wstring target = p.page->HelpTarget();
    EXPECT_EQ(target, test::InProgramFolder(L"Language\\..\\TQTuning.CHM::/") + p.topic);
    EXPECT_EQ(sheet.HelpFileTopic(), file + L"::/" + p.topic);
    std::wstring topic(p.topic);
    const std::string written =
        test::ReadFile(test::SourcePath("tuning/help/" + std::string(topic.begin(), topic.end())));
    EXPECT_EQ(HelpTopicText(target), written);
    EXPECT_EQ(HelpTopicText(sheet.HelpFileTopic()), written);
  }
  EXPECT_EQ(HelpTopicText(file + L"::/missing.html"), "");
  sheet.DestroyWindow();
  CoUninitialize();
}

// ---- The real previews and the renderer test graph, headless ----------------

// Wine's Sample Grabber in the place of the plain video renderer and the
// DirectSound renderer (the others are refused, as on a machine without
// them), recording which video renderers were asked for; with acceptAll
// it stands in for every video renderer.
class CRecordingRenderers final : public test::CGrabberRenderers {
 public:
  CRecordingRenderers() : CGrabberRenderers(/*keepVideo=*/false) {}
  HRESULT CreateVideoRenderer(const CLSID& wanted, IBaseFilter** out) override {
    asked.push_back(wanted);
    return CGrabberRenderers::CreateVideoRenderer(acceptAll ? CLSID_VideoRenderer : wanted, out);
  }
  std::vector<CLSID> asked;
  bool acceptAll = false;
};

// What a preview tells, with the player's phase and the pictures delivered
// at the moment it is told.
class CPreviewEvents final : public IPreviewSink {
 public:
  struct Event {
    int kind, value;
    uint32_t phase;
    size_t pictures;
  };
  explicit CPreviewEvents(test::CGrabberRecord& video) : video_(video) {}
  void OnPreviewEvent(IPreviewPlayer* player, int kind, int value) override {
    auto* preview = static_cast<CTuningPreview*>(player);
    events.push_back({kind, value, preview->StateWord() & kPhaseMask, video_.Count()});
  }
  const Event* Find(int kind, int value) const {
    for (const Event& e : events)
      if (e.kind == kind && e.value == value) return &e;
    return nullptr;
  }
  std::vector<int> Errors() const {
    std::vector<int> v;
    for (const Event& e : events)
      if (e.kind == 0) v.push_back(e.value);
    return v;
  }
  std::vector<Event> events;

 private:
  test::CGrabberRecord& video_;
};

// The DMO wrapper makes the decoder objects by class id: the plug-in
// registers them, as the installer does.
void RegisterPlugin() {
  HMODULE plugin = LoadLibraryW(test::InProgramFolder(L"OXDS.ax").c_str());
  ASSERT_NE(plugin, nullptr);
  auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(plugin, "DllRegisterServer")));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_EQ(registerServer(), S_OK);
}

// The real previews with the fixture's settings and language file.
class TuningPreviewTest : public TuningTest {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterPlugin();
  }
  void TearDown() override {
    if (window_.m_hWnd) window_.DestroyWindow();
    TuningTest::TearDown();
  }

  // A preview in a window of its own, telling events_.
  std::unique_ptr<CTuningPreview> MakePreview() {
    if (!window_.m_hWnd)
      window_.CreateEx(0, window_.RegisterWndClass(0), L"preview host", WS_OVERLAPPEDWINDOW, 0, 0,
                       400, 300, nullptr, nullptr);
    auto preview = std::make_unique<CTuningPreview>();
    EXPECT_TRUE(preview->Create(window_.m_hWnd, {10, 10, 330, 190}, 100));
    preview->SetSink(&events_);
    return preview;
  }
  bool WaitState(IPreviewPlayer& preview, int state, DWORD ms = 30000) {
    return PumpMessagesUntil([&] { return preview.GetPlayState() == state; }, ms);
  }

  CWnd window_;
  CRecordingRenderers renderers_;
  CPreviewEvents events_{renderers_.video};
  const std::wstring& clip_ = options_.clip;
};

TEST_F(TuningPreviewTest, ReadyOnlyOnceTheGraphIsBuiltPausedThenPlaysToTheClipsEnd) {
  auto preview = MakePreview();
  EXPECT_EQ(preview->Props().prechargeMs, 0u);
  EXPECT_EQ(preview->Props().mute, 1);
  SetRendererCode(*preview, kRendererVmr9);
  renderers_.asked.clear();
  ASSERT_EQ(preview->Open(clip_), S_OK);
  EXPECT_EQ(preview->GetPlayState(), kPlayStateStarting);
  ASSERT_TRUE(PumpMessagesUntil([&] { return events_.Find(1, kPlayStateReady) != nullptr; }, 30000));
  // "Ready" is told once the graph is built and paused on the clip's
  // start, never while the file is still being opened.
  const CPreviewEvents::Event* ready = events_.Find(1, kPlayStateReady);
  EXPECT_EQ(ready->phase, kPhasePausedStart);
  for (const auto& e : events_.events) {
    if (&e == ready) break;
    EXPECT_TRUE(e.kind == 1 && e.value == kPlayStateStarting) << e.kind << " " << e.value;
  }
  OAFilterState graphState = State_Stopped;
  ComPtr<IMediaControl> control;
  ASSERT_EQ(ComPtr<IGraphBuilder>::Retain(preview->Graph()).QueryTo(IID_IMediaControl, &control), S_OK);
  EXPECT_EQ(control->GetState(0, &graphState), S_OK);
  EXPECT_EQ(graphState, State_Paused);
  // The VMR9 code asks for VMR9 first; the grabber took the plain
  // renderer's place. The sound is muted on the graph.
  EXPECT_EQ(renderers_.asked, (std::vector<CLSID>{CLSID_VideoMixingRenderer9,
                                                  CLSID_VideoRendererDefault, CLSID_VideoRenderer}));
  EXPECT_EQ(renderers_.volume.load(), -10000);
  PumpMessagesFor(300);
  EXPECT_EQ(preview->GetPlayState(), kPlayStateReady);  // still, until started
  const size_t cued = renderers_.video.Count();

  ASSERT_EQ(preview->Play(), S_OK);
  EXPECT_EQ(preview->GetPlayState(), kPlayStateStreaming);
  ASSERT_TRUE(PumpMessagesUntil([&] { return renderers_.video.Count() > cued + 25; }, 30000));
  // The clip plays to its end, which is told as the reader's end code.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !events_.Errors().empty(); }, 60000));
  EXPECT_EQ(events_.Errors(), std::vector<int>{kClipEnded});
  // Then the state the player was left in.
  EXPECT_TRUE(PumpMessagesUntil([&] {
    return events_.events.back().kind == 1 && events_.events.back().value == kPlayStateIdle;
  }, 5000));
  EXPECT_EQ(preview->GetPlayState(), kPlayStateIdle);
  printf("pictures: %zu while paused, %zu in all\n", cued, renderers_.video.Count());
  // Every picture of the clip (10 seconds at 25 a second) was decoded and
  // shown, not only its key frames.
  EXPECT_EQ(renderers_.video.Count(), 250u);
  EXPECT_EQ(preview->Play(), E_FAIL);  // closed: nothing to start
}

TEST_F(TuningPreviewTest, TheRendererCodeIsThePlayersRendererChoice) {
  auto preview = MakePreview();
  const struct {
    int code;
    std::vector<CLSID> asked;
  } kCases[] = {
      {kRendererDefault, {CLSID_VideoRenderer}},
      {kRendererVmr, {CLSID_VideoRendererDefault, CLSID_VideoRenderer}},
      {kRendererVmr9, {CLSID_VideoMixingRenderer9, CLSID_VideoRendererDefault, CLSID_VideoRenderer}},
      {kRendererOverlay, {CLSID_VideoRenderer}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    SetRendererCode(*preview, c.code);
    EXPECT_EQ(preview->Props().useOverlay, c.code == kRendererOverlay ? 1 : 0);
    renderers_.asked.clear();
    ASSERT_EQ(preview->Open(clip_), S_OK);
    ASSERT_TRUE(WaitState(*preview, kPlayStateReady));
    EXPECT_EQ(renderers_.asked, c.asked);
    preview->Stop();
    EXPECT_EQ(preview->GetPlayState(), kPlayStateIdle);
  }
  // A clip that is not there cannot be opened.
  EXPECT_EQ(preview->Open(test::InProgramFolder(L"NoSuchClip.WMV")),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(preview->GetPlayState(), kPlayStateIdle);
}

// The welcome page through the program's own host: its preview starts once
// ready and opens the clip again when it ends.
TEST_F(TuningPreviewTest, TheWelcomePagePlaysTheSampleClipAndLoopsIt) {
  class CCapableHost final : public CSystemTuningHost {
   public:
    int TestVmr9Graph(const std::wstring&) override { return 0; }
    bool CanCreateDefaultRenderer() override { return true; }
  } host;
  CTuningSheet sheet(host, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  auto* preview = static_cast<CTuningPreview*>(sheet.Welcome().Preview());
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(WaitState(*preview, kPlayStateStreaming));
  EXPECT_EQ(preview->Props().useVMR, 1);
  EXPECT_EQ(preview->Props().useVMR9, 0);
  ASSERT_TRUE(PumpMessagesUntil([&] { return renderers_.video.Count() > 25; }, 30000));
  // The end closes it; the page opens it again and starts it once ready.
  ASSERT_TRUE(WaitState(*preview, kPlayStateIdle, 60000));
  const size_t first = renderers_.video.Count();
  ASSERT_TRUE(WaitState(*preview, kPlayStateStreaming));
  ASSERT_TRUE(PumpMessagesUntil([&] { return renderers_.video.Count() > first + 25; }, 30000));
  sheet.DestroyWindow();
}

// The sample clip cut to its first 30 KB (its header whole): the preview
// refuses it as cut at the open, and the welcome page tells it once and
// leaves the preview idle instead of opening it again and again.
TEST_F(TuningPreviewTest, ATruncatedClipIsToldOnceAndNotOpenedOverAndOver) {
  const std::wstring cut = test::InProgramFolder(L"CutClip.WMV");
  {
    std::ifstream in(std::filesystem::path(clip_), std::ios::binary);
    std::vector<char> head(30 * 1024);
    ASSERT_TRUE(in.read(head.data(), static_cast<std::streamsize>(head.size())));
    std::ofstream out(std::filesystem::path(cut), std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  {
    auto preview = MakePreview();
    EXPECT_EQ(preview->Open(cut), static_cast<HRESULT>(kClipCut));
    EXPECT_EQ(preview->GetPlayState(), kPlayStateIdle);
    // The whole clip still opens.
    ASSERT_EQ(preview->Open(clip_), S_OK);
    EXPECT_TRUE(WaitState(*preview, kPlayStateReady));
    preview->Stop();
  }
  class CCapableHost final : public CSystemTuningHost {
   public:
    int TestVmr9Graph(const std::wstring&) override { return 0; }
    bool CanCreateDefaultRenderer() override { return true; }
  } host;
  options_.clip = cut;
  test::MessageBoxAnswers answers;
  CTuningSheet sheet(host, options_);
  sheet.EvaluateCapabilities();
  ASSERT_TRUE(sheet.Create());
  auto* preview = static_cast<CTuningPreview*>(sheet.Welcome().Preview());
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !answers.requests().empty(); }, 30000));
  EXPECT_EQ(answers.requests()[0].text, TuningText(L"msg.starterror"));
  // Told once, at the failed open, which left the preview idle.
  EXPECT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(preview->GetPlayState(), kPlayStateIdle);
  sheet.DestroyWindow();
  DeleteFileW(cut.c_str());
}

TEST_F(TuningPreviewTest, TheRendererTestGraphTellsWhyItFails) {
  CSystemTuningHost host;
  EXPECT_EQ(host.TestVmr9Graph(test::InProgramFolder(L"NoSuchClip.WMV")), 91);
  // Without VMR9 (the grabbers stand in for the plain renderer only).
  EXPECT_EQ(host.TestVmr9Graph(clip_), 93);
  // With renderers for every place: a file that is not ASF fails at the
  // reader's open, an HRESULT that is not 0x80040295; the sample clip
  // builds.
  renderers_.acceptAll = true;
  std::wstring text = test::InProgramFolder(L"NotAClip.WMV");
  test::WriteTextFile(text, L"This is not an ASF file, only some text.\r\n", test::TextEncoding::kAnsi);
  EXPECT_EQ(host.TestVmr9Graph(text), 1);
  EXPECT_EQ(host.TestVmr9Graph(clip_), 0);
}

// The renderer test graph with this machine's own renderers (Wine's, under
// its null graphics driver) decides the wizard: its result is the first
// step the machine cannot take, each step tried here on its own with the
// platform's objects, and the wizard over the program's host offers the
// second comparison and the welcome preview exactly when the graph works.
TEST(TuningPreviewMachine, TheRendererTestGraphOnThisMachine) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  RegisterPlugin();
  auto creates = [](const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()));
  };
  const bool vmr9 = creates(CLSID_VideoMixingRenderer9);
  const bool audio = creates(CLSID_DSoundRender) || creates(CLSID_AudioRender);
  const std::wstring clip = test::InProgramFolder(L"TQTuning.WMV");
  CSystemTuningHost host;
  const int result = host.TestVmr9Graph(clip);
  printf("renderer test graph with the platform's renderers: %d (VMR9 %s, an audio renderer %s)\n", result,
         vmr9 ? "made" : "not made", audio ? "made" : "not made");
  if (!vmr9) {
    EXPECT_EQ(result, 93);
  } else if (!audio) {
    EXPECT_TRUE(result == 1 || result == 11) << result;
  } else {
    // Every part is there: the graph builds, or the platform refuses a
    // connection (a failure with its HRESULT).
    EXPECT_TRUE(result == 0 || result == 1 || result == 11) << result;
  }
  EXPECT_EQ(host.CanCreateDefaultRenderer(), creates(CLSID_VideoRendererDefault));
  // The wizard over the same host: the second comparison only when the
  // graph works.
  CAppBase app;
  SetApp(&app);
  app.UseProgramFolderProfile(L"OXCore.ini");
  ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
  {
    TuningOptions options;
    options.clip = clip;
    CTuningSheet sheet(host, options);
    sheet.EvaluateCapabilities();
    EXPECT_EQ(sheet.Vmr9Works(), result == 0);
    EXPECT_EQ(sheet.GetPageCount(), result == 0 ? 4 : 3);
  }
  SetApp(nullptr);
  CoUninitialize();
}

// The program itself: a second instance exits without a window and
// without touching the settings.
TEST(TuningProgram, ASecondInstanceIsRefused) {
  std::wstring ini = test::InProgramFolder(L"OXCore.ini");
  DeleteFileW(ini.c_str());
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"VideoTuningMutex");
  ASSERT_TRUE(mutex);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  std::wstring exe = test::InProgramFolder(L"TQTuning.exe");
  std::wstring line = L"\"" + exe + L"\" 10,20,300,400";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_EQ(GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES);  // TuningFirstTime not written
}

}  // namespace
}  // namespace ox::tuning

// On a real display (Xvfb, tuning_render_test): the comparison page plays
// the sample clip side by side through Wine's renderers, built with the
// program's own host; the screen is saved for a person to look at.
#include "tests/support/screenshot.h"

namespace ox::tuning {
namespace {

// The screen as the X server shows it, taken by the script around us
// (render_test.sh, which saves it as a picture with the suffix name): its
// pixels, top-down 32-bit; empty without the script. A capture from inside
// Wine does not see the renderers' GL windows.
std::vector<uint32_t> ScreenFromServer(const std::string& name) {
  const std::string ready = test::Env("OX_SHOT_READY"), done = test::Env("OX_SHOT_DONE");
  const std::string raw = test::Env("OX_SHOT_RAW");
  if (ready.empty()) return {};
  DeleteFileA(done.c_str());
  const std::string request = ready + ".new", line = test::Env("DISPLAY") + " " + name + "\n";
  FILE* f = fopen(request.c_str(), "wb");
  EXPECT_TRUE(f);
  if (!f) return {};
  fwrite(line.data(), 1, line.size(), f);
  fclose(f);
  MoveFileExA(request.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING);
  // Polled: the loop only looks at a condition when a message comes.
  auto taken = [&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; };
  for (int i = 0; i < 400 && !taken(); ++i) PumpMessagesFor(50);
  EXPECT_TRUE(taken());
  const std::string rgb = test::ReadFile(raw);
  const size_t pixels = static_cast<size_t>(GetSystemMetrics(SM_CXSCREEN)) * GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(rgb.size(), pixels * 3);
  if (rgb.size() != pixels * 3) return {};
  std::vector<uint32_t> out(pixels);
  for (size_t i = 0; i < pixels; ++i)
    out[i] = uint32_t(uint8_t(rgb[3 * i])) << 16 | uint32_t(uint8_t(rgb[3 * i + 1])) << 8 | uint8_t(rgb[3 * i + 2]);
  return out;
}

// The sample clip's picture size (make_assets.py).
constexpr int kClipWidth = 640, kClipHeight = 360;

// The program's setting for the render tests: the program folder's
// settings and language file, COM, the plug-in's decoders registered and
// the common controls.
void StartRenderProgram(CAppBase& app) {
  SetApp(&app);
  app.UseProgramFolderProfile(L"OXCore.ini");
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
  // The decoder objects are made by class id through the DMO wrapper: the
  // plug-in registers them, as the installer does.
  HMODULE plugin = LoadLibraryW(test::InProgramFolder(L"OXDS.ax").c_str());
  ASSERT_TRUE(plugin);
  auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(plugin, "DllRegisterServer")));
  ASSERT_EQ(registerServer(), S_OK);
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
}

// On a machine without a sound device (tuning_render_no_sound_test): the
// renderer test may report the missing audio renderer, but the first
// comparison's previews play the sample clip's picture (without sound)
// and offer their Select buttons, instead of staying "Idle". Saved as
// tuning_no_sound_screenshot.png.
TEST(TuningRender, WithoutASoundDeviceThePreviewsPlay) {
  if (test::Env("OX_RENDER").empty() || test::Env("OX_XVFB_NO_SOUND").empty())
    GTEST_SKIP() << "needs a display without a sound device (tuning_render_no_sound_test)";
  CAppBase app;
  StartRenderProgram(app);
  CSystemTuningHost host;
  TuningOptions options;
  options.clip = test::InProgramFolder(L"TQTuning.WMV");
  printf("renderer test graph without a sound device: %d\n", host.TestVmr9Graph(options.clip));
  {
    test::MessageBoxAnswers answers;
    CTuningSheet sheet(host, options);
    sheet.EvaluateCapabilities();
    ASSERT_TRUE(sheet.Create());
    PumpMessagesFor(500);
    sheet.PressButton(PSBTN_NEXT);
    CComparisonPage& first = sheet.FirstComparison();
    ASSERT_TRUE(PumpMessagesUntil([&] { return sheet.GetActivePage() == &first; }, 5000));
    auto playing = [&](int side) {
      return first.Preview(side) && first.Preview(side)->GetPlayState() == kPlayStateStreaming;
    };
    // The VMR side plays (the default renderer of Wine may refuse the
    // clip's pictures, as with a sound device).
    ASSERT_TRUE(PumpMessagesUntil([&] { return playing(1); }, 30000))
        << "states " << first.Sides().State(0) << " " << first.Sides().State(1);
    auto* preview = dynamic_cast<CTuningPreview*>(first.Preview(1));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->PlaysWithoutSound());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(first.m_hWnd, IDC_SELECT_RIGHT)));
    PumpMessagesFor(1000);
    EXPECT_TRUE(playing(1));
    ScreenFromServer("");
    EXPECT_TRUE(answers.requests().empty());
    sheet.DestroyWindow();
  }
  CoUninitialize();
  SetApp(nullptr);
}

TEST(TuningRender, TheComparisonPlaysTheSampleClipSideBySide) {
  if (test::Env("OX_RENDER").empty()) GTEST_SKIP() << "needs a display (tuning_render_test)";
  CAppBase app;
  StartRenderProgram(app);

  CSystemTuningHost host;
  TuningOptions options;
  options.clip = test::InProgramFolder(L"TQTuning.WMV");
  int graph = host.TestVmr9Graph(options.clip);
  printf("renderer test graph: %d, default renderer: %d\n", graph, host.CanCreateDefaultRenderer());
  {
    test::MessageBoxAnswers answers;
    CTuningSheet sheet(host, options);
    sheet.EvaluateCapabilities();
    ASSERT_TRUE(sheet.Create());
    PumpMessagesFor(500);
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_EQ(graph, 0) << "VMR9 works under Xvfb: the second comparison is offered";
    CComparisonPage& first = sheet.FirstComparison();
    ASSERT_TRUE(PumpMessagesUntil([&] { return sheet.GetActivePage() == &first; }, 5000));
    auto playing = [](CComparisonPage& page, int side) {
      return page.Preview(side) && page.Preview(side)->GetPlayState() == kPlayStateStreaming;
    };
    // Default renderer against VMR: the plain renderer of Wine takes no
    // YV12 picture, so its side may fail; the VMR side plays.
    EXPECT_TRUE(PumpMessagesUntil([&] { return playing(first, 1) && first.Sides().State(0) != 0; }, 30000))
        << "states " << first.Sides().State(0) << " " << first.Sides().State(1);
    printf("first comparison: default renderer side %s, VMR side %s\n",
           first.Sides().State(0) == -1 ? "failed" : "plays", playing(first, 1) ? "plays" : "does not play");
    PumpMessagesFor(1000);
    SendMessageW(GetDlgItem(first.m_hWnd, IDC_SELECT_RIGHT), BM_CLICK, 0, 0);
    // VMR against VMR9, side by side.
    CComparisonPage& page = sheet.SecondComparison();
    ASSERT_TRUE(PumpMessagesUntil([&] { return sheet.GetActivePage() == &page; }, 5000));
    EXPECT_EQ(page.Code(0), kRendererVmr);
    EXPECT_EQ(page.Code(1), kRendererVmr9);
    EXPECT_TRUE(PumpMessagesUntil([&] { return playing(page, 0) && playing(page, 1); }, 30000))
        << "states " << page.Sides().State(0) << " " << page.Sides().State(1);
    // A second into the ten of the clip, both pictures on show (the lifted
    // shot below must come before the clips end and start again with new
    // renderer windows).
    PumpMessagesFor(1000);
    EXPECT_TRUE(playing(page, 0) && playing(page, 1));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_SELECT_LEFT)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_SELECT_RIGHT)));
    // The screen as the X server shows it.
    ScreenFromServer("");
    // Wine shows no Direct3D picture in a child window (the shot above keeps
    // the previews' own painting there; see LiftToTopLevel), and in a lifted
    // window smaller than the picture Wine shows only the picture's top-left
    // part, shrunk. Each preview's renderer window is lifted to the
    // top level at the clip's own size, one above the other, and must show
    // the clip's colour bars while both play.
    RECT places[2] = {{0, 0, kClipWidth, kClipHeight}, {0, kClipHeight + 16, kClipWidth, 2 * kClipHeight + 16}};
    HWND lifted[2] = {};
    for (HWND window : test::FindVideoWindows(sheet.m_hWnd))
      for (int side : {0, 1})
        if (IsChild(page.Preview(side)->GetHwnd(), window)) lifted[side] = window;
    ASSERT_TRUE(lifted[0] && lifted[1]);
    // In place first, then to the clip's size, then moved: Wine presents
    // nothing in a window moved and sized at once just after it was lifted.
    for (HWND window : lifted) {
      RECT r;
      GetWindowRect(window, &r);
      test::LiftToTopLevel(window, r);
      SetWindowPos(window, nullptr, 0, 0, kClipWidth, kClipHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    PumpMessagesFor(500);
    for (int side : {0, 1})
      SetWindowPos(lifted[side], nullptr, places[side].left, places[side].top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpMessagesFor(1000);
    EXPECT_TRUE(playing(page, 0) && playing(page, 1));
    const std::vector<uint32_t> screen = ScreenFromServer("lifted");
    const int width = GetSystemMetrics(SM_CXSCREEN);
    for (int side = 0; side < 2 && !screen.empty(); ++side) {
      // The bars are strongly coloured (43 % of the clip's picture); the
      // previews' own picture is grey.
      size_t coloured = 0;
      const RECT& r = places[side];
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          const uint32_t p = screen[static_cast<size_t>(y) * width + x];
          const int c[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
          coloured += *std::max_element(c, c + 3) - *std::min_element(c, c + 3) > 80;
        }
      const double share = double(coloured) / ((r.right - r.left) * (r.bottom - r.top));
      printf("preview %d (renderer %d): %.1f %% of its picture strongly coloured\n", side, page.Code(side),
             share * 100);
      EXPECT_GT(share, 0.3) << "side " << side;
    }
    sheet.DestroyWindow();
  }
  CoUninitialize();
  SetApp(nullptr);
}

}  // namespace
}  // namespace ox::tuning
