#include "core/ui/testing/player_window_test.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/app/ostrel_app.h"
#include "core/box/profile_store.h"
#include "core/ui/boxdlg/box_directory.h"
#include "framework/activex/control_site.h"
#include "framework/activex/testing/test_control_ids.h"
#include "framework/handle/handle.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/gdi/gdi.h"
#include "framework/routing/cmd_ui.h"
#include "framework/window/window.h"
#include "tests/support/test_support.h"

namespace ox::test {

namespace {

// The process-wide objects go at the end of the program, as at the end of
// the run entry (their threads would hold the process otherwise).
class CoreObjectsEnvironment final : public ::testing::Environment {
 public:
  void TearDown() override { DestroyCoreObjects(); }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new CoreObjectsEnvironment);

std::function<void(CMainWnd&)> g_look;
bool g_close = true;
bool g_seen = false;
// A start with no box to connect to opens the box directory (at once, or a
// moment later on a first start): the run cancels it before looking, as a
// person would, and looks anyway when it has not come within a while of the
// main window's coming (a loaded machine may take longer than that to start).
bool g_cancelStartDirectory = false;
DWORD g_startTick = 0;  // when the main window was first seen, once g_started
bool g_started = false;
constexpr DWORD kStartDirectoryWaitMs = 10000;

CBoxDirectoryDlg* FindBoxDirectory() {
  CBoxDirectoryDlg* found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        // (Shown or not yet: a modal dialog shows once its loop goes idle.)
        auto* dialog = dynamic_cast<CBoxDirectoryDlg*>(CWnd::FromHandlePermanent(hwnd));
        if (!dialog) return TRUE;
        *reinterpret_cast<CBoxDirectoryDlg**>(param) = dialog;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Whether this run's start may open the box directory, as the main window
// decides: a first start (the directory, or the setup wizard for the one box
// never set up); else no finder id on the command line, no box connected
// last to connect to again (the box stored and the warning flag on) and no
// remote simulator.
bool StartOpensBoxDirectory(const wchar_t* commandLine) {
  CAppBase& app = *EnsureCoreLoaded().app;
  if (app.GetProfileInt(L"Main", L"FirstTimeDlg", 1) != 0) return true;
  if (commandLine && std::wstring(commandLine).find(L"/finder:") != std::wstring::npos) return false;
  const auto flags =
      static_cast<DWORD>(app.GetProfileInt(L"Main", L"WRNFlags", static_cast<int>(kDefaultWarningFlags)));
  if ((flags & kWarnConnectLastBox) && app.GetProfileString(L"Main", L"LastConnected", L"").size() == 32)
    return false;
  return app.GetProfileString(L"Main", L"RemoteSimulator", L"").empty();
}

void CALLBACK LookTimer(HWND, UINT, UINT_PTR id, DWORD) {
  auto* main = dynamic_cast<CMainWnd*>(GetThreadMainWindow());
  if (!main || !main->m_hWnd) return;
  if (!g_started) g_startTick = GetTickCount(), g_started = true;
  if (g_cancelStartDirectory) {
    if (CBoxDirectoryDlg* directory = FindBoxDirectory()) {
      directory->PostMessage(WM_COMMAND, IDCANCEL, 0);
      g_cancelStartDirectory = false;
      return;  // the look comes at the next tick
    }
    if (GetTickCount() - g_startTick < kStartDirectoryWaitMs) return;
    g_cancelStartDirectory = false;
  }
  KillTimer(nullptr, id);
  g_seen = true;
  g_look(*main);
  if (g_close) main->PostMessage(WM_CLOSE);
}

// Remote panels of a test band: dark grey plates with a lighter key row.
class CTestBand final : public IRemoteBand, public CWnd {
 public:
  explicit CTestBand(int remotes) : remotes_(remotes) {}
  BOOL Create(CWnd* parent, UINT id) override {
    return CreateEx(0, nullptr, L"", WS_CHILD | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, parent, id);
  }
  CWnd* GetWindow() override { return this; }
  int GetRemoteCount() const override { return remotes_; }
  SIZE GetPreferredSize() override { return {kCell + 2 * spacing_, remotes_ * (kCellHeight + spacing_) + spacing_}; }
  void ResetScroll() override {
    if (m_hWnd) Invalidate(), UpdateWindow();
  }
  void SetSpacing(int cx, int) override { spacing_ = cx; }

 protected:
  OptResult OnMessage(UINT message, WPARAM, LPARAM lParam) override {
    if (message != kBandSizeMessage || !lParam) return {};
    *reinterpret_cast<SIZE*>(lParam) = GetPreferredSize();
    return 1;
  }
  // The width its remotes need; any height (it scrolls).
  OptResult OnSizeParent(AFX_SIZEPARENTPARAMS* layout) override {
    layout->sizeTotal = {GetPreferredSize().cx, 0};
    return 0;
  }
  OptResult OnEraseBkgnd(HDC) override { return 1; }
  OptResult OnPaint() override {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    const RECT client = GetClientRect();
    CBrush ground, plate, key;
    ground.CreateSolidBrush(RGB(40, 8, 12));
    plate.CreateSolidBrush(RGB(90, 90, 96));
    key.CreateSolidBrush(RGB(200, 200, 210));
    FillRect(dc, &client, ground);
    for (int i = 0; i < remotes_; ++i) {
      RECT r = {spacing_, spacing_ + i * (kCellHeight + spacing_), spacing_ + kCell,
                spacing_ + i * (kCellHeight + spacing_) + kCellHeight};
      FillRect(dc, &r, plate);
      for (int k = 0; k < 3; ++k) {
        RECT b = {r.left + 16 + k * 48, r.top + 40, r.left + 16 + k * 48 + 32, r.top + 60};
        FillRect(dc, &b, key);
      }
    }
    EndPaint(m_hWnd, &ps);
    return 0;
  }

 private:
  static constexpr int kCell = 160, kCellHeight = 120;
  int remotes_;
  int spacing_ = 16;
};

}  // namespace

TestBandScope::TestBandScope(int remotes)
    : previous_(SetRemoteBandFactory([remotes] { return std::make_unique<CTestBand>(remotes); })) {}

TestBandScope::~TestBandScope() { SetRemoteBandFactory(std::move(previous_)); }

void PlayerRun::SetUp() {
  const std::wstring profile = GetProgramFolder() + L"OXProfile.xml";
  if (GetFileAttributesW(profile.c_str()) == INVALID_FILE_ATTRIBUTES)
    ASSERT_EQ(ProfileStore::WriteSkeleton(profile.c_str()), S_OK);
  EnsureCoreLoaded().app->SetCollaborators(nullptr);  // the program's own parts
}

void PlayerRun::TearDown() {
  // Each test starts from the same settings.
  WriteTextFile(GetProgramFolder() + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
}

CAppBase& PlayerRun::app() { return *EnsureCoreLoaded().app; }

void PlayerRun::Run(const wchar_t* commandLine, int showCommand,
                    const std::function<void(CMainWnd&)>& look) {
  g_look = look;
  g_close = true;
  g_seen = false;
  g_cancelStartDirectory = StartOpensBoxDirectory(commandLine);
  g_started = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, &LookTimer);
  const int result = EnsureCoreLoaded().app->RunLoop(commandLine, showCommand);
  KillTimer(nullptr, timer);
  EXPECT_EQ(result, 0) << "the run's log:\n" << ReadLog();
  EXPECT_TRUE(g_seen) << "the player's main window never came";
  g_look = nullptr;
}

void PlayerRun::RunUntilEnd(const wchar_t* commandLine, int showCommand,
                            const std::function<void(CMainWnd&)>& look) {
  g_look = look;
  g_close = false;
  g_seen = false;
  g_cancelStartDirectory = StartOpensBoxDirectory(commandLine);
  g_started = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, &LookTimer);
  EXPECT_EQ(EnsureCoreLoaded().app->RunLoop(commandLine, showCommand), 0);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(g_seen);
  g_look = nullptr;
}

void StoredBoxRun::SetUp() {
  PlayerRun::SetUp();
  ctl_ = PeerPort("BOX_CTL");
  port_ = PeerPort("BOX");
  ASSERT_NE(ctl_, 0);
  WriteProfile(L"");
  WriteTextFile(GetProgramFolder() + L"OXCore.ini", L"[Main]\r\nFirstTimeDlg=0\r\n", TextEncoding::kAnsi);
}

void StoredBoxRun::TearDown() {
  PlayerRun::TearDown();
  WriteTextFile(GetProgramFolder() + L"OXProfile.xml", L"<?xml version=\"1.0\"?><OXProfile><DeviceDB/></OXProfile>",
                TextEncoding::kAnsi);
}

void StoredBoxRun::WriteProfile(const std::wstring& deviceChildren) {
  const std::wstring profile =
      L"<?xml version=\"1.0\" encoding=\"utf-8\"?><OXProfile><DeviceDB>"
      L"<Device dbid=\"{0D0D0D0D-1111-2222-3333-444444444444}\" id=\"" + std::wstring(kFakeBoxId) +
      L"\" name=\"Den\" username=\"admin\" address=\"127.0.0.1\" useaddress=\"1\" port=\"" +
      std::to_wstring(port_) + L"\">" + deviceChildren + L"</Device></DeviceDB></OXProfile>";
  WriteTextFile(GetProgramFolder() + L"OXProfile.xml", profile, TextEncoding::kAnsi);
}

std::string PlayerRun::ReadLog() {
  std::ifstream in(std::filesystem::path(GetProgramFolder() + L"OstrelPlayerLog.txt"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PlayerRun::CommandEnabled(CWnd& frame, UINT id) {
  CTestCmdUI state;
  state.m_nID = id;
  if (!frame.RouteCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr)) return false;
  return state.m_bEnabled != FALSE;
}

namespace {
const wchar_t kGuidePlayerKey[] = L"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";
}  // namespace

GuideRegistration::GuideRegistration() {
  const std::wstring dll = BuildFolder() + L"ox_test_control.dll";
  HKEY raw = nullptr;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kGuidePlayerKey) + L"\\InprocServer32").c_str(), 0, nullptr, 0,
                  KEY_WRITE, nullptr, &raw, nullptr);
  UniqueRegKey key(raw);
  if (!key) return;
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                 static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
  const wchar_t model[] = L"Apartment";
  RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
}

GuideRegistration::~GuideRegistration() { RegDeleteTreeW(HKEY_CLASSES_ROOT, kGuidePlayerKey); }

std::wstring GuideLog(CEPGControl& guide) {
  Variant log;
  if (COleControlSite* site = guide.GetMovieSite()) site->InvokeHelper(kDispidGuideLog, DISPATCH_PROPERTYGET, {}, &log);
  return log.ToString();
}

std::vector<uint8_t> DiscoveryReply(const wchar_t* boxId, const wchar_t* name, uint32_t status, int port) {
  std::vector<uint8_t> r(140, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(32, status);
  for (size_t i = 0; i < 16 && boxId[2 * i] && boxId[2 * i + 1]; ++i)
    r[40 + i] = static_cast<uint8_t>(std::stoul(std::wstring(boxId + 2 * i, 2), nullptr, 16));
  for (size_t i = 0; i < 31 && name[i]; ++i) {
    r[56 + 2 * i] = static_cast<uint8_t>(name[i]);
    r[57 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
  }
  r[120] = static_cast<uint8_t>(port), r[121] = static_cast<uint8_t>(port >> 8);
  r[132] = 127, r[133] = 0, r[134] = 0, r[135] = 1;
  return r;
}

}  // namespace ox::test
