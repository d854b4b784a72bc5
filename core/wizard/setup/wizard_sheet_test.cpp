// The setup wizard under Wine, headless, through the class library's sheet
// driver and message-box seam, against the fake box found by the box
// manager's own discovery: the first run end to end (welcome, the one box,
// the silent factory login, name and passwords, the write, finish with the
// credentials stored and the outcome reported), cancelling with and without
// changes, and logins that fail and are tried again.
#include <winsock2.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

// (Before the player's headers, which bring the system's SelectFont macro.)
#include "core/skin/controls/labels.h"
#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "core/lang/res_db.h"
#include "core/log/log.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/playback/player/player_properties.h"
#include "core/values/box_texts.h"
#include "core/wizard/av/av_resource.h"
#include "core/wizard/setup/wizard_pages.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/wan/wan_resource.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "framework/routing/cmd_target.h"
#include "framework/tooltip/tooltip.h"
#include "core/wizard/setup/testing/loopback_discovery.h"
#include "core/wizard/setup/testing/preview_place.h"
#include "core/wizard/setup/testing/text_on_screen.h"
#include "protocol/discovery/discovery.h"
#include "tests/support/stream_decoders.h"
#include "tests/support/peer_control.h"
#include "tests/support/input_in_front.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXIL.dll", L"OXDS.ax"});
  // The country of the fake box's tuner, for the AV pages of the first run.
  std::ofstream(std::string(folder.begin(), folder.end()) + "\\Country.cfg", std::ios::binary)
      << "[Country.1]\r\nIR.Compatibility=10\r\n";
}
}  // namespace ox::test

namespace ox::wizard {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

constexpr int kWait = 20000;
void PutWide(std::vector<uint8_t>& b, size_t off, const char16_t* s) {
  for (size_t i = 0; s[i]; ++i) b[off + 2 * i] = s[i] & 0xFF, b[off + 2 * i + 1] = s[i] >> 8;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// On a display: the sheet's page painted on the screen (its header and
// status line drawn there), kWait at most.
testing::AssertionResult PaintedOnScreen(CWizardDlg& sheet) {
  CPropertyPage* page = sheet.GetActivePage();
  if (!page) return testing::AssertionFailure() << "no page";
  std::string missing;
  if (testing_support::WaitUntilPainted(sheet.m_hWnd, page->m_hWnd, sheet.GetTitleFont(), page->m_strHeaderTitle,
                                        IDC_WZ_STATUS, kWait, &missing))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not painted on the screen: " << missing;
}

// On a display (scripts/xvfb-run sets OX_SCREENSHOT): the sheet as the
// screen shows it once its page is painted there, saved beside the test's
// picture as <picture>_<name>.bmp for a person to look at. Headless,
// nothing.
void SaveSheetOnDisplay(CWizardDlg& sheet, const std::string& name) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) return;
  EXPECT_TRUE(PaintedOnScreen(sheet)) << name;
  RECT area = {};
  ::GetWindowRect(sheet.m_hWnd, &area);
  const std::string base = std::string(path).substr(0, std::string(path).rfind('.'));
  EXPECT_TRUE(test::SaveBitmap((base + "_" + name + ".bmp").c_str(), area.right - area.left, area.bottom - area.top,
                               test::CaptureScreen(area)))
      << name;
}

std::string Utf8Hex(const std::string& text) { return test::Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// The box model's log lines while it lives (the program's log gets the
// same lines).
struct RecordingLog : BoxLogSink {
  RecordingLog() { SetBoxLogSink(this); }
  ~RecordingLog() { SetBoxLogSink(nullptr); }
  void Write(int, const char* tag, const char* line) override {
    text += std::string(tag ? tag : "") + " " + (line ? line : "");
  }
  void Indent(int) override {}
  std::string text;
};

class WizardSheetTest : public testing::Test {
 protected:
  void SetUp() override {
    SetApp(&app_);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    DeleteFileW(app_.GetProfilePath().c_str());
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
    GetLanguageDB().SetProductName(L"Ostrelbox");
    GetLanguageDB().SetSoftwareName(L"OstrelPlayer");
    test::StartBoxTest(&host_, &profile_);
    SetBoxConfigServices(&texts_);
    boxCtl_ = test::PeerPort("BOX_CTL");
    discoveryCtl_ = test::PeerPort("DISCOVERY_CTL");
    ASSERT_NE(boxCtl_, 0);
    ASSERT_NE(discoveryCtl_, 0);
    PeerCommand(discoveryCtl_, "reset");
  }

  void TearDown() override {
    testing_support::StopResponderManager(manager_);
    SetBoxConfigServices(nullptr);
    SetBoxModelHost(nullptr);
    SetApp(nullptr);
  }

  // The fake box with a scenario, and the box manager finding it (as a
  // box never set up when fresh).
  COstrelBox* FindBox(const std::string& scenario, bool fresh) {
    PeerCommand(boxCtl_, "reset " + scenario);
    PeerCommand(discoveryCtl_, fresh ? "replies fresh" : "replies good");
    manager_ = testing_support::StartResponderManager();
    if (!manager_) return nullptr;
    EXPECT_TRUE(PumpUntil([&] { return manager_->GetBoxCount() == 1; }, kWait));
    ComPtr<COstrelBox> box;
    manager_->GetBox(0, box.Put());
    if (box) EXPECT_TRUE(PumpUntil([&] { return box->GetRemoteStatus() != 0; }, kWait));
    return box.Get();  // the manager keeps it
  }

  // Runs the sheet modally; script runs inside its modal loop.
  INT_PTR Run(CWizardDlg& sheet, const std::function<void()>& script) {
    ModalDriver driver({[&](CWnd&) { script(); }}, 60000);
    INT_PTR ended = sheet.DoModal();
    EXPECT_FALSE(driver.timedOut());
    return ended;
  }

  static bool WaitForPage(CWizardDlg& sheet, UINT templateId) {
    return PumpUntil([&] {
      CPropertyPage* page = sheet.GetActivePage();
      return page && page->m_psp.pszTemplate == MAKEINTRESOURCEW(templateId) &&
             !static_cast<CPgBase*>(page)->IsBusy();
    }, kWait);
  }
  // Presses a button and waits for the page (idle) that follows.
  static bool Go(CWizardDlg& sheet, int button, UINT templateId) {
    sheet.PressButton(button);
    return WaitForPage(sheet, templateId);
  }
  static UINT ActiveTemplate(CWizardDlg& sheet) {
    CPropertyPage* page = sheet.GetActivePage();
    return page ? static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate)) : 0;
  }
  static void SetText(CWizardDlg& sheet, int id, const wchar_t* text) {
    ::SetDlgItemTextW(sheet.GetActivePage()->m_hWnd, id, text);
  }
  static std::wstring Text(CWizardDlg& sheet, int id) {
    wchar_t buffer[512] = {};
    ::GetDlgItemTextW(sheet.GetActivePage()->m_hWnd, id, buffer, 512);
    return buffer;
  }
  static bool Visible(CWizardDlg& sheet, int id) {
    HWND control = ::GetDlgItem(sheet.GetActivePage()->m_hWnd, id);
    return control && (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
  }
  // Real input, as a person works the sheet: a click on a control of the
  // page (a radio: until it shows checked), and the sheet's buttons (Next
  // 0x3024, Back 0x3023) clicked with the mouse.
  static bool ClickControl(CWizardDlg& sheet, int id) {
    HWND control = ::GetDlgItem(sheet.GetActivePage()->m_hWnd, id);
    if (!control) return false;
    return test::InputInFront(control, [&] { test::ClickWindow(control); },
                              [&] { return ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }, kWait);
  }
  // (Taken once the page it was clicked on has gone.)
  static bool ClickButton(CWizardDlg& sheet, int button, UINT templateId) {
    HWND control = ::GetDlgItem(sheet.m_hWnd, button);
    HWND page = sheet.GetActivePage()->m_hWnd;
    return test::InputInFront(control, [&] { test::ClickWindow(control); },
                              [&] { return !sheet.GetActivePage() || sheet.GetActivePage()->m_hWnd != page; },
                              kWait) &&
           WaitForPage(sheet, templateId);
  }
  // The radios of the page that show checked, among ids.
  static std::vector<int> CheckedRadios(CWizardDlg& sheet, std::initializer_list<int> ids) {
    std::vector<int> checked;
    for (int id : ids)
      if (::IsDlgButtonChecked(sheet.GetActivePage()->m_hWnd, id) == BST_CHECKED) checked.push_back(id);
    return checked;
  }
  static bool ButtonEnabled(CWizardDlg& sheet, int id) {
    HWND button = ::GetDlgItem(sheet.m_hWnd, id);
    return button && ::IsWindowEnabled(button) && ::IsWindowVisible(button);
  }
  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (auto& r : PeerRecords(boxCtl_, "MSG")) codes.push_back(r["code"]);
    return codes;
  }
  std::string LastBody(const std::string& code) {
    std::string found;
    for (auto& r : PeerRecords(boxCtl_, "MSG"))
      if (r["code"] == code) found = r["plain"];
    return found;
  }
  // From the task page to the apply page with a new name, and the box's own
  // address changed as the address pages would change it.
  void ToTheApplyPageWithANewNameAndAddress(CWizardDlg& sheet) {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_ADMIN)) << Diagnose(sheet);
    SetText(sheet, IDC_WZ_NAME, L"Loft");
    sheet.state.edited.ipType = 1;
    sheet.state.edited.ipAddress = 0xC0A80017;  // 192.168.0.23
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PASSWORD));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY));
  }
  std::string Diagnose(CWizardDlg& sheet) {
    std::string codes;
    for (const std::string& c : Codes()) codes += c + " ";
    CPgBase* page = static_cast<CPgBase*>(sheet.GetActivePage());
    return "page " + std::to_string(ActiveTemplate(sheet)) + " busy " + std::to_string(page ? page->BusyState() : -1) +
           " status '" + Narrow(Text(sheet, IDC_WZ_STATUS)) + "' sent " + codes;
  }
  // The kinds of the box's records among those given, in order.
  std::vector<std::string> BoxEvents(const std::vector<std::string>& kinds) {
    std::vector<std::string> seen;
    for (const std::string& line : PeerCommand(boxCtl_, "log")) {
      std::string kind = test::ParseRecord(line)["kind"];
      if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) seen.push_back(kind);
    }
    return seen;
  }
  bool Sent(const std::string& code) {
    for (const std::string& c : Codes())
      if (c == code) return true;
    return false;
  }

  CAppBase app_;
  test::TestHost host_;
  test::TempProfile profile_;
  ProgramBoxTexts texts_;  // the box record's texts as the program gives them
  COstrelBoxManager* manager_ = nullptr;
  int boxCtl_ = 0, discoveryCtl_ = 0;
};

// A box never set up, found as the only one: the first run goes from the
// welcome page through the one-box page and a login nobody sees (the
// factory password) to the name and password pages, writes exactly what
// changed, and finishes: the outcome goes to the box (157), the client
// keeps the new name and password, and the player may be started.
TEST_F(WizardSheetTest, FirstRunEndToEnd) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", true);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->GetRemoteStatus() & 0x10);
  // No address set-up for remote access: the router is not looked for.
  app_.WriteProfileInt(L"Main", L"EnableIPSetup", 0);
  test::MessageBoxAnswers answers;
  CWizardDlg sheet(0, 0, nullptr, nullptr);
  bool passwordEditShown = true, backOnFinish = true, launchShown = false, wanFailedShown = false;
  std::vector<int> overPreview = {-1};
  bool previewOnComplete = false;
  std::wstring finishText, inputCompleteText;
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_EQ(ActiveTemplate(sheet), static_cast<UINT>(IDD_WZ_WELCOME));
    EXPECT_FALSE(ButtonEnabled(sheet, 0x3023));  // no Back on the first page
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_ONEBOX));
    EXPECT_EQ(sheet.Box(), box);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_LOGIN));
    passwordEditShown = Visible(sheet, IDC_WZ_PASSWORD) || Visible(sheet, IDC_WZ_LOGIN_PROMPT);
    sheet.PressButton(PSBTN_NEXT);
    // A first run sets up the AV inputs too. The tuning of a box never set
    // up is cleared: the tuner's country is chosen again, and written at once.
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    ListView_SetItemState(::GetDlgItem(sheet.GetActivePage()->m_hWnd, 1063), 0,
                          LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_TRUE(PumpUntil([&] { return Sent("130"); }, kWait));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_INPUT));  // the tuner stays the current input
    // Its country changed: its channels are scanned again before Next.
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_TUNER));
    ::SendMessageW(::GetDlgItem(sheet.GetActivePage()->m_hWnd, IDC_WZ_TUNER_SCAN), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Sent("138"); }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_TUNER));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_COMPLETE));
    previewOnComplete = ::GetParent(sheet.Preview().m_hWnd) == sheet.GetActivePage()->m_hWnd;
    overPreview = testing_support::ControlsUnderPreview(sheet.GetActivePage()->m_hWnd, sheet.Preview().m_hWnd);
    inputCompleteText = Text(sheet, IDC_WZ_AV_COMPLETE_TEXT);
    SaveSheetOnDisplay(sheet, "input_complete");
    sheet.PressButton(PSBTN_NEXT);
    bool admin = WaitForPage(sheet, IDD_WZ_ADMIN);
    if (!admin) {
      ADD_FAILURE() << "login page: " << Narrow(Text(sheet, IDC_WZ_STATUS)) << " / box: "
                    << Narrow(box->GetInfoText(0x2000)) << " state " << box->GetState()
                    << " conns " << PeerRecords(boxCtl_, "CONN").size() << " relays "
                    << PeerRecords(discoveryCtl_, "RELAY").size();
      sheet.PressButton(PSBTN_CANCEL);
      return;
    }
    // Found here, with the remote-access capability read in the full
    // read: every task, remote access too.
    EXPECT_EQ(sheet.taskBits & 0xFF00, 0xFF00u);
    SetText(sheet, IDC_WZ_NAME, L"  Living Room ");
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PASSWORD));
    // A box never set up has no passwords to show: both must be typed.
    EXPECT_EQ(Text(sheet, IDC_WZ_ADMIN_ENTRY), L"");
    SetText(sheet, IDC_WZ_ADMIN_ENTRY, L"newadmin");
    SetText(sheet, IDC_WZ_ADMIN_VERIFY, L"newadmin");
    SetText(sheet, IDC_WZ_GUEST_ENTRY, L"newadmin");
    SetText(sheet, IDC_WZ_GUEST_VERIFY, L"newadmin");
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(ActiveTemplate(sheet), static_cast<UINT>(IDD_WZ_PASSWORD));
    EXPECT_EQ(Text(sheet, IDC_WZ_STATUS), L"The administrator and guest passwords must differ.");
    SetText(sheet, IDC_WZ_GUEST_ENTRY, L"newguest");
    SetText(sheet, IDC_WZ_GUEST_VERIFY, L"newguest");
    // Remote access stays on; the router was not set up, so the wizard
    // offers to try again and the user goes on without remote access.
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TRY_AGAIN));
    ASSERT_TRUE(ClickControl(sheet, IDC_WZ_CONTINUE));
    EXPECT_EQ(CheckedRadios(sheet, {IDC_WZ_ROUTER_CONFIG, IDC_WZ_CONTINUE}), std::vector<int>{IDC_WZ_CONTINUE});
    ASSERT_TRUE(ClickButton(sheet, 0x3024, IDD_WZ_APPLY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FINISH));
    ASSERT_TRUE(PumpUntil([&] { return Sent("157"); }, kWait));
    finishText = Text(sheet, IDC_WZ_STATUS);
    wanFailedShown = Visible(sheet, IDC_WZ_WAN_FAILED);
    backOnFinish = ButtonEnabled(sheet, 0x3023);
    launchShown = Visible(sheet, IDC_WZ_LAUNCH);
    ::CheckDlgButton(sheet.GetActivePage()->m_hWnd, IDC_WZ_LAUNCH, BST_CHECKED);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(sheet.Result(), S_OK);
  EXPECT_TRUE(sheet.LaunchPlayer());
  EXPECT_FALSE(passwordEditShown);  // nor the prompt to type into it
  EXPECT_TRUE(previewOnComplete);
  EXPECT_EQ(overPreview, std::vector<int>{}) << "controls of the input's last page under the preview";
  // The fake box's tuner input is its coaxial one (kind 3).
  EXPECT_EQ(inputCompleteText, L"Your Analog Tuner is set up on the Coaxial (RF) input.");
  EXPECT_FALSE(backOnFinish);  // a first-time box offers no Back
  EXPECT_TRUE(launchShown);
  EXPECT_TRUE(wanFailedShown);  // remote access was not activated
  EXPECT_EQ(finishText, L"Your Ostrelbox is ready to use.");
  EXPECT_TRUE(answers.requests().empty());

  // One silent login with the factory password (the box pages' button
  // updates never opened a second session); the full read asked for the
  // capabilities (172) too.
  auto logins = PeerRecords(boxCtl_, "LOGIN");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["user"], Utf8Hex("admin"));
  EXPECT_EQ(logins[0]["password"], Utf8Hex("vorpl"));
  EXPECT_TRUE(Sent("172"));
  // Exactly the name and the two accounts were written, byte for byte.
  std::vector<uint8_t> general(120, 0);
  general[0] = 1;
  PutWide(general, 20, u"Living Room");
  EXPECT_EQ(LastBody("110"), test::Hex(general.data(), general.size()));
  std::vector<std::string> accounts;
  for (auto& r : PeerRecords(boxCtl_, "MSG"))
    if (r["code"] == "112") accounts.push_back(r["plain"]);
  ASSERT_EQ(accounts.size(), 2u);
  std::vector<uint8_t> admin(200, 0), guest(200, 0);
  admin[0] = guest[0] = 1;
  PutWide(admin, 4, u"admin");
  PutWide(admin, 36, u"newadmin");
  PutWide(admin, 68, u"Administrator");
  PutWide(guest, 4, u"guest");
  PutWide(guest, 36, u"newguest");
  PutWide(guest, 68, u"Visitor");
  EXPECT_EQ(accounts[0], test::Hex(admin.data(), admin.size()));
  EXPECT_EQ(accounts[1], test::Hex(guest.data(), guest.size()));
  // Before them, the country page wrote the tuner's country and the tuner
  // page its reception (analog antenna is not offered in country 1, so the
  // tuner shows, and is written as, cable). Besides, a box
  // never set up gets its tuning cleared and remote access switched on (the
  // server part, and both inputs that had a country);
  // the remote-access flag itself is the activation page's to write, and
  // nothing else is written.
  std::vector<std::string> writes;
  for (const std::string& c : Codes())
    if (c == "110" || c == "112" || c == "114" || c == "116" || c == "117" || c == "130" ||
        c == "133" || c == "144" || c == "145" || c == "161" || c == "187" || c == "192")
      writes.push_back(c);
  EXPECT_EQ(writes, (std::vector<std::string>{"130", "130", "110", "112", "112", "116", "130", "130"}));
  // The outcome reached the box: success.
  EXPECT_EQ(LastBody("157").substr(0, 2), "01");

  // The client keeps the box's new name and the password of its account.
  bool stored = false;
  BoxConnectInfo info;
  ASSERT_EQ(box->GetConnectInfo(&stored, &info), S_OK);
  EXPECT_TRUE(stored);
  EXPECT_EQ(info.name, L"Living Room");
  EXPECT_EQ(info.user, L"guest");
  EXPECT_EQ(info.password, L"newguest");
  std::wstring user, password;
  box->GetCredentials(&user, &password);
  EXPECT_EQ(user, L"admin");
  EXPECT_EQ(password, L"newadmin");
}

// The task page as a person uses it: a click on each task's radio leaves
// that radio alone checked, and Next (clicked) takes the road of that task:
// remote access, the AV set-up, the firmware and the name and passwords;
// Back returns to the task page for the next choice.
TEST_F(WizardSheetTest, EachTaskRadioClickedTakesItsRoad) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", false);
  ASSERT_NE(box, nullptr);
  app_.WriteProfileInt(L"Main", L"EnableIPSetup", 0);
  const std::initializer_list<int> radios = {IDC_WZ_TASK_SETTINGS, IDC_WZ_TASK_AV, IDC_WZ_TASK_NETWORK,
                                             IDC_WZ_TASK_FIRMWARE};
  struct Choice {
    int radio;
    UINT page;
    uint32_t task;
    std::vector<int> checked;
    UINT reached = 0;
    uint32_t taskBits = 0;
  };
  std::vector<Choice> choices = {{IDC_WZ_TASK_NETWORK, IDD_WZ_WAN_ENABLE, kTaskRemoteAccess, {}},
                                 {IDC_WZ_TASK_AV, IDD_WZ_AV_COUNTRY, kTaskAvInputs, {}},
                                 {IDC_WZ_TASK_FIRMWARE, IDD_WZ_FIRMWARE, kTaskFirmware, {}},
                                 {IDC_WZ_TASK_SETTINGS, IDD_WZ_ADMIN, kTaskNameAndPasswords, {}}};
  CWizardDlg sheet(1, 0, box, nullptr);
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_TRUE(ClickButton(sheet, 0x3024, IDD_WZ_TASK)) << Diagnose(sheet);
    for (Choice& c : choices) {
      SCOPED_TRACE(c.radio);
      ASSERT_TRUE(ClickControl(sheet, c.radio));
      c.checked = CheckedRadios(sheet, radios);
      HWND next = ::GetDlgItem(sheet.m_hWnd, 0x3024);
      test::InputInFront(next, [&] { test::ClickWindow(next); },
                         [&] { return ActiveTemplate(sheet) != IDD_WZ_TASK; }, kWait);
      WaitForPage(sheet, ActiveTemplate(sheet));
      c.reached = ActiveTemplate(sheet);
      c.taskBits = sheet.taskBits & kTaskBits;
      ASSERT_TRUE(ClickButton(sheet, 0x3023, IDD_WZ_TASK)) << Diagnose(sheet);
    }
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  for (const Choice& c : choices) {
    EXPECT_EQ(c.checked, std::vector<int>{c.radio}) << "radio " << c.radio;
    EXPECT_EQ(c.reached, c.page) << "radio " << c.radio;
    EXPECT_EQ(c.taskBits, c.task) << "radio " << c.radio;
  }
}

// Every subtitle of the wizard's pages in the shipped language file shows
// whole in the header band at the page's own font: one or two lines under
// the title, clear of the band's top and foot and of the header picture.
// A subtitle longer than any shipped (five lines' worth) still stays in the
// band, in a smaller font.
TEST_F(WizardSheetTest, EveryShippedSubtitleFitsTheHeaderBand) {
  std::vector<std::wstring> sections;
  {
    std::ifstream file(Narrow(test::InProgramFolder(L"Language\\English.rdb")));
    std::string line;
    while (std::getline(file, line))
      if (!line.empty() && line[0] == '[' && (line.rfind("[wz.", 0) == 0 || line.rfind("[mfg.", 0) == 0))
        sections.emplace_back(line.begin() + 1, line.begin() + static_cast<long>(line.find(']')));
  }
  const std::wstring tooLong =
      L"This subtitle goes on and on, much longer than any page of the wizard has, so that the header "
      L"band cannot hold it in two lines of the page's font: it has to be laid out in a smaller one, and "
      L"even so it must stay inside the band, never over the page below it, whatever the page says here.";
  struct Laid {
    std::string section;
    CPgBase::HeaderLayout layout;
  };
  std::vector<Laid> laid;
  CPgBase::HeaderLayout longest;
  RECT client = {};
  CWizardDlg sheet(0, 0, nullptr, nullptr);
  Run(sheet, [&] {
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_WELCOME));
    CPgBase* page = static_cast<CPgBase*>(sheet.GetActivePage());
    HDC dc = ::GetDC(page->m_hWnd);
    for (const std::wstring& section : sections) {
      const std::wstring text = GetLanguageDB().GetText(L"header.subtitle", section.c_str(), L"");
      if (!text.empty()) laid.push_back({Narrow(section), page->LayOutHeader(dc, text)});
    }
    longest = page->LayOutHeader(dc, tooLong);
    ::ReleaseDC(page->m_hWnd, dc);
    ::GetClientRect(page->m_hWnd, &client);
    sheet.PressButton(PSBTN_CANCEL);
    if (WaitForPage(sheet, IDD_WZ_FINISH)) sheet.PressButton(PSBTN_FINISH);
  });
  ASSERT_GE(laid.size(), 30u);
  const LONG picture = client.right - 20 - 52;  // the header picture's left
  int twoLines = 0;
  for (const Laid& l : laid) {
    SCOPED_TRACE(l.section);
    EXPECT_TRUE(l.layout.pageFont);
    EXPECT_GE(l.layout.subtitleLines, 1);
    EXPECT_LE(l.layout.subtitleLines, 2);
    EXPECT_GE(l.layout.title.top, 4);
    EXPECT_GE(l.layout.subtitle.top, l.layout.title.bottom);
    EXPECT_LE(l.layout.subtitle.bottom, l.layout.band.bottom - 4);
    EXPECT_LT(l.layout.subtitle.right, picture);
    twoLines += l.layout.subtitleLines == 2;
  }
  EXPECT_GT(twoLines, 0) << "no shipped subtitle needs two lines";
  EXPECT_FALSE(longest.pageFont);
  EXPECT_GE(longest.subtitleLines, 3);
  EXPECT_GE(longest.title.top, 4);
  EXPECT_LE(longest.subtitle.bottom, longest.band.bottom - 4);
}

// Another window takes the front and gives it back (as another program's
// may): the sheet, in front again, has the focus where it was, in the
// name field clicked before; and on the next page, shown while the sheet
// was at the back, on Next.
TEST_F(WizardSheetTest, FocusStaysWhereItWasWhenTheSheetComesBackToTheFront) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", false);
  ASSERT_NE(box, nullptr);
  CWizardDlg sheet(1, kTaskNameAndPasswords, box, nullptr);
  HWND field = nullptr, next = nullptr, focusInField = nullptr, focusOnNextPage = nullptr;
  bool inFront[4] = {};
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_TRUE(ClickButton(sheet, 0x3024, IDD_WZ_ADMIN)) << Diagnose(sheet);
    field = ::GetDlgItem(sheet.GetActivePage()->m_hWnd, IDC_WZ_NAME);
    next = ::GetDlgItem(sheet.m_hWnd, 0x3024);
    ASSERT_TRUE(test::InputInFront(field, [&] { test::ClickWindow(field); }, [&] { return ::GetFocus() == field; },
                                   kWait));
    HWND stranger = ::CreateWindowExW(0, L"STATIC", L"another window", WS_POPUP | WS_VISIBLE | WS_BORDER, 700,
                                      100, 200, 100, nullptr, nullptr, nullptr, nullptr);
    inFront[0] = test::BringToFront(stranger, kWait);
    inFront[1] = test::BringToFront(sheet.m_hWnd, kWait);
    PumpUntil([&] { return ::GetFocus() == field; }, 2000);
    focusInField = ::GetFocus();
    inFront[2] = test::BringToFront(stranger, kWait);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PASSWORD)) << Diagnose(sheet);
    inFront[3] = test::BringToFront(sheet.m_hWnd, kWait);
    ::DestroyWindow(stranger);
    PumpUntil([&] { return ::GetFocus() == next; }, 2000);
    focusOnNextPage = ::GetFocus();
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  for (bool front : inFront) EXPECT_TRUE(front);
  EXPECT_EQ(focusInField, field);
  EXPECT_EQ(focusOnNextPage, next);
}

// Cancel from a configured box's task page with nothing changed closes to
// the finish page without a question; with a changed name it asks, No
// stays, Yes leaves. Nothing is written either way.
// A page gives its controls their window objects when it opens: an "id.ex."
// text becomes an HTML label showing its language text, another text and
// the status line labels (the status line an HTML label), a check box a
// transparent button.
TEST_F(WizardSheetTest, PagesWrapTheirLabelsAndButtons) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", true);
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({IDYES, IDYES});
  auto kind = [](HWND control) -> std::string {
    CWnd* object = CWnd::FromHandlePermanent(control);
    if (!object) return "none";
    if (dynamic_cast<CVXHTMLLabel*>(object)) return "html label";
    if (dynamic_cast<CVXLabel*>(object)) return "label";
    if (dynamic_cast<CVXTransparentButton*>(object)) return "transparent button";
    return "other";
  };
  // The kinds of the page's controls by their text, and by their id.
  std::map<std::wstring, std::string> welcome;
  std::map<int, std::string> onebox;
  CWizardDlg sheet(0, 0, nullptr, nullptr);
  Run(sheet, [&] {
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_WELCOME));
    HWND page = sheet.GetActivePage()->m_hWnd;
    for (HWND child = ::GetWindow(page, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t text[256] = L"";
      ::GetWindowTextW(child, text, 256);
      welcome[text] = kind(child);
    }
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_ONEBOX));
    page = sheet.GetActivePage()->m_hWnd;
    for (int id : {IDC_WZ_MULTIPLE, IDC_WZ_STATUS, IDC_WZ_STATUS_ICON}) onebox[id] = kind(::GetDlgItem(page, id));
    ASSERT_TRUE(Go(sheet, PSBTN_BACK, IDD_WZ_WELCOME));
    sheet.PressButton(PSBTN_CANCEL);
    if (WaitForPage(sheet, IDD_WZ_FINISH)) sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(welcome[L"Before you begin, make sure that:"], "html label");
  EXPECT_EQ(welcome[L"The Quick Start Guide that came with the Ostrelbox shows each connection."], "html label");
  EXPECT_EQ(welcome[L"To continue, click Next."], "label");
  for (const auto& [text, seen] : welcome) EXPECT_NE(text.rfind(L"id.", 0), 0u) << Narrow(text);
  EXPECT_EQ(onebox[IDC_WZ_MULTIPLE], "transparent button");
  EXPECT_EQ(onebox[IDC_WZ_STATUS], "html label");
  EXPECT_EQ(onebox[IDC_WZ_STATUS_ICON], "label");
}

TEST_F(WizardSheetTest, CancelWithAndWithoutChanges) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", false);
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({IDNO, IDYES});
  {
    CWizardDlg sheet(1, 0, box, nullptr);
    std::wstring text;
    bool back = false;
    INT_PTR ended = Run(sheet, [&] {
      ASSERT_EQ(ActiveTemplate(sheet), static_cast<UINT>(IDD_WZ_LOGIN));
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TASK));
      ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
      text = Text(sheet, IDC_WZ_STATUS);
      back = ButtonEnabled(sheet, 0x3023);
      sheet.PressButton(PSBTN_FINISH);
    });
    EXPECT_EQ(ended, IDOK);
    EXPECT_EQ(sheet.Result(), E_ABORT);
    EXPECT_EQ(text, L"The wizard was cancelled. The changes were not written to the Ostrelbox.");
    EXPECT_TRUE(back);
    EXPECT_TRUE(answers.requests().empty());
    EXPECT_FALSE(sheet.LaunchPlayer());
  }
  {
    CWizardDlg sheet(1, 0x100, box, nullptr);
    UINT afterNo = 0;
    INT_PTR ended = Run(sheet, [&] {
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_ADMIN));
      EXPECT_EQ(Text(sheet, IDC_WZ_NAME), L"Den");
      SetText(sheet, IDC_WZ_NAME, L"Loft");
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PASSWORD));
      sheet.PressButton(PSBTN_CANCEL);
      PumpUntil([] { return false; }, 200);
      afterNo = ActiveTemplate(sheet);
      ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
      sheet.PressButton(PSBTN_FINISH);
    });
    EXPECT_EQ(ended, IDOK);
    EXPECT_EQ(sheet.Result(), E_ABORT);
    EXPECT_EQ(afterNo, static_cast<UINT>(IDD_WZ_PASSWORD));
    ASSERT_EQ(answers.requests().size(), 2u);
    EXPECT_EQ(answers.requests()[0].text,
              L"The changes you made have not been written to the Ostrelbox.\n\n"
              L"Do you want to leave the wizard without them?");
    EXPECT_EQ(answers.requests()[0].type & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK),
              static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
  }
  EXPECT_FALSE(Sent("110"));
  EXPECT_FALSE(Sent("112"));
}

// The factory password is refused: the password edit appears without an
// error; a wrong password is refused with the error; the right one goes
// on. A session that ends for another reason (the box drops the
// connection) is no dead end either: the page is idle again with the
// reason in the status line, and Next opens a new session.
TEST_F(WizardSheetTest, LoginFailuresAreRetried) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "adminpw", "bad_login_status": 2468675586})",
                            false);
  ASSERT_NE(box, nullptr);
  {
    CWizardDlg sheet(1, 0, box, nullptr);
    bool silentEdit = false, wrongEdit = false;
    std::wstring silentText, wrongText;
    INT_PTR ended = Run(sheet, [&] {
      ASSERT_EQ(ActiveTemplate(sheet), static_cast<UINT>(IDD_WZ_LOGIN));
      ASSERT_TRUE(PumpUntil([&] { return Visible(sheet, IDC_WZ_PASSWORD); }, kWait));
      silentEdit = Visible(sheet, IDC_WZ_LOGIN_PROMPT);
      silentText = Text(sheet, IDC_WZ_STATUS);
      SaveSheetOnDisplay(sheet, "login_prompt");
      SetText(sheet, IDC_WZ_PASSWORD, L"wrong");
      sheet.PressButton(PSBTN_NEXT);
      ASSERT_TRUE(PumpUntil([&] { return !Text(sheet, IDC_WZ_STATUS).empty() &&
                                         !static_cast<CPgBase*>(sheet.GetActivePage())->IsBusy(); },
                            kWait));
      wrongEdit = Visible(sheet, IDC_WZ_PASSWORD);
      wrongText = Text(sheet, IDC_WZ_STATUS);
      SetText(sheet, IDC_WZ_PASSWORD, L" adminpw ");
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TASK));
      ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
      sheet.PressButton(PSBTN_FINISH);
    });
    EXPECT_EQ(ended, IDOK);
    EXPECT_TRUE(silentEdit);
    EXPECT_EQ(silentText, L"");
    EXPECT_TRUE(wrongEdit);
    EXPECT_EQ(wrongText, L"The password is not right. Type it again.");
    auto logins = PeerRecords(boxCtl_, "LOGIN");
    std::vector<std::string> passwords;
    for (auto& l : logins) passwords.push_back(l["password"]);
    EXPECT_EQ(passwords, (std::vector<std::string>{Utf8Hex("vorpl"), Utf8Hex("wrong"),
                                                   Utf8Hex("adminpw")}));
  }
  PeerCommand(boxCtl_, R"(reset {"user": "admin", "password": "vorpl", "logins": [{"action": "close"}, {}]})");
  box->CloseDevice(true);
  {
    CWizardDlg sheet(1, 0, box, nullptr);
    std::wstring reason;
    bool nextEnabled = false;
    INT_PTR ended = Run(sheet, [&] {
      ASSERT_TRUE(PumpUntil([&] { return Visible(sheet, IDC_WZ_PASSWORD); }, kWait));
      reason = Text(sheet, IDC_WZ_STATUS);
      nextEnabled = ButtonEnabled(sheet, 0x3024);
      SetText(sheet, IDC_WZ_PASSWORD, L"vorpl");
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TASK));
      ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
      sheet.PressButton(PSBTN_FINISH);
    });
    EXPECT_EQ(ended, IDOK);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find(L"vorpl"), std::wstring::npos);
    EXPECT_TRUE(nextEnabled);
    EXPECT_EQ(PeerRecords(boxCtl_, "LOGIN").size(), 2u);
  }
}

// The program's log as the core opens it (a file beside the program,
// given to the protocol library too, with the box model's lines), here at
// the highest level, for as long as it lives.
class ProgramLog : public BoxLogSink {
 public:
  ProgramLog() : path_(test::InProgramFolder(L"OstrelPlayerLog.txt")) {
    log_ = make_com<CLog>();
    opened = SUCCEEDED(log_->Open(path_.c_str(), L"w"));
    log_->SetLevelAndFilter(10, L"");
    SetDebugLog(log_.Get());
    OxilSetDebugLog(log_.Get());
    SetBoxLogSink(this);
  }
  ~ProgramLog() { Close(); }
  void Write(int level, const char* tag, const char* text) override { log_->Print(level, tag, "%s", text); }
  void Indent(int delta) override { log_->Indent(delta); }
  // Closes the log and gives the file's bytes.
  std::string Close() {
    if (log_) {
      SetBoxLogSink(nullptr);
      OxilSetDebugLog(nullptr);
      SetDebugLog(nullptr);
      log_->Close();
      log_ = nullptr;
    }
    std::ifstream in(Narrow(path_), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool opened = false;

 private:
  std::wstring path_;
  ComPtr<CLog> log_;
};

// Where a password shows in bytes, in any of the forms a log could give it:
// as ASCII (any case), as UTF-16, or as hexadecimal digits of either.
std::vector<std::string> LeakedForms(const std::string& haystack, const std::string& password) {
  std::string wide;
  for (char c : password) wide += std::string{c, '\0'};
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string all = lower(haystack);
  std::vector<std::string> found;
  const std::pair<const char*, std::string> forms[] = {
      {"text", lower(password)},
      {"UTF-16", lower(wide)},
      {"hex", lower(test::HexOf(password))},
      {"UTF-16 hex", lower(test::HexOf(wide))},
  };
  for (const auto& [name, form] : forms)
    if (all.find(form) != std::string::npos) found.push_back(name);
  return found;
}

// No password the road uses (the factory one tried silently, the typed
// one, the box's read ones and the new ones) reaches the program's log or
// any status line of the pages.
TEST_F(WizardSheetTest, NoPasswordReachesTheLogOrAStatusLine) {
  COstrelBox* box = FindBox(
      R"({"user": "admin", "password": "Typed-Pw-1", "bad_login_status": 2468675586, )"
      R"("config": {"accounts": {"admin": {"text": "Administrator", "password": "Typed-Pw-1"}, )"
      R"("guest": {"text": "Visitor", "password": "Guest-Old-4"}}}})",
      false);
  ASSERT_NE(box, nullptr);
  ProgramLog log;
  ASSERT_TRUE(log.opened);
  test::MessageBoxAnswers answers;
  std::vector<std::wstring> lines;
  CWizardDlg sheet(1, 0x100, box, nullptr);
  // Every status line shown on the way, sampled while the pages work.
  auto sample = [&] {
    CPropertyPage* page = sheet.GetActivePage();
    if (!page) return;
    std::wstring line = Text(sheet, IDC_WZ_STATUS);
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  };
  auto go = [&](int button, UINT templateId) {
    sheet.PressButton(button);
    return PumpUntil([&] {
      sample();
      CPropertyPage* page = sheet.GetActivePage();
      return page && page->m_psp.pszTemplate == MAKEINTRESOURCEW(templateId) &&
             !static_cast<CPgBase*>(page)->IsBusy();
    }, kWait);
  };
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_TRUE(PumpUntil([&] { sample(); return Visible(sheet, IDC_WZ_PASSWORD); }, kWait));
    SetText(sheet, IDC_WZ_PASSWORD, L"Typed-Pw-1");
    ASSERT_TRUE(go(PSBTN_NEXT, IDD_WZ_ADMIN)) << Diagnose(sheet);
    SetText(sheet, IDC_WZ_NAME, L"Loft");
    ASSERT_TRUE(go(PSBTN_NEXT, IDD_WZ_PASSWORD));
    SetText(sheet, IDC_WZ_ADMIN_ENTRY, L"New-Admin-2");
    SetText(sheet, IDC_WZ_ADMIN_VERIFY, L"New-Admin-2");
    SetText(sheet, IDC_WZ_GUEST_ENTRY, L"New-Guest-3");
    SetText(sheet, IDC_WZ_GUEST_VERIFY, L"New-Admin-2");  // a mismatch first
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([&] { sample(); return false; }, 300);
    SetText(sheet, IDC_WZ_GUEST_VERIFY, L"New-Guest-3");
    ASSERT_TRUE(go(PSBTN_NEXT, IDD_WZ_APPLY));
    ASSERT_TRUE(go(PSBTN_NEXT, IDD_WZ_FINISH)) << Diagnose(sheet);
    sample();
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  std::string written = log.Close();
  // The road ran: every password was used.
  auto logins = PeerRecords(boxCtl_, "LOGIN");
  std::vector<std::string> tried;
  for (auto& l : logins) tried.push_back(l["password"]);
  EXPECT_EQ(tried, (std::vector<std::string>{Utf8Hex("vorpl"), Utf8Hex("Typed-Pw-1")}));
  std::vector<std::string> accounts;
  for (auto& r : PeerRecords(boxCtl_, "MSG"))
    if (r["code"] == "112") accounts.push_back(r["plain"]);
  ASSERT_EQ(accounts.size(), 2u);  // both new passwords went to the box
  EXPECT_NE(accounts[0].find(test::HexOf(std::string("N\0e\0w\0-\0A\0", 10))), std::string::npos);
  EXPECT_GT(written.size(), 1000u);  // the log has the road in it
  EXPECT_GT(lines.size(), 3u);
  std::string shown;
  for (const std::wstring& line : lines) shown += Narrow(line) + "\n";
  for (const char* password : {"vorpl", "Typed-Pw-1", "Guest-Old-4", "New-Admin-2", "New-Guest-3"}) {
    EXPECT_EQ(LeakedForms(written, password), std::vector<std::string>{}) << password << " in the log";
    EXPECT_EQ(LeakedForms(shown, password), std::vector<std::string>{}) << password << " in a status line";
  }
  EXPECT_TRUE(answers.requests().empty());
}

// The player's entry with a task mask: a box found here whose full read
// carries the remote-access capability keeps that task (the task page is
// passed over); the remote-access page shows, the router is not set up
// (no address set-up) and the user goes on without remote access: nothing
// changed, so the apply and activation pages are passed over too.
// Then a name change is written, Back from the finish page returns to the
// login page with the written name as the new baseline: a cancel no
// longer asks.
TEST_F(WizardSheetTest, ReconfigureWithAMaskAndBackFromTheFinishPage) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", false);
  ASSERT_NE(box, nullptr);
  uint32_t remoteTasks = 0;
  UINT afterLogin = 0;
  bool ok = false;
  app_.WriteProfileInt(L"Main", L"EnableIPSetup", 0);
  {
    ModalDriver driver({[&](CWnd&) {
      CWizardDlg& sheet = *GetWizard();
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_WAN_ENABLE));
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TRY_AGAIN));
      ASSERT_TRUE(ClickControl(sheet, IDC_WZ_CONTINUE));
      ASSERT_TRUE(ClickButton(sheet, 0x3024, IDD_WZ_FINISH));
      remoteTasks = sheet.taskBits & 0xFF00;
      sheet.PressButton(PSBTN_FINISH);
    }}, 60000);
    ok = RunSetupWizard(box, 0x400, nullptr, nullptr);
    EXPECT_FALSE(driver.timedOut());
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(remoteTasks, 0x400u);
  EXPECT_FALSE(Sent("110"));
  EXPECT_FALSE(Sent("117"));
  EXPECT_EQ(LastBody("157").substr(0, 2), "01");

  test::MessageBoxAnswers answers;
  CWizardDlg sheet(1, 0x100, box, nullptr);
  bool lineupInRoad = false;
  INT_PTR ended = Run(sheet, [&] {
    // The channel line-up page lies between the login and name pages and
    // is passed over.
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      if (reinterpret_cast<uintptr_t>(sheet.GetPage(i)->m_psp.pszTemplate) == IDD_WZ_AV_EPG)
        lineupInRoad = true;
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_ADMIN));
    SetText(sheet, IDC_WZ_NAME, L"Loft");
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_PASSWORD));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_APPLY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FINISH));
    EXPECT_EQ(sheet.Result(), S_OK);
    ASSERT_TRUE(Go(sheet, PSBTN_BACK, IDD_WZ_LOGIN));
    afterLogin = ActiveTemplate(sheet);
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_TRUE(lineupInRoad);
  EXPECT_EQ(afterLogin, static_cast<UINT>(IDD_WZ_LOGIN));
  EXPECT_EQ(sheet.Result(), E_ABORT);
  EXPECT_EQ(sheet.state.baseline.name, u"Loft");
  EXPECT_TRUE(answers.requests().empty());
  std::vector<uint8_t> general(120, 0);
  general[0] = 1;
  PutWide(general, 20, u"Loft");
  EXPECT_EQ(LastBody("110"), test::Hex(general.data(), general.size()));
  EXPECT_FALSE(Sent("112"));  // the passwords were left as they were
}

// A firmware package for the fake box (hardware code 00 00 02 unless
// given) of the given version with payload bytes, written to path.
void WritePackage(const std::wstring& path, const char* version, size_t payload, uint8_t hardware = 2) {
  std::vector<uint8_t> bytes(64 + payload, 0);
  std::memcpy(bytes.data(), "OXPB", 4);
  bytes[23] = hardware;
  std::memcpy(bytes.data() + 24, version, std::strlen(version));
  std::memcpy(bytes.data() + 48, "APPLN", 5);
  for (size_t i = 0; i < payload; ++i) bytes[64 + i] = static_cast<uint8_t>(i * 7);
  test::CreateFolders(path.substr(0, path.rfind(L'\\')));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// The player's firmware task with a chosen file: the page offers the newer
// package, uploads it with progress, waits for the box to answer discovery
// again, reads its configuration anew and goes on to the finish page.
TEST_F(WizardSheetTest, FirmwareIsUploadedAndTheBoxComesBack) {
  // The box restarts after the upload and stays away (no connection, no
  // discovery answer) for 9 seconds, longer than the page's first pause.
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl", "firmware": {"erase_events": 2}, )"
                            R"("restart_ms": 9000})",
                            false);
  ASSERT_NE(box, nullptr);
  const std::wstring path = test::InProgramFolder(L"packages\\new.bin");
  WritePackage(path, "1.0.82", 3000);
  bool yesShown = false, yesChecked = false, updated = false;
  bool previewOffWhileUploading = false, previewOnAfterwards = false, previewOnPage = false;
  std::vector<int> underPreview = {-1};
  std::wstring packageVersion;
  bool ok = false;
  {
    ModalDriver driver({[&](CWnd&) {
      CWizardDlg& sheet = *GetWizard();
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FIRMWARE));
      yesShown = Visible(sheet, IDC_WZ_FW_YES);
      yesChecked = ::IsDlgButtonChecked(sheet.GetActivePage()->m_hWnd, IDC_WZ_FW_YES) == BST_CHECKED;
      packageVersion = Text(sheet, IDC_WZ_FW_PACKAGE);
      ASSERT_EQ(packageVersion, L"1.0.82") << Narrow(Text(sheet, IDC_WZ_STATUS));
      previewOnPage = ::GetParent(sheet.Preview().m_hWnd) == sheet.GetActivePage()->m_hWnd &&
                      ::IsWindowVisible(sheet.Preview().m_hWnd);
      underPreview = testing_support::ControlsUnderPreview(sheet.GetActivePage()->m_hWnd, sheet.Preview().m_hWnd);
      sheet.PressButton(PSBTN_NEXT);
      // The preview stops while the box takes its firmware, and comes back.
      previewOffWhileUploading = PumpUntil([&] {
        return static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 1 && !sheet.PreviewEnabled();
      }, 60000);
      ASSERT_TRUE(PumpUntil([&] {
        return static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 3;
      }, 60000));
      previewOnAfterwards = sheet.PreviewEnabled();
      updated = sheet.state.firmwareUpdated;
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FINISH));
      sheet.PressButton(PSBTN_FINISH);
    }}, 90000);
    ok = RunSetupWizard(box, 0x800, path.c_str(), nullptr);
    EXPECT_FALSE(driver.timedOut());
  }
  EXPECT_TRUE(ok);
  EXPECT_TRUE(yesShown);
  EXPECT_TRUE(yesChecked);
  EXPECT_TRUE(updated);
  EXPECT_TRUE(previewOffWhileUploading);
  EXPECT_TRUE(previewOnAfterwards);
  // The preview has its own place on the page, clear of the page's controls.
  EXPECT_TRUE(previewOnPage);
  EXPECT_EQ(underPreview, std::vector<int>{});
  auto done = PeerRecords(boxCtl_, "FWDONE");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["size"], "3000");  // the payload, without the header
  // The page waited for the box to answer discovery again: the new
  // session (login, full read) came only after it was back.
  EXPECT_EQ(BoxEvents({"FWDONE", "RESTART", "UP", "LOGIN"}),
            (std::vector<std::string>{"LOGIN", "FWDONE", "RESTART", "UP", "LOGIN"}));
  EXPECT_FALSE(PeerRecords(boxCtl_, "ASKED").empty());  // discovery went unanswered meanwhile
  EXPECT_EQ(PeerRecords(boxCtl_, "RESTART")[0]["why"], "firmware");
  // The new session's read asked for the capabilities (172) too.
  std::string newSession;
  bool capabilitiesReread = false;
  for (const std::string& line : PeerCommand(boxCtl_, "log")) {
    auto r = test::ParseRecord(line);
    if (r["kind"] == "UP") newSession = "after";
    else if (r["kind"] == "LOGIN" && newSession == "after") newSession = r["conn"];
    else if (r["kind"] == "MSG" && r["code"] == "172" && !newSession.empty() && r["conn"] == newSession)
      capabilitiesReread = true;
  }
  EXPECT_TRUE(capabilitiesReread);
  DeleteFileW(path.c_str());
}

// The box warning before an upload covers one production range, set by
// two settings that are empty by default: then no box is warned about,
// even one that would need it (no product code, firmware below 1.0.2).
// A cancel while the package goes to the box asks; No keeps the upload
// going, Yes lets the cancel through (the sheet closes at once) and the
// log keeps it. With the range set around the box, the warning asks
// first, and No leaves the page without an update.
TEST_F(WizardSheetTest, FirmwareBoxWarningRangeAndCancelDuringTheUpload) {
  // The package stays in the box's hands: it never reports being ready.
  COstrelBox* box = FindBox(
      R"({"user": "admin", "password": "vorpl", "firmware": {"ready": false}, )"
      R"("config": {"general": {"id": "00112233445566778899AABBCCDDEEFF", "name": "Den", )"
      R"("fw": [1, 0, 1], "date": "2024-05-01", "mac": "001A2B3C4D5E", )"
      R"("hw": [2, 1, 7], "ir_blaster": 10, "signature": "000000"}}})",
      false);
  ASSERT_NE(box, nullptr);
  const std::wstring path = test::InProgramFolder(L"packages\\old-range.bin");
  WritePackage(path, "1.0.82", 3000, 0);
  RecordingLog log;
  test::MessageBoxAnswers answers({IDNO, IDYES, IDNO});
  bool uploading = false, keptAfterNo = false;
  {
    ModalDriver driver({[&](CWnd&) {
      CWizardDlg& sheet = *GetWizard();
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FIRMWARE)) << Diagnose(sheet);
      sheet.PressButton(PSBTN_NEXT);
      uploading = PumpUntil([&] {
        return static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 1 &&
               !PeerRecords(boxCtl_, "FWSTART").empty();
      }, kWait);
      ASSERT_TRUE(uploading) << Diagnose(sheet);
      EXPECT_TRUE(answers.requests().empty());  // no warning without the range
      sheet.PressButton(PSBTN_CANCEL);          // No: the upload goes on
      PumpUntil([] { return false; }, 300);
      keptAfterNo = ActiveTemplate(sheet) == IDD_WZ_FIRMWARE &&
                    static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 1;
      sheet.PressButton(PSBTN_CANCEL);          // Yes: the sheet closes
    }}, 60000);
    EXPECT_FALSE(RunSetupWizard(box, 0x800, path.c_str(), nullptr));
    EXPECT_FALSE(driver.timedOut());
  }
  EXPECT_TRUE(keptAfterNo);
  ASSERT_EQ(answers.requests().size(), 2u);
  for (const auto& request : answers.requests()) {
    EXPECT_NE(request.text.find(L"Stopping now may leave"), std::wstring::npos) << Narrow(request.text);
    EXPECT_EQ(request.type & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK),
              static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
  }
  EXPECT_NE(log.text.find("The firmware upload was cancelled by the user"), std::string::npos);
  EXPECT_TRUE(PeerRecords(boxCtl_, "FWDONE").empty());

  // The range set around the box's address: the warning asks, No goes on
  // to the finish page without sending the package.
  size_t startsBefore = PeerRecords(boxCtl_, "FWSTART").size();
  app_.WriteProfileString(L"SetupWizard", L"BoxWarningFirst", L"001A2B000000");
  app_.WriteProfileString(L"SetupWizard", L"BoxWarningLast", L"001A2BFFFFFF");
  UINT afterNo = 0;
  {
    ModalDriver driver({[&](CWnd&) {
      CWizardDlg& sheet = *GetWizard();
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FIRMWARE)) << Diagnose(sheet);
      sheet.PressButton(PSBTN_NEXT);
      WaitForPage(sheet, IDD_WZ_FINISH);
      afterNo = ActiveTemplate(sheet);
      sheet.PressButton(PSBTN_FINISH);
    }}, 60000);
    RunSetupWizard(box, 0x800, path.c_str(), nullptr);
    EXPECT_FALSE(driver.timedOut());
  }
  EXPECT_EQ(afterNo, static_cast<UINT>(IDD_WZ_FINISH));
  ASSERT_EQ(answers.requests().size(), 3u);
  EXPECT_NE(answers.requests()[2].text.find(L"needs a special update"), std::wstring::npos)
      << Narrow(answers.requests()[2].text);
  EXPECT_EQ(answers.requests()[2].type & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK),
            static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
  EXPECT_EQ(PeerRecords(boxCtl_, "FWSTART").size(), startsBefore);
  DeleteFileW(path.c_str());
}

// The apply page writes the network part first and alone; the box
// restarts for it and is away for a while; the page waits until the box
// answers discovery again and then writes the rest on a new session.
TEST_F(WizardSheetTest, ApplyWritesTheNetworkPartFirstAndWaitsForTheBox) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl", "restart_ms": 6000})", false);
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers;
  CWizardDlg sheet(1, 0x100, box, nullptr);
  bool waited = false;
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_NO_FATAL_FAILURE(ToTheApplyPageWithANewNameAndAddress(sheet));
    sheet.PressButton(PSBTN_NEXT);
    waited = PumpUntil([&] {
      return static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 101;
    }, kWait);
    ASSERT_TRUE(PumpUntil([&] {
      CPropertyPage* page = sheet.GetActivePage();
      return page && page->m_psp.pszTemplate == MAKEINTRESOURCEW(IDD_WZ_FINISH);
    }, 60000)) << Diagnose(sheet);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(sheet.Result(), S_OK);
  EXPECT_TRUE(waited);
  // In order at the box: the network write alone on the first session, the
  // restart, then the rest on a session opened once the box was back.
  std::vector<std::string> seen;
  std::vector<std::string> conns;
  for (const std::string& line : PeerCommand(boxCtl_, "log")) {
    auto r = test::ParseRecord(line);
    const std::string& kind = r["kind"];
    if (kind == "MSG" && (r["code"] == "110" || r["code"] == "112" || r["code"] == "114" ||
                          r["code"] == "116" || r["code"] == "144" || r["code"] == "192")) {
      seen.push_back(r["code"]);
      conns.push_back(r["conn"]);
    } else if (kind == "RESTART" || kind == "UP" || kind == "LOGIN") {
      seen.push_back(kind);
      conns.push_back(r["conn"]);
    }
  }
  ASSERT_EQ(seen, (std::vector<std::string>{"LOGIN", "114", "RESTART", "UP", "LOGIN", "110"}));
  EXPECT_EQ(conns[1], conns[0]);
  EXPECT_EQ(conns[5], conns[4]);
  EXPECT_NE(conns[4], conns[0]);
  EXPECT_EQ(PeerRecords(boxCtl_, "RESTART")[0]["why"], "network");
  // The network part as the box took it, byte for byte: fixed address
  // 192.168.0.23 with the mask, gateway and port it had.
  std::vector<uint8_t> network(LastBody("114").size() / 2, 0);
  ASSERT_GE(network.size(), 22u);
  const uint32_t words[] = {1, 0xC0A80017, 0xFFFFFF00, 0xC0A80001};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) network[4 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  network[20] = 5001 & 0xFF;
  network[21] = 5001 >> 8;
  std::string sent = LastBody("114");
  EXPECT_EQ(sent.substr(8, 36), test::Hex(network.data() + 4, 18)) << sent;
  EXPECT_TRUE(answers.requests().empty());
}

// Cancelled while the apply page waits for the box to come back from its
// network change: the question and the finish page say that the network
// settings are on the box already, and nothing else is written.
TEST_F(WizardSheetTest, CancelAfterTheNetworkWriteSaysWhatIsOnTheBox) {
  // The box stays away longer than the test takes.
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl", "restart_ms": 30000})", false);
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({IDYES});
  CWizardDlg sheet(1, 0x100, box, nullptr);
  bool waited = false, finished = false;
  std::wstring text;
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_NO_FATAL_FAILURE(ToTheApplyPageWithANewNameAndAddress(sheet));
    sheet.PressButton(PSBTN_NEXT);
    waited = PumpUntil([&] {
      return static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 101;
    }, kWait);
    finished = ClickButton(sheet, IDCANCEL, IDD_WZ_FINISH);
    text = Text(sheet, IDC_WZ_STATUS);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_TRUE(waited) << Diagnose(sheet);
  EXPECT_TRUE(finished);
  EXPECT_EQ(sheet.Result(), E_ABORT);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text,
            L"These settings have already been written to the Ostrelbox: the network settings.\n\n"
            L"Any other changes you made have not been written. Do you want to leave the wizard?");
  EXPECT_EQ(text,
            L"The wizard was cancelled. These settings had already been written to the Ostrelbox: "
            L"the network settings. Any other changes were not written.");
  EXPECT_TRUE(Sent("114"));
  EXPECT_FALSE(Sent("110")) << "the name is not written after the cancel";
}

// The ARP question goes through the installed function (never onto a real
// network here): a broadcast address is never asked, no answer and an
// unsupported ARP count as free, only another hardware address does not.
struct FakeArp {
  static DWORD WINAPI Answer(ULONG destination, ULONG, void* mac, ULONG* length) {
    asked.push_back(destination);
    if (error != NO_ERROR) return error;
    std::memcpy(mac, answer, 6);
    *length = 6;
    return NO_ERROR;
  }
  static inline std::vector<ULONG> asked;
  static inline DWORD error = NO_ERROR;
  static inline uint8_t answer[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
};

TEST(HostHardwareAddressTest, AnswersThroughTheInstalledArp) {
  ArpFunction previous = SetArpFunction(&FakeArp::Answer);
  const uint8_t mine[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const uint8_t other[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
  EXPECT_TRUE(HostHasHardwareAddress(0xFFFFFFFF, other, 6));
  EXPECT_TRUE(FakeArp::asked.empty());
  EXPECT_TRUE(HostHasHardwareAddress(0xC0A80017, mine, 6));
  ASSERT_EQ(FakeArp::asked.size(), 1u);
  EXPECT_EQ(FakeArp::asked[0], htonl(0xC0A80017));
  EXPECT_FALSE(HostHasHardwareAddress(0xC0A80017, other, 6));
  EXPECT_TRUE(HostHasHardwareAddress(0xC0A80017, other, 5));  // only the bytes asked for
  FakeArp::error = ERROR_BAD_NET_NAME;  // nobody answered
  EXPECT_TRUE(HostHasHardwareAddress(0xC0A80017, other, 6));
  // Unsupported: free, and the log says so once, however often it is asked.
  FakeArp::error = ERROR_NOT_SUPPORTED;
  {
    RecordingLog log;
    EXPECT_TRUE(HostHasHardwareAddress(0xC0A80017, other, 6));
    EXPECT_TRUE(HostHasHardwareAddress(0xC0A80018, other, 6));
    FakeArp::error = ERROR_CALL_NOT_IMPLEMENTED;
    EXPECT_TRUE(HostHasHardwareAddress(0xC0A80019, other, 6));
    const std::string line = "ARP is not supported here";
    size_t count = 0;
    for (size_t at = log.text.find(line); at != std::string::npos; at = log.text.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << log.text;
  }
  FakeArp::error = NO_ERROR;
  SetArpFunction(previous);
}

std::vector<std::wstring> g_helpTopics;
BOOL RecordHelp(const wchar_t* topic, int) {
  g_helpTopics.push_back(topic);
  return TRUE;
}

// How often the sheet was deactivated: another program's window on the
// shared test desktop can take the activation in the middle of a step,
// which hides the balloon as it should; such a step is run again.
HWND g_activeSheet = nullptr;
int g_deactivations = 0;
LRESULT CALLBACK CountDeactivations(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && message->hwnd == g_activeSheet && message->message == WM_ACTIVATE &&
      LOWORD(message->wParam) == WA_INACTIVE)
    ++g_deactivations;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Help opens the page's topic of the wizard's help file; the balloon points
// at the Help button when its time comes on a page that is not busy, goes at
// the next key or click (not at the key no one pressed, 0xFC) or when the
// run moves to another page, and never shows where the Help button is
// disabled (the finish page).
TEST_F(WizardSheetTest, HelpAndItsBalloon) {
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", false);
  ASSERT_NE(box, nullptr);
  g_helpTopics.clear();
  HelpOpener previous = SetHelpOpener(&RecordHelp);
  CWizardDlg sheet(1, 0, box, nullptr);
  bool shownOnTask = false, keptAfterFC = false, hiddenAfterKey = true, shownOnFinish = true;
  bool shownAgain = false, goneWithThePage = false;
  RECT tip = {}, window = {};
  HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, &CountDeactivations, nullptr, ::GetCurrentThreadId());
  // A step run with the sheet active; again (up to three times) when the
  // sheet was deactivated while it ran.
  auto undisturbed = [&](const std::function<bool()>& step) {
    bool result = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      ::SetActiveWindow(sheet.m_hWnd);
      const int before = g_deactivations;
      result = step();
      if (g_deactivations == before) break;
    }
    return result;
  };
  auto showBalloon = [&] { ::SendMessageW(sheet.m_hWnd, WM_TIMER, 2005, 0); };
  INT_PTR ended = Run(sheet, [&] {
    g_activeSheet = sheet.m_hWnd;
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TASK)) << Diagnose(sheet);
    sheet.PressButton(PSBTN_HELP);
    PumpUntil([] { return !g_helpTopics.empty(); }, 5000);
    shownOnTask = undisturbed([&] {
      showBalloon();
      return sheet.Balloon().IsShown() && ::IsWindowVisible(sheet.Balloon().m_hWnd);
    });
    ::GetWindowRect(sheet.Balloon().m_hWnd, &tip);
    ::GetWindowRect(sheet.m_hWnd, &window);
    HWND focus = ::GetDlgItem(sheet.GetActivePage()->m_hWnd, IDC_WZ_TASK_SETTINGS);
    keptAfterFC = undisturbed([&] {
      showBalloon();
      ::PostMessageW(focus, WM_KEYDOWN, 0xFC, 0);
      PumpUntil([] { return false; }, 200);
      return sheet.Balloon().IsShown() != FALSE;
    });
    hiddenAfterKey = undisturbed([&] {
      showBalloon();
      ::PostMessageW(focus, WM_KEYDOWN, VK_SHIFT, 0);
      PumpUntil([] { return false; }, 200);
      return !sheet.Balloon().IsShown() && !::IsWindowVisible(sheet.Balloon().m_hWnd);
    });
    // Shown again, it goes when the run moves on to another page.
    shownAgain = undisturbed([&] {
      showBalloon();
      return sheet.Balloon().IsShown() != FALSE;
    });
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    goneWithThePage = !sheet.Balloon().IsShown() && !::IsWindowVisible(sheet.Balloon().m_hWnd);
    ::SetActiveWindow(sheet.m_hWnd);
    showBalloon();
    shownOnFinish = sheet.Balloon().IsShown() != FALSE;
    sheet.PressButton(PSBTN_FINISH);
  });
  ::UnhookWindowsHookEx(hook);
  g_activeSheet = nullptr;
  SetHelpOpener(previous);
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(g_helpTopics, (std::vector<std::wstring>{L".\\..\\SetupWizard.CHM::/wz_tasks.html"}));
  EXPECT_TRUE(shownOnTask);
  EXPECT_TRUE(keptAfterFC);
  EXPECT_TRUE(hiddenAfterKey);
  EXPECT_TRUE(shownAgain);
  EXPECT_TRUE(goneWithThePage);
  EXPECT_FALSE(shownOnFinish);
  // At the sheet's bottom right, by the Help button.
  EXPECT_GT(tip.right, window.left + (window.right - window.left) / 2);
  EXPECT_GT(tip.bottom, window.top + (window.bottom - window.top) / 2);
}

// The box's stream for the preview: the OXDS test media, from a box whose
// capabilities say it does (capability 8) or does not encipher its stream.
// (A delay in milliseconds: a box slow to start its stream.)
// live: the box's live encoder, whose stream never ends (a clip of a few
// seconds otherwise, which a busy machine may play to its end before a test
// has looked at it).
std::string StreamScenario(bool enciphers, int delayMs = 0, bool live = false) {
  const std::string file = test::Env("OX_TEST_DATA") + "/oxds/av.asf";
  const std::string delay = delayMs ? R"(, "delay_ms": )" + std::to_string(delayMs) : "";
  const std::string stream = delay + (live ? R"(, "live": true)" : "");
  return R"({"user": "admin", "password": "vorpl", "stream": {"file": ")" + file + "\"" + stream +
         R"(}, "config": {"capabilities": {"flags": [71, 5, )" + (enciphers ? "16" : "0") + R"(], "mode_mask": 3}}})";
}

// The preview shows the box's stream in the place each page keeps for it:
// it starts when the session has logged in, moves into the task page's
// place with its sound on, and on a page without a place (finish) it is
// muted. The volume controls follow.
TEST_F(WizardSheetTest, PreviewShowsTheStreamOnThePagesThatHaveIt) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  COstrelBox* box = FindBox(StreamScenario(false), false);
  ASSERT_NE(box, nullptr);
  CWizardDlg sheet(1, 0, box, nullptr);
  bool inPlace = false, visibleOnTask = false, mutedOnTask = true, volumeOnTask = false;
  bool visibleOnFinish = true, mutedOnFinish = false, volumeOnFinish = true;
  RECT sliderPlace = {}, backPlace = {};
  size_t pictures = 0;
  int volume = -1;
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TASK)) << Diagnose(sheet);
    CPreviewPlayer& preview = sheet.Preview();
    ASSERT_TRUE(PumpUntil([&] { return renderers.video.Count() >= 10 && sheet.PreviewVisible(); }, kWait))
        << "pictures " << renderers.video.Count() << " play state " << preview.GetPlayState() << " text '"
        << Narrow(preview.GetMessageText()) << "' error " << std::hex << preview.GetLastError() << " "
        << Diagnose(sheet);
    pictures = renderers.video.Count();
    HWND page = sheet.GetActivePage()->m_hWnd;
    RECT place = {}, shown = {};
    ::GetWindowRect(::GetDlgItem(page, IDC_WZ_PREVIEW), &place);
    ::GetWindowRect(preview.m_hWnd, &shown);
    inPlace = ::GetParent(preview.m_hWnd) == page && ::EqualRect(&place, &shown) &&
              ::IsWindowVisible(preview.m_hWnd);
    visibleOnTask = sheet.PreviewVisible();
    mutedOnTask = preview.Props().mute != 0;
    volumeOnTask = ::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, IDC_WZ_VOLUME)) != FALSE;
    // The slider sets the preview's volume; it ends before the Back button.
    HWND slider = ::GetDlgItem(sheet.m_hWnd, IDC_WZ_VOLUME);
    ::GetWindowRect(slider, &sliderPlace);
    ::GetWindowRect(::GetDlgItem(sheet.m_hWnd, 0x3023), &backPlace);
    ::SendMessageW(slider, TBM_SETPOS, TRUE, 37);
    ::SendMessageW(sheet.m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 37), reinterpret_cast<LPARAM>(slider));
    volume = preview.GetAudioVolume();
    SaveSheetOnDisplay(sheet, "volume_slider");
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    visibleOnFinish = sheet.PreviewVisible();
    mutedOnFinish = preview.Props().mute != 0;
    volumeOnFinish = ::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, IDC_WZ_VOLUME)) != FALSE;
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_GE(pictures, 10u);
  EXPECT_TRUE(inPlace);
  EXPECT_TRUE(visibleOnTask);
  EXPECT_FALSE(mutedOnTask);
  EXPECT_TRUE(volumeOnTask);
  EXPECT_GT(sliderPlace.right, sliderPlace.left);
  EXPECT_LT(sliderPlace.right, backPlace.left) << "the slider runs under the Back button";
  EXPECT_EQ(volume, 37);
  EXPECT_FALSE(visibleOnFinish);
  EXPECT_TRUE(mutedOnFinish);
  EXPECT_FALSE(volumeOnFinish);
  // Without capability 8 the preview asks with the plain request.
  auto requests = PeerRecords(boxCtl_, "STREAMREQ");
  ASSERT_FALSE(requests.empty());
  for (auto& r : requests) EXPECT_EQ(r["code"], "123");
}

// On a display, with the real renderers (which need one): typing the
// passwords while the preview starts. The box is slow to start its stream,
// so its preview starts (its renderer's video window made and shown) while
// the keys go to the verification field; midway the renderer's window takes
// the focus, as it was seen to do under a window manager. No key is lost to
// the preview: the field gets the focus back and has the whole text.
TEST_F(WizardSheetTest, KeysTypedWhileThePreviewStartsStayInTheFieldOnDisplay) {
  if (!getenv("OX_SCREENSHOT")) GTEST_SKIP() << "the renderers need a display: run through scripts/xvfb-run";
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  COstrelBox* box = FindBox(StreamScenario(false, 3000), false);
  ASSERT_NE(box, nullptr);
  CWizardDlg sheet(1, kTaskNameAndPasswords, box, nullptr);
  const std::wstring typed = L"verify-me-slowly-while-it-starts";
  std::wstring verify;
  HWND field = nullptr, focus = nullptr;
  int stateWhenTyping = -1, stateAfter = -1;
  size_t windows = 0;
  wchar_t focusClass[64] = {};
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_TRUE(ClickButton(sheet, 0x3024, IDD_WZ_ADMIN)) << Diagnose(sheet);
    ASSERT_TRUE(ClickButton(sheet, 0x3024, IDD_WZ_PASSWORD)) << Diagnose(sheet);
    field = ::GetDlgItem(sheet.GetActivePage()->m_hWnd, IDC_WZ_ADMIN_VERIFY);
    test::ClickWindow(field);
    PumpUntil([&] { return ::GetFocus() == field; }, kWait);
    ::SetDlgItemTextW(sheet.GetActivePage()->m_hWnd, IDC_WZ_ADMIN_VERIFY, L"");
    stateWhenTyping = sheet.Preview().GetPlayState();
    // One key at a time; the second half once the renderer's window is
    // there and has taken the focus.
    auto type = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        test::TypeText(typed.substr(i, 1));
        PumpUntil([] { return false; }, 100);
      }
    };
    type(0, typed.size() / 2);
    std::vector<HWND> video;
    PumpUntil([&] { return !(video = test::FindVideoWindows(sheet.Preview().m_hWnd)).empty(); }, kWait);
    windows = video.size();
    if (!video.empty()) ::SetFocus(video[0]);
    type(typed.size() / 2, typed.size());
    stateAfter = sheet.Preview().GetPlayState();
    PumpUntil([&] { return Text(sheet, IDC_WZ_ADMIN_VERIFY) == typed; }, 2000);
    focus = ::GetFocus();
    if (focus) ::GetClassNameW(focus, focusClass, 64);
    verify = Text(sheet, IDC_WZ_ADMIN_VERIFY);
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_LT(stateWhenTyping, 4) << "the preview had started before the typing";
  EXPECT_GE(stateAfter, 4) << "the preview did not start while the keys came";
  EXPECT_EQ(windows, 1u) << "the preview has no video window of its renderer";
  EXPECT_EQ(focus, field) << "the focus is on a window of class " << Narrow(focusClass);
  EXPECT_EQ(verify, typed);
}

// A box that enciphers its stream: the preview took the stream before the
// capabilities were read (at the login), and asks again once they are, with
// the key's nonce (181); the set-up's own requests go on in the same session.
TEST_F(WizardSheetTest, PreviewAsksWithTheStreamKeyOnceTheCapabilitiesAreRead) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  COstrelBox* box = FindBox(StreamScenario(true), false);
  ASSERT_NE(box, nullptr);
  CWizardDlg sheet(1, 0, box, nullptr);
  INT_PTR ended = Run(sheet, [&] {
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TASK)) << Diagnose(sheet);
    ASSERT_TRUE(test::WaitForRecords(boxCtl_, "STREAMREQ", kWait, [](const auto& records) {
      for (auto& r : records)
        if (r.at("code") == "181") return true;
      return false;
    }));
    EXPECT_TRUE(sheet.Preview().attachedKnowingCapabilities);
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(sheet.Result(), E_ABORT);
  auto requests = PeerRecords(boxCtl_, "STREAMREQ");
  ASSERT_FALSE(requests.empty());
  const std::string body = test::Unhex(requests.back()["body"]);
  EXPECT_EQ(requests.back()["code"], "181");
  ASSERT_EQ(body.size(), 160u);
  EXPECT_NE(body.substr(44, 16), std::string(16, '\0'));
}

// On a display: the login page after the factory password was refused,
// with Caps Lock on (its hint and icon in the status line), then the
// finish page of the cancelled run, saved side by side for a person to
// look at.
TEST_F(WizardSheetTest, ScreenshotOfTheLoginAndFinishPages) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "adminpw", "bad_login_status": 2468675586})",
                            false);
  ASSERT_NE(box, nullptr);
  CWizardDlg sheet(1, 0, box, nullptr);
  std::vector<uint32_t> login, finish;
  RECT area = {}, balloonArea = {};
  std::vector<uint32_t> balloon;
  std::wstring hint, previewText;
  bool previewOnLogin = false, balloonOnFinish = true;
  auto capture = [&](std::vector<uint32_t>* out) {
    EXPECT_TRUE(PaintedOnScreen(sheet));
    ::GetWindowRect(sheet.m_hWnd, &area);
    *out = test::CaptureScreen(area);
  };
  INT_PTR ended = Run(sheet, [&] {
    sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(PumpUntil([&] { return Visible(sheet, IDC_WZ_PASSWORD); }, kWait));
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CAPITAL] |= 1;
    ::SetKeyboardState(keys);
    const std::wstring before = Text(sheet, IDC_WZ_STATUS);
    ::SendMessageW(sheet.m_hWnd, WM_KICKIDLE, 0, 0);  // the idle time the modal loop gives
    PumpUntil([&] { return Text(sheet, IDC_WZ_STATUS) != before; }, kWait);
    hint = Text(sheet, IDC_WZ_STATUS);
    // The start page's place holds the preview, which says why the silent
    // login was refused.
    previewOnLogin = ::GetParent(sheet.Preview().m_hWnd) == sheet.GetActivePage()->m_hWnd &&
                     ::IsWindowVisible(sheet.Preview().m_hWnd);
    previewText = sheet.Preview().GetMessageText();
    capture(&login);
    keys[VK_CAPITAL] &= ~1;
    ::SetKeyboardState(keys);
    // The balloon by the Help button, with the sheet around it.
    ::SetActiveWindow(sheet.m_hWnd);
    ::SendMessageW(sheet.m_hWnd, WM_TIMER, 2005, 0);
    // Shown, and painted on the screen: the tip's own colour over much of
    // its place.
    HWND tip = sheet.Balloon().m_hWnd;
    auto painted = [&] {
      if (!sheet.Balloon().IsShown() || !::IsWindowVisible(tip) || !testing_support::NothingToPaint(tip))
        return false;
      const testing_support::ScreenPicture shown = testing_support::CaptureWindow(tip);
      const uint32_t ground = RGB(GetBValue(::GetSysColor(COLOR_INFOBK)), GetGValue(::GetSysColor(COLOR_INFOBK)),
                                  GetRValue(::GetSysColor(COLOR_INFOBK)));
      const auto grounds = std::count_if(shown.pixels.begin(), shown.pixels.end(),
                                         [&](uint32_t p) { return (p & 0xFFFFFF) == ground; });
      return grounds * 4 > static_cast<long>(shown.pixels.size());
    };
    if (PumpUntil(painted, kWait)) {
      RECT place = {};
      ::GetWindowRect(tip, &place);
      ::UnionRect(&balloonArea, &area, &place);
      balloon = test::CaptureScreen(balloonArea);
    }
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    balloonOnFinish = ::IsWindowVisible(sheet.Balloon().m_hWnd) != FALSE;
    capture(&finish);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(hint, L"Caps Lock is on. Passwords are case-sensitive.");
  EXPECT_TRUE(previewOnLogin);
  EXPECT_FALSE(balloonOnFinish);
  EXPECT_EQ(previewText, L"The Ostrelbox did not accept the password.");
  int width = area.right - area.left, height = area.bottom - area.top;
  ASSERT_GT(width, 0);
  ASSERT_TRUE(test::SaveSideBySide(path, width, height, login, finish));
  ASSERT_FALSE(balloon.empty()) << "the balloon did not show";
  const std::string base = std::string(path).substr(0, std::string(path).size() - 4);
  ASSERT_TRUE(test::SaveBitmap((base + "_balloon.bmp").c_str(), balloonArea.right - balloonArea.left,
                               balloonArea.bottom - balloonArea.top, balloon));
  std::sort(login.begin(), login.end());
  EXPECT_GT(std::unique(login.begin(), login.end()) - login.begin(), 4);
}

// On a display: the welcome page of a first run (its header and the list of
// what to check before starting), and the firmware page of the player's
// firmware task offering a newer package (the file, the two versions, the
// question and the preview in its place beside them), saved side by side
// for a person to look at. The package's long path shows on one line,
// shortened in its middle (its file name still there), and the mouse over
// it shows the whole path as its tip (the page's one tip).
TEST_F(WizardSheetTest, ScreenshotOfTheWelcomeAndFirmwarePages) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  COstrelBox* box = FindBox(R"({"user": "admin", "password": "vorpl"})", false);
  ASSERT_NE(box, nullptr);
  const std::wstring folder = test::InProgramFolder(L"packages\\from the maker's site for this model of the box");
  const std::wstring package = folder + L"\\shown.bin";
  WritePackage(package, "1.0.82", 3000);
  test::MessageBoxAnswers answers({IDYES, IDYES});
  std::vector<uint32_t> welcome, firmware;
  RECT welcomeArea = {}, firmwareArea = {};
  std::wstring packageVersion, boxVersion, fileText, tipText;
  RECT fileLabel = {};
  int fileLine = 0;
  std::pair<int, int> inkRows = {-1, -1};
  bool tipShown = false, nameShown = false, noOtherTip = false;
  auto capture = [](CWizardDlg& sheet, RECT* area, std::vector<uint32_t>* out) {
    sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(PaintedOnScreen(sheet));
    ::GetWindowRect(sheet.m_hWnd, area);
    *out = test::CaptureScreen(*area);
  };
  {
    CWizardDlg sheet(0, 0, nullptr, nullptr);
    Run(sheet, [&] {
      ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_WELCOME));
      capture(sheet, &welcomeArea, &welcome);
      sheet.PressButton(PSBTN_CANCEL);
      if (WaitForPage(sheet, IDD_WZ_FINISH)) sheet.PressButton(PSBTN_FINISH);
    });
  }
  {
    ModalDriver driver({[&](CWnd&) {
      CWizardDlg& sheet = *GetWizard();
      ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_FIRMWARE)) << Diagnose(sheet);
      packageVersion = Text(sheet, IDC_WZ_FW_PACKAGE);
      boxVersion = Text(sheet, IDC_WZ_FW_BOX);
      capture(sheet, &firmwareArea, &firmware);
      HWND page = sheet.GetActivePage()->m_hWnd, label = ::GetDlgItem(page, IDC_WZ_FW_FILE);
      fileText = Text(sheet, IDC_WZ_FW_FILE);
      // The path on the screen: one line of ink in its label, ending with
      // the file's name.
      ::GetWindowRect(label, &fileLabel);
      const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
      {
        CClientDC dc(nullptr);
        CSelectObject select(dc, font);
        TEXTMETRICW metrics = {};
        ::GetTextMetricsW(dc, &metrics);
        fileLine = metrics.tmHeight;
      }
      const testing_support::ScreenPicture shown{firmwareArea, firmware};
      RECT place = fileLabel;
      ::OffsetRect(&place, -firmwareArea.left, -firmwareArea.top);
      for (int y = place.top; y < place.bottom; ++y)
        for (int x = place.left; x < place.right; ++x)
          if (testing_support::Lightest(shown.At(x, y)) < 120) {
            if (inkRows.first < 0) inkRows.first = y;
            inkRows.second = y;
          }
      ::InflateRect(&place, 2, 2);
      nameShown = testing_support::FindText(shown, place, font, L"shown.bin", false).x >= 0;
      // The mouse over the path: its tip.
      const POINT over = {(fileLabel.left + fileLabel.right) / 2, (fileLabel.top + fileLabel.bottom) / 2};
      auto tipUp = [] { return GetThreadToolTip() && ::IsWindowVisible(GetThreadToolTip()->m_hWnd); };
      tipShown = test::InputInFront(label, [&] { test::SendMouse(over, 0); }, tipUp, kWait);
      if (GetThreadToolTip()) tipText = GetThreadToolTip()->GetText(page, reinterpret_cast<UINT_PTR>(label));
      // Nothing else of the page has a tip: over the Browse button, none.
      HWND browse = ::GetDlgItem(page, IDC_WZ_FW_BROWSE);
      RECT button = {};
      ::GetWindowRect(browse, &button);
      noOtherTip = test::InputInFront(
          browse, [&] { test::SendMouse({(button.left + button.right) / 2, (button.top + button.bottom) / 2}, 0); },
          [] { return GetThreadToolTip() && GetThreadToolTip()->GetToolCount() == 0; }, kWait);
      test::SendMouse({over.x, firmwareArea.bottom + 40}, 0);
      ClickControl(sheet, IDC_WZ_FW_NO);
      sheet.PressButton(PSBTN_CANCEL);
      if (WaitForPage(sheet, IDD_WZ_FINISH)) sheet.PressButton(PSBTN_FINISH);
    }}, 60000);
    RunSetupWizard(box, 0x800, package.c_str(), nullptr);
    EXPECT_FALSE(driver.timedOut());
  }
  DeleteFileW(package.c_str());
  ::RemoveDirectoryW(folder.c_str());
  EXPECT_EQ(packageVersion, L"1.0.82");
  EXPECT_EQ(boxVersion, L"1.0.81");
  EXPECT_EQ(fileText, package);
  ASSERT_GE(inkRows.first, 0) << "no path shown";
  EXPECT_LE(inkRows.second - inkRows.first + 1, fileLine) << "the path takes more than one line";
  EXPECT_TRUE(nameShown) << "the path's end is not shown";
  EXPECT_TRUE(tipShown) << "no tip over the package's path";
  EXPECT_EQ(tipText, package);
  EXPECT_TRUE(noOtherTip) << "a tip over the Browse button";
  const int width = welcomeArea.right - welcomeArea.left, height = welcomeArea.bottom - welcomeArea.top;
  ASSERT_GT(width, 0);
  ASSERT_EQ(firmwareArea.right - firmwareArea.left, width);
  ASSERT_EQ(firmwareArea.bottom - firmwareArea.top, height);
  const std::string base = std::string(path).substr(0, std::string(path).size() - 4);
  ASSERT_TRUE(test::SaveSideBySide((base + "_welcome_firmware.bmp").c_str(), width, height, welcome, firmware));
  for (auto* picture : {&welcome, &firmware}) {
    std::vector<uint32_t> colours(*picture);
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 4);
  }
}

// The pixels of a picture of the screen's area that lie inside place (both
// in screen coordinates), and how many colours they have.
std::vector<uint32_t> PixelsIn(const std::vector<uint32_t>& picture, const RECT& area, const RECT& place) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  std::vector<uint32_t> inside;
  if (picture.size() != static_cast<size_t>(width) * height) return inside;
  for (int y = std::max(0, int(place.top - area.top)); y < std::min(height, int(place.bottom - area.top)); ++y)
    for (int x = std::max(0, int(place.left - area.left)); x < std::min(width, int(place.right - area.left)); ++x)
      inside.push_back(picture[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
  return inside;
}
size_t ColoursIn(const std::vector<uint32_t>& picture, const RECT& area, const RECT& place) {
  std::vector<uint32_t> inside = PixelsIn(picture, area, place);
  std::sort(inside.begin(), inside.end());
  return static_cast<size_t>(std::unique(inside.begin(), inside.end()) - inside.begin());
}

// The task page with the box's picture in its preview, on a virtual display
// with the real renderers. Wine shows no Direct3D picture in a child window
// (see LiftToTopLevel): the page is saved as the screen shows it (the
// preview's own painting where the picture would be), and again with the
// renderer's window lifted to the top level over the same place, where Wine
// presents the picture.
TEST_F(WizardSheetTest, ScreenshotOfThePreviewOnTheTaskPage) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  COstrelBox* box = FindBox(StreamScenario(false, 0, true), false);
  ASSERT_NE(box, nullptr);
  CWizardDlg sheet(1, 0, box, nullptr);
  std::vector<uint32_t> inPlace, lifted;
  RECT area = {}, place = {};
  int playState = 0;
  INT_PTR ended = Run(sheet, [&] {
    sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_TASK)) << Diagnose(sheet);
    CPreviewPlayer& preview = sheet.Preview();
    ASSERT_TRUE(PumpUntil([&] { return preview.GetPlayState() == 4 && sheet.PreviewVisible(); }, kWait))
        << "play state " << preview.GetPlayState() << " error " << std::hex << preview.GetLastError();
    // Remote access chosen, with a click.
    ASSERT_TRUE(ClickControl(sheet, IDC_WZ_TASK_NETWORK));
    EXPECT_TRUE(PaintedOnScreen(sheet));
    ::GetWindowRect(sheet.m_hWnd, &area);
    inPlace = test::CaptureScreen(area);
    std::vector<HWND> windows = test::FindVideoWindows(preview.m_hWnd);
    ASSERT_EQ(windows.size(), 1u);
    ::GetWindowRect(windows[0], &place);
    test::LiftToTopLevel(windows[0], place);
    // Until the lifted window shows the stream playing there: two looks at
    // the screen 80 ms apart (two pictures of the stream) that differ there,
    // each with many colours. (What the new window holds before the renderer
    // draws into it is whatever its place had, and stays.)
    std::vector<uint32_t> last;
    DWORD looked = 0;
    bool playingThere = false;
    EXPECT_TRUE(PumpUntil([&] {
      if (playingThere) return true;
      if (::GetTickCount() - looked < 80) return false;
      looked = ::GetTickCount();
      std::vector<uint32_t> now = test::CaptureScreen(area);
      playingThere = !last.empty() && ColoursIn(last, area, place) > 64 && ColoursIn(now, area, place) > 64 &&
                     PixelsIn(now, area, place) != PixelsIn(last, area, place);
      last = std::move(now);
      return playingThere;
    }, kWait)) << "the lifted window shows no stream playing";
    lifted = last;
    playState = preview.GetPlayState();
    ASSERT_TRUE(Go(sheet, PSBTN_CANCEL, IDD_WZ_FINISH));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(ended, IDOK);
  const int width = area.right - area.left, height = area.bottom - area.top;
  ASSERT_GT(width, 0);
  ASSERT_EQ(lifted.size(), static_cast<size_t>(width * height));
  const std::string base = std::string(path).substr(0, std::string(path).size() - 4);
  ASSERT_TRUE(test::SaveBitmap((base + "_preview.bmp").c_str(), width, height, inPlace));
  ASSERT_TRUE(test::SaveBitmap((base + "_preview_lifted.bmp").c_str(), width, height, lifted));
  EXPECT_EQ(playState, 4);
  // Inside the preview's place, the stream's picture: many colours, where
  // the preview's own painting has a few.
  const size_t colours = ColoursIn(lifted, area, place);
  std::printf("preview place %ldx%ld: %zu colours\n", place.right - place.left, place.bottom - place.top, colours);
  EXPECT_GT(colours, 64u);
}

}  // namespace
}  // namespace ox::wizard
