// The remote-access road end to end in a network of its own. Started by
// tests/wan_netns_test.py inside the network namespace that script made:
// the PC at 10.99.0.1/24 with its default route through the fake router at
// 10.99.0.2, the fake box at 10.99.0.3 (found there by the box manager's
// discovery), the Wine session (prefix and wineserver) started inside.
// Nothing stands in for the network: the router page takes the adapter and
// its gateway from the system, the address checks ask the system's ARP, the
// sockets are Wine's. The routes: UPnP finds the gateway and the box gets
// its router record; the manual route with the port forwarding; the router
// library logging in and switching UPnP on; a cancel while the router
// library's restarted router is waited for. And the SSDP
// search over every adapter, by multicast, which only such a test may send.
#include <winsock2.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/system/system.h"
#include "core/wizard/router/router_trust.h"
#include "core/wizard/router/testing/router_kit_fixture.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/upnp/vx_http.h"
#include "core/wizard/upnp/vx_upnp.h"
#include "core/wizard/upnp/vx_upnp_device.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_resource.h"
#include "core/wizard/wan/wan_test_fixture.h"
#include "framework/app/testing/program_folder.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXIL.dll"});
}
}  // namespace ox::test

namespace ox::wizard {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;
using testing_support::Ip;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The box on the test network, its address fixed (type 3) or from DHCP
// (2), remote access off (the remote-access page switches it on).
std::string Scenario(int ipType) {
  return R"({"user": "admin", "password": "vorpl", "config": {"network": {"ip_type": )" + std::to_string(ipType) +
         R"(, "ip": "10.99.0.3", "mask": "255.255.255.0", "gateway": "10.99.0.2", "port": 5001, )"
         R"("last_conflicted": "0.0.0.0"}, "server": {"address": "0.0.0.0", "port": 0, "register": 0, )"
         R"("wan": 0, "remote": 0, "register_period": 600, "ping": 0, "ping_period": 30}}})";
}

// "a.b.c.d:port" -> "a.b.c.d".
std::string HostOf(const std::string& endpoint) { return endpoint.substr(0, endpoint.find(':')); }

// The searches among the router's M-SEARCH records: each search sends its
// request twice from one socket of its own.
size_t Searches(const std::vector<std::map<std::string, std::string>>& records) {
  std::set<std::string> senders;
  for (const auto& r : records) senders.insert(r.at("from"));
  return senders.size();
}

class WanNetnsTest : public testing_support::WanWizardTest {
 protected:
  void SetUp() override {
    const char* network = getenv("OX_TEST_NETWORK");
    ASSERT_TRUE(network && std::string(network) == "netns")
        << "runs only inside the namespace tests/wan_netns_test.py makes";
    WanWizardTest::SetUp();
    SetAdapterListFunction(nullptr);  // the system's adapters
  }

  static CWzUpnpDetect* RouterPage(CWizardDlg& sheet) {
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      if (auto* page = dynamic_cast<CWzUpnpDetect*>(sheet.GetPage(i))) return page;
    return nullptr;
  }

  // What the discovery responder at the box's address received and relayed.
  std::string DiscoveryLog() {
    std::string text;
    for (const std::string& line : PeerCommand(discoveryCtl_, "log")) text += line + "\n";
    return text;
  }

  // The stand-in router library installed in the program folder as
  // "RouterKit.DLL" and pinned in the program's settings, held loaded by the
  // test to script it (the page's worker loads the same module after its
  // own trust check; once loaded it stays loaded, so a later case finds it
  // there). Scripted to its defaults: the router found without a login,
  // UPnP switched on, the port opened; no calls recorded.
  HMODULE InstallRouterLibrary() {
    const std::string library = test::ReadFileOrMissing(test::BuildFolder() + L"fake_router_kit.dll");
    EXPECT_NE(library, "<missing>");
    const std::wstring installed = test::InProgramFolder(L"RouterKit.DLL");
    if (test::ReadFileOrMissing(installed) != library) test::WriteWholeFile(installed, library);
    app_.WriteProfileString(kRouterTrustSection, kRouterTrustPins, test::Sha256HexW(library).c_str());
    HMODULE module = LoadLibraryW(installed.c_str());
    EXPECT_NE(module, nullptr);
    if (!module) return nullptr;
    routerLibrary_ = module;
    LibraryCall<void(__cdecl*)(const char*, int)>("FakeRouterKitScript")("DetectRouter", 1);
    LibraryCall<void(__cdecl*)(const char*, int)>("FakeRouterKitScript")("EnableRouterUPNP", 0);
    LibraryCall<void(__cdecl*)(const char*, int)>("FakeRouterKitScript")("OpenRouterPort", 0);
    RouterLogin(nullptr, nullptr);
    LibraryRecords();
    return module;
  }
  void TearDown() override {
    if (routerLibrary_) {
      RouterLogin(nullptr, nullptr);
      FreeLibrary(routerLibrary_);
    }
    WanWizardTest::TearDown();
  }
  template <typename Fn>
  Fn LibraryCall(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(routerLibrary_, name)));
  }
  // The login the library's router wants (null: none).
  void RouterLogin(const char* user, const char* password) const {
    LibraryCall<void(__cdecl*)(const char*, const char*)>("FakeRouterKitLogin")(user, password);
  }
  // The library's calls since the last look, one line each.
  std::string LibraryRecords() const {
    std::string calls(8192, '\0');
    calls.resize(size_t(LibraryCall<int(__cdecl*)(char*, int)>("FakeRouterKitRecords")(calls.data(), int(calls.size()))));
    return calls;
  }

  HMODULE routerLibrary_ = nullptr;

  // What the fake router received and answered.
  std::string RouterLog() {
    std::string text;
    for (const std::string& line : PeerCommand(routerCtl_, "log")) text += line + "\n";
    return text;
  }

  // The fake box's configuration as it stands (its `config` dump).
  std::string BoxState() {
    auto lines = PeerCommand(boxCtl_, "config");
    return lines.empty() ? std::string() : lines[0];
  }

  // The wizard's end after UPnP was found: remote access on, the
  // activation's last line says so, and nothing was asked.
  static void ExpectReachableFromTheInternet(CWizardDlg& sheet, const std::vector<std::wstring>& lines,
                                             const test::MessageBoxAnswers& answers) {
    EXPECT_EQ(sheet.Result(), S_OK);
    EXPECT_EQ(sheet.road->routerOutcome, kRouterUpnpFound);
    EXPECT_EQ(sheet.activationResult, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), L"The Ostrelbox can be reached from the Internet.");
    EXPECT_TRUE(answers.requests().empty());
  }

  // The writes the apply page made (router record, then the remote-access
  // parts) and the 136-byte router record as the box received and keeps
  // it: the gateway's address and the router's HTTP port (little-endian).
  // Returns the record.
  std::string ExpectRouterRecordAtTheBox() {
    EXPECT_EQ(Writes(), (std::vector<std::string>{"144", "116", "117"}));
    const std::string record = test::Unhex(LastBody("144"));
    EXPECT_EQ(record.size(), 136u);
    if (record.size() != 136u) return record;
    EXPECT_EQ(test::HexOf(record.substr(0, 4)), "0200630a");  // 10.99.0.2
    EXPECT_EQ(uint8_t(record[4]) | (uint8_t(record[5]) << 8), routerHttp_);
    const std::string state = BoxState();
    EXPECT_NE(state.find(R"("router": {"address": "10.99.0.2", "port": )" + std::to_string(routerHttp_) +
                         R"(, "uri": "/ctl/wanip"})"),
              std::string::npos)
        << state;
    return record;
  }
};

// UPnP at the gateway the system names: the router page searches
// 10.99.0.2, loads its description and takes its WAN IP connection's
// control endpoint; the apply page writes it as the box's 136-byte router
// record and the activation switches remote access on. Wine's sockets are
// the namespace's: the router sees the PC's address.
TEST_F(WanNetnsTest, UpnpFoundAndTheRouterRecordWrittenToTheBox) {
  COstrelBox* box = FindBox(Scenario(3));
  ASSERT_NE(box, nullptr) << DiscoveryLog();
  std::wstring host;
  uint32_t port = 0;
  ASSERT_TRUE(box->GetConnectAddress(&host, &port));
  EXPECT_EQ(host, L"10.99.0.3");
  test::MessageBoxAnswers answers;
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  std::vector<std::wstring> lines;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE)) << ActiveTemplate(sheet);
    Check(sheet, IDC_WAN_ENABLE, true);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY)) << ActiveTemplate(sheet);
    lines = ActivationUntilItMovesOn(sheet, R"({"kind": 11})");
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH)) << ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_FINISH);
  });
  ExpectReachableFromTheInternet(sheet, lines, answers);
  if (HasFatalFailure()) return;

  // The record as the box received and keeps it, with the control path
  // and zeros after it. (Remote access was off: the registration part goes
  // with it.)
  const std::string record = ExpectRouterRecordAtTheBox();
  ASSERT_EQ(record.size(), 136u);
  const std::string path = record.substr(6, 128);
  EXPECT_EQ(path.substr(0, path.find('\0')), "/ctl/wanip");
  EXPECT_EQ(path.find_first_not_of('\0', 10), std::string::npos);

  // One search, to the gateway by unicast, from the PC's address.
  const auto searches = PeerRecords(routerCtl_, "MSEARCH");
  EXPECT_EQ(Searches(searches), 1u);
  for (const auto& s : searches) {
    EXPECT_EQ(s.at("ok"), "1");
    EXPECT_EQ(s.at("to"), "10.99.0.2");
    EXPECT_EQ(HostOf(s.at("from")), "10.99.0.1");
  }
  const auto gets = PeerRecords(routerCtl_, "GET");
  ASSERT_FALSE(gets.empty());
  for (const auto& g : gets) EXPECT_EQ(HostOf(g.at("from")), "10.99.0.1") << g.at("path");
  // The box's connections came to its address on the test network.
  const auto relayed = PeerRecords(discoveryCtl_, "RELAY");
  ASSERT_FALSE(relayed.empty());
  for (const auto& r : relayed) EXPECT_EQ(HostOf(r.at("from")).rfind("10.99.0.", 0), 0u) << r.at("from");
}

// The manual route on a box that takes its address from DHCP: the address
// page proposes 10.99.0.237 (asking the system's ARP whether another
// device has it), refuses the gateway's own address and takes the box's;
// the router is never searched; the port-forwarding page shows the
// settings to enter in the router; the apply page writes the fixed
// address and remote access, and the activation ends reachable.
TEST_F(WanNetnsTest, ManualRoute) {
  COstrelBox* box = FindBox(Scenario(2));
  ASSERT_NE(box, nullptr) << DiscoveryLog();
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  uint32_t proposed = 0;
  std::wstring refused, forwardingAddress, forwardingGateway, forwardingPort;
  std::vector<std::wstring> lines;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    Check(sheet, IDC_WAN_ENABLE, true);
    Check(sheet, IDC_WAN_MANUAL, true);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_BOX_ADDRESS));
    proposed = Address(sheet, IDC_WAN_ADDRESS);
    // The gateway's own address.
    SetAddress(sheet, IDC_WAN_ADDRESS, Ip(10, 99, 0, 2));
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(ActiveTemplate(sheet), static_cast<UINT>(IDD_WZ_WAN_BOX_ADDRESS));
    refused = Text(sheet, IDC_WZ_STATUS);
    // The box's own address and port.
    SetAddress(sheet, IDC_WAN_ADDRESS, Ip(10, 99, 0, 3));
    SetText(sheet, IDC_WAN_PORT, L"5001");
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TRY_AGAIN)) << Narrow(Text(sheet, IDC_WZ_STATUS));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PORT_FORWARDING));
    forwardingAddress = Text(sheet, IDC_PF_ADDRESS);
    forwardingGateway = Text(sheet, IDC_PF_GATEWAY);
    forwardingPort = Text(sheet, IDC_PF_PORT);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_MS_PATH));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY)) << ActiveTemplate(sheet);
    lines = ActivationUntilItMovesOn(sheet, R"({"kind": 11})");
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH)) << ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(proposed, Ip(10, 99, 0, 237));
  EXPECT_EQ(refused, L"This address cannot be used. Check the address, the subnet mask and the gateway.");
  EXPECT_EQ(forwardingAddress, L"10.99.0.3");
  EXPECT_EQ(forwardingGateway, L"10.99.0.2");
  EXPECT_EQ(forwardingPort, L"5001");
  EXPECT_EQ(sheet.Result(), S_OK);
  EXPECT_EQ(sheet.road->routerOutcome, 0);  // the router page never ran
  EXPECT_EQ(sheet.activationResult, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), L"The Ostrelbox can be reached from the Internet.");
  EXPECT_TRUE(PeerRecords(routerCtl_, "MSEARCH").empty());
  // The box keeps the fixed address, its port and remote access on.
  const std::string state = BoxState();
  EXPECT_NE(state.find(R"("gateway": "10.99.0.2", "ip": "10.99.0.3", "ip_type": 3)"), std::string::npos) << state;
  EXPECT_NE(state.find(R"("port": 5001)"), std::string::npos) << state;
  EXPECT_NE(state.find(R"("wan": 1)"), std::string::npos) << state;
  const std::vector<std::string> writes = Writes();
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "144"), 0);
  EXPECT_EQ(writes.back(), "117");
}

// UPnP at the gateway finds nothing at first; the router library (the
// pinned stand-in in the program folder) is asked about the gateway the
// system names, its router wants a login, which the router password dialog
// gives; the library switches UPnP on and the restarted router answers the
// next search. The box gets the router record as on the UPnP route, and the
// login goes to the library alone: the program's log never has it.
TEST_F(WanNetnsTest, RouterLibraryLogsInAndSwitchesUpnpOn) {
  ASSERT_NE(InstallRouterLibrary(), nullptr);
  const char* const kUser = "gw-operator";
  const char* const kPassword = "Qz7-plover-Kite";
  RouterLogin(kUser, kPassword);
  // The program's own log, as the program opens it.
  const std::wstring logPath = MakeAppPath(L"OstrelPlayerLog.txt");
  ComPtr<CLog> log = make_com<CLog>();
  ASSERT_EQ(log->Open(logPath.c_str(), L"w"), S_OK);
  SetDebugLog(log.Get());
  struct LogOff {
    ComPtr<CLog>& log;
    ~LogOff() {
      SetDebugLog(nullptr);
      log->Close();
    }
  } logOff{log};

  COstrelBox* box = FindBox(Scenario(3));
  ASSERT_NE(box, nullptr) << DiscoveryLog();
  PeerCommand(routerCtl_, "replies none");
  test::MessageBoxAnswers answers;
  std::vector<RouterPasswordRequest> asked;
  std::vector<std::wstring> statusWhenAsked;
  CWizardDlg* running = nullptr;
  RouterPasswordHandler previous = SetRouterPasswordHandler([&](RouterPasswordRequest& request) -> INT_PTR {
    asked.push_back(request);
    statusWhenAsked.push_back(running ? Text(*running, IDC_WZ_STATUS) : L"");
    request.user = std::wstring(kUser, kUser + strlen(kUser));
    request.password = std::wstring(kPassword, kPassword + strlen(kPassword));
    return IDOK;
  });
  struct HandlerBack {
    RouterPasswordHandler& previous;
    ~HandlerBack() { SetRouterPasswordHandler(std::move(previous)); }
  } handlerBack{previous};

  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  running = &sheet;
  const std::wstring waiting = L"Waiting for the router to restart (1 of 5)...";
  std::vector<std::wstring> lines;
  bool reachedWait = false;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE)) << ActiveTemplate(sheet);
    Check(sheet, IDC_WAN_ENABLE, true);
    sheet.PressButton(PSBTN_NEXT);
    // Until the library switched UPnP on and the page waits for the
    // restarted router: from then on the router answers. (Next is posted:
    // the page comes after what is queued before it.)
    bool onPage = false;
    reachedWait = PumpUntil([&] {
      if (ActiveTemplate(sheet) != IDD_WZ_UPNP_DETECT) return onPage;  // left before the wait
      onPage = true;
      return Text(sheet, IDC_WZ_STATUS) == waiting;
    }, 60000);
    ASSERT_TRUE(reachedWait && ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT) << ActiveTemplate(sheet) << "\n"
                                                                             << RouterLog();
    PeerCommand(routerCtl_, "replies good");
    ASSERT_TRUE(PumpUntil([&] { return ActiveTemplate(sheet) != IDD_WZ_UPNP_DETECT; }, 90000));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_APPLY)) << ActiveTemplate(sheet);
    lines = ActivationUntilItMovesOn(sheet, R"({"kind": 11})");
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH)) << ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_FINISH);
  });
  ExpectReachableFromTheInternet(sheet, lines, answers);
  if (HasFatalFailure()) return;
  const std::string logText = test::ReadFileOrMissing(logPath);
  const std::string calls = LibraryRecords();
  ASSERT_EQ(asked.size(), 1u) << calls << "\n" << logText << "\n" << RouterLog();
  EXPECT_NE(asked[0].owner, nullptr);
  EXPECT_EQ(statusWhenAsked[0], L"The router asks for its user name and password.");

  // The library was asked about the gateway, first without a login, then
  // with the one typed, and switched UPnP on; no port was needed.
  std::vector<std::string> calledFor;
  for (size_t at = 0, end; (end = calls.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = calls.substr(at, end - at);
    calledFor.push_back(line.substr(0, line.find(' ')));
    EXPECT_NE(line.find(" router=10.99.0.2 "), std::string::npos) << line;
  }
  EXPECT_EQ(calledFor, (std::vector<std::string>{"DetectRouter", "DetectRouter", "EnableRouterUPNP"})) << calls;
  EXPECT_NE(calls.find(" user=(null) password=(null) "), std::string::npos) << calls;
  EXPECT_NE(calls.find(std::string(" user=") + kUser + " password=" + kPassword + " "), std::string::npos) << calls;

  // The router record as the box received and keeps it.
  ASSERT_EQ(ExpectRouterRecordAtTheBox().size(), 136u);

  // The searches, all from the PC to the gateway: the first unanswered, a
  // later one answered once UPnP was on.
  const auto searches = PeerRecords(routerCtl_, "MSEARCH");
  ASSERT_GE(Searches(searches), 2u);
  for (const auto& s : searches) {
    EXPECT_EQ(s.at("to"), "10.99.0.2");
    EXPECT_EQ(HostOf(s.at("from")), "10.99.0.1");
  }
  std::set<std::string> answered;
  for (const auto& r : PeerRecords(routerCtl_, "REPLY")) answered.insert(r.at("to"));
  EXPECT_EQ(answered.count(searches.front().at("from")), 0u);
  EXPECT_EQ(answered.count(searches.back().at("from")), 1u);

  // The login reached the library alone.
  EXPECT_NE(logText.find("Router steps ended: 0x00000000, outcome 1"), std::string::npos) << logText;
  for (const char* secret : {kUser, kPassword, "plover"}) EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
}

// UPnP does not answer; the router library (a pinned stand-in in the
// program folder) finds the router and switches its UPnP on; the page then
// searches again and waits for the router to restart. Cancel in that wait
// (Yes in the question) ends the steps at the next 300 ms step: the page
// says it is cancelling, the outcome is "cancelled", the library is not
// asked to open a port and the router is not searched again.
TEST_F(WanNetnsTest, CancelWhileTheRestartedRouterIsWaitedFor) {
  ASSERT_NE(InstallRouterLibrary(), nullptr);
  COstrelBox* box = FindBox(Scenario(3));
  ASSERT_NE(box, nullptr) << DiscoveryLog();
  PeerCommand(routerCtl_, "replies none");
  test::MessageBoxAnswers answers({IDYES}, IDYES);
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  CWzUpnpDetect* page = RouterPage(sheet);
  ASSERT_NE(page, nullptr);
  const std::wstring waiting = L"Waiting for the router to restart (1 of 5)...";
  bool reachedWait = false, movedOn = false;
  std::vector<std::wstring> afterCancel;
  ULONGLONG took = 0;
  int outcome = 0;
  Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    Check(sheet, IDC_WAN_ENABLE, true);
    sheet.PressButton(PSBTN_NEXT);
    reachedWait = PumpUntil([&] {
      return ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT && Text(sheet, IDC_WZ_STATUS) == waiting;
    }, 60000);
    ASSERT_TRUE(reachedWait) << Narrow(Text(sheet, IDC_WZ_STATUS));
    const ULONGLONG start = GetTickCount64();
    sheet.PressButton(PSBTN_CANCEL);
    movedOn = PumpUntil([&] {
      if (ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT) {
        std::wstring line = Text(sheet, IDC_WZ_STATUS);
        if (afterCancel.empty() || afterCancel.back() != line) afterCancel.push_back(line);
      }
      return ActiveTemplate(sheet) == IDD_WZ_TRY_AGAIN;
    }, 30000);
    took = GetTickCount64() - start;
    outcome = page->road().routerOutcome;
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  ASSERT_TRUE(movedOn);
  printf("cancel in the restart wait: the page moved on after %llu ms\n", took);
  EXPECT_LT(took, 10000u);  // the wait itself lasts 10 s
  EXPECT_EQ(outcome, kRouterCancelled);
  EXPECT_NE(std::find(afterCancel.begin(), afterCancel.end(), L"Cancelling..."), afterCancel.end());
  ASSERT_GE(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text, L"The router is not set up yet.\n\nDo you really want to stop?");
  EXPECT_EQ(sheet.state.edited.routerAddress, 0u);

  // The library was asked about the gateway the system names, switched
  // UPnP on, and was never asked to open the port.
  const std::string calls = LibraryRecords();
  EXPECT_NE(calls.find("DetectRouter cancel="), std::string::npos) << calls;
  EXPECT_NE(calls.find(" router=10.99.0.2 "), std::string::npos) << calls;
  EXPECT_NE(calls.find("EnableRouterUPNP "), std::string::npos) << calls;
  EXPECT_EQ(calls.find("OpenRouterPort"), std::string::npos) << calls;
  // Two searches (before the library and after UPnP was switched on), and
  // none after the cancel.
  PumpUntil([] { return false; }, 1000);
  const auto searches = PeerRecords(routerCtl_, "MSEARCH");
  EXPECT_EQ(Searches(searches), 2u);
  for (const auto& s : searches) EXPECT_EQ(HostOf(s.at("from")), "10.99.0.1");
}

// The search over every adapter by multicast (the SSDP group), which the
// test build allows only here: the PC's adapter is the system's, and the
// router, which takes the group's datagrams on its interface, is found and
// its description loaded from its own address.
TEST_F(WanNetnsTest, MulticastSearchFindsTheRouter) {
  ASSERT_TRUE(MulticastAllowed());
  ComPtr<IVXUpnp> upnp;
  ASSERT_EQ(CreateVXUpnp(upnp.Put()), S_OK);
  std::vector<std::wstring> addresses;
  int adapters = 0;
  ASSERT_EQ(upnp->GetAdapterCount(&adapters), S_OK);
  for (int i = 0; i < adapters; ++i) {
    std::wstring name, address, mask, gateway, description;
    ASSERT_EQ(upnp->GetAdapter(i, &name, &address, &mask, &gateway, &description), S_OK);
    addresses.push_back(address);
    if (address == L"10.99.0.1") {
      EXPECT_EQ(mask, L"255.255.255.0");
      EXPECT_EQ(gateway, L"10.99.0.2");
    }
  }
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), L"10.99.0.1"), addresses.end());
  ASSERT_EQ(upnp->Search(1, CVXSocket::kAllOnes, 0), S_OK);
  int count = 0;
  ASSERT_EQ(upnp->GetDeviceCount(&count), S_OK);
  ASSERT_GE(count, 1);
  ComPtr<IVXUpnpDevice> device;
  ASSERT_EQ(upnp->GetDevice(0, device.Put()), S_OK);
  ComPtr<IVXUpnpWANIPConn> service;
  EXPECT_EQ(device->GetService(IID_IVXUpnpWANIPConn, service.PutVoid(), 1), S_OK);
  const auto searches = PeerRecords(routerCtl_, "MSEARCH");
  ASSERT_FALSE(searches.empty());
  bool toGroup = false;
  for (const auto& s : searches) toGroup |= s.at("to") == "239.255.255.250" && s.at("ok") == "1";
  EXPECT_TRUE(toGroup);
}

}  // namespace
}  // namespace ox::wizard
