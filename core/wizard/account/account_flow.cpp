/*
 * Runs the dialog's course as a state machine that reaches the window only through its host. Each
 * command does one step and posts the next, so a step begins only when its posted command comes
 * back through OnCommand. A loaded document is judged by the command last recorded in state_, as
 * OnDocumentComplete is not told which page came in. result_ holds the outcome until End turns it
 * into the end code.
 */
#include "core/wizard/account/account_flow.h"

namespace ox::wizard {

const char16_t* AccountAction(int mode) {
  switch (mode) {
    case kAccountModeRegister: return u"register_box";
    case kAccountModeMobile: return u"mobile_settings";
    default: return u"account";
  }
}

int AccountCloseResult(long flag) { return flag > 0 ? 1 : flag < 0 ? -1 : 0; }

int AccountEndCode(int result) { return result == 0 ? 1 : result > 0 ? 2 : 3; }

void AccountFlow::OnCommand(int command) {
  if (command < kAccountStart || command > kAccountError) return;
  // These two leave state_ alone: the password question is a side step of the session, and the
  // error case below must still see the old state to tell a first failure from a second.
  if (command != kAccountPassword && command != kAccountError) state_ = command;
  switch (command) {
    case kAccountStart:
      host_.PostCommand(kAccountWaitPage);
      break;
    case kAccountWaitPage:
      if (!host_.Browser(1).NavigateFile(u"OstrelAccountWait.html"))
        host_.PostCommand(kAccountError);
      break;
    case kAccountSession:
      if (host_.HasBox()) host_.OpenSession();
      break;
    case kAccountPassword:
      if (host_.AskBoxPassword()) {
        host_.PostCommand(kAccountSession);
      } else {
        host_.ResetConfig();
        host_.PostCommand(kAccountServicePage);
      }
      break;
    case kAccountServicePage:
      if (!host_.Browser(0).NavigateAccountWizard()) host_.PostCommand(kAccountError);
      break;
    case kAccountStartWizard:
      if (host_.Browser(0).CallScript(u"StartWizard")) {
        host_.ShowBrowser(0);
        host_.WizardStarted();
      } else {
        host_.PostCommand(kAccountError);
      }
      break;
    case kAccountEnd:
      End();
      break;
    case kAccountError:
      // A failed error page posts kAccountError again, so without this check the course would loop
      // for as long as the page fails to load.
      if (state_ == kAccountError) {
        host_.EndDialog(3);
        break;
      }
      state_ = kAccountError;
      result_ = -2;
      host_.ShowBrowser(0);
      if (!host_.Browser(0).NavigateFile(u"OstrelAccountError.html"))
        host_.PostCommand(kAccountError);
      break;
  }
}

void AccountFlow::OnDocumentComplete() {
  host_.ShowDialog(!shown_);
  shown_ = true;
  switch (state_) {
    case kAccountWaitPage:
      host_.ShowBrowser(1);
      host_.PostCommand(host_.HasBox() ? kAccountSession : kAccountServicePage);
      break;
    case kAccountServicePage:
      host_.PostCommand(kAccountStartWizard);
      break;
    case kAccountEnd:
      End();
      break;
    default:
      break;
  }
}

void AccountFlow::OnSessionEnded(int32_t hr) {
  // The refusal is itself a negative code, so it is tested before the general failure. A
  // non-negative hr posts nothing, since OnConfigRead posts the service page.
  if (hr == kAccountAuthRefused) {
    host_.PostCommand(kAccountPassword);
  } else if (hr < 0) {
    host_.ResetConfig();
    host_.PostCommand(kAccountServicePage);
  }
  sessionRunning_ = false;
  sessionEnded_ = true;
}

void AccountFlow::OnPageClose(long flag) {
  if (!ErrorPageShown()) result_ = AccountCloseResult(flag);
  host_.PostCommand(kAccountEnd);
}

void AccountFlow::OnOk() {
  if (!ErrorPageShown()) result_ = 1;
  host_.PostCommand(kAccountEnd);
}

// Closing waits for the box session to end; on the error page without a
// session the user can always leave.
bool AccountFlow::CloseAllowed() const {
  return sessionEnded_ || (ErrorPageShown() && !sessionRunning_);
}

bool AccountFlow::OnCancel() {
  if (!CloseAllowed()) return false;
  OnOk();
  return true;
}

}  // namespace ox::wizard
