// The online account dialog's course, apart from its window: the commands
// it posts itself (wait page, box session, service page, starting the
// page's wizard, ending, the error page), what a loaded document moves on,
// what the page's close and the dialog's buttons decide, and the end code.
//
// The dialog's two browsers: 0 shows the service's pages and the error
// page, 1 the local wait page. The window side (CWzAccount) carries out
// what the host is asked for and feeds back commands, documents and the
// session's outcome.
//
// Portable; UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace ox::wizard {

// The commands of the dialog (its own posted messages).
enum AccountCommand : int {
  kAccountStart = 1000,        // posts the wait page
  kAccountWaitPage = 1001,     // browser 1 opens the local wait page
  kAccountSession = 1002,      // the box session: log in, read the configuration
  kAccountPassword = 1003,     // the box password was refused: ask for it
  kAccountServicePage = 1004,  // browser 0 opens the account service's page
  kAccountStartWizard = 1005,  // the page's "StartWizard"
  kAccountEnd = 1006,          // the dialog ends by its result
  kAccountError = 1007,        // the error page; a second time the dialog ends
};

// The modes of the dialog and what they tell the page.
enum AccountMode : int { kAccountModeAccount = 0, kAccountModeRegister = 1, kAccountModeMobile = 2 };

// The action of the common parameters: "account", "register_box" or
// "mobile_settings" (another mode: "account").
const char16_t* AccountAction(int mode);
// What QueryFlag answers: true unless the dialog registers a box.
inline bool AccountQueryFlag(int mode) { return mode != kAccountModeRegister; }

// The result of a page's close by the sign of its flag: 0, 1 or -1.
int AccountCloseResult(long flag);
// The dialog's end code for a result: 1 for 0, 2 for a positive and 3 for
// a negative result.
int AccountEndCode(int result);

// The session's refusal of the box password.
inline constexpr int32_t kAccountAuthRefused = static_cast<int32_t>(0x92340068u);

// One browser of the dialog as the course uses it.
class IAccountBrowser {
 public:
  // false when the navigation could not be started.
  virtual bool NavigateFile(std::u16string_view name) = 0;
  virtual bool NavigateAccountWizard() = 0;
  // Calls the loaded page's script function name without arguments.
  virtual bool CallScript(std::u16string_view name) = 0;

 protected:
  ~IAccountBrowser() = default;
};

// What the dialog window does for the course.
class IAccountHost {
 public:
  virtual IAccountBrowser& Browser(int index) = 0;
  // Brings browser index into view (the other out of sight).
  virtual void ShowBrowser(int index) = 0;
  // Posts command to the dialog (handled later, through OnCommand).
  virtual void PostCommand(int command) = 0;
  virtual void EndDialog(int code) = 0;
  // The box session: opens one with the dialog as its callback unless one
  // runs; nothing without a box.
  virtual bool HasBox() = 0;
  virtual void OpenSession() = 0;
  // The box password dialog; true for OK (a new password stored).
  virtual bool AskBoxPassword() = 0;
  // The dialog's box configuration emptied.
  virtual void ResetConfig() = 0;
  // The client area made 558 x 460; first: the dialog is about to show
  // for the first time (its subscribers told, then shown).
  virtual void ShowDialog(bool first) = 0;
  // The page's wizard has started (the subscribers told).
  virtual void WizardStarted() = 0;

 protected:
  ~IAccountHost() = default;
};

class AccountFlow {
 public:
  explicit AccountFlow(IAccountHost& host) : host_(host) {}

  void OnCommand(int command);
  // A browser's top-level document is in.
  void OnDocumentComplete();
  // A browser could not load a page.
  void OnNavigateError() { host_.PostCommand(kAccountError); }

  // The box session: running (opened), ended with hr (it ends after the
  // configuration read or when it failed), the configuration read.
  void OnSessionStarted() { sessionRunning_ = true; }
  void OnSessionEnded(int32_t hr);
  // After a successful read (the configuration already copied).
  void OnConfigRead() { host_.PostCommand(kAccountServicePage); }

  // The page's close with its flag (the result kept while the error page
  // shows); ends.
  void OnPageClose(long flag);
  // The dialog's OK: result 1 unless the error page shows; ends.
  void OnOk();
  // Cancel and the close box: whether they may act now.
  bool CloseAllowed() const;
  // Cancel: as OK when closing is allowed; false when refused.
  bool OnCancel();

  int CommandState() const { return state_; }
  int Result() const { return result_; }
  bool Shown() const { return shown_; }
  bool ErrorPageShown() const { return state_ == kAccountError; }

 private:
  void End() { host_.EndDialog(AccountEndCode(result_)); }

  IAccountHost& host_;
  int state_ = kAccountStart;
  int result_ = 0;
  bool shown_ = false;
  bool sessionEnded_ = false;
  bool sessionRunning_ = false;
};

}  // namespace ox::wizard
