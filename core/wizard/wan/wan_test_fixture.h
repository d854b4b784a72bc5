// Test support of the remote-access pages' tests (under Wine): the wizard
// against the fake box that the box manager finds by its own discovery,
// the PC's one adapter 127.0.0.1/8 with the fake router (127.0.0.2) as its
// gateway, the English language file, the sheet's pages by template, and
// the page controls as a person works them.
#pragma once

#include <winsock2.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "core/lang/res_db.h"
#include "core/wizard/setup/testing/loopback_discovery.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_resource.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "protocol/discovery/discovery.h"
#include "tests/support/input_in_front.h"
#include "tests/support/peer_control.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

namespace ox::wizard::testing_support {

constexpr uint32_t Ip(int a, int b, int c, int d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

inline DWORD LoopbackAdapters(std::vector<AdapterAddresses>* out) {
  AdapterAddresses a;
  a.name = "loop";
  a.address = inet_addr("127.0.0.1");
  a.gateway = inet_addr("127.0.0.2");
  a.pairs[0] = {a.address, inet_addr("255.0.0.0")};
  a.pairCount = 1;
  *out = {a};
  return 0;
}

class WanWizardTest : public testing::Test {
 protected:
  static constexpr int kWait = 30000;

  void SetUp() override {
    SetApp(&app_);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    DeleteFileW(app_.GetProfilePath().c_str());
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&icc);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
    GetLanguageDB().SetProductName(L"Ostrelbox");
    GetLanguageDB().SetSoftwareName(L"OstrelPlayer");
    test::StartBoxTest(&host_, &profile_);
    boxCtl_ = test::PeerPort("BOX_CTL");
    discoveryCtl_ = test::PeerPort("DISCOVERY_CTL");
    routerCtl_ = test::PeerPort("ROUTER_CTL");
    routerHttp_ = test::PeerPort("ROUTER_HTTP");
    ASSERT_NE(boxCtl_, 0);
    ASSERT_NE(routerCtl_, 0);
    test::PeerCommand(discoveryCtl_, "reset");
    test::PeerCommand(routerCtl_, "reset");
    SetAdapterListFunction(&LoopbackAdapters);
  }

  void TearDown() override {
    SetAdapterListFunction(nullptr);
    StopResponderManager(manager_);
    SetBoxModelHost(nullptr);
    SetApp(nullptr);
  }

  // The fake box with a scenario, found by discovery with the given reply
  // variants (all of them lead to the fake box); the first box found.
  COstrelBox* FindBox(const std::string& scenario = R"({"user": "admin", "password": "vorpl"})",
                      const char* replies = "good", int count = 1) {
    test::PeerCommand(boxCtl_, "reset " + scenario);
    test::PeerCommand(discoveryCtl_, std::string("replies ") + replies);
    manager_ = StartResponderManager();
    if (!manager_) return nullptr;
    EXPECT_TRUE(test::PumpUntil([&] { return manager_->GetBoxCount() == count; }, kWait));
    ComPtr<COstrelBox> box;
    manager_->GetBox(0, box.Put());
    if (box) {
      EXPECT_TRUE(test::PumpUntil([&] { return box->GetRemoteStatus() != 0; }, kWait));
    }
    return box.Get();  // the manager keeps it
  }

  static UINT ActiveTemplate(CWizardDlg& sheet) {
    CPropertyPage* page = sheet.GetActivePage();
    return page ? static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate)) : 0;
  }

  // The sheet run modally, the script driving it from inside.
  void Run(CWizardDlg& sheet, const std::function<void()>& script) {
    ModalDriver driver({[&](CWnd&) { script(); }}, 150000);
    sheet.DoModal();
    EXPECT_FALSE(driver.timedOut());
  }

  static bool WaitForPage(CWizardDlg& sheet, UINT templateId) {
    return test::PumpUntil([&] {
      return ActiveTemplate(sheet) == templateId && !static_cast<CPgBase*>(sheet.GetActivePage())->IsBusy();
    }, kWait);
  }
  static bool Go(CWizardDlg& sheet, int button, UINT templateId) {
    sheet.PressButton(button);
    return WaitForPage(sheet, templateId);
  }
  static HWND Page(CWizardDlg& sheet) { return sheet.GetActivePage()->m_hWnd; }
  static std::wstring Text(CWizardDlg& sheet, int id) {
    wchar_t buffer[512] = {};
    ::GetDlgItemTextW(Page(sheet), id, buffer, 512);
    return buffer;
  }
  static void SetText(CWizardDlg& sheet, int id, const wchar_t* text) { ::SetDlgItemTextW(Page(sheet), id, text); }
  static void SetAddress(CWizardDlg& sheet, int id, uint32_t address) {
    ::SendDlgItemMessageW(Page(sheet), id, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
  }
  static uint32_t Address(CWizardDlg& sheet, int id) {
    DWORD address = 0;
    ::SendDlgItemMessageW(Page(sheet), id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    return address;
  }
  static bool Visible(CWizardDlg& sheet, int id) {
    HWND control = ::GetDlgItem(Page(sheet), id);
    return control && (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
  }
  static bool Enabled(CWizardDlg& sheet, int id) { return ::IsWindowEnabled(::GetDlgItem(Page(sheet), id)) != FALSE; }
  static void Click(CWizardDlg& sheet, int id) {
    ::SendMessageW(Page(sheet), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(Page(sheet), id)));
  }
  static void Check(CWizardDlg& sheet, int id, bool on) {
    ::CheckDlgButton(Page(sheet), id, on ? BST_CHECKED : BST_UNCHECKED);
    Click(sheet, id);
  }
  // A radio of the page clicked with real input; the others of its group
  // must go off.
  static void Choose(CWizardDlg& sheet, int radio) {
    HWND button = ::GetDlgItem(Page(sheet), radio);
    EXPECT_TRUE(test::InputInFront(button, [&] { test::ClickWindow(button); },
                                   [&] { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }, kWait));
    for (int id : {IDC_WZ_TRY_AGAIN, IDC_WZ_ROUTER_CONFIG, IDC_WZ_CONTINUE})
      if (id != radio) EXPECT_NE(::IsDlgButtonChecked(Page(sheet), id), BST_CHECKED) << id;
  }
  static void Select(CWizardDlg& sheet, int combo, int index) {
    HWND control = ::GetDlgItem(Page(sheet), combo);
    ::SendMessageW(control, CB_SETCURSEL, index, 0);
    ::SendMessageW(Page(sheet), WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
  }
  // The fake box's configuration writes by code, in order; the last
  // deciphered body of one code.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    for (auto& r : test::PeerRecords(boxCtl_, "MSG")) {
      const std::string& c = r["code"];
      if (c == "110" || c == "112" || c == "114" || c == "116" || c == "117" || c == "144" || c == "192")
        writes.push_back(c);
    }
    return writes;
  }
  std::string LastBody(const std::string& code) {
    std::string found;
    for (auto& r : test::PeerRecords(boxCtl_, "MSG"))
      if (r["code"] == code) found = r["plain"];
    return found;
  }
  // The activation page after the apply page's Next, with its status
  // lines until it moves on by itself.
  // (pressNext false: the apply page was left already.)
  std::vector<std::wstring> ActivationUntilItMovesOn(CWizardDlg& sheet, const char* event, bool pressNext = true) {
    std::vector<std::wstring> lines;
    if (pressNext) sheet.PressButton(PSBTN_NEXT);
    bool sent = event == nullptr;
    HWND page = nullptr;
    test::PumpUntil([&] {
      if (ActiveTemplate(sheet) != IDD_WZ_ACTIVATE_WAN) return page != nullptr;
      page = Page(sheet);
      std::wstring line = Text(sheet, IDC_WZ_STATUS);
      if (!line.empty() && (lines.empty() || lines.back() != line)) lines.push_back(line);
      if (!sent && static_cast<CPgBase*>(sheet.GetActivePage())->BusyState() == 3) {
        // One event, or several separated by '|'.
        std::string events = event;
        for (size_t start = 0; start <= events.size();) {
          size_t end = events.find('|', start);
          if (end == std::string::npos) end = events.size();
          test::PeerCommand(boxCtl_, "event " + events.substr(start, end - start));
          start = end + 1;
        }
        sent = true;
      }
      return false;
    }, 60000);
    // The line the page left when it moved on.
    wchar_t last[512] = {};
    if (page) ::GetDlgItemTextW(page, IDC_WZ_STATUS, last, 512);
    if (*last && (lines.empty() || lines.back() != last)) lines.push_back(last);
    return lines;
  }

  static CWzUpnpDetect* RouterPage(CWizardDlg& sheet) {
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      if (auto* page = dynamic_cast<CWzUpnpDetect*>(sheet.GetPage(i))) return page;
    return nullptr;
  }

  // Passes the remote-access page (remote access left on, automatic).
  static bool PassEnablePage(CWizardDlg& sheet) {
    if (!test::PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_WAN_ENABLE; }, kWait)) return false;
    sheet.PressButton(PSBTN_NEXT);
    return true;
  }

  CAppBase app_;
  test::TestHost host_;
  test::TempProfile profile_;
  COstrelBoxManager* manager_ = nullptr;
  int boxCtl_ = 0, discoveryCtl_ = 0, routerCtl_ = 0, routerHttp_ = 0;
};

}  // namespace ox::wizard::testing_support
