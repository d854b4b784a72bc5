// The manufacturing test under Wine, headless, through the wizard's own
// entry and sheet driver and the message-box seam, against the fake box
// that the box manager finds by its own discovery: a whole run (login with
// the stored test password, AV inputs judged, the IR key sent, the box's
// test command, the box's debug log landing in the box log, the result and
// the next box), and runs that end on a fault of the test file.
#include <winsock2.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "core/crypto/protected_text.h"
#include "core/lang/res_db.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/system/system.h"
#include "core/wizard/dbglog/debug_log_listener.h"
#include "core/wizard/mfg/mfg_pages.h"
#include "core/wizard/mfg/mfg_resource.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "core/wizard/setup/testing/loopback_discovery.h"
#include "core/wizard/setup/testing/preview_place.h"
#include "core/wizard/setup/testing/text_on_screen.h"
#include "protocol/discovery/discovery.h"
#include "tests/support/stream_decoders.h"
#include "tests/support/input_in_front.h"
#include "tests/support/peer_control.h"
#include "tests/support/input_in_front.h"
#include "tests/support/screenshot.h"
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

constexpr int kWait = 20000;
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The lines of a file.
std::vector<std::string> Lines(const std::wstring& path) {
  std::istringstream in(test::ReadFileOrMissing(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Whether the texts appear in the lines in this order (each in a later line
// than the one before).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& texts,
             std::string* missing) {
  size_t at = 0;
  for (const std::string& text : texts) {
    while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
    if (at == lines.size()) {
      *missing = text;
      return false;
    }
    ++at;
  }
  return true;
}

CPgBase* ActivePage() {
  CWizardDlg* sheet = GetWizard();
  return sheet && sheet->m_hWnd ? static_cast<CPgBase*>(sheet->GetActivePage()) : nullptr;
}
std::wstring PageText(int id) {
  wchar_t buffer[512] = {};
  ::GetDlgItemTextW(ActivePage()->m_hWnd, id, buffer, 512);
  return buffer;
}

// The box model's host with the program's answer to "Output" of a step:
// the test script the login page opened.
class ScriptHost : public test::TestHost {
 public:
  std::wstring MfgTestOutput(const char* section) override {
    std::wstring name(section, section + strlen(section));
    return GetMfgTestScript().GetText(L"Output", name.c_str(), L"");
  }
};

class MfgPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    SetApp(&app_);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    DeleteFileW(app_.GetProfilePath().c_str());
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
    GetLanguageDB().SetProductName(L"Ostrelbox");
    test::StartBoxTest(&host_, &profile_);
    boxCtl_ = test::PeerPort("BOX_CTL");
    discoveryCtl_ = test::PeerPort("DISCOVERY_CTL");
    ASSERT_NE(boxCtl_, 0);
    ASSERT_NE(discoveryCtl_, 0);
    PeerCommand(discoveryCtl_, "reset");
    for (const wchar_t* name : {L"MfgTest_02_1.cfg", L"MfgTest_02.cfg"})
      DeleteFileW(MakeAppPath(name).c_str());
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t day[64];
    swprintf(day, 64, L"MfgTestLogs\\MfgTestLog-%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    testLog_ = MakeAppPath((std::wstring(day) + L".txt").c_str());
    boxLog_ = MakeAppPath((std::wstring(day) + L"_box.txt").c_str());
    DeleteFileW(testLog_.c_str());
    DeleteFileW(boxLog_.c_str());
  }

  void TearDown() override {
    GetMfgTestScript().ClearPath();
    testing_support::StopResponderManager(manager_);
    SetBoxModelHost(nullptr);
    SetApp(nullptr);
  }

  COstrelBox* FindBox(const std::string& scenario) {
    PeerCommand(boxCtl_, "reset " + scenario);
    PeerCommand(discoveryCtl_, "replies good");
    manager_ = testing_support::StartResponderManager();
    if (!manager_) return nullptr;
    EXPECT_TRUE(PumpUntil([&] { return manager_->GetBoxCount() == 1; }, kWait));
    ComPtr<COstrelBox> box;
    manager_->GetBox(0, box.Put());
    if (box) EXPECT_TRUE(PumpUntil([&] { return box->GetRemoteStatus() != 0; }, kWait));
    return box.Get();
  }

  static void WriteScript(const wchar_t* name, const std::string& sections) {
    std::ofstream(Narrow(MakeAppPath(name)), std::ios::binary) << "[Main]\r\nResDBVersion=1\r\n" << sections;
  }

  static CPgBase* Page() { return ActivePage(); }
  static UINT Template() {
    CPgBase* page = Page();
    return page ? static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate)) : 0;
  }
  // The page (by its template, and its section when given) shown and idle.
  static bool WaitFor(UINT templateId, const wchar_t* section = nullptr) {
    return PumpUntil([&] {
      CPgBase* page = Page();
      return page && Template() == templateId && (!section || page->Section() == section) &&
             !page->IsBusy();
    }, kWait);
  }
  // A radio of the page chosen as a person does, with a real click on it,
  // until it shows checked.
  static bool Choose(int id) {
    HWND radio = ::GetDlgItem(Page()->m_hWnd, id);
    return test::InputInFront(radio, [&] { test::ClickWindow(radio); },
                              [&] { return ::SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }, kWait);
  }
  // The radios of the page that show checked, among ids.
  static std::vector<int> Checked(std::initializer_list<int> ids) {
    std::vector<int> checked;
    for (int id : ids)
      if (::IsDlgButtonChecked(Page()->m_hWnd, id) == BST_CHECKED) checked.push_back(id);
    return checked;
  }
  // A button of the sheet (Next, Cancel) clicked with real input, until
  // done() holds.
  static bool ClickSheetButton(int id, const std::function<bool()>& done) {
    HWND button = ::GetDlgItem(GetWizard()->m_hWnd, id);
    return test::InputInFront(button, [&] { test::ClickWindow(button); }, done, kWait);
  }
  // Next clicked on a step (template from) that goes to the finish page:
  // that page's verdict and message, and Finish pressed.
  static bool NextToFinish(UINT from, std::wstring* verdict, std::wstring* status) {
    if (!ClickSheetButton(0x3024, [from] { return Template() != from; }) || !WaitFor(IDD_MFG_FINISH)) return false;
    *verdict = Text(IDC_MFG_VERDICT);
    *status = Text(IDC_WZ_STATUS);
    GetWizard()->PressButton(PSBTN_FINISH);
    return true;
  }
  // Cancel clicked, until the sheet has taken it and ended.
  static bool ClickCancel() {
    HWND sheet = GetWizard()->m_hWnd;
    return ClickSheetButton(IDCANCEL, [&] { return !::IsWindow(sheet) || !PropSheet_GetCurrentPageHwnd(sheet); });
  }
  static std::wstring Text(int id) { return PageText(id); }
  std::string LastBody(const std::string& code) {
    std::string found;
    for (auto& r : PeerRecords(boxCtl_, "MSG"))
      if (r["code"] == code) found = r["plain"];
    return found;
  }

  // The box's messages from the index'th on, by code ("126.1" and "126.3"
  // for the stream's start and stop).
  std::vector<std::string> Messages(size_t from) {
    std::vector<std::string> out;
    auto records = PeerRecords(boxCtl_, "MSG");
    for (size_t i = from; i < records.size(); ++i) {
      std::string code = records[i]["code"];
      if (code == "126") code += "." + records[i]["plain"].substr(1, 1);
      out.push_back(code);
    }
    return out;
  }
  size_t MessageCount() { return PeerRecords(boxCtl_, "MSG").size(); }
  // The test password as the setting file holds it (its key read straight
  // from the file), and whether the file's text holds the given password
  // anywhere.
  std::wstring StoredPassword() {
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(L"MfgTest", L"Password", L"(none)", value, 512, app_.GetProfilePath().c_str());
    return value;
  }
  bool SettingsHold(const std::string& password) {
    return test::ReadFileOrMissing(app_.GetProfilePath()).find(password) != std::string::npos;
  }
  static bool CodesInOrder(const std::vector<std::string>& messages, const std::vector<std::string>& codes) {
    size_t next = 0;
    for (const std::string& m : messages)
      if (next < codes.size() && m == codes[next]) ++next;
    return next == codes.size();
  }

  CAppBase app_;
  ScriptHost host_;
  test::TempProfile profile_;
  COstrelBoxManager* manager_ = nullptr;
  int boxCtl_ = 0, discoveryCtl_ = 0;
  std::wstring testLog_, boxLog_;
};

// "/wizard /mfgtest" as the run entry starts it: the box is found and logged
// in with the stored (protected) test password, its facts are shown, the
// test file of its product is opened, the composite and S-Video inputs are
// judged (the S-Video one "NO"), the IR key is sent, the box runs its test
// command; the result FAILED with one failed test; Back tests the next box,
// and Cancel there closes the wizard at once, as cancelled. Meanwhile the box's own debug log
// arrives in the box log, its texts written as data.
TEST_F(MfgPagesTest, AWholeRunThroughTheWizardEntry) {
  const std::wstring stored = ProtectText(L"line7pw");
  app_.WriteProfileString(L"MfgTest", L"Password", stored.c_str());
  app_.WriteProfileString(L"MfgTest", L"BoxName", L"No such box");  // the first box is taken
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "line7pw", )"
                    R"("debuglog": {"texts": ["boot: debug log on"], "source": ")" +
                    std::string(getenv("OX_PEER_DISCOVERY_ADDR")) + R"("}})"),
            nullptr);
  WriteScript(L"MfgTest_02.cfg",
              "[mfg.av.input.composite]\r\nInputType=Composite\r\nchannel=5\r\n"
              "[mfg.av.input.svideo]\r\nInputType=SVIDEO\r\n"
              "[mfg.ir.test]\r\nir.key.code=12\r\nir.key.name=Power\r\n"
              "[mfg.test.cmd.usb]\r\ntest.cmd=7\r\ntest.param.2=1\r\ntest.param.3=2\r\n");
  test::MessageBoxAnswers answers;
  std::wstring id, mac, ir, verdict, message, title;
  bool cancelOnFinish = true;
  ModalDriver driver({[&](CWnd&) {
                       ASSERT_TRUE(PumpUntil([] { return Page() && Page()->CanGoNext(); }, kWait));
                       id = Text(IDC_MFG_ID);
                       mac = Text(IDC_MFG_MAC);
                       ir = Text(IDC_MFG_IR);
                       ASSERT_TRUE(PumpUntil([&] {
                         return !PeerRecords(boxCtl_, "DEBUGLOG").empty();
                       }, kWait));
                       PeerCommand(boxCtl_, "debuglog hello %s %n");
                       GetWizard()->PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_AV_INPUT, L"mfg.av.input.composite"));
                       title = Page()->m_strHeaderTitle;
                       ASSERT_TRUE(Choose(IDC_MFG_ANSWER_YES));
                       GetWizard()->PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_AV_INPUT, L"mfg.av.input.svideo"));
                       GetWizard()->PressButton(PSBTN_NEXT);  // no verdict: stays
                       ASSERT_EQ(Page()->Section(), L"mfg.av.input.svideo");
                       ASSERT_TRUE(Choose(IDC_MFG_ANSWER_NO));
                       GetWizard()->PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_TEST_IR));
                       EXPECT_EQ(Text(IDC_MFG_TEST_KEY), L"Power");
                       EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(Page()->m_hWnd, IDC_MFG_ANSWER_YES)));
                       // The key's button clicked: the key goes out (the page busy
                       // until the box took it).
                       HWND key = ::GetDlgItem(Page()->m_hWnd, IDC_MFG_TEST_KEY);
                       ASSERT_TRUE(test::InputInFront(key, [&] { test::ClickWindow(key); }, [&] {
                         return Page()->IsBusy() || ::IsWindowEnabled(::GetDlgItem(Page()->m_hWnd, IDC_MFG_ANSWER_YES));
                       }, kWait));
                       ASSERT_TRUE(PumpUntil([] {
                         return !Page()->IsBusy() &&
                                ::IsWindowEnabled(::GetDlgItem(Page()->m_hWnd, IDC_MFG_ANSWER_YES));
                       }, kWait));
                       ASSERT_TRUE(Choose(IDC_MFG_ANSWER_YES));
                       GetWizard()->PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_TEST_CMD));
                       GetWizard()->PressButton(PSBTN_NEXT);  // passed: continue is chosen
                       ASSERT_TRUE(WaitFor(IDD_MFG_FINISH));
                       verdict = Text(IDC_MFG_VERDICT);
                       message = Text(IDC_WZ_STATUS);
                       cancelOnFinish = ::IsWindowEnabled(::GetDlgItem(GetWizard()->m_hWnd, IDCANCEL));
                       ::SetDlgItemTextW(Page()->m_hWnd, IDC_MFG_COMMENTS, L"  scratch on the lid \r\n");
                       GetWizard()->PressButton(PSBTN_BACK);
                       ASSERT_TRUE(PumpUntil([] {
                         return Template() == IDD_MFG_LOGIN && Page()->CanGoNext();
                       }, kWait));
                       // Cancel on the login page ends the run at once.
                       EXPECT_TRUE(ClickCancel());
                     }},
                     90000);
  bool startPlayer = true;
  HRESULT hr = RunWizardFromEntry(2, &startPlayer);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(hr, E_ABORT);  // the second box was cancelled
  EXPECT_FALSE(startPlayer);
  EXPECT_TRUE(answers.requests().empty());

  EXPECT_EQ(title, L"Step 1 of 4: Composite input");
  EXPECT_EQ(id, L"00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(mac, L"00:1A:2B:3C:4D:5E");
  EXPECT_EQ(ir, L"ZILOG");
  EXPECT_EQ(verdict, L"The Ostrelbox FAILED the test. Click Back to test the next one.");
  EXPECT_EQ(message, L"1 test(s) failed.");
  EXPECT_FALSE(cancelOnFinish);

  // Logged in twice (one box, then the next) as admin with the stored password.
  auto logins = PeerRecords(boxCtl_, "LOGIN");
  ASSERT_EQ(logins.size(), 2u);
  for (auto& login : logins) {
    EXPECT_EQ(login["user"], test::Hex(reinterpret_cast<const uint8_t*>("admin"), 5));
    EXPECT_EQ(login["password"], test::Hex(reinterpret_cast<const uint8_t*>("line7pw"), 7));
  }
  // The composite input got its channel, then each input was selected; the
  // key went out as one entry; the test command with its parameters.
  std::vector<std::string> selections;
  for (auto& r : PeerRecords(boxCtl_, "MSG"))
    if (r["code"] == "133") selections.push_back(r["plain"].substr(0, 2));
  EXPECT_EQ(selections, (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(LastBody("130").substr(24, 2), "05");
  bool capabilitiesRead = false;  // the login's read asked for them too
  for (auto& r : PeerRecords(boxCtl_, "MSG")) capabilitiesRead |= r["code"] == "172";
  EXPECT_TRUE(capabilitiesRead);
  EXPECT_EQ(LastBody("135").substr(0, 16), "0c00000000000000");
  EXPECT_EQ(LastBody("135").substr(2 * 472, 2), "ff");
  EXPECT_EQ(LastBody("196").substr(0, 24), "070000000100000002000000");
  // The box was told where to send its log (the local end, the port), and
  // to stop when its session closed.
  auto debug = PeerRecords(boxCtl_, "DEBUGLOG");
  ASSERT_GE(debug.size(), 2u);
  EXPECT_EQ(debug[0]["level"], "1");
  EXPECT_EQ(debug[0]["address"], "127.0.0.1");
  EXPECT_EQ(debug[0]["port"], "5555");
  EXPECT_EQ(debug[0]["result"], "connected");
  EXPECT_EQ(debug[1]["level"], "0");

  std::vector<std::string> log = Lines(testLog_);
  std::string missing;
  EXPECT_TRUE(InOrder(log, {"Log File     : ", "This File    : ", "Testing Ostrelbox ====",
                            "ID        : 00112233445566778899AABBCCDDEEFF", "MAC       : 00:1A:2B:3C:4D:5E",
                            "HW Version: 2.1.7", "FW Version: 1.0.81", "IR Version: ZILOG",
                            "Test: Composite", "Result: YES", "Test: S-Video", "Result: NO",
                            "Test: IR send", "Result: YES", "Test: USB", "Result: YES",
                            "RESULT: FAILED", "Comments: scratch on the lid"},
                      &missing))
      << missing << "\n" << testing::PrintToString(log);
  // The cancel on the login page had no finish page to write a result.
  EXPECT_FALSE(InOrder(log, {"Comments: scratch on the lid", "RESULT:"}, &missing)) << testing::PrintToString(log);
  std::vector<std::string> box = Lines(boxLog_);
  // (The box's texts arrive on the listener's thread, in their own order.)
  for (const char* text : {"boot: debug log on", "hello %s %n", "Testing Ostrelbox ===="})
    EXPECT_TRUE(InOrder(box, {"Log File     : ", text}, &missing)) << missing << "\n"
                                                                   << testing::PrintToString(box);
  // The password is in neither log, and the setting keeps the protected
  // form it was given (never written back in the clear).
  for (const auto* lines : {&log, &box})
    for (const std::string& line : *lines) EXPECT_EQ(line.find("line7pw"), std::string::npos) << line;
  EXPECT_EQ(StoredPassword(), stored);
  EXPECT_FALSE(SettingsHold("line7pw"));
}

// Another program holds the port the box's log comes to: the login page,
// with the box ready for its test, says that this box is tested without
// its log, and the test log keeps the same line.
TEST_F(MfgPagesTest, ABoxLogThatCannotBeReceivedIsShownOnThePage) {
  SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in taken = {};
  taken.sin_family = AF_INET;
  taken.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  taken.sin_port = htons(BoxDebugLogListener::kDefaultPort);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&taken), sizeof taken), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  app_.WriteProfileString(L"MfgTest", L"Password", ProtectText(L"line7pw").c_str());
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "line7pw"})"), nullptr);
  WriteScript(L"MfgTest_02.cfg", "[mfg.test.cmd.usb]\r\ntest.cmd=7\r\n");
  test::MessageBoxAnswers answers;
  std::wstring status;
  ModalDriver driver({[&](CWnd&) {
                       ASSERT_TRUE(PumpUntil([] { return Page() && Page()->CanGoNext(); }, kWait));
                       status = Text(IDC_WZ_STATUS);
                       EXPECT_TRUE(ClickCancel());
                     }},
                     90000);
  bool startPlayer = true;
  const HRESULT hr = RunWizardFromEntry(2, &startPlayer);
  closesocket(holder);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(hr, E_ABORT);
  const std::wstring expected =
      L"The log of the Ostrelbox cannot be received: port 5555 of this computer is in use. "
      L"This Ostrelbox is tested without its log.";
  EXPECT_EQ(status, expected);
  std::string missing;
  EXPECT_TRUE(InOrder(Lines(testLog_), {"Log File     : ", Narrow(expected)}, &missing))
      << missing << "\n" << testing::PrintToString(Lines(testLog_));
  EXPECT_TRUE(answers.requests().empty());
}

// The verdict radios of an input's step, chosen as the operator does (a
// click on the radio, or the arrow key from the one that has the focus),
// and Next clicked: each verdict is the one logged for the step and leads
// to its result of the run.
TEST_F(MfgPagesTest, EachVerdictRadioLeadsToItsResult) {
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "vorpl"})"), nullptr);
  WriteScript(L"MfgTest_02.cfg", "[mfg.av.input.composite]\r\nInputType=COMPOSITE\r\n");
  const std::wstring passed = L"The Ostrelbox PASSED the test. Click Back to test the next one.",
                     failed = L"The Ostrelbox FAILED the test. Click Back to test the next one.";
  struct Case {
    const char* name;
    int click;       // the radio clicked
    bool arrowDown;  // then the Down key
    int chosen;      // the radio then checked
    const char* logged;
    std::wstring verdict, status;
  } cases[] = {
      {"yes", IDC_MFG_ANSWER_YES, false, IDC_MFG_ANSWER_YES, "Result: YES", passed, L""},
      {"no", IDC_MFG_ANSWER_NO, false, IDC_MFG_ANSWER_NO, "Result: NO", failed, L"1 test(s) failed."},
      {"other", IDC_MFG_ANSWER_OTHER, false, IDC_MFG_ANSWER_OTHER, "Result: PROBLEMS", failed,
       L"1 test(s) had problems."},
      {"yes, then Down", IDC_MFG_ANSWER_YES, true, IDC_MFG_ANSWER_NO, "Result: NO", failed, L"1 test(s) failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t logStart = Lines(testLog_).size();
    test::MessageBoxAnswers answers;
    std::vector<int> checked;
    std::wstring verdict, status;
    CWizardDlg sheet(2, 0, nullptr, nullptr);
    ModalDriver driver({[&](CWnd&) {
                         ASSERT_TRUE(PumpUntil([] { return Page() && Page()->CanGoNext(); }, kWait));
                         sheet.PressButton(PSBTN_NEXT);
                         ASSERT_TRUE(WaitFor(IDD_MFG_AV_INPUT, L"mfg.av.input.composite"));
                         ASSERT_EQ(Checked({IDC_MFG_ANSWER_YES, IDC_MFG_ANSWER_NO, IDC_MFG_ANSWER_OTHER}),
                                   std::vector<int>{});
                         ASSERT_TRUE(Choose(c.click));
                         if (c.arrowDown) {
                           HWND radio = ::GetDlgItem(Page()->m_hWnd, c.click);
                           ASSERT_EQ(::GetFocus(), radio);
                           ASSERT_TRUE(test::InputInFront(radio, [] { test::SendKey(VK_DOWN); }, [&] {
                             return ::IsDlgButtonChecked(Page()->m_hWnd, c.chosen) == BST_CHECKED;
                           }, kWait));
                         }
                         checked = Checked({IDC_MFG_ANSWER_YES, IDC_MFG_ANSWER_NO, IDC_MFG_ANSWER_OTHER});
                         ASSERT_TRUE(NextToFinish(IDD_MFG_AV_INPUT, &verdict, &status));
                       }},
                       60000);
    sheet.DoModal();
    EXPECT_FALSE(driver.timedOut());
    EXPECT_TRUE(answers.requests().empty());
    EXPECT_EQ(checked, std::vector<int>{c.chosen});
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(status, c.status);
    std::vector<std::string> log = Lines(testLog_);
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(logStart, log.size())));
    std::string missing;
    EXPECT_TRUE(InOrder(log, {"Test: Composite", c.logged,
                              c.verdict == passed ? "RESULT: PASSED" : "RESULT: FAILED"},
                        &missing))
        << missing << "\n" << testing::PrintToString(log);
  }
}

// A test command the box fails: "run the test again" is offered checked;
// Continue clicked and then Run the test again clicked back, Next runs the
// command once more on the same step; Continue and Next then go on with the
// step failed.
TEST_F(MfgPagesTest, RunAgainAndContinueRadiosOfAFailedCommand) {
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "vorpl", "config": {"status": {"196": 5}}})"), nullptr);
  WriteScript(L"MfgTest_02.cfg", "[mfg.test.cmd.usb]\r\ntest.cmd=7\r\n");
  auto commands = [&] {
    size_t n = 0;
    for (auto& r : PeerRecords(boxCtl_, "MSG")) n += r["code"] == "196";
    return n;
  };
  test::MessageBoxAnswers answers;
  std::vector<int> offered, afterRunAgain;
  size_t ranFirst = 0, ranAgain = 0;
  std::wstring hint, verdict, status;
  CWizardDlg sheet(2, 0, nullptr, nullptr);
  ModalDriver driver({[&](CWnd&) {
                       ASSERT_TRUE(PumpUntil([] { return Page() && Page()->CanGoNext(); }, kWait));
                       sheet.PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_TEST_CMD, L"mfg.test.cmd.usb"));
                       ranFirst = commands();
                       offered = Checked({IDC_MFG_RUN_TEST, IDC_MFG_CONTINUE});
                       hint = Text(IDC_WZ_STATUS);
                       ASSERT_TRUE(Choose(IDC_MFG_CONTINUE));
                       ASSERT_TRUE(Choose(IDC_MFG_RUN_TEST));
                       // The click has done it once the page is busy with the
                       // command again (the box's record of it may come later:
                       // a click sent again meanwhile would run it twice).
                       bool running = false;
                       ASSERT_TRUE(ClickSheetButton(0x3024, [&] {
                         if (Page() && !Page()->CanGoNext()) running = true;
                         return running || commands() > ranFirst;
                       }));
                       ASSERT_TRUE(PumpUntil([&] { return commands() > ranFirst && Page() && Page()->CanGoNext(); },
                                             kWait));
                       ASSERT_TRUE(WaitFor(IDD_MFG_TEST_CMD, L"mfg.test.cmd.usb"));
                       ranAgain = commands();
                       afterRunAgain = Checked({IDC_MFG_RUN_TEST, IDC_MFG_CONTINUE});
                       ASSERT_TRUE(Choose(IDC_MFG_CONTINUE));
                       ASSERT_TRUE(NextToFinish(IDD_MFG_TEST_CMD, &verdict, &status));
                     }},
                     60000);
  sheet.DoModal();
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(answers.requests().empty());
  EXPECT_EQ(ranFirst, 1u);
  EXPECT_EQ(offered, std::vector<int>{IDC_MFG_RUN_TEST});
  EXPECT_EQ(hint, L"The test failed. Run it again or choose Continue and click Next.");
  EXPECT_EQ(ranAgain, 2u);
  EXPECT_EQ(afterRunAgain, std::vector<int>{IDC_MFG_RUN_TEST});
  EXPECT_EQ(verdict, L"The Ostrelbox FAILED the test. Click Back to test the next one.");
  EXPECT_EQ(status, L"1 test(s) failed.");
  std::vector<std::string> log = Lines(testLog_);
  std::string missing;
  EXPECT_TRUE(InOrder(log, {"Test: USB", "Result: NO", "RESULT: FAILED"}, &missing))
      << missing << "\n" << testing::PrintToString(log);
}

// A fault of the test file ends the run on the finish page with its
// message: no file for the box (after a message box), an input type the
// test does not know, no IR code for the box's board, and a key code above
// a byte's 254. The test file of
// the product with its hardware minor version comes before the product's.
TEST_F(MfgPagesTest, FaultsOfTheTestFileEndTheRun) {
  // An older factory file's plain test password still logs in.
  app_.WriteProfileString(L"MfgTest", L"Password", L"plainpw");
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "plainpw"})"), nullptr);
  struct Case {
    const wchar_t* file;
    const char* sections;
    std::wstring message;
    bool messageBox;
  } cases[] = {
      {nullptr, "", L"Unable to open manufacturing test database:\n" + MakeAppPath(L"MfgTest_02.cfg") +
                        L".\n\nPlease follow manufacturing test documentation.", true},
      {L"MfgTest_02_1.cfg", "[mfg.av.input.composite]\r\nInputType=HDMI\r\n",
       L"Invalid input type \"HDMI\" specified in file: \"MfgTest_02_1.cfg\" , section: "
       L"[mfg.av.input.composite]", false},
      {L"MfgTest_02_1.cfg", "[mfg.av.input.component]\r\nInputType=component\r\n",
       L"This device does NOT support input \"component\" specified in file: \"MfgTest_02_1.cfg\" , "
       L"section: [mfg.av.input.component]", false},
      {L"MfgTest_02_1.cfg", "[mfg.ir.load.file]\r\nir.setup.code.3=C0123\r\n",
       L"Unable to read IR setup code from file: \"MfgTest_02_1.cfg\", section: [mfg.ir.load.file], "
       L"key: ir.setup.code.10", false},
      {L"MfgTest_02_1.cfg", "[mfg.ir.test]\r\nir.key.code=256\r\n",
       L"Invalid key code \"256\" specified in file: \"MfgTest_02_1.cfg\" , section: mfg.ir.test", false},
  };
  WriteScript(L"MfgTest_02.cfg", "[mfg.av.input.composite]\r\nInputType=COMPOSITE\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.message));
    if (c.file) WriteScript(c.file, c.sections);
    else DeleteFileW(MakeAppPath(L"MfgTest_02.cfg").c_str());
    test::MessageBoxAnswers answers;
    std::wstring message;
    CWizardDlg sheet(2, 0, nullptr, nullptr);
    ModalDriver driver({[&](CWnd&) {
                         ASSERT_TRUE(PumpUntil([] {
                           return Template() == IDD_MFG_FINISH || (Page() && Page()->CanGoNext());
                         }, kWait));
                         if (Template() == IDD_MFG_LOGIN) sheet.PressButton(PSBTN_NEXT);
                         ASSERT_TRUE(WaitFor(IDD_MFG_FINISH));
                         message = Text(IDC_WZ_STATUS);
                         sheet.PressButton(PSBTN_FINISH);
                       }},
                       60000);
    sheet.DoModal();
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(sheet.Result(), E_FAIL);
    ASSERT_EQ(answers.requests().size(), c.messageBox ? 1u : 0u);
    if (c.messageBox) EXPECT_EQ(answers.requests()[0].text, c.message);
  }
  // The plain password of the older file is left as it was.
  EXPECT_EQ(StoredPassword(), L"plainpw");
}

// What a timer saw of the DVB-T restart wait: its status, the page busy,
// and Next pressed meanwhile refused.
struct {
  bool seen = false, busy = false, stayed = false;
  std::wstring status;
} g_restartWait;

void CALLBACK WatchRestartWait(HWND, UINT, UINT_PTR, DWORD) {
  CPgBase* page = ActivePage();
  if (g_restartWait.seen || !page || page->Section() != L"mfg.av.input.rf.dvbt") return;
  std::wstring status = PageText(IDC_WZ_STATUS);
  if (status.rfind(L"Waiting for 3.0 seconds to do DVB-T tuner restart", 0) != 0) return;
  g_restartWait.seen = true;
  g_restartWait.busy = page->IsBusy();
  GetWizard()->PressButton(PSBTN_NEXT);
  g_restartWait.stayed = ActivePage() == page;
}

// Without the manufacturing texts in the language file the sheet says so
// and ends at once with code 2, before any page or log.
TEST_F(MfgPagesTest, WithoutTheLanguageTextsTheSheetEndsAtOnce) {
  const std::wstring plain = MakeAppPath(L"Plain.rdb");
  std::ofstream(Narrow(plain), std::ios::binary) << "[Main]\r\nResDBVersion=1\r\n[strings]\r\nx=y\r\n";
  ASSERT_TRUE(GetLanguageDB().Open(plain.c_str()));
  test::MessageBoxAnswers answers;
  CWizardDlg sheet(2, 0, nullptr, nullptr);
  EXPECT_EQ(sheet.DoModal(), 2);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text,
            L"Please install and select in Options->Preferences language with support for Manufacturing "
            L"Test Wizard\n\nFor example: EnglishExt.rdb");
  EXPECT_EQ(GetFileAttributesW(testLog_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The digital tuner and the IR steps: the DVB-T input waits for its tuner
// (busy, Next refused) and then for the box to report the step's HD format
// before the operator judges it; the video event step
// switches to the RF input and passes on the box's signal event (its
// verdict is not logged); the IR code blob of the box's board is loaded
// into the box; a key is learnt (a "timeout" of 4 learns for 20 seconds:
// 200 steps of the bar; the box can learn: bit 5 of the capability block's
// word at 48, the first flags byte). Everything passed.
TEST_F(MfgPagesTest, DigitalTunerAndInfraRedSteps) {
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "vorpl", "config": {)"
                    R"("capabilities": {"flags": [103, 5, 16]}, "delay": {"175": 1.5}}})"),
            nullptr);
  WriteScript(L"MfgTest_02.cfg",
              "[mfg.av.input.rf.dvbt]\r\nInputType=COAX\r\nSourceType=antenna-dvbt\r\nRestartDelay=3000\r\n"
              "HDVideoFormat=50hz-720P\r\n"
              "[mfg.av.input.rf.atsc]\r\nSourceType=antenna-digital\r\nOutput=event\r\n"
              "[mfg.ir.load.file]\r\nir.setup.code=C0123\r\n"
              "[mfg.ir.learn]\r\nir.key.code=21\r\nir.key.name=Mute\r\ntimeout=4\r\n");
  CreateDirectoryW(MakeAppPath(L"OXAV").c_str(), nullptr);
  std::string blob(300, '\x5A');
  std::ofstream(Narrow(MakeAppPath(L"OXAV\\C0123_XE.bin")), std::ios::binary) << blob;
  test::MessageBoxAnswers answers;
  bool busyWhileWaiting = false, stayedWhileWaiting = false, barShown = false, waitedForFormat = false;
  std::wstring formatHint;
  int barRange = 0;
  std::wstring subtitle, finishMessage;
  CWizardDlg sheet(2, 0, nullptr, nullptr);
  ModalDriver driver({[&](CWnd&) {
                       ASSERT_TRUE(PumpUntil([] { return Page() && Page()->CanGoNext(); }, kWait));
                       sheet.PressButton(PSBTN_NEXT);
                       // The DVB-T tuner's restart wait (seen from a timer, which
                       // runs inside the page's own wait).
                       UINT_PTR watch = ::SetTimer(nullptr, 0, 100, &WatchRestartWait);
                       ASSERT_TRUE(PumpUntil([] { return g_restartWait.seen; }, kWait));
                       ::KillTimer(nullptr, watch);
                       // Then the HD format: another format's signal keeps it waiting.
                       ASSERT_TRUE(PumpUntil([] { return Page()->BusyState() == 3; }, kWait));
                       formatHint = Text(IDC_WZ_STATUS);
                       PeerCommand(boxCtl_, R"(event {"kind": 8, "detail": 3})");
                       PumpUntil([] { return false; }, 1500);
                       waitedForFormat = Page()->BusyState() == 3;
                       PeerCommand(boxCtl_, R"(event {"kind": 8, "detail": 7})");
                       ASSERT_TRUE(WaitFor(IDD_MFG_AV_INPUT, L"mfg.av.input.rf.dvbt"));
                       busyWhileWaiting = g_restartWait.busy;
                       stayedWhileWaiting = g_restartWait.stayed;
                       ASSERT_TRUE(Choose(IDC_MFG_ANSWER_YES));
                       sheet.PressButton(PSBTN_NEXT);
                       // The signal event.
                       ASSERT_TRUE(PumpUntil([] {
                         return Page() && Page()->Section() == L"mfg.av.input.rf.atsc" &&
                                Page()->BusyState() == 100;
                       }, kWait));
                       PeerCommand(boxCtl_, R"(event {"kind": 8, "detail": 3})");
                       ASSERT_TRUE(WaitFor(IDD_MFG_TEST_CMD, L"mfg.av.input.rf.atsc"));
                       sheet.PressButton(PSBTN_NEXT);
                       // The IR code blob.
                       ASSERT_TRUE(WaitFor(IDD_MFG_IR, L"mfg.ir.load.file"));
                       subtitle = Page()->m_strHeaderSubTitle;
                       sheet.PressButton(PSBTN_NEXT);
                       // Learning a key.
                       ASSERT_TRUE(PumpUntil([] {
                         return Page() && Page()->Section() == L"mfg.ir.learn" && Page()->BusyState() == 2;
                       }, kWait))
                           << Narrow(Page()->Section()) << " " << Page()->BusyState() << " "
                           << Narrow(Text(IDC_WZ_STATUS));
                       HWND bar = ::GetDlgItem(Page()->m_hWnd, IDC_WZ_PROGRESS);
                       barShown = ::IsWindowVisible(bar);
                       barRange = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
                       ASSERT_TRUE(WaitFor(IDD_MFG_IR, L"mfg.ir.learn"));
                       sheet.PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_FINISH));
                       finishMessage = Text(IDC_MFG_VERDICT);
                       sheet.PressButton(PSBTN_FINISH);
                     }},
                     90000);
  sheet.DoModal();
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(answers.requests().empty());
  EXPECT_TRUE(busyWhileWaiting);
  EXPECT_TRUE(stayedWhileWaiting);
  EXPECT_EQ(formatHint, L"Waiting for the 50hz-720P video format...");
  EXPECT_TRUE(waitedForFormat);
  EXPECT_TRUE(barShown);
  EXPECT_EQ(barRange, 200);
  EXPECT_EQ(subtitle.find(L"C0123_XE.bin") != std::wstring::npos, true) << Narrow(subtitle);
  EXPECT_EQ(finishMessage, L"The Ostrelbox PASSED the test. Click Back to test the next one.");
  EXPECT_EQ(sheet.Result(), S_OK);

  // The blob went to the box with its code; the key to learn with its
  // time-out, on the current input.
  auto irdb = PeerRecords(boxCtl_, "IRDB");
  ASSERT_EQ(irdb.size(), 1u);
  EXPECT_EQ(irdb[0]["second"], "123");
  EXPECT_EQ(irdb[0]["length"], "300");
  EXPECT_EQ(LastBody("175").substr(0, 6), "001514");

  std::vector<std::string> log = Lines(testLog_);
  std::string missing;
  EXPECT_TRUE(InOrder(log, {"Test: RF DVB-T", "Result: YES", "Test: IR load", "Result: YES",
                            "Test: IR learn", "Result: YES", "RESULT: PASSED"},
                      &missing))
      << missing << "\n" << testing::PrintToString(log);
  for (const std::string& line : log) EXPECT_EQ(line.find("RF ATSC"), std::string::npos) << line;
  // Without a test password in the settings the factory one logged in, and
  // the run wrote none there.
  EXPECT_EQ(StoredPassword(), L"(none)");
  EXPECT_FALSE(SettingsHold("vorpl"));
}

// The component input's steps, with the box's stream in the preview: a box
// that cannot switch inputs under a running stream (capability 1) has the
// preview stopped before each input is selected and started after it, so
// the operator judges the new input's picture. The analog step leaves the
// input's sound as it is; the S/PDIF step ("InputSubType") writes the
// input with its S/PDIF sound before selecting it.
TEST_F(MfgPagesTest, ComponentSoundAndThePreview) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  const std::string file = test::Env("OX_TEST_DATA") + "/oxds/av.asf";
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "vorpl", "stream": {"rewind": true, "file": ")" + file +
                    R"("}, "config": {"capabilities": {"flags": [71, 5, 0], "mode_mask": 3}, "inputs": [)"
                    R"({"type": 3, "device_type": 32, "key": "ANTENNA", "country": 1, "channels": []},)"
                    R"({"type": 2, "device_type": 2, "key": "OTHER", "country": 1, "channels": []},)"
                    R"({"type": 4, "device_type": 2, "key": "OTHER", "country": 1, "channels": []}]}})"),
            nullptr);
  WriteScript(L"MfgTest_02.cfg",
              "[mfg.av.input.component]\r\nInputType=COMPONENT\r\n"
              "[mfg.av.input.component.spdif]\r\nInputType=component\r\nInputSubType=spdif\r\n");
  test::MessageBoxAnswers answers;
  std::vector<std::string> analog, spdif;
  bool playingOnLogin = false, playingOnAnalog = false, playingOnSpdif = false;
  std::string spdifWrite;
  CWizardDlg sheet(2, 0, nullptr, nullptr);
  auto playing = [&] { return sheet.Preview().IsStreamActive() != FALSE; };
  ModalDriver driver({[&](CWnd&) {
                       ASSERT_TRUE(PumpUntil([] { return Page() && Page()->CanGoNext(); }, kWait));
                       playingOnLogin = PumpUntil(playing, kWait);
                       size_t mark = MessageCount();
                       sheet.PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_AV_INPUT, L"mfg.av.input.component"));
                       PumpUntil([&] { return CodesInOrder(Messages(mark), {"133", "126.1"}); }, kWait);
                       analog = Messages(mark);
                       playingOnAnalog = PumpUntil(playing, kWait);
                       ASSERT_TRUE(Choose(IDC_MFG_ANSWER_YES));
                       mark = MessageCount();
                       sheet.PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_AV_INPUT, L"mfg.av.input.component.spdif"));
                       PumpUntil([&] { return CodesInOrder(Messages(mark), {"130", "133", "126.1"}); }, kWait);
                       spdif = Messages(mark);
                       spdifWrite = LastBody("130");
                       playingOnSpdif = PumpUntil(playing, kWait);
                       ASSERT_TRUE(Choose(IDC_MFG_ANSWER_YES));
                       sheet.PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_FINISH));
                       sheet.PressButton(PSBTN_FINISH);
                     }},
                     90000);
  sheet.DoModal();
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(answers.requests().empty());
  EXPECT_TRUE(playingOnLogin);
  EXPECT_TRUE(CodesInOrder(analog, {"126.3", "133", "126.1"})) << testing::PrintToString(analog);
  EXPECT_FALSE(CodesInOrder(analog, {"130"})) << testing::PrintToString(analog);
  EXPECT_TRUE(playingOnAnalog);
  EXPECT_TRUE(CodesInOrder(spdif, {"130", "126.3", "133", "126.1"})) << testing::PrintToString(spdif);
  EXPECT_TRUE(playingOnSpdif);
  // The component input (2) with S/PDIF sound (descriptor byte 14).
  ASSERT_GE(spdifWrite.size(), 130u);
  EXPECT_EQ(spdifWrite.substr(128, 2), "02");
  EXPECT_EQ(spdifWrite.substr(28, 2), "02");
  EXPECT_EQ(sheet.Result(), S_OK);
}

// The login page with the box's facts and the finish page of a failed run,
// side by side, as a person sees them (under a display only).
TEST_F(MfgPagesTest, ScreenshotOfTheLoginAndFinishPages) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  ASSERT_NE(FindBox(R"({"user": "admin", "password": "vorpl"})"), nullptr);
  WriteScript(L"MfgTest_02.cfg", "[mfg.av.input.composite]\r\nInputType=COMPOSITE\r\n");
  std::vector<uint32_t> login, finish;
  std::vector<int> underPreview = {-1};
  bool previewOnPage = false;
  RECT area = {};
  CWizardDlg sheet(2, 0, nullptr, nullptr);
  // Once the screen shows the page (its header and status line drawn).
  auto capture = [&](std::vector<uint32_t>* out) {
    std::string missing;
    EXPECT_TRUE(testing_support::WaitUntilPainted(sheet.m_hWnd, Page()->m_hWnd, sheet.GetTitleFont(),
                                                  Page()->m_strHeaderTitle, IDC_WZ_STATUS, kWait, &missing))
        << "not painted on the screen: " << missing;
    ::GetWindowRect(sheet.m_hWnd, &area);
    *out = test::CaptureScreen(area);
  };
  ModalDriver driver({[&](CWnd&) {
                       sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                       ASSERT_TRUE(PumpUntil([] { return Page() && Page()->CanGoNext(); }, kWait));
                       capture(&login);
                       HWND page = ActivePage()->m_hWnd, preview = sheet.Preview().m_hWnd;
                       underPreview = testing_support::ControlsUnderPreview(page, preview);
                       previewOnPage = ::GetParent(preview) == page && ::IsWindowVisible(preview);
                       sheet.PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_AV_INPUT));
                       ASSERT_TRUE(Choose(IDC_MFG_ANSWER_OTHER));
                       sheet.PressButton(PSBTN_NEXT);
                       ASSERT_TRUE(WaitFor(IDD_MFG_FINISH));
                       ::SetDlgItemTextW(Page()->m_hWnd, IDC_MFG_COMMENTS, L"Picture flickers on composite.");
                       capture(&finish);
                       sheet.PressButton(PSBTN_FINISH);
                     }},
                     60000);
  sheet.DoModal();
  EXPECT_FALSE(driver.timedOut());
  int width = area.right - area.left, height = area.bottom - area.top;
  ASSERT_GT(width, 0);
  ASSERT_EQ(login.size(), finish.size());
  std::vector<uint32_t> both(static_cast<size_t>(2 * width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      both[static_cast<size_t>(y * 2 * width + x)] = login[static_cast<size_t>(y * width + x)];
      both[static_cast<size_t>(y * 2 * width + width + x)] = finish[static_cast<size_t>(y * width + x)];
    }
  ASSERT_TRUE(test::SaveBitmap(path, 2 * width, height, both));
  // The login page's box facts leave the preview its place.
  EXPECT_TRUE(previewOnPage);
  EXPECT_EQ(underPreview, std::vector<int>{});
  std::sort(finish.begin(), finish.end());
  EXPECT_GT(std::unique(finish.begin(), finish.end()) - finish.begin(), 4);
}

}  // namespace
}  // namespace ox::wizard
