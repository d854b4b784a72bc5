/*
 * Runs AccountFlow without a window, against a fake host and two fake browsers that record calls
 * and answer from plain flags. The tests play the outside world by reporting documents, session
 * outcomes, navigation errors and buttons to the flow, then call Pump to hand the posted commands
 * back to it. An event and the commands it posts are thus separate steps, and the state between
 * them can be checked. A fake's answer has to be set before the Pump that runs the step asking for
 * it.
 */
#include "core/wizard/account/account_flow.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace ox::wizard {
namespace {

// A browser that records what it was asked and answers as told.
struct FakeExplorer : IAccountBrowser {
  bool NavigateFile(std::u16string_view name) override {
    calls.push_back(u"file:" + std::u16string(name));
    return navigateOk;
  }
  bool NavigateAccountWizard() override {
    calls.push_back(u"service");
    return navigateOk && serviceOk;
  }
  bool CallScript(std::u16string_view name) override {
    calls.push_back(u"script:" + std::u16string(name));
    return scriptOk;
  }
  std::vector<std::u16string> calls;
  bool navigateOk = true;
  bool serviceOk = true;
  bool scriptOk = true;
};

// The dialog window: posted commands queue up and run when pumped.
struct FakeDialog : IAccountHost {
  IAccountBrowser& Browser(int index) override { return browsers[index]; }
  void ShowBrowser(int index) override { visible = index; }
  void PostCommand(int command) override { posted.push_back(command); }
  void EndDialog(int code) override {
    // Keeps the first end code, so a later end cannot hide it. 0 can stand for "not ended" because
    // AccountEndCode gives only 1, 2 or 3.
    if (!endCode) endCode = code;
  }
  bool HasBox() override { return box; }
  void OpenSession() override { ++sessions; }
  bool AskBoxPassword() override {
    ++passwordQuestions;
    return passwordOk;
  }
  void ResetConfig() override { ++resets; }
  // Adds 1 only when first is true, so repeated calls for later documents leave the count at one.
  void ShowDialog(bool first) override { firstShows += first; }
  void WizardStarted() override { ++started; }

  // Runs the posted commands until none is left or the dialog ended.
  void Pump(AccountFlow& flow) {
    // Commands posted while one is handled join the back of the queue and run in the same call.
    // Once the dialog has ended, those still waiting stay unhandled.
    while (!posted.empty() && !endCode) {
      int command = posted.front();
      posted.pop_front();
      flow.OnCommand(command);
    }
  }

  FakeExplorer browsers[2];
  std::deque<int> posted;
  int visible = -1, endCode = 0, sessions = 0, passwordQuestions = 0, resets = 0,
      firstShows = 0, started = 0;
  bool box = false, passwordOk = false;
};

// Up to the service page's wizard running (its document and script).
void RunToStartedPage(FakeDialog& dialog, AccountFlow& flow) {
  // Needs a dialog without a box and with the default answers. With a box the state would be
  // kAccountSession when the second document arrives, and that document would move nothing on.
  flow.OnCommand(kAccountStart);
  dialog.Pump(flow);
  flow.OnDocumentComplete();  // the wait page
  dialog.Pump(flow);
  flow.OnDocumentComplete();  // the service page
  dialog.Pump(flow);
}

TEST(AccountFlowTest, WithoutABoxTheServicePageFollowsTheWaitPage) {
  FakeDialog dialog;
  AccountFlow flow(dialog);
  flow.OnCommand(kAccountStart);
  dialog.Pump(flow);
  EXPECT_EQ(flow.CommandState(), kAccountWaitPage);
  EXPECT_EQ(dialog.browsers[1].calls, std::vector<std::u16string>{u"file:OstrelAccountWait.html"});
  // Starting the navigation does not show the dialog; the first completed document does.
  EXPECT_EQ(dialog.firstShows, 0);
  flow.OnDocumentComplete();
  EXPECT_EQ(dialog.firstShows, 1);
  EXPECT_TRUE(flow.Shown());
  EXPECT_EQ(dialog.visible, 1);
  dialog.Pump(flow);
  // Without a box the wait page's document posts the service page directly, so no session is
  // opened on the way.
  EXPECT_EQ(dialog.sessions, 0);
  EXPECT_EQ(dialog.browsers[0].calls, std::vector<std::u16string>{u"service"});
  flow.OnDocumentComplete();
  dialog.Pump(flow);
  EXPECT_EQ(dialog.firstShows, 1);
  EXPECT_EQ(dialog.browsers[0].calls.back(), u"script:StartWizard");
  EXPECT_EQ(dialog.visible, 0);
  EXPECT_EQ(dialog.started, 1);
  EXPECT_EQ(flow.CommandState(), kAccountStartWizard);
  // No session ever ran: Cancel and the close box stay shut; the page's
  // close and OK work.
  EXPECT_FALSE(flow.CloseAllowed());
  EXPECT_FALSE(flow.OnCancel());
  EXPECT_TRUE(dialog.posted.empty());
  flow.OnOk();
  dialog.Pump(flow);
  EXPECT_EQ(dialog.endCode, 2);
  EXPECT_EQ(flow.Result(), 1);
}

TEST(AccountFlowTest, ThePageCloseGivesResultAndEndCode) {
  struct Case {
    long flag;
    int result, code;
  };
  // Flag 5 shows that only the sign counts: it becomes result 1 and then end code 2, just as flag
  // 1 does. Flag -3 becomes -1 and code 3, and flag 0 stays 0 with code 1.
  for (Case c : {Case{0, 0, 1}, Case{5, 1, 2}, Case{-3, -1, 3}, Case{1, 1, 2}}) {
    FakeDialog dialog;
    AccountFlow flow(dialog);
    RunToStartedPage(dialog, flow);
    flow.OnPageClose(c.flag);
    dialog.Pump(flow);
    EXPECT_EQ(flow.Result(), c.result) << c.flag;
    EXPECT_EQ(dialog.endCode, c.code) << c.flag;
  }
}

TEST(AccountFlowTest, WithABoxTheSessionRunsFirstAndHoldsTheCloseBox) {
  FakeDialog dialog;
  dialog.box = true;
  AccountFlow flow(dialog);
  flow.OnCommand(kAccountStart);
  dialog.Pump(flow);
  flow.OnDocumentComplete();
  dialog.Pump(flow);
  EXPECT_EQ(dialog.sessions, 1);
  EXPECT_EQ(flow.CommandState(), kAccountSession);
  // The service page is held back until the session reports, so browser 0 has not been asked for
  // anything yet.
  EXPECT_TRUE(dialog.browsers[0].calls.empty());
  flow.OnSessionStarted();
  EXPECT_FALSE(flow.CloseAllowed());
  // The read posts the service page, while the successful end posts nothing and only unlocks
  // closing. Together they must therefore open the page once, which the check on browser 0 below
  // confirms.
  flow.OnConfigRead();
  flow.OnSessionEnded(0);
  EXPECT_TRUE(flow.CloseAllowed());
  dialog.Pump(flow);
  EXPECT_EQ(dialog.resets, 0);
  EXPECT_EQ(dialog.browsers[0].calls, std::vector<std::u16string>{u"service"});
  // Cancel takes the same way as OK once it is allowed, so it gives result 1 and end code 2.
  EXPECT_TRUE(flow.OnCancel());
  dialog.Pump(flow);
  EXPECT_EQ(dialog.endCode, 2);
}

TEST(AccountFlowTest, SessionFailures) {
  // The password refused: asked again (OK: a new session; cancelled: on
  // without the configuration). Another failure: on without it.
  struct Case {
    int32_t hr;
    bool passwordOk;
    int questions, sessions, resets;
  };
  // In the first case the stored password leads to a second session, which has not reported yet,
  // so the service page is still unopened. In the other two the configuration is reset once and
  // the service page follows, with no question asked for the plain failure.
  for (Case c : {Case{kAccountAuthRefused, true, 1, 2, 0},
                 Case{kAccountAuthRefused, false, 1, 1, 1},
                 Case{static_cast<int32_t>(0x80004005u), false, 0, 1, 1}}) {
    FakeDialog dialog;
    dialog.box = true;
    dialog.passwordOk = c.passwordOk;
    AccountFlow flow(dialog);
    flow.OnCommand(kAccountStart);
    dialog.Pump(flow);
    flow.OnDocumentComplete();
    dialog.Pump(flow);
    flow.OnSessionStarted();
    flow.OnSessionEnded(c.hr);
    dialog.Pump(flow);
    EXPECT_EQ(dialog.passwordQuestions, c.questions);
    EXPECT_EQ(dialog.sessions, c.sessions);
    EXPECT_EQ(dialog.resets, c.resets);
    EXPECT_EQ(dialog.browsers[0].calls.size(), c.sessions == 2 ? 0u : 1u);
    EXPECT_TRUE(flow.CloseAllowed());
  }
}

TEST(AccountFlowTest, ErrorPageAndItsSecondFailure) {
  // A wait page that cannot load, a service page that cannot load, a
  // page without StartWizard, a navigation error: each shows the error
  // page with result -2.
  for (int step = 0; step < 4; ++step) {
    FakeDialog dialog;
    AccountFlow flow(dialog);
    flow.OnCommand(kAccountStart);
    // Only browser 1 fails here. Browser 0 can still load the error page, so the course stops
    // there and does not end.
    if (step == 0) dialog.browsers[1].navigateOk = false;
    dialog.Pump(flow);
    if (step > 0) {
      flow.OnDocumentComplete();
      // Set after the document but before the Pump, because the service page is only asked for
      // when its posted command is handled.
      if (step == 1) dialog.browsers[0].serviceOk = false;
      dialog.Pump(flow);
    }
    if (step >= 2) {
      if (step == 2) dialog.browsers[0].scriptOk = false;
      // Step 3 reports the failure in place of the service page's document, so StartWizard is
      // never called. Step 2 delivers the document and lets the script call fail.
      if (step == 3) flow.OnNavigateError();
      else flow.OnDocumentComplete();
      dialog.browsers[0].navigateOk = true;
      dialog.Pump(flow);
    }
    EXPECT_TRUE(flow.ErrorPageShown()) << step;
    EXPECT_EQ(flow.Result(), -2) << step;
    EXPECT_EQ(dialog.browsers[0].calls.back(), u"file:OstrelAccountError.html") << step;
    EXPECT_EQ(dialog.visible, 0) << step;
    if (step == 0) {
      // The error page did not load either: the second failure ends.
      dialog.browsers[0].navigateOk = false;
      FakeDialog again;
      // With both browsers failing, the wait page's failure leads to the error page, whose own
      // failure posts kAccountError once more. The flow is then already in the error state and
      // ends with code 3, all within one Pump.
      again.browsers[0].navigateOk = again.browsers[1].navigateOk = false;
      AccountFlow failing(again);
      failing.OnCommand(kAccountStart);
      again.Pump(failing);
      EXPECT_EQ(again.endCode, 3);
      EXPECT_EQ(failing.Result(), -2);
      continue;
    }
    EXPECT_EQ(dialog.endCode, 0) << step;
    // The page's close keeps the result; no session: Cancel works.
    EXPECT_TRUE(flow.CloseAllowed()) << step;
    // A load error reported while the error page is showing counts as the second failure, even
    // though the page's navigation had started.
    flow.OnNavigateError();
    dialog.Pump(flow);
    EXPECT_EQ(dialog.endCode, 3) << step;
  }
}

TEST(AccountFlowTest, OnTheErrorPageCancelWaitsForARunningSession) {
  FakeDialog dialog;
  dialog.box = true;
  AccountFlow flow(dialog);
  flow.OnCommand(kAccountStart);
  dialog.Pump(flow);
  flow.OnDocumentComplete();
  dialog.Pump(flow);
  // This report is what blocks Cancel below: on the error page, closing is otherwise allowed when
  // no session is running.
  flow.OnSessionStarted();
  flow.OnNavigateError();
  dialog.Pump(flow);
  ASSERT_TRUE(flow.ErrorPageShown());
  EXPECT_FALSE(flow.OnCancel());
  flow.OnSessionEnded(0);
  EXPECT_TRUE(flow.OnCancel());
  flow.OnPageClose(7);  // ignored on the error page: the result stays
  dialog.Pump(flow);
  // Neither the accepted Cancel nor the page's positive flag replaces -2, and a negative result
  // gives end code 3.
  EXPECT_EQ(flow.Result(), -2);
  EXPECT_EQ(dialog.endCode, 3);
}

TEST(AccountFlowTest, ModesTellThePage) {
  EXPECT_EQ(std::u16string(AccountAction(0)), u"account");
  EXPECT_EQ(std::u16string(AccountAction(1)), u"register_box");
  EXPECT_EQ(std::u16string(AccountAction(2)), u"mobile_settings");
  EXPECT_TRUE(AccountQueryFlag(0));
  EXPECT_FALSE(AccountQueryFlag(1));
  EXPECT_TRUE(AccountQueryFlag(2));
}

}  // namespace
}  // namespace ox::wizard
