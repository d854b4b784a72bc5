// The remote-access road under Wine, through the wizard's own sheet and
// page order against the fake box (found by the box manager's discovery)
// and the fake router on 127.0.0.2: the automatic route from the
// remote-access page through the router page to the activation and its
// report, the activation's failures and the try-again choices, the manual
// route with the address checks (ARP answers through the wizard's ARP
// seam, a second box using the port), the port-forwarding page with its
// router list, and remote access switched off. The router list's loading
// on its own, and, on a display, pictures of the router and
// port-forwarding pages, the router page's long subtitle whole in its
// header, and every page of the road with the preview's place and the
// window's title.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/system/url.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/testing/preview_place.h"
#include "core/wizard/setup/testing/text_on_screen.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_pages.h"
#include "core/wizard/wan/wan_resource.h"
#include "core/wizard/wan/wan_test_fixture.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "protocol/discovery/discovery.h"
#include "tests/support/input_in_front.h"
#include "tests/support/peer_control.h"
#include "tests/support/screenshot.h"
#include "tests/support/stream_decoders.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXIL.dll", L"OXDS.ax"});
}
}  // namespace ox::test

namespace ox::wizard {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;
using testing_support::Ip;

// ARP: 192.168.0.50 is another device; nobody else answers.
DWORD WINAPI FakeArp(ULONG destination, ULONG, void* mac, ULONG* length) {
  if (destination != inet_addr("192.168.0.50")) return ERROR_BAD_NET_NAME;
  const uint8_t other[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(mac, other, 6);
  *length = 6;
  return NO_ERROR;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class WanPagesTest : public testing_support::WanWizardTest {
 protected:
  void SetUp() override {
    WanWizardTest::SetUp();
    previousArp_ = SetArpFunction(&FakeArp);
    launcher_.shellOpen = [this](const std::wstring& url, int) {
      opened_.push_back(url);
      return true;
    };
    launcher_.run = [this](const std::string& command, int) {
      opened_.push_back(std::wstring(command.begin(), command.end()));
      return true;
    };
    SetShellLauncher(&launcher_);
    CWzActivateWAN::tickMilliseconds = 1000;
  }

  void TearDown() override {
    CWzActivateWAN::tickMilliseconds = 1000;
    SetShellLauncher(nullptr);
    SetArpFunction(previousArp_);
    WanWizardTest::TearDown();
  }

  static std::vector<std::wstring> ComboItems(CWizardDlg& sheet, int combo) {
    std::vector<std::wstring> items;
    HWND control = ::GetDlgItem(Page(sheet), combo);
    for (int i = 0, n = static_cast<int>(::SendMessageW(control, CB_GETCOUNT, 0, 0)); i < n; ++i) {
      wchar_t text[256] = {};
      ::SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  // Next on a page that must stay: the status line it shows.
  std::wstring Refused(CWizardDlg& sheet, UINT templateId) {
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(ActiveTemplate(sheet), templateId);
    return Text(sheet, IDC_WZ_STATUS);
  }

  bool Sent(const std::string& code) {
    for (auto& r : PeerRecords(boxCtl_, "MSG"))
      if (r["code"] == code) return true;
    return false;
  }

  // From the login page through the remote-access page (left on) and the
  // router page (which finds the fake router) to the apply page.
  void AutomaticRouteToApply(CWizardDlg& sheet) {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY)) << ActiveTemplate(sheet);
  }
  ArpFunction previousArp_ = nullptr;
  ShellLauncher launcher_;
  std::vector<std::wstring> opened_;
};

// The automatic route: remote access left on, the box's address needs no
// change (the address page passes), the router page finds the fake router,
// the apply page writes the router record, the activation page switches
// remote access on and the box reports both "not reachable" and
// "reachable" before the first tick: reachable wins, and the finish page
// shows no failure.
TEST_F(WanPagesTest, AutomaticRouteActivatesRemoteAccess) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers;
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  std::wstring hintOn, hintOff;
  std::vector<std::wstring> lines;
  bool failedLine = true;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    EXPECT_EQ(::IsDlgButtonChecked(Page(sheet), IDC_WAN_ENABLE), BST_CHECKED);
    EXPECT_TRUE(Enabled(sheet, IDC_WAN_MANUAL));
    hintOn = Text(sheet, IDC_WZ_STATUS);
    Check(sheet, IDC_WAN_ENABLE, false);
    hintOff = Text(sheet, IDC_WZ_STATUS);
    EXPECT_FALSE(Enabled(sheet, IDC_WAN_MANUAL));
    Check(sheet, IDC_WAN_ENABLE, true);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY)) << ActiveTemplate(sheet);
    lines = ActivationUntilItMovesOn(sheet, R"({"kind": 12}|{"kind": 11})");
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH)) << ActiveTemplate(sheet);
    failedLine = Visible(sheet, IDC_WZ_WAN_FAILED);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(hintOn, L"Remote access will be switched on. Click Next to continue.");
  EXPECT_EQ(hintOff, L"Remote access stays off: the Ostrelbox cannot be watched from the Internet.");
  EXPECT_EQ(sheet.Result(), S_OK);
  EXPECT_EQ(sheet.activationResult, 1);
  EXPECT_FALSE(failedLine);
  EXPECT_EQ(sheet.road->routerOutcome, kRouterUpnpFound);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), L"The Ostrelbox can be reached from the Internet.");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      L"Checking whether the Ostrelbox can be reached from the Internet..."),
            lines.end());
  // The router record, then remote access on by itself (the apply page
  // leaves that part to the activation page).
  EXPECT_EQ(Writes(), (std::vector<std::string>{"144", "117"}));
  EXPECT_EQ(LastBody("117").substr(0, 2), "01");
  EXPECT_EQ(LastBody("144").substr(0, 8), "0200007f");  // 127.0.0.2, host order
  EXPECT_TRUE(answers.requests().empty());
}

// Next clicked on the remote-access page: the router page finds the router
// and moves on to the apply page by itself. Meanwhile another window has
// the front (as another program's may on a person's desktop, and does
// when test programs share one): the sheet went to the back while the
// router page worked, its buttons disabled and the focus nowhere, and it
// comes to the front and goes back again before it can handle anything.
// Brought to the front again, the apply page has the keyboard focus on
// Next, so Enter (a real key) applies and goes on.
TEST_F(WanPagesTest, EnterGoesOnFromTheApplyPageTheRouterPageMovedTo) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers;
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  HWND focus = nullptr, next = nullptr;
  bool strangerInFront = false, sheetInFront = false;
  UINT pageWhenStrangerCame = 0;
  std::string focusDescribed;
  std::vector<std::wstring> lines;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    next = ::GetDlgItem(sheet.m_hWnd, 0x3024);
    ASSERT_TRUE(test::InputInFront(next, [&] { test::ClickWindow(next); },
                                   [&] { return ActiveTemplate(sheet) != IDD_WZ_WAN_ENABLE; }, kWait))
        << ActiveTemplate(sheet);
    // (At once, before the router's answers are handled.)
    HWND stranger = ::CreateWindowExW(0, L"STATIC", L"another window", WS_POPUP | WS_VISIBLE | WS_BORDER, 700,
                                      100, 200, 100, nullptr, nullptr, nullptr, nullptr);
    strangerInFront = test::BringToFront(stranger, kWait);
    pageWhenStrangerCame = ActiveTemplate(sheet);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_APPLY)) << ActiveTemplate(sheet);
    // The front flickers: the sheet has it and loses it again before it
    // has handled a message (the system gave its focus to the first tab
    // stop meanwhile).
    ::SetForegroundWindow(sheet.m_hWnd);
    ::SetForegroundWindow(stranger);
    sheetInFront = test::BringToFront(sheet.m_hWnd, kWait);
    ::DestroyWindow(stranger);
    // The focus on Next (the sheet, in front again, sees to it).
    test::InputInFront(next, [] {}, [&] { return ::GetFocus() == next; }, 5000);
    focus = ::GetFocus();
    focusDescribed = test::DescribeWindow(focus);
    test::InputInFront(next, [] { test::SendKey(VK_RETURN); },
                       [&] { return ActiveTemplate(sheet) != IDD_WZ_APPLY; }, kWait);
    if (!test::PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_ACTIVATE_WAN; }, kWait)) {
      ADD_FAILURE() << "Enter left the run on page " << ActiveTemplate(sheet);
      sheet.EndDialog(IDCANCEL);
      return;
    }
    lines = ActivationUntilItMovesOn(sheet, R"({"kind": 11})", false);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH)) << ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_TRUE(strangerInFront);
  EXPECT_TRUE(sheetInFront);
  EXPECT_EQ(focus, next) << "the focus on " << focusDescribed << "; the page when the other window came: "
                         << pageWhenStrangerCame;
  EXPECT_EQ(Writes(), (std::vector<std::string>{"144", "117"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), L"The Ostrelbox can be reached from the Internet.");
  EXPECT_EQ(sheet.Result(), S_OK);
}

// The activation's failures: a refused write (by its status), the box's
// "not reachable" report and no report at all end on the second try-again
// page with the failure shown; "try again" runs the activation once more
// (this time reported reachable), "continue anyway" goes to the finish page
// with its failure line.
TEST_F(WanPagesTest, ActivationFailuresAndTryingAgain) {
  CWzActivateWAN::tickMilliseconds = 25;  // the 40 ticks of the report wait
  struct Case {
    const char* name;
    int status;         // of the remote-access write (0: accepted)
    const char* event;  // the box's report (null: none)
    const wchar_t* line;
  } cases[] = {
      {"connect", 0x06, nullptr, L"The Ostrelbox could not connect to the registration server."},
      {"request", 0x19, nullptr, L"Remote access could not be switched on."},
      {"timeout", 0x1A, nullptr, L"The registration server did not answer."},
      {"not reachable", 0, R"({"kind": 12})", L"The Ostrelbox could not be reached from the Internet."},
      {"no report", 0, nullptr, L"The Ostrelbox could not be reached from the Internet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scenario = R"({"user": "admin", "password": "vorpl")";
    if (c.status) scenario += R"(, "config": {"status": {"117": )" + std::to_string(c.status) + "}}";
    scenario += "}";
    if (manager_) TearDown(), SetUp();  // a fresh box manager per case
    COstrelBox* box = FindBox(scenario);
    ASSERT_NE(box, nullptr);
    test::MessageBoxAnswers answers;
    CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
    std::vector<std::wstring> lines, again;
    std::wstring tryAgainLine;
    bool backOffered = true, failedLine = false;
    int retried = -1;
    Run(sheet, [&] {
      AutomaticRouteToApply(sheet);
      lines = ActivationUntilItMovesOn(sheet, c.event);
      ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_TRY_AGAIN2)) << ActiveTemplate(sheet);
      tryAgainLine = Text(sheet, IDC_WZ_STATUS);
      backOffered = ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, 0x3023)) != FALSE;
      if (std::string(c.name) == "not reachable") {
        // Try again: reachable this time.
        PeerCommand(boxCtl_, R"(scenario {"user": "admin", "password": "vorpl"})");
        Choose(sheet, IDC_WZ_TRY_AGAIN);
        again = ActivationUntilItMovesOn(sheet, R"({"kind": 11})");
        ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH)) << ActiveTemplate(sheet);
        retried = sheet.activationResult;
      } else {
        Choose(sheet, IDC_WZ_CONTINUE);
        ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FINISH));
      }
      failedLine = Visible(sheet, IDC_WZ_WAN_FAILED);
      sheet.PressButton(PSBTN_FINISH);
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_EQ(tryAgainLine, L"Remote access could not be activated.");
    EXPECT_FALSE(backOffered);
    EXPECT_EQ(sheet.Result(), S_OK);
    if (retried >= 0) {
      EXPECT_EQ(retried, 1);
      EXPECT_FALSE(failedLine);
      ASSERT_FALSE(again.empty());
      EXPECT_EQ(again.back(), L"The Ostrelbox can be reached from the Internet.");
    } else {
      EXPECT_TRUE(failedLine);
      EXPECT_EQ(sheet.activationResult, 0);
    }
  }
}

// The manual route on a box that takes its address from DHCP: the address
// page proposes a fixed address ending in .237 and port 5001, refuses
// what the box cannot use (host parts in a message box, the rest on the
// status line: the gateway's own address, an address another device
// answers ARP for, ports out of range, the port of another box found here)
// and takes the box's own address. The router page is passed over; the
// try-again page leads to the port-forwarding page, which shows the
// settings, opens only web addresses from its router list, and diverts to
// the address page and back.
TEST_F(WanPagesTest, ManualRouteChecksTheAddressAndForwardsThePort) {
  std::ofstream(Narrow(test::InProgramFolder(L"ROUTERLIST.XML")), std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n<ROUTERLIST>\r\n"
         "<ROUTER MANUFACTURER=\"(choose)\" MODEL=\"-\" URL=\"\"/>\r\n"
         "<ROUTER MANUFACTURER=\"Acme\" MODEL=\"R1\" URL=\"http://acme.example/r1\"/>\r\n"
         "<ROUTER MANUFACTURER=\"Acme\" MODEL=\"R2\"/>\r\n"
         "<ROUTER MANUFACTURER=\"acme\" MODEL=\"r9\" URL=\"https://acme.example/r9\"/>\r\n"
         "<ROUTER MODEL=\"orphan\" URL=\"http://x.example/\"/>\r\n"
         "<ROUTER MANUFACTURER=\"Evil\" MODEL=\"E\" URL=\"file:///C:/windows/system32/calc.exe\"/>\r\n"
         "</ROUTERLIST>\r\n";
  COstrelBox* box = FindBox(
      R"({"user": "admin", "password": "vorpl", "config": {"network": {"ip_type": 2, "ip": "192.168.0.23", )"
      R"("mask": "255.255.255.0", "gateway": "192.168.0.1", "port": 80, "last_conflicted": "0.0.0.0"}}})",
      "good good2", 2);
  ASSERT_NE(box, nullptr);
  ComPtr<COstrelBox> other;
  manager_->GetBox(1, other.Put());
  ASSERT_TRUE(other);
  const std::wstring otherName = other->GetInfoText(0x100);
  std::wstring host;
  uint32_t boxPort = 0;
  ASSERT_TRUE(box->GetConnectAddress(&host, &boxPort));

  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  uint32_t proposed = 0;
  std::wstring proposedPort, firstLine, mac;
  std::vector<std::wstring> lines, makers, models, labels;
  size_t boxesBefore = 0, boxesAfter = 0;
  bool helpAtFirst = true, helpForAcme = false;
  UINT afterChange = 0, afterReturn = 0, afterBack = 0;
  std::wstring msPathLine;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    Check(sheet, IDC_WAN_MANUAL, true);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_BOX_ADDRESS));
    proposed = Address(sheet, IDC_WAN_ADDRESS);
    proposedPort = Text(sheet, IDC_WAN_PORT);
    firstLine = Text(sheet, IDC_WZ_STATUS);
    mac = Text(sheet, IDC_WAN_MAC);

    auto attempt = [&](uint32_t address, uint32_t gateway, const wchar_t* port) {
      SetAddress(sheet, IDC_WAN_MASK, Ip(255, 255, 255, 0));
      SetAddress(sheet, IDC_WAN_GATEWAY, gateway);
      SetAddress(sheet, IDC_WAN_ADDRESS, address);
      SetText(sheet, IDC_WAN_PORT, port);
      boxesBefore = answers.requests().size();
      std::wstring line = Refused(sheet, IDD_WZ_WAN_BOX_ADDRESS);
      boxesAfter = answers.requests().size();
      return boxesAfter > boxesBefore ? L"box: " + answers.requests().back().text : line;
    };
    const std::wstring conflictPort = std::to_wstring(boxPort);
    lines.push_back(attempt(Ip(192, 168, 0, 23), Ip(192, 168, 0, 0), L"5001"));    // gateway's host part
    lines.push_back(attempt(Ip(192, 168, 0, 255), Ip(192, 168, 0, 1), L"5001"));   // address's host part
    lines.push_back(attempt(Ip(192, 168, 0, 1), Ip(192, 168, 0, 1), L"5001"));     // the gateway itself
    lines.push_back(attempt(Ip(192, 168, 0, 50), Ip(192, 168, 0, 1), L"5001"));    // another device
    lines.push_back(attempt(Ip(192, 168, 0, 23), Ip(192, 168, 0, 1), L"0"));
    lines.push_back(attempt(Ip(192, 168, 0, 23), Ip(192, 168, 0, 1), L"65536"));
    lines.push_back(attempt(Ip(192, 168, 0, 23), Ip(192, 168, 0, 1), conflictPort.c_str()));
    // The box's own address and a free port.
    SetAddress(sheet, IDC_WAN_ADDRESS, Ip(192, 168, 0, 23));
    SetText(sheet, IDC_WAN_PORT, L"5001");
    // The router page is passed over (manual route); the try-again page
    // leads to the port forwarding.
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TRY_AGAIN)) << Narrow(Text(sheet, IDC_WZ_STATUS));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PORT_FORWARDING));
    for (int id : {IDC_WAN_MAC, IDC_PF_ADDRESS, IDC_PF_MASK, IDC_PF_GATEWAY, IDC_PF_PORT})
      labels.push_back(Text(sheet, id));
    makers = ComboItems(sheet, IDC_PF_MANUFACTURER);
    helpAtFirst = Enabled(sheet, IDC_PF_OPEN_HELP);
    Select(sheet, IDC_PF_MANUFACTURER, 1);
    helpForAcme = Enabled(sheet, IDC_PF_OPEN_HELP);
    models = ComboItems(sheet, IDC_PF_MODEL);
    Click(sheet, IDC_PF_OPEN_HELP);                 // R1: opened
    Select(sheet, IDC_PF_MODEL, 1);
    ::SendDlgItemMessageW(Page(sheet), IDC_PF_MODEL, CB_SETCURSEL, 1, 0);
    Click(sheet, IDC_PF_OPEN_HELP);                 // R2 has no URL: nothing
    Select(sheet, IDC_PF_MANUFACTURER, 3);          // Evil: not a web address
    Click(sheet, IDC_PF_OPEN_HELP);
    // "Change" goes to the address page, whose Next comes back here.
    Click(sheet, IDC_PF_CHANGE);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_WAN_BOX_ADDRESS));
    afterChange = ActiveTemplate(sheet);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PORT_FORWARDING));
    afterReturn = ActiveTemplate(sheet);
    // Back goes straight to the remote-access page.
    ASSERT_TRUE(Go(sheet, PSBTN_BACK, IDD_WZ_WAN_ENABLE));
    afterBack = ActiveTemplate(sheet);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_BOX_ADDRESS));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TRY_AGAIN));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PORT_FORWARDING));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_MS_PATH));
    msPathLine = Text(sheet, IDC_WZ_STATUS);
    // Going on without activation: the apply page is next, then leave.
    Choose(sheet, IDC_WZ_CONTINUE);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY));
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(proposed, Ip(192, 168, 0, 237));
  EXPECT_EQ(proposedPort, L"5001");
  EXPECT_EQ(firstLine, L"Check these settings, then click Next.");
  EXPECT_EQ(mac, L"00:1A:2B:3C:4D:5E");
  const std::wstring invalid = L"This address cannot be used. Check the address, the subnet mask and the gateway.";
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], L"box: " + invalid);
  EXPECT_EQ(lines[1], L"box: " + invalid);
  EXPECT_EQ(lines[2], invalid);
  EXPECT_EQ(lines[3], L"Another device in your network already uses this address. Choose another one.");
  EXPECT_EQ(lines[4], L"The port must be a number from 1 to 65535.");
  EXPECT_EQ(lines[5], L"The port must be a number from 1 to 65535.");
  EXPECT_EQ(lines[6], L"The port is already used by the Ostrelbox \"" + otherName + L"\". Choose another one.");
  EXPECT_EQ(labels, (std::vector<std::wstring>{L"00:1A:2B:3C:4D:5E", L"192.168.0.23", L"255.255.255.0",
                                               L"192.168.0.1", L"5001"}));
  EXPECT_EQ(makers, (std::vector<std::wstring>{L"(choose)", L"Acme", L"acme", L"Evil"}));
  EXPECT_FALSE(helpAtFirst);  // the first entry is never used
  EXPECT_TRUE(helpForAcme);
  EXPECT_EQ(models, (std::vector<std::wstring>{L"R1", L"R2"}));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_NE(opened_[0].find(L"http://acme.example/r1?maker=Acme&index=1&model=R1&gateway=192.168.0.1"
                            L"&address=192.168.0.23&port=5001&mac=00:1A:2B:3C:4D:5E"),
            std::wstring::npos)
      << Narrow(opened_[0]);
  EXPECT_EQ(afterChange, static_cast<UINT>(IDD_WZ_WAN_BOX_ADDRESS));
  EXPECT_EQ(afterReturn, static_cast<UINT>(IDD_WZ_PORT_FORWARDING));
  EXPECT_EQ(afterBack, static_cast<UINT>(IDD_WZ_WAN_ENABLE));
  EXPECT_EQ(msPathLine, L"Remote access needs the port forwarding in your router.");
  EXPECT_EQ(sheet.road->routerOutcome, 0);  // the router page never ran
  EXPECT_TRUE(PeerRecords(routerCtl_, "MSEARCH").empty());
  EXPECT_EQ(sheet.Result(), E_ABORT);
  EXPECT_TRUE(Writes().empty());
}

// Remote access switched off after the address was edited: the box's
// network, router and registration settings are the box's again, and only
// the switch is written.
TEST_F(WanPagesTest, RemoteAccessOffChangesNothingElse) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers;
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  bool edited = false;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    Check(sheet, IDC_WAN_MANUAL, true);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_BOX_ADDRESS));
    SetAddress(sheet, IDC_WAN_ADDRESS, Ip(192, 168, 0, 60));
    SetText(sheet, IDC_WAN_PORT, L"6000");
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TRY_AGAIN));
    edited = sheet.state.edited.ipAddress == Ip(192, 168, 0, 60) && sheet.state.edited.port == 6000;
    sheet.state.edited.serverPort = 1;  // as a registration page would
    ASSERT_TRUE(Go(sheet, PSBTN_BACK, IDD_WZ_WAN_BOX_ADDRESS));
    ASSERT_TRUE(Go(sheet, PSBTN_BACK, IDD_WZ_WAN_ENABLE));
    Check(sheet, IDC_WAN_ENABLE, false);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_TRUE(edited);
  const BoxConfig& e = sheet.state.edited;
  const BoxConfig& b = sheet.state.baseline;
  EXPECT_EQ(e.wanAccess, 0u);
  BoxConfigMask all(kBoxConfigWriteAll);
  BoxConfigMask diff = e.Diff(b, all);
  EXPECT_EQ(diff.parts & ~static_cast<uint32_t>(kPartWanAccess), 0u);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"117"}));
  EXPECT_EQ(LastBody("117").substr(0, 2), "00");
  EXPECT_EQ(sheet.Result(), S_OK);
}

// The router list alone: ROUTER elements in file order, a document with a
// DTD is not read (external entities above all), nor a broken one or one
// without routers.
TEST_F(WanPagesTest, RouterListLoading) {
  const std::string path = Narrow(test::InProgramFolder(L"ROUTERLIST.XML"));
  const std::string secret = Narrow(test::InProgramFolder(L"secret.txt"));
  std::ofstream(secret, std::ios::binary) << "TOPSECRET";
  struct Case {
    const char* name;
    std::string xml;
    size_t makers;
  } cases[] = {
      {"good", "<ROUTERLIST><ROUTER MANUFACTURER='A' MODEL='1' URL='http://a/'/><x/>"
               "<ROUTER MANUFACTURER='A' MODEL='2'/><ROUTER MANUFACTURER='B'/></ROUTERLIST>", 2},
      {"entity", "<?xml version='1.0'?><!DOCTYPE ROUTERLIST [<!ENTITY s SYSTEM 'file:///" + secret +
                     "'>]><ROUTERLIST><ROUTER MANUFACTURER='&s;' MODEL='1'/></ROUTERLIST>", 0},
      {"broken", "<ROUTERLIST><ROUTER MANUFACTURER='A'></ROUTERLIST>", 0},
      {"other root", "<LIST><ROUTER MANUFACTURER='A'/></LIST>", 0},
      {"empty", "<ROUTERLIST><ROUTER MODEL='1'/></ROUTERLIST>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.xml;
    CPgPortForwarding page(std::make_shared<WanRoad>());
    EXPECT_EQ(page.LoadRouterList(), c.makers > 0);
    ASSERT_EQ(page.routers().size(), c.makers);
    for (size_t i = 0; i < page.routers().size(); ++i)
      EXPECT_EQ(page.routers().Manufacturer(i).find(u"TOPSECRET"), std::u16string::npos);
    if (c.makers == 2) {
      EXPECT_EQ(page.routers().Models(0), (std::vector<std::u16string>{u"1", u"2"}));
      EXPECT_EQ(page.routers().Urls(0), (std::vector<std::u16string>{u"http://a/", u""}));
      EXPECT_TRUE(page.routers().Models(1).empty());
    }
  }
  DeleteFileA(path.c_str());
  DeleteFileA(secret.c_str());
}

// A page of the sheet painted on the screen: its header and status line
// drawn (30 s at most).
bool PagePainted(CWizardDlg& sheet) {
  CPropertyPage* page = sheet.GetActivePage();
  std::string missing = "the page";
  if (page && testing_support::WaitUntilPainted(sheet.m_hWnd, page->m_hWnd, sheet.GetTitleFont(),
                                                page->m_strHeaderTitle, IDC_WZ_STATUS, 30000, &missing))
    return true;
  ADD_FAILURE() << "not painted on the screen: " << missing;
  return false;
}

// On a display: the router page while it searches, and the port-forwarding
// page with its settings and router list, side by side, each looked at once
// the screen shows it painted.
TEST_F(WanPagesTest, ScreenshotOfTheRouterAndPortForwardingPages) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  std::ofstream(Narrow(test::InProgramFolder(L"ROUTERLIST.XML")), std::ios::binary)
      << "<ROUTERLIST><ROUTER MANUFACTURER='(choose)' MODEL='-'/>"
         "<ROUTER MANUFACTURER='Acme' MODEL='R1' URL='http://acme.example/r1'/></ROUTERLIST>";
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})");
  ASSERT_NE(box, nullptr);
  PeerCommand(routerCtl_, "replies none");
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  std::vector<uint32_t> router, forwarding;
  std::vector<int> underPreview = {-1};
  bool previewOnPage = false, routerPainted = false, forwardingPainted = false;
  RECT area = {};
  auto capture = [&](std::vector<uint32_t>* out) {
    const bool painted = PagePainted(sheet);
    ::GetWindowRect(sheet.m_hWnd, &area);
    *out = test::CaptureScreen(area);
    return painted;
  };
  Run(sheet, [&] {
    sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(PumpUntil([&] {
      return ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT && !Text(sheet, IDC_WZ_STATUS).empty();
    }, kWait));
    routerPainted = capture(&router);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_TRY_AGAIN));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PORT_FORWARDING));
    Select(sheet, IDC_PF_MANUFACTURER, 1);
    forwardingPainted = capture(&forwarding);
    underPreview = testing_support::ControlsUnderPreview(sheet.GetActivePage()->m_hWnd, sheet.Preview().m_hWnd);
    previewOnPage = ::GetParent(sheet.Preview().m_hWnd) == sheet.GetActivePage()->m_hWnd &&
                    ::IsWindowVisible(sheet.Preview().m_hWnd);
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  int width = area.right - area.left, height = area.bottom - area.top;
  ASSERT_GT(width, 0);
  ASSERT_TRUE(test::SaveSideBySide(path, width, height, router, forwarding));
  EXPECT_TRUE(routerPainted) << "the router page's header or status line never showed";
  EXPECT_TRUE(forwardingPainted) << "the port-forwarding page's header or status line never showed";
  // The port-forwarding page leaves the preview its place.
  EXPECT_TRUE(previewOnPage);
  EXPECT_EQ(underPreview, std::vector<int>{});
  std::sort(forwarding.begin(), forwarding.end());
  EXPECT_GT(std::unique(forwarding.begin(), forwarding.end()) - forwarding.begin(), 4);
}

// On a display, reached with real clicks: the router page's subtitle (the
// language file's, too long for one line) shows whole in the header band,
// in two lines under the title, its last word drawn with the page's font
// above the band's foot and clear of it.
TEST_F(WanPagesTest, ScreenshotOfTheRouterPageShowsItsWholeSubtitle) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})");
  ASSERT_NE(box, nullptr);
  PeerCommand(routerCtl_, "replies none");
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  std::wstring subtitle;
  testing_support::ScreenPicture shown;
  POINT lastWord = {-1, -1}, firstWord = {-1, -1};
  int foot = -1, lastWordHeight = 0;
  bool painted = false;
  Run(sheet, [&] {
    sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    HWND next = ::GetDlgItem(sheet.m_hWnd, 0x3024);
    ASSERT_TRUE(test::InputInFront(next, [&] { test::ClickWindow(next); },
                                   [&] { return ActiveTemplate(sheet) == IDD_WZ_WAN_ENABLE; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_WAN_ENABLE));
    ASSERT_TRUE(test::InputInFront(next, [&] { test::ClickWindow(next); },
                                   [&] { return ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT; }, kWait));
    ASSERT_TRUE(PumpUntil([&] { return !Text(sheet, IDC_WZ_STATUS).empty(); }, kWait));
    CPropertyPage* page = sheet.GetActivePage();
    subtitle = page->m_strHeaderSubTitle;
    painted = PagePainted(sheet);
    shown = testing_support::CaptureWindow(page->m_hWnd);
    foot = testing_support::BandFoot(shown);
    const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(page->m_hWnd, WM_GETFONT, 0, 0));
    const RECT band = {0, 0, shown.Width(), foot};
    const std::wstring last = subtitle.substr(subtitle.rfind(L' ') + 1);
    lastWord = testing_support::FindText(shown, band, font, last, true);
    lastWordHeight = testing_support::DrawnInk(font, last).height;
    firstWord = testing_support::FindText(shown, band, font, subtitle.substr(0, subtitle.find(L' ')), true);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_TRY_AGAIN));
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  ASSERT_FALSE(shown.pixels.empty());
  const std::string base = std::string(path).substr(0, std::string(path).rfind('.'));
  ASSERT_TRUE(test::SaveBitmap((base + "_router_header.bmp").c_str(), shown.Width(),
                               shown.place.bottom - shown.place.top, shown.pixels));
  EXPECT_EQ(Narrow(subtitle), "The wizard sets up your router so that the Ostrelbox can be reached from the Internet.");
  EXPECT_TRUE(painted);
  ASSERT_GT(foot, 0) << "no header band on the page";
  // The title's line and the subtitle's two.
  const auto rows = testing_support::LightTextRows(shown, foot, shown.Width() - 100);
  ASSERT_EQ(rows.size(), 3u) << "light text rows in the band";
  EXPECT_LE(rows.back().second, foot - 4) << "the subtitle's last line reaches the band's foot";
  ASSERT_GE(firstWord.x, 0) << "the subtitle's first word is not on the screen";
  ASSERT_GE(lastWord.x, 0) << "the subtitle's last word is not on the screen whole";
  EXPECT_GE(firstWord.y, rows[1].first - 1);
  EXPECT_LE(firstWord.y, rows[1].second);
  EXPECT_GE(lastWord.y, rows[2].first - 1) << "the last word is not on the subtitle's second line";
  EXPECT_LE(lastWord.y + lastWordHeight, foot - 4);
}

// The renderers' video windows of this program, wherever they are (in a
// page, or on their own at the top level), shown or not.
std::vector<HWND> VideoWindows() {
  std::vector<HWND> tops;
  EnumWindows(
      [](HWND top, LPARAM param) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(top, &process);
        if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(param)->push_back(top);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tops));
  std::vector<HWND> found;
  for (HWND top : tops) {
    std::vector<HWND> video = test::FindVideoWindows(top);
    wchar_t name[64] = {};
    GetClassNameW(top, name, 64);
    if (!wcscmp(name, L"wine_quartz_window") || !wcscmp(name, L"VideoRenderer")) video.push_back(top);
    found.insert(found.end(), video.begin(), video.end());
  }
  return found;
}

// Those that are visible on the screen.
std::vector<HWND> VisibleVideoWindows() {
  std::vector<HWND> shown;
  for (HWND window : VideoWindows())
    if (IsWindowVisible(window)) shown.push_back(window);
  return shown;
}

// Those that are not hidden themselves (whether their parents show them
// or not).
std::vector<HWND> UnhiddenVideoWindows() {
  std::vector<HWND> unhidden;
  for (HWND window : VideoWindows())
    if (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) unhidden.push_back(window);
  return unhidden;
}

// Whether the box's picture shows in these pixels: the clip's colour bars,
// at least four of their six colours, each over 50 of the pixels looked at
// (every other one in both directions). The pages' own pictures and icons
// have at most one of them.
bool ShowsColourBars(const std::vector<uint32_t>& pixels, int width) {
  std::map<int, int> counts;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if ((i % width) % 2 || (i / width) % 2) continue;
    const int r = (pixels[i] >> 16) & 255, g = (pixels[i] >> 8) & 255, b = pixels[i] & 255;
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    if (high < 180 || low > 50) continue;
    ++counts[(r > high * 7 / 10) * 4 + (g > high * 7 / 10) * 2 + (b > high * 7 / 10)];
  }
  return std::count_if(counts.begin(), counts.end(), [](const auto& hue) { return hue.second >= 50; }) >= 4;
}

bool ScreenShowsColourBars() {
  const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return ShowsColourBars(test::CaptureScreen(screen), screen.right);
}

// On a display, with the box's stream playing in the preview through the
// real renderers, every page of the remote-access road in turn, reached
// with real clicks: the remote-access page, the router page while it
// searches and fails, the try-again page, the port-forwarding and address
// pages of the manual route, the manual-route page, the apply page, the
// activation while it waits for the box's report, and the second try-again
// page. A page with a place for the preview shows it there, its renderer's
// window inside it with the box's picture, with the volume controls, and
// keeps its shown controls out of it. The pages that follow the router's
// and the activation's progress and the decisions after a failure have
// none: the preview and the renderer's window are hidden themselves, not
// only by the page they were left on, and stay so while the stream goes
// on there as it does in use: the graph paused and run again (a run shows
// the video), the session showing the video again, the preview laid out
// again, and on the try-again page a new stream with a new renderer; once
// the renderer has taken more pictures, no renderer's window shows and the
// box's picture is nowhere on the screen, nor the volume controls. The
// next page with a place has the picture back in it. The window keeps the
// wizard's title with the box's name on every page. Each page is saved
// beside the test's picture (_page1 ... _page9).
TEST_F(WanPagesTest, ScreenshotsOfTheRemoteAccessPagesLeaveThePreviewItsOwnPlace) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  app_.SetAppTitle(L"Ostrelbox Setup Wizard");
  const std::string stream = test::Env("OX_TEST_DATA") + "/boxclip/box.asf";
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl", "stream": {"file": ")" + stream +
                            R"(", "live": true, "pace": true}})");
  ASSERT_NE(box, nullptr);
  const std::wstring title = L"Ostrelbox Setup Wizard - " + box->GetInfoText(0x100);
  PeerCommand(routerCtl_, "replies none");
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  struct Seen {
    UINT page;
    bool previewOnPage;  // the preview's parent is the page, and it shows
    bool previewUnhidden;  // the preview window is not hidden itself
    std::vector<HWND> videoShown;  // anywhere on the screen
    std::vector<HWND> videoUnhidden;
    bool videoInPlace;  // every one shown lies in the preview's place on the page
    bool picture;  // the box's picture anywhere on the screen
    std::vector<int> underPreview;
    bool volumeShown;
    std::wstring title;
  };
  std::vector<Seen> seen;
  const std::string base = std::string(path).substr(0, std::string(path).rfind('.'));
  HWND preview = nullptr;
  // The number of colours on the screen in the preview's place: the box's
  // picture has many, the preview's own painting a few.
  auto coloursInPlace = [&] {
    RECT place = {};
    ::GetWindowRect(preview, &place);
    std::vector<uint32_t> pixels = test::CaptureScreen(place);
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    std::sort(pixels.begin(), pixels.end());
    return std::unique(pixels.begin(), pixels.end()) - pixels.begin();
  };
  // The renderer has taken this many more pictures (the stream goes on).
  auto morePictures = [&](uint32_t count) {
    CPreviewPlayer& player = sheet.Preview();
    const uint32_t at = player.GetPicturesAtRenderer();
    EXPECT_TRUE(PumpUntil([&] { return player.GetPicturesAtRenderer() >= at + count; }, kWait))
        << "page " << ActiveTemplate(sheet) << ": play state " << player.GetPlayState();
  };
  // A page with a place for the preview is looked at once the box's
  // picture shows there. A page without one is looked at after what the
  // stream does there in use, and a few more pictures.
  auto look = [&](bool withPreview, bool newStream = false) {
    const UINT page = ActiveTemplate(sheet);
    CPreviewPlayer& player = sheet.Preview();
    if (withPreview) {
      EXPECT_TRUE(PumpUntil([&] {
        return sheet.PreviewVisible() && !VisibleVideoWindows().empty() && coloursInPlace() > 64;
      }, kWait)) << "page " << page << ": play state " << player.GetPlayState() << " text '"
                 << Narrow(player.GetMessageText()) << "' error " << std::hex << player.GetLastError();
    } else {
      player.TogglePause(0);
      player.TogglePause(0);
      player.ShowVideo(TRUE);
      ::SendMessageW(preview, WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 150));
      if (newStream) {
        sheet.RestartPreview();
        EXPECT_TRUE(PumpUntil([&] { return player.VideoWindow() && player.GetPicturesAtRenderer() >= 3; }, kWait))
            << "no new stream: play state " << player.GetPlayState();
      }
      morePictures(3);
    }
    RECT area = {}, place = {};
    ::GetWindowRect(sheet.m_hWnd, &area);
    test::SaveBitmap((base + "_page" + std::to_string(seen.size() + 1) + ".bmp").c_str(), area.right - area.left,
                     area.bottom - area.top, test::CaptureScreen(area));
    ::GetWindowRect(preview, &place);
    HWND shown = Page(sheet);
    const bool onPage = ::GetParent(preview) == shown && ::IsWindowVisible(preview);
    std::vector<HWND> video = VisibleVideoWindows();
    bool inPlace = onPage;
    for (HWND window : video) {
      RECT rect = {}, both = {};
      ::GetWindowRect(window, &rect);
      inPlace = inPlace && ::IntersectRect(&both, &rect, &place) && ::EqualRect(&both, &rect);
    }
    seen.push_back({page, onPage, (::GetWindowLongW(preview, GWL_STYLE) & WS_VISIBLE) != 0, video,
                    UnhiddenVideoWindows(), inPlace, ScreenShowsColourBars(),
                    testing_support::ControlsUnderPreview(shown, preview),
                    ::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, IDC_WZ_VOLUME)) != FALSE, sheet.GetWindowText()});
  };
  auto click = [&](int button) { test::ClickWindow(::GetDlgItem(sheet.m_hWnd, button)); };
  constexpr int kNext = 0x3024, kFinish = 0x3025;
  Run(sheet, [&] {
    sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    preview = sheet.Preview().m_hWnd;
    click(kNext);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_WAN_ENABLE));
    look(true);
    click(kNext);
    ASSERT_TRUE(PumpUntil([&] {
      return ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT && !Text(sheet, IDC_WZ_STATUS).empty();
    }, kWait));
    look(false);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_TRY_AGAIN));
    look(false, true);
    click(kNext);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_PORT_FORWARDING));
    look(true);
    test::ClickWindow(::GetDlgItem(Page(sheet), IDC_PF_CHANGE));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_WAN_BOX_ADDRESS));
    look(true);
    click(kNext);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_PORT_FORWARDING));
    click(kNext);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_MS_PATH));
    look(true);
    click(kNext);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_APPLY)) << ActiveTemplate(sheet);
    look(true);
    click(kNext);
    // The activation waits for the box's report with its progress bar.
    ASSERT_TRUE(PumpUntil([&] {
      return ActiveTemplate(sheet) == IDD_WZ_ACTIVATE_WAN &&
             static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 3;
    }, kWait)) << ActiveTemplate(sheet);
    look(false);
    PeerCommand(boxCtl_, R"(event {"kind": 12})");
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_TRY_AGAIN2)) << ActiveTemplate(sheet);
    look(false);
    click(IDCANCEL);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH));
    click(kFinish);
  });
  const struct {
    UINT page;
    bool preview;
  } expected[] = {
      {IDD_WZ_WAN_ENABLE, true},       {IDD_WZ_UPNP_DETECT, false},     {IDD_WZ_TRY_AGAIN, false},
      {IDD_WZ_PORT_FORWARDING, true},  {IDD_WZ_WAN_BOX_ADDRESS, true},  {IDD_WZ_MS_PATH, true},
      {IDD_WZ_APPLY, true},            {IDD_WZ_ACTIVATE_WAN, false},    {IDD_WZ_TRY_AGAIN2, false},
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i + 1 << ", template " << expected[i].page);
    EXPECT_EQ(seen[i].page, expected[i].page);
    EXPECT_EQ(seen[i].previewOnPage, expected[i].preview);
    EXPECT_EQ(seen[i].previewUnhidden, expected[i].preview);
    EXPECT_EQ(seen[i].volumeShown, expected[i].preview);
    EXPECT_EQ(seen[i].picture, expected[i].preview);
    if (expected[i].preview) {
      // The renderer's one window, in the preview's place.
      EXPECT_EQ(seen[i].videoShown.size(), 1u);
      EXPECT_TRUE(seen[i].videoInPlace);
    } else {
      EXPECT_EQ(seen[i].videoShown, std::vector<HWND>{});
      EXPECT_EQ(seen[i].videoUnhidden, std::vector<HWND>{});
    }
    EXPECT_EQ(seen[i].underPreview, std::vector<int>{});
    EXPECT_EQ(Narrow(seen[i].title), Narrow(title));
  }
}

}  // namespace
}  // namespace ox::wizard
