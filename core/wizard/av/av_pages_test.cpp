// The wizard's AV pages under Wine, headless, through the class library's
// sheet driver and message-box seam, against the fake box found by the box
// manager's own discovery, with a country file of our own in the program
// folder: the countries listed and chosen, the choice written to the box at
// once, and the limited infra-red warning.
#include <winsock2.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "core/lang/res_db.h"
#include "core/wizard/av/av_pages.h"
#include "core/wizard/av/av_resource.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "protocol/discovery/discovery.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXIL.dll"});
  // Country 1 (USA) supports the fake box's IR board (10); 14 (Germany)
  // does not; 11 (United Kingdom) takes the default list; 99 has no
  // language name and 12 (Sweden) a standard nobody supports: both are
  // left out; the default section is no country.
  std::ofstream(std::string(folder.begin(), folder.end()) + "\\Country.cfg", std::ios::binary)
      << "[Country.default]\r\nVideoType=SYS_NTSC_M\r\nIR.Compatibility=1,2,3,4,5,10\r\n"
         "[Country.1]\r\nVideoType=SYS_NTSC_M\r\nIR.Compatibility=10\r\n"
         "[Country.14]\r\nVideoType=SYS_PAL_B_G\r\nAudioType=SYS_PAL_BG_A2\r\nIR.Compatibility=2,5\r\n"
         "[Country.12]\r\nVideoType=SYS_PAL_X\r\n"
         "[Country.99]\r\nIR.Compatibility=10\r\n"
         "[Country.11]\r\nVideoType=SYS_PAL_I\r\nIR.Compatibility=\r\n";
}
}  // namespace ox::test

namespace ox::wizard {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

constexpr int kWait = 20000;
uint32_t g_adapterAddress = 0;

HRESULT ResponderAdapter(std::vector<discovery::Adapter>* out) {
  discovery::Adapter a;
  a.type = 6;
  a.index = 1;
  a.address = g_adapterAddress;
  a.mask = 0xFFFFFFFFu;
  *out = {a};
  return S_OK;
}

HRESULT __cdecl LoopbackDiscovery(IOXIL_Discovery** out) {
  SetAdapterSource(&ResponderAdapter);
  return OXIL_CreateDiscovery(out);
}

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
    boxCtl_ = test::PeerPort("BOX_CTL");
    discoveryCtl_ = test::PeerPort("DISCOVERY_CTL");
    ASSERT_NE(boxCtl_, 0);
    ASSERT_NE(discoveryCtl_, 0);
    PeerCommand(discoveryCtl_, "reset");
  }

  void TearDown() override {
    if (manager_) {
      manager_->StopSearch();
      manager_->Shutdown(0);
      PumpUntil([] { return false; }, 100);
      g_pBoxManager = nullptr;
      manager_->Release();
      SetDiscoveryFactory(nullptr);
      SetAdapterSource(nullptr);
    }
    SetBoxModelHost(nullptr);
    SetApp(nullptr);
  }

  // The fake box with the given configuration (a set-up box), found by
  // the box manager.
  COstrelBox* FindBox(const std::string& config) {
    PeerCommand(boxCtl_, R"(reset {"user": "admin", "password": "vorpl", "config": )" + config + "}");
    PeerCommand(discoveryCtl_, "replies good");
    const char* address = getenv("OX_PEER_DISCOVERY_ADDR");
    EXPECT_NE(address, nullptr);
    if (!address) return nullptr;
    g_adapterAddress = ntohl(inet_addr(address));
    SetDiscoveryFactory(&LoopbackDiscovery);
    manager_ = new COstrelBoxManager();
    g_pBoxManager = manager_;
    EXPECT_EQ(manager_->Initialize(), S_OK);
    EXPECT_EQ(manager_->StartSearch(300), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return manager_->GetBoxCount() == 1; }, kWait));
    ComPtr<COstrelBox> box;
    manager_->GetBox(0, box.Put());
    if (box) EXPECT_TRUE(PumpUntil([&] { return box->GetRemoteStatus() != 0; }, kWait));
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

  CAppBase app_;
  test::TestHost host_;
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

}  // namespace
}  // namespace ox::wizard
