// The router page's library route under Wine, headless, through the
// wizard's sheet driver: the fake router (tests/peers/router.py on
// 127.0.0.2, the adapter's gateway) does not answer the search, so the
// page's worker falls back to "RouterKit.DLL" of the program folder, the
// pinned stand-in (core/wizard/router/testing/fake_router_kit.c) that
// records its arguments and honours the cancel byte. The router's login
// question is answered through the password dialog's handler, the cancel
// question through the message-box handler. A program of its own: once
// loaded, the library stays loaded, and the page's other tests need a
// program folder without one.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/system/system.h"
#include "core/wizard/router/router_kit.h"
#include "core/wizard/router/router_trust.h"
#include "core/wizard/router/testing/router_kit_fixture.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_resource.h"
#include "core/wizard/wan/wan_test_fixture.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXIL.dll"});
  CopyFileW((BuildFolder() + L"fake_router_kit.dll").c_str(), (folder + L"RouterKit.DLL").c_str(), FALSE);
}
}  // namespace ox::test

namespace ox::wizard {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

// The stand-in's scripting and records (its own exports).
class FakeLibrary {
 public:
  explicit FakeLibrary(HMODULE module) : module_(module) {}
  void Script(const char* name, int result) const {
    Call<void(__cdecl*)(const char*, int)>("FakeRouterKitScript")(name, result);
  }
  void Login(const char* user, const char* password) const {
    Call<void(__cdecl*)(const char*, const char*)>("FakeRouterKitLogin")(user, password);
  }
  void Release() const { Call<void(__cdecl*)()>("FakeRouterKitRelease")(); }
  // The calls since the last look, one line each (and "cancel seen").
  std::vector<std::string> Records() const {
    std::string text(8192, '\0');
    text.resize(size_t(Call<int(__cdecl*)(char*, int)>("FakeRouterKitRecords")(text.data(), int(text.size()))));
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }
  // The lines without their cancel byte, log path and time-out.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (std::string line : Records()) {
      for (const char* field : {" cancel=", " log=", " timeout="}) {
        const size_t at = line.find(field);
        if (at == std::string::npos) continue;
        const size_t end = line.find(' ', at + 1);
        line.erase(at, end == std::string::npos ? std::string::npos : end - at);
      }
      out.push_back(line);
    }
    return out;
  }

 private:
  template <typename Fn>
  Fn Call(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_;
};

// Answers every router password dialog while it lives, recording what each
// proposed; when the answers run out, Cancel.
struct PasswordAnswer {
  INT_PTR button;
  std::wstring user, password;
};
class PasswordAnswers {
 public:
  explicit PasswordAnswers(std::vector<PasswordAnswer> answers, std::function<void()> onAsk = {})
      : answers_(std::move(answers)), onAsk_(std::move(onAsk)) {
    previous_ = SetRouterPasswordHandler([this](RouterPasswordRequest& request) -> INT_PTR {
      requests_.push_back(request);
      if (onAsk_) onAsk_();
      if (next_ >= answers_.size()) return IDCANCEL;
      const PasswordAnswer& a = answers_[next_++];
      request.user = a.user;
      request.password = a.password;
      return a.button;
    });
  }
  ~PasswordAnswers() { SetRouterPasswordHandler(std::move(previous_)); }
  PasswordAnswers(const PasswordAnswers&) = delete;
  PasswordAnswers& operator=(const PasswordAnswers&) = delete;
  const std::vector<RouterPasswordRequest>& requests() const { return requests_; }

 private:
  std::vector<PasswordAnswer> answers_;
  std::function<void()> onAsk_;
  size_t next_ = 0;
  std::vector<RouterPasswordRequest> requests_;
  RouterPasswordHandler previous_;
};

std::string Dotted(uint32_t hostOrder) {
  char text[16];
  snprintf(text, sizeof text, "%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFF, (hostOrder >> 8) & 0xFF,
           hostOrder & 0xFF);
  return text;
}

std::wstring PageStatus(CWizardDlg& sheet) {
  wchar_t text[256] = {};
  if (CPropertyPage* page = sheet.GetActivePage()) ::GetDlgItemTextW(page->m_hWnd, IDC_WZ_STATUS, text, 256);
  return text;
}

// Every window text of the sheet and its windows.
std::wstring AllWindowTexts(HWND top) {
  std::wstring all;
  auto add = [](HWND window, LPARAM out) -> BOOL {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    reinterpret_cast<std::wstring*>(out)->append(text).append(L"\n");
    return TRUE;
  };
  add(top, reinterpret_cast<LPARAM>(&all));
  EnumChildWindows(top, add, reinterpret_cast<LPARAM>(&all));
  return all;
}

constexpr const wchar_t* kConnecting = L"Connecting to the router...";
constexpr const wchar_t* kSwitchingUpnp = L"Turning on UPnP in the router...";
constexpr const wchar_t* kOpeningPort = L"Opening a port in the router for the Ostrelbox...";

const std::string kAnonymous = "DetectRouter router=127.0.0.2 user=(null) password=(null)";
const std::string kLogin = "DetectRouter router=127.0.0.2 user=admin password=Tr0ub4dor";
const std::string kEnable = "EnableRouterUPNP router=127.0.0.2";
const std::string kOpen = "OpenRouterPort port=<port> bit4=0 bit5=1 box=<box> number=1 router=127.0.0.2";

class RouterLibraryRouteTest : public testing_support::WanWizardTest {
 protected:
  void SetUp() override {
    WanWizardTest::SetUp();
    if (HasFatalFailure()) return;
    // The program's own log, as the program opens it.
    log_ = make_com<CLog>();
    logPath_ = MakeAppPath(L"OstrelPlayerLog.txt");
    ASSERT_EQ(log_->Open(logPath_.c_str(), L"w"), S_OK);
    SetDebugLog(log_.Get());
    // The library of the program folder, pinned where only the program's
    // own settings are.
    const std::wstring library = test::InProgramFolder(L"RouterKit.DLL");
    const std::string bytes = test::ReadFileOrMissing(library);
    ASSERT_NE(bytes, "<missing>");
    app_.WriteProfileString(kRouterTrustSection, kRouterTrustPins, test::Sha256HexW(bytes).c_str());
    // Held by the test as well, to script it: the page's worker loads the
    // same module (after its own trust check) and the library stays loaded.
    module_ = LoadLibraryW(library.c_str());
    ASSERT_NE(module_, nullptr);
    FakeLibrary kit(module_);
    kit.Script("DetectRouter", 1);
    kit.Script("EnableRouterUPNP", 9);  // the switch fails: straight to the port
    kit.Script("DisableRouterUPNP", 0);
    kit.Script("OpenRouterPort", 0);
    kit.Login(nullptr, nullptr);
    kit.Records();
    PeerCommand(routerCtl_, "replies none");
  }
  void TearDown() override {
    if (module_) {
      FakeLibrary(module_).Release();
      FreeLibrary(module_);
    }
    SetDebugLog(nullptr);
    if (log_) log_->Close();
    WanWizardTest::TearDown();
  }

  FakeLibrary Kit() const { return FakeLibrary(module_); }
  // The log is written through at every line, and others may read it.
  std::string LogText() const { return test::ReadFileOrMissing(logPath_); }

  struct Outcome {
    bool movedOn = false;
    ULONGLONG movedOnAt = 0;
    UINT after = 0;  // the page that followed the router page
    int routerOutcome = 0;
    std::vector<std::wstring> statusTexts;  // in order, each once in a row
    std::wstring windowTexts;               // of the sheet, when it moved on
    uint32_t routerAddress = 0, boxAddress = 0, boxPort = 0;
    uint16_t routerPort = 0;
  };

  // Remote access asked for (mode 1): after the silent login and the
  // remote-access page the router page runs; onRouterPage is called at
  // every turn while it is the active page. The run ends when the wizard
  // went on to the apply or the try-again page.
  Outcome Run(COstrelBox* box, const std::function<void(CWizardDlg&)>& onRouterPage = {},
              int waitMs = kWait, const std::function<void(CWizardDlg&)>& onMovedOn = {}) {
    Outcome o;
    CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
    CWzUpnpDetect* page = RouterPage(sheet);
    EXPECT_NE(page, nullptr);
    if (!page) return o;
    ModalDriver driver({[&](CWnd&) {
                         sheet.PressButton(PSBTN_NEXT);
                         EXPECT_TRUE(PassEnablePage(sheet));
                         o.movedOn = PumpUntil([&] {
                           if (ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT) {
                             const std::wstring text = PageStatus(sheet);
                             if (!text.empty() && (o.statusTexts.empty() || o.statusTexts.back() != text))
                               o.statusTexts.push_back(text);
                             if (onRouterPage) onRouterPage(sheet);
                           }
                           return ActiveTemplate(sheet) == IDD_WZ_APPLY ||
                                  ActiveTemplate(sheet) == IDD_WZ_TRY_AGAIN;
                         }, waitMs);
                         o.movedOnAt = GetTickCount64();
                         if (o.movedOn && onMovedOn) onMovedOn(sheet);
                         o.after = ActiveTemplate(sheet);
                         o.windowTexts = AllWindowTexts(sheet.m_hWnd);
                         o.routerOutcome = page->road().routerOutcome;
                         o.routerAddress = sheet.state.edited.routerAddress;
                         o.routerPort = sheet.state.edited.routerPort;
                         o.boxAddress = sheet.state.edited.ipAddress;
                         o.boxPort = sheet.state.edited.port;
                         sheet.PressButton(PSBTN_CANCEL);
                         PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
                         sheet.PressButton(PSBTN_FINISH);
                       }},
                       waitMs + 60000);
    sheet.DoModal();
    EXPECT_FALSE(driver.timedOut());
    return o;
  }

  // The library's calls as the route makes them, with the box's port and
  // address put in.
  static std::vector<std::string> Expand(std::vector<std::string> lines, const Outcome& o) {
    for (std::string& line : lines) {
      for (auto [mark, value] : {std::pair{"<port>", std::to_string(o.boxPort)}, {"<box>", Dotted(o.boxAddress)}}) {
        const size_t at = line.find(mark);
        if (at != std::string::npos) line.replace(at, strlen(mark), value);
      }
    }
    return lines;
  }

  static bool Shown(const Outcome& o, const wchar_t* text) {
    for (const std::wstring& s : o.statusTexts)
      if (s == text) return true;
    return false;
  }

  HMODULE module_ = nullptr;
  ComPtr<CLog> log_;
  std::wstring logPath_;
};

// UPnP finds no router: the pinned library of the program folder finds the
// router, which wants a login; the question goes to the password dialog,
// whose answer (trimmed) reaches the library; then UPnP is switched on and
// looked for again, or, when that fails, the library opens the box's port.
TEST_F(RouterLibraryRouteTest, TheLibraryFindsTheRouterLogsInAndSetsItUp) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  const std::string& login = kLogin;
  const std::string& anonymous = kAnonymous;
  const std::string& enable = kEnable;
  const std::string& open = kOpen;
  struct Case {
    const char* name;
    bool login;                            // the router wants admin / Tr0ub4dor
    std::vector<PasswordAnswer> answers;   // to the password dialog
    int enable, open;                      // what the library's switch and port answer
    bool answersOnceAsked;                 // the router answers UPnP searches once the login was asked
    UINT after;
    int outcome;
    std::vector<std::string> calls;
  } cases[] = {
      {"login, then the port", true, {{IDOK, L"  admin ", L" Tr0ub4dor\t"}}, 9, 0, false, IDD_WZ_APPLY,
       kRouterPortOpened, {anonymous, login, enable, open}},
      {"no login, the port's other success", false, {}, 9, 100, false, IDD_WZ_APPLY, kRouterPortOpened,
       {anonymous, enable, open}},
      {"login, UPnP switched on and found", true, {{IDOK, L"admin", L"Tr0ub4dor"}}, 0, 0, true, IDD_WZ_APPLY,
       kRouterUpnpFound, {anonymous, login, enable}},
      {"the port refused", false, {}, 9, 3, false, IDD_WZ_TRY_AGAIN, kRouterFailed, {anonymous, enable, open}},
      {"the login refused", true, {{IDOK, L"admin", L"guess"}}, 0, 0, false, IDD_WZ_TRY_AGAIN, kRouterFailed,
       {anonymous, "DetectRouter router=127.0.0.2 user=admin password=guess"}},
      {"no user name: asked again", true, {{IDOK, L" ", L"Tr0ub4dor"}, {IDOK, L"admin", L"Tr0ub4dor"}}, 9, 0,
       false, IDD_WZ_APPLY, kRouterPortOpened,
       {anonymous, "DetectRouter router=127.0.0.2 user=(null) password=Tr0ub4dor", login, enable, open}},
      {"the dialog cancelled", true, {{IDCANCEL, L"admin", L"Tr0ub4dor"}}, 0, 0, false, IDD_WZ_TRY_AGAIN,
       kRouterCancelled, {anonymous}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerCommand(routerCtl_, "reset");
    PeerCommand(routerCtl_, "replies none");
    Kit().Script("EnableRouterUPNP", c.enable);
    Kit().Script("OpenRouterPort", c.open);
    Kit().Login(c.login ? "admin" : nullptr, "Tr0ub4dor");
    test::MessageBoxAnswers boxes({}, IDYES);  // the wizard's own cancel at the end
    CWizardDlg* running = nullptr;
    std::vector<std::wstring> statusWhenAsked;
    PasswordAnswers passwords(c.answers, [&] {
      statusWhenAsked.push_back(running ? PageStatus(*running) : L"");
      if (c.answersOnceAsked) PeerCommand(routerCtl_, "replies good");
    });
    Outcome o = Run(box, [&](CWizardDlg& sheet) { running = &sheet; });
    ASSERT_TRUE(o.movedOn);
    EXPECT_EQ(o.after, c.after);
    EXPECT_EQ(o.routerOutcome, c.outcome);
    EXPECT_TRUE(GetRouterKit().IsLoaded());

    EXPECT_EQ(Kit().Calls(), Expand(c.calls, o));

    // Asked once per login wanted, each time proposing what was typed last.
    ASSERT_EQ(passwords.requests().size(), c.answers.size());
    for (size_t i = 0; i < passwords.requests().size(); ++i) {
      EXPECT_NE(passwords.requests()[i].owner, nullptr);
      EXPECT_EQ(passwords.requests()[i].user, L"");
      EXPECT_EQ(passwords.requests()[i].password, i ? L"Tr0ub4dor" : L"");
      EXPECT_EQ(statusWhenAsked[i], L"The router asks for its user name and password.");
    }
    if (c.outcome == kRouterUpnpFound) {
      EXPECT_EQ(o.routerAddress, 0x7F000002u);
      EXPECT_EQ(o.routerPort, routerHttp_);
    } else {
      EXPECT_EQ(o.routerAddress, 0u);
    }
  }
  // Every run searched the gateway first, and only the gateway.
  const auto searches = PeerRecords(routerCtl_, "MSEARCH");
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches[0].at("ok"), "1");
}

// The router's user name and password are never written to the program's
// log nor shown by the wizard: not on the status line, in no window text,
// in no message box; the library alone gets them.
TEST_F(RouterLibraryRouteTest, TheRouterLoginIsNeitherLoggedNorShown) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  Kit().Login("gw-operator", "Qz7-plover-Kite");
  test::MessageBoxAnswers boxes({}, IDYES);
  PasswordAnswers passwords({{IDOK, L"gw-operator", L"Qz7-plover-Kite"}});
  // The sheet's texts at every step of the route.
  std::wstring shownOnTheWay, lastStatus;
  Outcome o = Run(box, [&](CWizardDlg& sheet) {
    if (PageStatus(sheet) == lastStatus) return;
    lastStatus = PageStatus(sheet);
    shownOnTheWay += AllWindowTexts(sheet.m_hWnd);
  });
  ASSERT_TRUE(o.movedOn);
  EXPECT_EQ(o.routerOutcome, kRouterPortOpened);
  EXPECT_EQ(passwords.requests().size(), 1u);
  const std::vector<std::string> calls = Kit().Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "DetectRouter router=127.0.0.2 user=gw-operator password=Qz7-plover-Kite");

  const std::string log = LogText();
  EXPECT_NE(log.find("Router steps ended: 0x00000000, outcome 2"), std::string::npos) << log;
  for (const char* secret : {"gw-operator", "Qz7-plover-Kite", "plover"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    const std::wstring wide(secret, secret + strlen(secret));
    for (const std::wstring& text : o.statusTexts) EXPECT_EQ(text.find(wide), std::wstring::npos) << secret;
    EXPECT_EQ(o.windowTexts.find(wide), std::wstring::npos) << secret;
    EXPECT_EQ(shownOnTheWay.find(wide), std::wstring::npos) << secret;
    for (const auto& r : boxes.requests()) EXPECT_EQ(r.text.find(wide), std::wstring::npos) << secret;
  }
  EXPECT_FALSE(o.statusTexts.empty());
}

// Cancel while the library works: the confirmed cancel sets the byte the
// library reads, the library stops, nothing more is asked of it (a failed
// switch of UPnP no longer leads to the port), the outcome is "cancelled"
// and the wizard goes on as soon as the worker ended, without the page
// giving up on it. The same in the wait for the router's restart after UPnP
// was switched on.
TEST_F(RouterLibraryRouteTest, CancelReachesTheLibraryAndEndsItsWork) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  struct Case {
    const char* exported;
    int result;             // -1000: waits for the cancel byte
    const wchar_t* status;  // cancel once this shows
    std::vector<std::string> calls;
  } cases[] = {
      {"DetectRouter", -1000, kConnecting, {kAnonymous, "cancel seen"}},
      {"EnableRouterUPNP", -1000, kSwitchingUpnp, {kAnonymous, kEnable, "cancel seen"}},
      {"OpenRouterPort", -1000, kOpeningPort, {kAnonymous, kEnable, kOpen, "cancel seen"}},
      {"EnableRouterUPNP", 0, L"Waiting for the router to restart (1 of 5)...", {kAnonymous, kEnable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exported << " " << c.result);
    Kit().Script("DetectRouter", 1);
    Kit().Script("EnableRouterUPNP", 9);
    Kit().Script("OpenRouterPort", 0);
    Kit().Script(c.exported, c.result);
    test::MessageBoxAnswers boxes({}, IDYES);
    bool pressed = false;
    ULONGLONG pressedAt = 0;
    Outcome o = Run(box, [&](CWizardDlg& sheet) {
      if (pressed || PageStatus(sheet) != c.status) return;
      pressed = true;
      pressedAt = GetTickCount64();
      sheet.PressButton(PSBTN_CANCEL);
    });
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(o.movedOn);
    std::printf("cancel in %s (%d): the wizard went on after %llu ms\n", c.exported, c.result,
                static_cast<unsigned long long>(o.movedOnAt - pressedAt));
    EXPECT_EQ(o.after, static_cast<UINT>(IDD_WZ_TRY_AGAIN));
    EXPECT_EQ(o.routerOutcome, kRouterCancelled);
    EXPECT_EQ(o.routerAddress, 0u);
    EXPECT_TRUE(Shown(o, L"Cancelling..."));
    EXPECT_EQ(Kit().Calls(), Expand(c.calls, o));
    ASSERT_GE(boxes.requests().size(), 1u);
    EXPECT_EQ(boxes.requests()[0].text, L"The router is not set up yet.\n\nDo you really want to stop?");
  }
  const std::string log = LogText();
  EXPECT_EQ(log.find("no longer waited for"), std::string::npos) << log;
}

// A library that does not stop: the page stops waiting for the worker
// (timer 9, 30 s after the confirmed cancel) and the wizard goes on as if
// the steps had ended. When the library returns at last (with the port
// opened), the worker touches nothing of the wizard any more.
TEST_F(RouterLibraryRouteTest, AWorkerThatDoesNotStopIsAbandoned) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  Kit().Script("OpenRouterPort", -2000);  // blind to the cancel byte
  test::MessageBoxAnswers boxes({}, IDYES);
  bool pressed = false, workerEnded = false;
  int outcomeAfterWorker = 0;
  UINT pageAfterWorker = 0;
  Outcome o = Run(
      box,
      [&](CWizardDlg& sheet) {
        if (pressed || PageStatus(sheet) != kOpeningPort) return;
        pressed = true;
        sheet.PressButton(PSBTN_CANCEL);
      },
      90000,
      [&](CWizardDlg& sheet) {
        Kit().Release();
        workerEnded = PumpUntil([&] { return LogText().find("Router steps ended") != std::string::npos; }, kWait);
        PumpUntil([] { return false; }, 500);  // whatever the worker might post
        outcomeAfterWorker = RouterPage(sheet)->road().routerOutcome;
        pageAfterWorker = ActiveTemplate(sheet);
      });
  ASSERT_TRUE(pressed);
  ASSERT_TRUE(o.movedOn);
  EXPECT_TRUE(Shown(o, L"Cancelling..."));
  const std::string log = LogText();
  EXPECT_NE(log.find("no longer waited for"), std::string::npos) << log;
  EXPECT_TRUE(workerEnded);
  // The library did open the port, but too late: the wizard stays where the
  // cancel left it.
  EXPECT_NE(log.find("Router steps ended: 0x00000000, outcome 2"), std::string::npos) << log;
  EXPECT_EQ(pageAfterWorker, static_cast<UINT>(IDD_WZ_TRY_AGAIN));
  EXPECT_EQ(outcomeAfterWorker, kRouterCancelled);
  EXPECT_EQ(o.routerOutcome, kRouterCancelled);
  EXPECT_EQ(o.routerAddress, 0u);
  EXPECT_EQ(Kit().Calls(), Expand({kAnonymous, kEnable, kOpen}, o));
}

// The login question waits while the user is asked whether to stop: the
// password dialog never opens over the cancel question; answered No, the
// route goes on with the login.
TEST_F(RouterLibraryRouteTest, TheLoginQuestionWaitsForTheCancelQuestion) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  Kit().Login("admin", "Tr0ub4dor");
  CWizardDlg* running = nullptr;
  int askedDuringTheQuestion = -1;
  PasswordAnswers passwords({{IDOK, L"admin", L"Tr0ub4dor"}});
  MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest&) {
    if (askedDuringTheQuestion >= 0) return IDYES;  // the wizard's own cancel at the end
    // Held open until the library wanted the login, and a while longer.
    PumpUntil([&] { return running && PageStatus(*running) == kConnecting; }, kWait);
    PumpUntil([] { return false; }, 1000);
    askedDuringTheQuestion = int(passwords.requests().size());
    return IDNO;
  });
  bool pressed = false;
  Outcome o = Run(box, [&](CWizardDlg& sheet) {
    running = &sheet;
    if (pressed || PeerRecords(routerCtl_, "MSEARCH").empty()) return;
    pressed = true;
    sheet.PressButton(PSBTN_CANCEL);
  });
  SetMessageBoxHandler(std::move(previous));
  ASSERT_TRUE(pressed);
  EXPECT_TRUE(o.movedOn);
  EXPECT_EQ(askedDuringTheQuestion, 0);
  EXPECT_EQ(passwords.requests().size(), 1u);
  EXPECT_EQ(o.after, static_cast<UINT>(IDD_WZ_APPLY));
  EXPECT_EQ(o.routerOutcome, kRouterPortOpened);
  EXPECT_EQ(Kit().Calls(), Expand({kAnonymous, kLogin, kEnable, kOpen}, o));
}

// The dialog itself: it proposes the user name, hides the password, trims
// both on OK and leaves them as they were on Cancel.
TEST_F(RouterLibraryRouteTest, ThePasswordDialogHidesThePasswordAndTrimsOnOk) {
  struct Case {
    int button;
    const wchar_t* typedUser;
    const wchar_t* typedPassword;
    const wchar_t* user;
    const wchar_t* password;
  } cases[] = {
      {IDOK, L"  root\t", L" pa ss  ", L"root", L"pa ss"},
      {IDOK, L"", L"", L"", L""},
      {IDCANCEL, L"other", L"other", L"admin", L"old-secret"},
  };
  for (const Case& c : cases) {
    CRouterPasswordDlg dialog(nullptr);
    dialog.user = L"admin";
    dialog.password = L"old-secret";
    std::wstring proposed;
    LONG passwordStyle = 0;
    wchar_t shownPassword = 0;
    ModalDriver driver({[&](CWnd& modal) {
                         wchar_t text[128] = {};
                         ::GetDlgItemTextW(modal.m_hWnd, IDC_ROUTER_USER, text, 128);
                         proposed = text;
                         HWND edit = ::GetDlgItem(modal.m_hWnd, IDC_ROUTER_PASSWORD);
                         passwordStyle = GetWindowLongW(edit, GWL_STYLE);
                         shownPassword = wchar_t(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
                         ::SetDlgItemTextW(modal.m_hWnd, IDC_ROUTER_USER, c.typedUser);
                         ::SetDlgItemTextW(modal.m_hWnd, IDC_ROUTER_PASSWORD, c.typedPassword);
                         modal.PostMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
                       }});
    EXPECT_EQ(dialog.DoModal(), c.button);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(proposed, L"admin");
    EXPECT_TRUE(passwordStyle & ES_PASSWORD);
    EXPECT_NE(shownPassword, 0);
    EXPECT_EQ(dialog.user, c.user);
    EXPECT_EQ(dialog.password, c.password);
  }
}

}  // namespace
}  // namespace ox::wizard
