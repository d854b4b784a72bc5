// The online account dialog: pages of the online account service in the
// web browser. A local wait page shows while the dialog logs in to the box
// and reads its configuration; then the service's page is loaded, its
// wizard started, and its scripts ask for the box's and the program's
// parameters through the browser's external object (answered only to the
// service's own documents, see core/skin/browser). A page that cannot be
// loaded or started gives the local error page.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/box/box_config.h"
#include "core/box/box_model.h"
#include "core/skin/browser/web_browser_host.h"
#include "core/skin/toolkit/base_dlg.h"
#include "core/wizard/account/account_events.h"
#include "core/wizard/account/account_flow.h"
#include "framework/com/com.h"

namespace ox::wizard {

class CWzAccount : public CBaseDlg,
                   public IWebBrowserControlSiteExternalEvents,
                   public IOXSessionCallback,
                   private IAccountHost {
 public:
  // mode: kAccountModeAccount, kAccountModeRegister, kAccountModeMobile.
  CWzAccount(int mode, CWnd* parent);
  ~CWzAccount() override;

  void SetBox(COstrelBox* box) { box_ = RetainCom(box); }
  // 0 nothing decided, 1 closed normally, -1 closed by the page with a
  // negative flag, -2 the error page was reached.
  int GetResult() const { return flow_.Result(); }

  // Subscribers hear the events in the order they came (at most 10000).
  bool Subscribe(IWzAccountEvents* sink);
  void Unsubscribe(IWzAccountEvents* sink);

  // The password question when the box refuses its password (true: a new
  // one was stored, log in again). Without one of its own the dialog asks
  // the program's (SetAccountPasswordQuestion); with neither none is asked
  // and the page goes on without the box's configuration.
  using PasswordQuestion = std::function<bool(COstrelBox* box, CWnd* parent)>;
  void SetPasswordQuestion(PasswordQuestion question) { askPassword_ = std::move(question); }

  CExplorer* Explorer(int index) const { return explorers_[index].get(); }
  const BoxConfig& Config() const { return config_; }
  const AccountFlow& Flow() const { return flow_; }

  // The external object's calls (a service page's scripts).
  void FinishWizard(int result) override;
  void GetClientOstrelboxes(std::wstring& out) override;
  void GetRegisteringOstrelbox(std::wstring& out) override;
  void SetContainerSize(int, int) override {}
  void OpenURL(const wchar_t* url) override;
  void QueryFlag(bool& out) override { out = AccountQueryFlag(mode_); }
  void GetPlayerInfo(std::wstring& out) override;

  // The box session.
  void OnSessionNotify(COstrelBoxSession* session, int bits) override;
  void OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  OptResult OnClose() override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnWindowPosChanging(WINDOWPOS* pos) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  class AccountBrowser;

  // IAccountHost
  IAccountBrowser& Browser(int index) override;
  void ShowBrowser(int index) override;
  void PostCommand(int command) override;
  void EndDialog(int code) override;
  bool HasBox() override { return box_ != nullptr; }
  void OpenSession() override;
  bool AskBoxPassword() override;
  void ResetConfig() override { config_.Reset(); }
  void ShowDialog(bool first) override;
  void WizardStarted() override;

  bool CreateBrowsers();
  void OnBrowserDocument(int index, const std::vector<Variant>& args);
  void Layout();
  void EndSession();
  template <class F>
  void Fire(F f);

  int mode_;
  std::vector<IWzAccountEvents*> sinks_;
  ComPtr<COstrelBox> box_;
  ComPtr<COstrelBoxSession> session_;
  bool configAsked_ = false;
  BoxConfig config_;
  AccountFlow flow_{*this};
  bool shown_ = false;
  int visible_ = 0;
  std::unique_ptr<CExplorer> explorers_[2];
  std::unique_ptr<AccountBrowser> browsers_[2];
  PasswordQuestion askPassword_;
};

// The program's password question for every account dialog without one of
// its own: the box password dialog, handed in by the program's start-up
// (the dialogs of the box sit above this library). null: none. Returns the
// previous one.
CWzAccount::PasswordQuestion SetAccountPasswordQuestion(CWzAccount::PasswordQuestion question);

// Runs the dialog for box (or none) and gives its result.
int ShowAccountDialog(int mode, CWnd* parent, COstrelBox* box);
// The same with a subscriber for the run; 0 at once without a parent.
int ShowAccountDialogEx(int mode, CWnd* parent, COstrelBox* box, IWzAccountEvents* sink);

}  // namespace ox::wizard
