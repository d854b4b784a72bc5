// Test support of the remote-access pages' tests (under Wine): the wizard
// against the fake box that the box manager finds by its own discovery,
// the PC's one adapter 127.0.0.1/8 with the fake router (127.0.0.2) as its
// gateway, the English language file, and the sheet's pages by template.
#pragma once

#include <winsock2.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "core/lang/res_db.h"
#include "core/wizard/setup/testing/loopback_discovery.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_resource.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "protocol/discovery/discovery.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::wizard::testing_support {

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
