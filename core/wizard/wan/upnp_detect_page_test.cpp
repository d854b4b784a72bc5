// The router page under Wine, headless, through the wizard's sheet driver:
// the fake box found by the box manager's own discovery, the fake router
// (tests/peers/router.py) on 127.0.0.2 as the gateway of the adapter the
// test puts on the box's subnet. The page is reached through the sheet's
// own page order: remote access asked for, left on at the remote-access
// page (the automatic route), the box's private address setting the
// IP-setup flag.
#include <set>
#include <string>
#include <vector>

#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_resource.h"
#include "core/wizard/wan/wan_test_fixture.h"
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
}
}  // namespace ox::test

namespace ox::wizard {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

class UpnpDetectPageTest : public testing_support::WanWizardTest {
 protected:
  struct Outcome {
    bool reachedApply = false;
    UINT after = 0;  // the page that followed the router page
    int routerOutcome = 0;
    std::set<std::wstring> statusTexts;
    uint32_t routerAddress = 0;
    uint16_t routerPort = 0;
    std::string path;
  };

  // Remote access asked for (mode 1): after the silent login and the
  // remote-access page the router page runs, then the wizard goes on by
  // itself: to the apply page when the router was set up, else to the
  // try-again page.
  Outcome RunToApply(COstrelBox* box) {
    Outcome o;
    CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
    CWzUpnpDetect* page = RouterPage(sheet);
    EXPECT_NE(page, nullptr);
    if (!page) return o;
    ModalDriver driver({[&](CWnd&) {
                         EXPECT_EQ(ActiveTemplate(sheet), static_cast<UINT>(IDD_WZ_LOGIN));
                         sheet.PressButton(PSBTN_NEXT);
                         EXPECT_TRUE(PassEnablePage(sheet));
                         o.reachedApply = PumpUntil([&] {
                           if (ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT) {
                             wchar_t text[256] = {};
                             ::GetDlgItemTextW(sheet.GetActivePage()->m_hWnd, IDC_WZ_STATUS, text, 256);
                             if (*text) o.statusTexts.insert(text);
                           }
                           return ActiveTemplate(sheet) == IDD_WZ_APPLY ||
                                  ActiveTemplate(sheet) == IDD_WZ_TRY_AGAIN;
                         }, kWait);
                         o.after = ActiveTemplate(sheet);
                         o.routerOutcome = page->road().routerOutcome;
                         o.routerAddress = sheet.state.edited.routerAddress;
                         o.routerPort = sheet.state.edited.routerPort;
                         o.path = sheet.state.edited.upnpUri;
                         // The wizard's closing question: yes, stop.
                         test::MessageBoxAnswers closing({}, IDYES);
                         sheet.PressButton(PSBTN_CANCEL);
                         EXPECT_TRUE(PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait));
                         sheet.PressButton(PSBTN_FINISH);
                       }},
                       90000);
    sheet.DoModal();
    EXPECT_FALSE(driver.timedOut());
    return o;
  }

};

// The gateway answers with its WAN IP connection service: its control
// endpoint becomes the box's router record, the outcome is "UPnP router
// found", and nothing else (no library, no download) was tried.
TEST_F(UpnpDetectPageTest, GatewayFound) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  test::MessageBoxAnswers answers;
  Outcome o = RunToApply(box);
  ASSERT_TRUE(o.reachedApply);
  EXPECT_EQ(o.after, static_cast<UINT>(IDD_WZ_APPLY));
  EXPECT_EQ(o.routerOutcome, kRouterUpnpFound);
  EXPECT_EQ(o.routerAddress, 0x7F000002u);
  EXPECT_EQ(o.routerPort, routerHttp_);
  EXPECT_EQ(o.path.rfind("/ctl/", 0), 0u) << o.path;
  EXPECT_TRUE(o.statusTexts.count(L"Looking for a UPnP router..."));
  const auto searches = PeerRecords(routerCtl_, "MSEARCH");
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches[0].at("ok"), "1");
  EXPECT_EQ(searches[0].at("mx"), "5");
  for (const auto& r : answers.requests()) EXPECT_EQ(r.text.find(L"router"), std::wstring::npos);
}

// No answer, and an answer from another address than the gateway's: the
// router counts as not found; without a router library in the program
// folder the steps end there, the outcome stays "failed", the box gets no
// router record and the wizard offers to try again.
TEST_F(UpnpDetectPageTest, NotFoundAndForeignReplyIgnored) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  for (const char* replies : {"none", "foreign"}) {
    SCOPED_TRACE(replies);
    PeerCommand(routerCtl_, "reset");
    PeerCommand(routerCtl_, std::string("replies ") + replies);
    test::MessageBoxAnswers answers;
    Outcome o = RunToApply(box);
    ASSERT_TRUE(o.reachedApply);
    EXPECT_EQ(o.after, static_cast<UINT>(IDD_WZ_TRY_AGAIN));
    EXPECT_EQ(o.routerOutcome, kRouterFailed);
    EXPECT_EQ(o.routerAddress, 0u);
    EXPECT_EQ(o.routerPort, 0u);
    EXPECT_EQ(o.path, "");
    EXPECT_TRUE(o.statusTexts.count(L"Looking for a UPnP router..."));
    EXPECT_TRUE(PeerRecords(routerCtl_, "GET").empty());  // nothing came of a foreign reply
    if (std::string(replies) == "foreign") {
      const auto sent = PeerRecords(routerCtl_, "REPLY");
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent[0].at("variant"), "foreign");
    }
  }
}

// Cancel while the gateway is searched: the question is asked (No as the
// default), Yes stops the search at once, the outcome is "cancelled" and
// the wizard goes on, without a router record, to the try-again page.
TEST_F(UpnpDetectPageTest, CancelDuringTheSearch) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  PeerCommand(routerCtl_, "replies none");
  // Yes to the router page's question, then to the wizard's closing one.
  test::MessageBoxAnswers answers({IDYES}, IDYES);
  CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
  CWzUpnpDetect* page = RouterPage(sheet);
  ASSERT_NE(page, nullptr);
  bool searching = false, movedOn = false;
  std::wstring cancelling;
  ULONGLONG cancelTook = 0;
  int outcome = 0;
  ModalDriver driver({[&](CWnd&) {
                       sheet.PressButton(PSBTN_NEXT);
                       EXPECT_TRUE(PassEnablePage(sheet));
                       searching = PumpUntil([&] {
                         return ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT &&
                                !PeerRecords(routerCtl_, "MSEARCH").empty();
                       }, kWait);
                       ULONGLONG start = GetTickCount64();
                       sheet.PressButton(PSBTN_CANCEL);
                       PumpUntil([&] {
                         wchar_t text[256] = {};
                         if (ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT)
                           ::GetDlgItemTextW(sheet.GetActivePage()->m_hWnd, IDC_WZ_STATUS, text, 256);
                         if (*text && cancelling.empty() && std::wstring(text) != L"Looking for a UPnP router...")
                           cancelling = text;
                         return ActiveTemplate(sheet) == IDD_WZ_TRY_AGAIN;
                       }, kWait);
                       movedOn = ActiveTemplate(sheet) == IDD_WZ_TRY_AGAIN;
                       cancelTook = GetTickCount64() - start;
                       outcome = page->road().routerOutcome;
                       sheet.PressButton(PSBTN_CANCEL);
                       EXPECT_TRUE(PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait));
                       sheet.PressButton(PSBTN_FINISH);
                     }},
                     90000);
  sheet.DoModal();
  EXPECT_FALSE(driver.timedOut());
  ASSERT_TRUE(searching);
  EXPECT_TRUE(movedOn);
  EXPECT_LT(cancelTook, 3000u);  // the search would have waited 5 s
  EXPECT_EQ(cancelling, L"Cancelling...");
  EXPECT_EQ(outcome, kRouterCancelled);
  EXPECT_EQ(sheet.state.edited.routerAddress, 0u);
  ASSERT_GE(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text, L"The router is not set up yet.\n\nDo you really want to stop?");
  EXPECT_EQ(answers.requests()[0].type & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK),
            static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
}

// The steps end while the user is asked whether to stop: the page moves on
// once the question is answered, whichever the answer (Yes no longer
// changes the outcome of steps that already ended).
TEST_F(UpnpDetectPageTest, StepsEndingWhileTheCancelQuestionIsOpen) {
  COstrelBox* box = FindBox();
  ASSERT_NE(box, nullptr);
  PeerCommand(routerCtl_, "replies none");
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    CWizardDlg sheet(1, kTaskRemoteAccess, box, nullptr);
    CWzUpnpDetect* page = RouterPage(sheet);
    ASSERT_NE(page, nullptr);
    bool endedWhileAsked = false, movedOn = false;
    int asked = 0;
    MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest&) {
      // The router page's question; after it the wizard's closing one: yes.
      if (asked++ > 0) return IDYES;
      endedWhileAsked = PumpUntil([&] { return !page->IsWorking(); }, kWait);
      return answer;
    });
    ModalDriver driver({[&](CWnd&) {
                         sheet.PressButton(PSBTN_NEXT);
                         EXPECT_TRUE(PassEnablePage(sheet));
                         EXPECT_TRUE(PumpUntil([&] {
                           return ActiveTemplate(sheet) == IDD_WZ_UPNP_DETECT &&
                                  !PeerRecords(routerCtl_, "MSEARCH").empty();
                         }, kWait));
                         sheet.PressButton(PSBTN_CANCEL);
                         movedOn = PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_TRY_AGAIN; }, kWait);
                         sheet.PressButton(PSBTN_CANCEL);
                         EXPECT_TRUE(PumpUntil([&] { return ActiveTemplate(sheet) == IDD_WZ_FINISH; }, kWait));
                         sheet.PressButton(PSBTN_FINISH);
                       }},
                       120000);
    sheet.DoModal();
    SetMessageBoxHandler(std::move(previous));
    EXPECT_FALSE(driver.timedOut());
    EXPECT_TRUE(endedWhileAsked);
    EXPECT_TRUE(movedOn);
    EXPECT_EQ(page->road().routerOutcome, kRouterFailed);
    PeerCommand(routerCtl_, "reset");
    PeerCommand(routerCtl_, "replies none");
  }
}

}  // namespace
}  // namespace ox::wizard
