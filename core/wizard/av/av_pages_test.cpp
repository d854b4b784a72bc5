// The wizard's AV pages under Wine, headless, through the class library's
// sheet driver and message-box seam, against the fake box found by the box
// manager's own discovery, with a country file of our own in the program
// folder: the countries listed and chosen, the choice written to the box at
// once, and the limited infra-red warning.
#include <winsock2.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "core/lang/res_db.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/util/wide.h"
#include "core/values/box_texts.h"
#include "core/wizard/av/av_pages.h"
#include "core/wizard/av/av_resource.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/testing/preview_place.h"
#include "core/wizard/setup/testing/text_on_screen.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "core/wizard/setup/testing/loopback_discovery.h"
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
  // The IR code database: the folder form of the fixture package.
  std::string from = DataPath("oxav\\folder\\dir.oxav");
  std::wstring source(from.begin(), from.end());
  std::wstring target = folder + L"\\OXAV";
  CreateDirectoryW(target.c_str(), nullptr);
  target += L"\\dir.oxav";
  CreateDirectoryW(target.c_str(), nullptr);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((source + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        CopyFileW((source + L"\\" + found.cFileName).c_str(), (target + L"\\" + found.cFileName).c_str(), FALSE);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // The country file of the fixtures (make_oxav.py): countries with and
  // without infra-red support for the fake box's board, and two that the
  // country page leaves out.
  std::string countries = DataPath("oxav\\Country.cfg");
  CopyFileW(std::wstring(countries.begin(), countries.end()).c_str(), (folder + L"\\Country.cfg").c_str(), FALSE);
}
}  // namespace ox::test

namespace ox::wizard {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

constexpr int kWait = 20000;

class AvPagesTest : public testing::Test {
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
    SetBoxConfigServices(&services_);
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

  // The fake box with the given configuration (a set-up box), found by
  // the box manager.
  // scenario: further keys of the fake box's scenario ("key": value, ).
  COstrelBox* FindBox(const std::string& config, const std::string& scenario = "") {
    PeerCommand(boxCtl_, R"(reset {"user": "admin", "password": "vorpl", )" + scenario + R"("config": )" + config +
                             "}");
    PeerCommand(discoveryCtl_, "replies good");
    manager_ = testing_support::StartResponderManager();
    if (!manager_) return nullptr;
    EXPECT_TRUE(PumpUntil([&] { return manager_->GetBoxCount() == 1; }, kWait));
    ComPtr<COstrelBox> box;
    manager_->GetBox(0, box.Put());
    if (box) {
      EXPECT_TRUE(PumpUntil([&] { return box->GetRemoteStatus() != 0; }, kWait));
    }
    return box.Get();
  }

  INT_PTR Run(CWizardDlg& sheet, const std::function<void()>& script) {
    ModalDriver driver({[&](CWnd&) { script(); }}, 60000);
    INT_PTR ended = sheet.DoModal();
    EXPECT_FALSE(driver.timedOut());
    return ended;
  }

  static UINT ActiveTemplate(CWizardDlg& sheet) {
    CPropertyPage* page = sheet.GetActivePage();
    return page ? static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate)) : 0;
  }
  static bool WaitForPage(CWizardDlg& sheet, UINT templateId) {
    return PumpUntil([&] {
      CPropertyPage* page = sheet.GetActivePage();
      return ActiveTemplate(sheet) == templateId && !static_cast<CPgBase*>(page)->IsBusy();
    }, kWait);
  }
  static bool Go(CWizardDlg& sheet, int button, UINT templateId) {
    sheet.PressButton(button);
    return WaitForPage(sheet, templateId);
  }
  static HWND Item(CWizardDlg& sheet, int id) { return ::GetDlgItem(sheet.GetActivePage()->m_hWnd, id); }
  static std::wstring Text(CWizardDlg& sheet, int id) {
    wchar_t buffer[512] = {};
    ::GetDlgItemTextW(sheet.GetActivePage()->m_hWnd, id, buffer, 512);
    return buffer;
  }
  static bool Visible(CWizardDlg& sheet, int id) {
    HWND control = Item(sheet, id);
    return control && (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
  }
  static bool NextEnabled(CWizardDlg& sheet) {
    HWND button = ::GetDlgItem(sheet.m_hWnd, 0x3024);
    return button && ::IsWindowEnabled(button);
  }
  // The rows of a list page: text and item data.
  static std::vector<std::pair<std::wstring, LPARAM>> Rows(CWizardDlg& sheet) {
    HWND list = Item(sheet, IDC_WZ_AV_LIST);
    std::vector<std::pair<std::wstring, LPARAM>> rows;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      wchar_t text[128] = {};
      LVITEMW item = {};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = text;
      item.cchTextMax = 128;
      ListView_GetItem(list, &item);
      rows.emplace_back(text, item.lParam);
    }
    return rows;
  }
  static LPARAM SelectedData(CWizardDlg& sheet) {
    HWND list = Item(sheet, IDC_WZ_AV_LIST);
    int index = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (index < 0) return -1;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    ListView_GetItem(list, &item);
    return item.lParam;
  }
  static void SelectRow(CWizardDlg& sheet, int row) {
    HWND list = Item(sheet, IDC_WZ_AV_LIST);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  size_t Count(const std::string& code) {
    size_t n = 0;
    for (auto& r : PeerRecords(boxCtl_, "MSG"))
      if (r["code"] == code) ++n;
    return n;
  }
  static void Click(CWizardDlg& sheet, int id) { ::SendMessageW(Item(sheet, id), BM_CLICK, 0, 0); }
  // A radio clicked with real input, until it shows checked.
  static void ClickRadio(CWizardDlg& sheet, int id) {
    HWND radio = Item(sheet, id);
    EXPECT_TRUE(test::InputInFront(radio, [&] { test::ClickWindow(radio); },
                                   [&] { return ::SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }, kWait));
  }
  std::string LastBody(const std::string& code) {
    std::string found;
    for (auto& r : PeerRecords(boxCtl_, "MSG"))
      if (r["code"] == code) found = r["plain"];
    return found;
  }
  // The country word of the last input write (130) for the given input.
  std::vector<std::pair<int, uint32_t>> CountryWrites() {
    std::vector<std::pair<int, uint32_t>> writes;
    for (auto& r : PeerRecords(boxCtl_, "MSG")) {
      if (r["code"] != "130") continue;
      const std::string& hex = r["plain"];
      if (hex.size() < 144) continue;
      uint32_t country = 0;
      for (int i = 3; i >= 0; --i) country = country << 8 | std::stoul(hex.substr(136 + 2 * i, 2), nullptr, 16);
      writes.emplace_back(std::stoi(hex.substr(128, 2), nullptr, 16), country);
    }
    return writes;
  }

  // The box's messages from the index'th on, as "code" ("126.1" and
  // "126.3" for the stream's start and stop).
  std::vector<std::string> Messages(size_t from = 0) {
    std::vector<std::string> out;
    auto records = PeerRecords(boxCtl_, "MSG");
    for (size_t i = from; i < records.size(); ++i) {
      std::string code = records[i]["code"];
      if (code == "126") code += "." + records[i]["plain"].substr(1, 1);
      out.push_back(code);
    }
    return out;
  }
  // Whether the messages hold these codes in this order (others between).
  static bool InOrder(const std::vector<std::string>& messages, const std::vector<std::string>& codes) {
    size_t next = 0;
    for (const std::string& m : messages)
      if (next < codes.size() && m == codes[next]) ++next;
    return next == codes.size();
  }

  CAppBase app_;
  test::TestHost host_;
  ProgramBoxTexts services_;  // the record's texts as the program's host gives them
  test::TempProfile profile_;
  COstrelBoxManager* manager_ = nullptr;
  int boxCtl_ = 0, discoveryCtl_ = 0;
};

// With the AV task the country page follows the login: the countries of
// the country file that have a language name, in file order, the RF
// input's country chosen. Picking a country writes it to the current
// input at once; a country without infra-red support for this box warns
// in the status line and asks on Next, where No stays and Yes goes on.
TEST_F(AvPagesTest, CountryPageListsWritesAndWarns) {
  COstrelBox* box = FindBox("{}");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({IDNO, IDYES}, IDYES);  // then: leave without writing
  CWizardDlg sheet(1, kTaskAvInputs, box, nullptr);
  std::vector<std::pair<std::wstring, LPARAM>> rows;
  LPARAM initial = -1;
  std::wstring hintUsa, hintGermany, hintBritain;
  bool warningIcon = false, stayed = false;
  UINT after = 0;
  Run(sheet, [&] {
    ASSERT_EQ(ActiveTemplate(sheet), static_cast<UINT>(IDD_WZ_LOGIN));
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY)) << ActiveTemplate(sheet);
    rows = Rows(sheet);
    initial = SelectedData(sheet);
    hintUsa = Text(sheet, IDC_WZ_STATUS);
    EXPECT_TRUE(NextEnabled(sheet));
    EXPECT_TRUE(CountryWrites().empty());  // showing the page writes nothing
    SelectRow(sheet, 2);  // United Kingdom
    EXPECT_TRUE(PumpUntil([&] { return CountryWrites().size() == 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    hintBritain = Text(sheet, IDC_WZ_STATUS);
    SelectRow(sheet, 1);  // Germany
    EXPECT_TRUE(PumpUntil([&] { return CountryWrites().size() == 2; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    PumpUntil([] { return false; }, 100);
    hintGermany = Text(sheet, IDC_WZ_STATUS);
    warningIcon = Visible(sheet, IDC_WZ_STATUS_ICON);
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([] { return false; }, 300);
    stayed = ActiveTemplate(sheet) == IDD_WZ_AV_COUNTRY;
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([&] { return ActiveTemplate(sheet) != IDD_WZ_AV_COUNTRY; }, kWait);
    after = ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
    sheet.PressButton(PSBTN_FINISH);
  });
  using Rows = std::vector<std::pair<std::wstring, LPARAM>>;
  EXPECT_EQ(rows, (Rows{{L"USA", 1}, {L"Germany", 14}, {L"United Kingdom", 11}}));
  EXPECT_EQ(initial, 1);
  EXPECT_EQ(hintUsa, L"Choose your country, then click Next.");
  EXPECT_EQ(hintBritain, L"Choose your country, then click Next.");
  EXPECT_EQ(hintGermany,
            L"The Ostrelbox has limited infra-red support for Germany: it may not be able to "
            L"control your devices there.");
  EXPECT_TRUE(warningIcon);
  EXPECT_TRUE(stayed);
  EXPECT_NE(after, static_cast<UINT>(IDD_WZ_AV_COUNTRY));
  // Both picks went to the current input (the RF input 0) at once.
  using Writes = std::vector<std::pair<int, uint32_t>>;
  EXPECT_EQ(CountryWrites(), (Writes{{0, 11}, {0, 14}}));
  ASSERT_GE(answers.requests().size(), 2u);
  EXPECT_EQ(answers.requests()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
  EXPECT_EQ(answers.requests()[0].text.substr(0, 40), L"The Ostrelbox may not be able to control");
}

// A box of product code 00 00 04 never gets the limited infra-red
// warning; without the AV task the page is not shown.
TEST_F(AvPagesTest, CountryPageWarningAndTask) {
  COstrelBox* box = FindBox(R"({"general": {"id": "00112233445566778899AABBCCDDEEFF", "name": "Den", )"
                            R"("fw": [1, 0, 81], "date": "2024-05-01", "mac": "001A2B3C4D5E", )"
                            R"("hw": [2, 1, 7], "ir_blaster": 10, "signature": "000004"}})");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskAvInputs, box, nullptr);
  std::wstring hint;
  UINT after = 0;
  Run(sheet, [&] {
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    SelectRow(sheet, 1);  // Germany
    EXPECT_TRUE(PumpUntil([&] { return CountryWrites().size() == 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    PumpUntil([] { return false; }, 100);
    hint = Text(sheet, IDC_WZ_STATUS);
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([&] { return ActiveTemplate(sheet) != IDD_WZ_AV_COUNTRY; }, kWait);
    after = ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(hint, L"Choose your country, then click Next.");
  EXPECT_NE(after, static_cast<UINT>(IDD_WZ_AV_COUNTRY));
  for (const auto& request : answers.requests())  // only the cancel question
    EXPECT_NE(request.text.substr(0, 40), L"The Ostrelbox may not be able to control");

  // Without a country file there is nothing to choose: the page is
  // passed over instead of holding the road.
  const std::wstring countries = test::InProgramFolder(L"Country.cfg");
  const std::wstring aside = countries + L".aside";
  ASSERT_TRUE(MoveFileW(countries.c_str(), aside.c_str()));
  CWizardDlg bare(1, kTaskAvInputs, box, nullptr);
  UINT shown = 0;
  Run(bare, [&] {
    bare.PressButton(PSBTN_NEXT);
    PumpUntil([&] { return ActiveTemplate(bare) != IDD_WZ_LOGIN; }, kWait);
    shown = ActiveTemplate(bare);
    bare.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(bare) == IDD_WZ_FINISH; }, kWait);
    bare.PressButton(PSBTN_FINISH);
  });
  ASSERT_TRUE(MoveFileW(aside.c_str(), countries.c_str()));
  EXPECT_NE(shown, static_cast<UINT>(IDD_WZ_AV_COUNTRY));
  EXPECT_NE(shown, 0u);
  EXPECT_NE(shown, static_cast<UINT>(IDD_WZ_LOGIN));

  CWizardDlg other(1, kTaskNameAndPasswords, box, nullptr);
  UINT next = 0;
  Run(other, [&] {
    other.PressButton(PSBTN_NEXT);
    PumpUntil([&] { return ActiveTemplate(other) != IDD_WZ_LOGIN; }, kWait);
    next = ActiveTemplate(other);
    other.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(other) == IDD_WZ_FINISH; }, kWait);
    other.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(next, static_cast<UINT>(IDD_WZ_ADMIN));
}

// The input page of a box with three inputs (an MK1 panel: antenna,
// S-Video, composite from left to right) lists them in the panel's order
// with the current input chosen; choosing in the list or on the picture
// makes that input current on the box; a configured input can be reset
// (its device type and brand forgotten) after a question.
TEST_F(AvPagesTest, InputPageChoosesAndResets) {
  COstrelBox* box = FindBox("{}");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({IDNO, IDYES}, IDYES);
  CWizardDlg sheet(1, kTaskAvInputs, box, nullptr);
  std::vector<std::pair<std::wstring, LPARAM>> rows;
  LPARAM initial = -1, afterList = -1, afterPicture = -1, betweenConnectors = -1;
  std::wstring hintComposite, hintBusy;
  bool resetOnRow = false;
  Run(sheet, [&] {
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_INPUT));
    rows = Rows(sheet);
    initial = SelectedData(sheet);
    EXPECT_TRUE(PeerRecords(boxCtl_, "MSG").size() > 0);
    SelectRow(sheet, 2);  // the composite input (1)
    hintBusy = Text(sheet, IDC_WZ_STATUS);
    ASSERT_TRUE(PumpUntil([&] { return LastBody("133").substr(0, 2) == "01"; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_INPUT));
    afterList = SelectedData(sheet);
    hintComposite = Text(sheet, IDC_WZ_STATUS);
    // The picture: the S-Video connector of the MK1 panel sits at 331, 11.
    HWND page = sheet.GetActivePage()->m_hWnd;
    RECT picture;
    ::GetWindowRect(::GetDlgItem(page, IDC_WZ_AV_PICTURE), &picture);
    ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&picture), 2);
    ::SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(picture.left + 331 + 40, picture.top + 15));
    PumpUntil([] { return false; }, 200);
    betweenConnectors = SelectedData(sheet);  // right of the connector: nothing changes
    ::SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(picture.left + 331 + 5, picture.top + 15));
    ASSERT_TRUE(PumpUntil([&] { return LastBody("133").substr(0, 2) == "02"; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_INPUT));
    afterPicture = SelectedData(sheet);
    // Back to the configured cable box (input 1): its reset link.
    SelectRow(sheet, 2);
    ASSERT_TRUE(PumpUntil([&] { return LastBody("133").substr(0, 2) == "01"; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_INPUT));
    auto* input = static_cast<CWzAvInput*>(sheet.GetActivePage());
    RECT link = input->ResetRect(2);
    resetOnRow = link.right > link.left;
    HWND list = ::GetDlgItem(page, IDC_WZ_AV_LIST);
    POINT inList = {link.left + 5, (link.top + link.bottom) / 2};
    ::MapWindowPoints(page, list, &inList, 1);
    for (int i = 0; i < 2; ++i) {  // No keeps the device, Yes forgets it
      NMITEMACTIVATE click = {};
      click.hdr.hwndFrom = list;
      click.hdr.idFrom = IDC_WZ_AV_LIST;
      click.hdr.code = NM_CLICK;
      click.iItem = 2;
      click.ptAction = inList;
      ::SendMessageW(page, WM_NOTIFY, IDC_WZ_AV_LIST, reinterpret_cast<LPARAM>(&click));
    }
    PumpUntil([&] { return CountryWrites().size() == 1; }, kWait);
    WaitForPage(sheet, IDD_WZ_AV_INPUT);
    sheet.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
    sheet.PressButton(PSBTN_FINISH);
  });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second, 0);
  EXPECT_EQ(rows[1].second, 2);
  EXPECT_EQ(rows[2].second, 1);
  EXPECT_EQ(rows[2].first.substr(rows[2].first.find(L':')), L": Acme Cable Box") << rows[2].first;
  EXPECT_EQ(initial, 0);
  EXPECT_EQ(hintBusy, L"Switching the Ostrelbox to this input...");
  EXPECT_EQ(afterList, 1);
  EXPECT_EQ(hintComposite, L"Connect your device to the yellow composite video input of the Ostrelbox.");
  EXPECT_EQ(betweenConnectors, 1);
  EXPECT_EQ(afterPicture, 2);
  EXPECT_TRUE(resetOnRow);
  ASSERT_GE(answers.requests().size(), 2u);
  EXPECT_EQ(answers.requests()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  // One reset written: input 1 without device type key and brand.
  std::string reset;
  for (auto& r : PeerRecords(boxCtl_, "MSG"))
    if (r["code"] == "130") reset = r["plain"];
  ASSERT_GE(reset.size(), 130u);
  EXPECT_EQ(reset.substr(128, 2), "01");
  EXPECT_EQ(reset.substr(40, 48), std::string(48, '0'));   // brand
  EXPECT_EQ(reset.substr(96, 32), std::string(32, '0'));   // device type key
}


// The AV road of a box through the wizard's own page table, against the
// fake box and the IR code database beside the program: the RF input's
// picture settings (written at once, the defaults read back), its own
// tuner (reception written, channel scan with the list read back), the
// channels found (one dropped, one fine tuned by its channel number), then
// "set up another input" back to the input page; the S-Video input gets a
// cable box of a brand, no model, and an IR code: the code whose blob is
// too big goes without it, the one with a blob sends the blob first, the
// key map read back gives the test key, which is sent.
TEST_F(AvPagesTest, AvRoadEndToEnd) {
  COstrelBox* box = FindBox(
      R"({"general": {"id": "00112233445566778899AABBCCDDEEFF", "name": "Den", "fw": [1, 0, 81], )"
      R"("date": "2024-05-01", "mac": "001A2B3C4D5E", "hw": [2, 1, 7], "ir_blaster": 5, "signature": "000002"},)"
      R"( "capabilities": {"flags": [196, 4, 0], "mode_mask": 3, "rate_mask": 0, "ext_flags": 0,)"
      R"( "ext_value": 0, "modes": [1, 2]}})");
  ASSERT_NE(box, nullptr);
  PeerCommand(boxCtl_, R"(config_set {"inputs": [)"
      R"({"type": 3, "device_type": 32, "video_standard": 1, "channel": 4, "key": "ANTENNA", "country": 1,)"
      R"( "video": [50, 50, 50, 0], "audio": [80, 80, 2, 3], "channels": [{"number": 3, "kind": 1}],)"
      R"( "scan": [{"number": 2, "kind": 1, "value": 55.25}, {"number": 5, "kind": 1, "value": 77.25},)"
      R"( {"number": 9, "kind": 1, "value": 91.25}]},)"
      R"({"type": 2, "device_type": 2, "video_standard": 1, "key": "OTHER", "country": 1, "channels": []},)"
      R"({"type": 1, "device_type": 255, "video_standard": 0, "key": "", "country": 0, "channels": []}]})");
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskAvInputs, box, nullptr);
  // On a display (scripts/xvfb-run) the input page, the channel map, the
  // IR code page and the input's last page are saved side by side.
  const char* screenshot = getenv("OX_SCREENSHOT");
  std::vector<std::vector<uint32_t>> shots;
  // Per saved page: the controls under the preview (none: each page leaves
  // the preview its place), or -1 when the preview was not on the page.
  std::vector<std::vector<int>> underPreview;
  RECT area = {};
  auto capture = [&] {
    if (!screenshot) return;
    HWND page = sheet.GetActivePage()->m_hWnd, preview = sheet.Preview().m_hWnd;
    const bool onPage = ::GetParent(preview) == page && ::IsWindowVisible(preview);
    underPreview.push_back(onPage ? testing_support::ControlsUnderPreview(page, preview) : std::vector<int>{-1});
    // Once the screen shows the page (its header and status line drawn).
    std::string missing;
    EXPECT_TRUE(testing_support::WaitUntilPainted(sheet.m_hWnd, page, sheet.GetTitleFont(),
                                                  sheet.GetActivePage()->m_strHeaderTitle, IDC_WZ_STATUS, kWait,
                                                  &missing))
        << "page " << ActiveTemplate(sheet) << " not painted on the screen: " << missing;
    ::GetWindowRect(sheet.m_hWnd, &area);
    shots.push_back(test::CaptureScreen(area));
  };
  size_t channelChanges = 0;
  std::string changeBody;
  std::string videoWrite, resetWrite, tuneBody, mapWrite, irWrite, testKeyBody;
  std::vector<std::pair<std::wstring, LPARAM>> channels, types, brands, models, codes;
  std::wstring tunedText, testButton, keyHint, completeText;
  bool tunerNextBeforeScan = true, tunerNextAfterScan = false, hueShown = false, volumeShown = false;
  bool testEnabled = false, nextAfterTest = false;
  size_t blobAnnouncements = 0;
  UINT afterComplete = 0;
  Run(sheet, [&] {
    sheet.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_INPUT));
    capture();
    // The RF tuner: picture and sound first.
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DECODER));
    hueShown = Visible(sheet, IDC_WZ_DEC_HUE);
    volumeShown = Visible(sheet, IDC_WZ_DEC_VOLUME);
    HWND page = sheet.GetActivePage()->m_hWnd;
    HWND brightness = Item(sheet, IDC_WZ_DEC_BRIGHTNESS);
    ::SendMessageW(brightness, TBM_SETPOS, TRUE, 70);
    ::SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(brightness));
    ASSERT_TRUE(PumpUntil([&] { return Count("145") == 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_DECODER));
    videoWrite = LastBody("145");
    Click(sheet, IDC_WZ_DEC_DEFAULTS);
    ASSERT_TRUE(PumpUntil([&] { return Count("145") == 2 && Count("146") >= 2; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_DECODER));
    resetWrite = LastBody("145");
    // The box's own tuner, not an external box.
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_EXTERNAL));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_TUNER));
    ClickRadio(sheet, IDC_WZ_TUNER_CABLE);
    EXPECT_NE(::IsDlgButtonChecked(sheet.GetActivePage()->m_hWnd, IDC_WZ_TUNER_ANTENNA), BST_CHECKED);
    PumpUntil([] { return false; }, 300);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_TUNER));
    tunerNextBeforeScan = NextEnabled(sheet);
    Click(sheet, IDC_WZ_TUNER_SCAN);
    ASSERT_TRUE(PumpUntil([&] { return Count("138") >= 2; }, kWait));  // the scan, then the list read
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_TUNER));
    tunerNextAfterScan = NextEnabled(sheet);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_CHANNEL_MAP));
    ASSERT_TRUE(PumpUntil([&] { return Count("137") >= 1; }, kWait));  // tuned to the first row
    HWND list = Item(sheet, IDC_WZ_CHANNELS);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      wchar_t text[64] = {}, second[64] = {};
      ListView_GetItemText(list, i, 0, text, 64);
      ListView_GetItemText(list, i, 1, second, 64);
      LVITEMW item = {};
      item.mask = LVIF_PARAM;
      item.iItem = i;
      ListView_GetItem(list, &item);
      channels.emplace_back(std::wstring(text) + L" " + second, item.lParam);
    }
    ListView_SetCheckState(list, 1, FALSE);  // channel 5 dropped
    // Through two rows at once: one channel change, to the row it stops on.
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_CHANNEL_MAP));
    PumpUntil([&] { return Count("137") >= 2; }, kWait);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_CHANNEL_MAP));
    PumpUntil([] { return false; }, 600);
    channelChanges = Count("137");
    changeBody = LastBody("137");
    Click(sheet, IDC_WZ_TUNE_UP);
    ASSERT_TRUE(PumpUntil([&] { return Count("179") == 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_CHANNEL_MAP));
    tuneBody = LastBody("179");
    wchar_t tuned[64] = {};
    ListView_GetItemText(list, 2, 1, tuned, 64);
    tunedText = tuned;
    capture();
    // The end of this input: set up another one.
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_COMPLETE));
    completeText = Text(sheet, IDC_WZ_AV_COMPLETE_TEXT);
    capture();
    Click(sheet, IDC_WZ_AV_ANOTHER);
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveTemplate(sheet) != IDD_WZ_AV_COMPLETE; }, kWait));
    afterComplete = ActiveTemplate(sheet);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_INPUT));
    size_t writes = Count("133");
    SelectRow(sheet, 1);  // the S-Video input (2), second on the MK1 panel
    ASSERT_TRUE(PumpUntil([&] { return Count("133") == writes + 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_INPUT));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DECODER));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DEVICE_TYPE));
    types = Rows(sheet);
    for (size_t i = 0; i < types.size(); ++i)
      if (types[i].first == L"Cable Box") SelectRow(sheet, static_cast<int>(i));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DEVICE_BRAND));
    brands = Rows(sheet);
    SelectRow(sheet, 0);  // Acme
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DEVICE_MODEL));
    models = Rows(sheet);
    SelectRow(sheet, static_cast<int>(models.size()) - 1);  // "Other model": the codes
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_IR_SETUP_CODE));
    codes = Rows(sheet);
    size_t before = Count("130");
    SelectRow(sheet, 2);  // C0124: its blob is too big, the code goes alone
    ASSERT_TRUE(PumpUntil([&] { return Count("134") >= 1 && Count("130") == before + 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_IR_SETUP_CODE));
    blobAnnouncements = Count("159");
    SelectRow(sheet, 0);  // C0123 with its 456-byte blob
    ASSERT_TRUE(PumpUntil([&] { return Count("158") == 1 && Count("134") >= 2; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_IR_SETUP_CODE));
    irWrite = LastBody("130");
    testButton = Text(sheet, IDC_WZ_IR_TEST);
    keyHint = Text(sheet, IDC_WZ_STATUS);
    testEnabled = ::IsWindowEnabled(Item(sheet, IDC_WZ_IR_TEST)) != FALSE;
    capture();
    Click(sheet, IDC_WZ_IR_TEST);
    ASSERT_TRUE(PumpUntil([&] { return Count("135") == 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_IR_SETUP_CODE));
    testKeyBody = LastBody("135");
    nextAfterTest = NextEnabled(sheet);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_COMPLETE));
    sheet.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
    sheet.PressButton(PSBTN_FINISH);
  });
  // Picture: brightness 70 written as the video block of input 0; the
  // defaults write zeros, then the box's values are read back.
  ASSERT_GE(videoWrite.size(), 24u);
  EXPECT_EQ(videoWrite.substr(0, 2), "00");
  EXPECT_EQ(videoWrite.substr(16, 8), "46323200");
  EXPECT_EQ(resetWrite.substr(16, 8), "00000000");
  EXPECT_TRUE(hueShown);
  EXPECT_FALSE(volumeShown);  // no capability 9
  // Tuner: Next waits for the scan after another reception was chosen.
  EXPECT_FALSE(tunerNextBeforeScan);
  EXPECT_TRUE(tunerNextAfterScan);
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0].first, L"2 55.25");
  EXPECT_EQ(channels[2].second, 9);
  EXPECT_EQ(channelChanges, 2u);  // the first row on arrival, then row 2
  EXPECT_EQ(changeBody.substr(0, 16), "0200000009000000");
  // Fine tuning names the row's channel number (9) in the entry field.
  ASSERT_GE(tuneBody.size(), 20u);
  EXPECT_EQ(tuneBody.substr(16, 4), "0900");
  EXPECT_EQ(tunedText, L"91.50");
  EXPECT_EQ(completeText, L"Your Analog Tuner is set up on the Coaxial (RF) input.");
  EXPECT_EQ(afterComplete, static_cast<UINT>(IDD_WZ_AV_INPUT));
  // The S-Video input: neither ANTENNA nor CABLEANT; brands with "Other
  // brand" last; the brand's codes without duplicates.
  for (const auto& type : types) {
    EXPECT_NE(type.first, L"Antenna");
    EXPECT_NE(type.first, L"Cable (no box)");
  }
  ASSERT_FALSE(brands.empty());
  EXPECT_EQ(brands[0].first, L"Acme");
  EXPECT_EQ(brands.back().first, L"Other brand");
  // A record naming two models ("A|B") gives two rows; records that are
  // not valid give none; the brand matches in any letter case.
  std::vector<std::wstring> modelNames;
  for (const auto& m : models) modelNames.push_back(m.first);
  EXPECT_EQ(modelNames, (std::vector<std::wstring>{L"A", L"B", L"Lower", L"Other model"}));
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0].first, L"Code 1");
  EXPECT_EQ(blobAnnouncements, 0u);
  // The code of C0123 on input 2, after its blob; key 3 is the lowest the
  // key map allows (no power, channel up, menu or play).
  ASSERT_GE(irWrite.size(), 130u);
  EXPECT_EQ(irWrite.substr(128, 2), "02");
  EXPECT_EQ(irWrite.substr(32, 8), "7b000000");
  EXPECT_EQ(testButton, L"Key 3");
  EXPECT_TRUE(testEnabled);
  EXPECT_NE(keyHint.find(L"Click Key 3 to test the code."), std::wstring::npos) << keyHint;
  // Leaving the channel map stored the check boxes: channel 5 dropped.
  const auto& kept = sheet.state.edited.GetInput(0).channels;
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].enabled, 1);
  EXPECT_EQ(kept[1].enabled, 0);
  EXPECT_EQ(kept[1].number, 5u);
  EXPECT_EQ(testKeyBody.substr(0, 8), "03000000");
  EXPECT_TRUE(nextAfterTest);
  if (screenshot) {
    int width = area.right - area.left, height = area.bottom - area.top;
    const int n = 4;
    ASSERT_EQ(shots.size(), static_cast<size_t>(n));
    ASSERT_GT(width, 0);
    std::vector<uint32_t> all(static_cast<size_t>(n * width * height));
    for (size_t k = 0; k < shots.size(); ++k)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          all[static_cast<size_t>(y * n * width + static_cast<int>(k) * width + x)] =
              shots[k][static_cast<size_t>(y * width + x)];
    ASSERT_TRUE(test::SaveBitmap(screenshot, n * width, height, all));
    EXPECT_EQ(underPreview, (std::vector<std::vector<int>>(n)));
  }
}


// The external box on the RF input: choosing it writes the input at once
// (a cable box on the channel shown); a typed channel is written once, 700
// ms after the last change; a channel out of 1 to 99 is not written and
// keeps Next from leaving, with the message.
TEST_F(AvPagesTest, ExternalBoxChannel) {
  COstrelBox* box = FindBox("{}");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({}, IDOK);
  CWizardDlg sheet(1, kTaskAvInputs, box, nullptr);
  std::string chosen, typed;
  size_t writesAfterTyping = 0, writesAfterBad = 0;
  UINT stayed = 0;
  Run(sheet, [&] {
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_INPUT));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DECODER));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_EXTERNAL));
    size_t before = Count("130");
    ClickRadio(sheet, IDC_WZ_EXT_BOX);
    EXPECT_NE(::IsDlgButtonChecked(sheet.GetActivePage()->m_hWnd, IDC_WZ_EXT_TUNER), BST_CHECKED);
    ASSERT_TRUE(PumpUntil([&] { return Count("130") == before + 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_EXTERNAL));
    chosen = LastBody("130");
    ::SetWindowTextW(Item(sheet, IDC_WZ_EXT_CHANNEL), L"1");
    ::SetWindowTextW(Item(sheet, IDC_WZ_EXT_CHANNEL), L"12");
    ASSERT_TRUE(PumpUntil([&] { return Count("130") == before + 2; }, kWait));
    PumpUntil([] { return false; }, 1200);
    writesAfterTyping = Count("130") - before;
    typed = LastBody("130");
    ::SetWindowTextW(Item(sheet, IDC_WZ_EXT_CHANNEL), L"0");
    PumpUntil([] { return false; }, 1200);
    writesAfterBad = Count("130") - before;
    sheet.PressButton(PSBTN_NEXT);
    PumpUntil([] { return false; }, 500);
    stayed = ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
    sheet.PressButton(PSBTN_FINISH);
  });
  // Input 0 as a cable box (source type 1) on the channel it had (4).
  ASSERT_GE(chosen.size(), 130u);
  EXPECT_EQ(chosen.substr(128, 2), "00");
  EXPECT_EQ(chosen.substr(8, 8), "01000000");
  EXPECT_EQ(chosen.substr(24, 2), "04");
  EXPECT_EQ(chosen.substr(96, 16), "4341424c45424f58");  // "CABLEBOX"
  EXPECT_EQ(writesAfterTyping, 2u);
  EXPECT_EQ(typed.substr(24, 2), "0c");
  EXPECT_EQ(writesAfterBad, 2u);
  EXPECT_EQ(stayed, static_cast<UINT>(IDD_WZ_AV_EXTERNAL));
  size_t channelMessages = 0;  // Next asked once; the write on the timer never does
  for (const auto& request : answers.requests())
    if (request.text == L"Enter a channel from 1 to 99.") ++channelMessages;
  EXPECT_EQ(channelMessages, 1u);
}


// A device the box cannot control (the composite input's cable box has
// source type 2): the device type page keeps its type, the no-control page
// says so and records "OTHER", and the brand, model and IR code pages are
// passed over on the way to the end of the input's set-up.
TEST_F(AvPagesTest, DeviceWithoutControl) {
  COstrelBox* box = FindBox("{}");
  ASSERT_NE(box, nullptr);
  PeerCommand(boxCtl_, R"(config_set {"current_input": 1})");
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskAvInputs, box, nullptr);
  LPARAM typeChosen = -1;
  std::wstring typeText;
  UINT afterNoControl = 0;
  Run(sheet, [&] {
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_INPUT));
    ASSERT_EQ(SelectedData(sheet), 1);
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DECODER));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DEVICE_TYPE));
    typeChosen = SelectedData(sheet);
    HWND list = Item(sheet, IDC_WZ_AV_LIST);
    int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    wchar_t text[64] = {};
    if (row >= 0) ListView_GetItemText(list, row, 0, text, 64);
    typeText = text;
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_NOCONTROL));
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveTemplate(sheet) != IDD_WZ_AV_NOCONTROL; }, kWait));
    afterNoControl = ActiveTemplate(sheet);
    sheet.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_GE(typeChosen, 0);
  EXPECT_EQ(typeText, L"Cable Box");
  EXPECT_EQ(afterNoControl, static_cast<UINT>(IDD_WZ_AV_COMPLETE));
  EXPECT_EQ(sheet.state.edited.GetInput(1).deviceTypeKey(), "OTHER");
}


// The preview of the box's stream follows the AV pages: a new country
// restarts it once written; a box that cannot switch inputs under a
// running stream (capability 1) has it stopped before the input changes
// and started after; the picture settings and an analog scan put it in
// control mode (low delay) while they work and leaving the page or the
// scan's end takes it out again.
TEST_F(AvPagesTest, PreviewFollowsThePages) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  const std::string file = test::Env("OX_TEST_DATA") + "/oxds/av.asf";
  // The box streams as a real one does, live and without end, in real
  // time: the clip lasts 4 s, and on a busy machine the walk through the
  // pages takes longer than that, so a stream that ended with the clip
  // would stop the preview before the last page is reached.
  COstrelBox* box = FindBox(R"({"capabilities": {"flags": [199, 5, 0], "mode_mask": 3}})",
                            R"("stream": {"file": ")" + file + R"(", "live": true, "pace": true}, )");
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers({}, IDYES);
  CWizardDlg sheet(1, kTaskAvInputs, box, nullptr);
  std::vector<std::string> country, input, scan;
  bool shownOnCountry = false, shownAgain = false, controlWhileAdjusting = false, controlAfterLeaving = true;
  bool controlAfterScan = true;
  size_t requestsOfScan = 0;
  auto playing = [&] { return sheet.PreviewVisible() && sheet.Preview().IsStreamActive(); };
  Run(sheet, [&] {
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    shownOnCountry = PumpUntil([&] { return sheet.PreviewVisible(); }, kWait);
    size_t mark = PeerRecords(boxCtl_, "MSG").size();
    SelectRow(sheet, 1);  // Germany
    PumpUntil([&] { return InOrder(Messages(mark), {"130", "126.3", "126.1"}); }, kWait);
    country = Messages(mark);
    shownAgain = PumpUntil([&] { return sheet.PreviewVisible(); }, kWait);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_COUNTRY));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_INPUT));
    mark = PeerRecords(boxCtl_, "MSG").size();
    SelectRow(sheet, 2);  // the composite input (1)
    PumpUntil([&] { return InOrder(Messages(mark), {"133", "126.1"}); }, kWait);
    input = Messages(mark);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_INPUT));
    SelectRow(sheet, 0);  // back to the tuner
    ASSERT_TRUE(PumpUntil([&] { return LastBody("133").substr(0, 2) == "00"; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_INPUT));
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_DECODER));
    ASSERT_TRUE(PumpUntil(playing, kWait));
    HWND page = sheet.GetActivePage()->m_hWnd;
    HWND brightness = Item(sheet, IDC_WZ_DEC_BRIGHTNESS);
    ::SendMessageW(brightness, TBM_SETPOS, TRUE, 70);
    ::SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(brightness));
    ASSERT_TRUE(PumpUntil([&] { return Count("145") == 1; }, kWait));
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_DECODER));
    controlWhileAdjusting = sheet.Preview().IsControlling() != FALSE;
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_EXTERNAL));
    controlAfterLeaving = sheet.Preview().IsControlling() != FALSE;
    ASSERT_TRUE(Go(sheet, PSBTN_NEXT, IDD_WZ_AV_TUNER));
    ASSERT_TRUE(PumpUntil(playing, kWait));
    mark = PeerRecords(boxCtl_, "MSG").size();
    size_t requests = PeerRecords(boxCtl_, "STREAMREQ").size();
    Click(sheet, IDC_WZ_TUNER_SCAN);
    ASSERT_TRUE(PumpUntil([&] { return Count("138") >= 2; }, kWait));  // the scan, then the list read
    ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_AV_TUNER));
    scan = Messages(mark);
    requestsOfScan = PeerRecords(boxCtl_, "STREAMREQ").size() - requests;
    controlAfterScan = sheet.Preview().IsControlling() != FALSE;
    sheet.PressButton(PSBTN_CANCEL);
    PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait);
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_TRUE(shownOnCountry);
  EXPECT_TRUE(InOrder(country, {"130", "126.3", "126.1"})) << testing::PrintToString(country);
  EXPECT_TRUE(shownAgain);
  EXPECT_TRUE(InOrder(input, {"126.3", "133", "126.1"})) << testing::PrintToString(input);
  EXPECT_FALSE(InOrder(input, {"133", "126.3"})) << testing::PrintToString(input);
  EXPECT_TRUE(controlWhileAdjusting);
  EXPECT_FALSE(controlAfterLeaving);
  // Control mode on before the scan and off after it: two stream requests
  // around the scan, and no restart of the stream for an analog scan.
  EXPECT_TRUE(InOrder(scan, {"123", "138", "123"})) << testing::PrintToString(scan);
  EXPECT_GE(requestsOfScan, 2u);
  EXPECT_FALSE(InOrder(scan, {"126.3"})) << testing::PrintToString(scan);
  EXPECT_FALSE(controlAfterScan);
}

}  // namespace
}  // namespace ox::wizard
