/*
 * Runs the modal account dialog, which holds two browser windows, one in view and the other parked
 * off screen. Page loads, buttons, posted commands and the progress of the box session are passed
 * to flow_, which holds the course of the dialog. The window starts hidden and appears with the
 * first ShowDialog call. OpenSession connects to the box and reads its configuration once into
 * config_, from which the page's scripts later get the box's parameters. Subscribed sinks hear of
 * the dialog's stages.
 */
#include "core/wizard/account/account_dialog.h"

#include <exdispid.h>
#include <shellapi.h>

#include <algorithm>
#include <mutex>

#include "core/box/box_log.h"
#include "core/lang/app_message.h"
#include "core/util/wide.h"
#include "core/web/box_web_params.h"
#include "core/wizard/account/account_resource.h"

#ifndef DISPID_AMBIENT_DLCONTROL
#define DISPID_AMBIENT_DLCONTROL (-5512)
#endif

namespace ox::wizard {
namespace {

// Images, videos and background sounds; never from the cache; silent.
constexpr int kDownloadControl = 0x40004070;
constexpr int kClientWidth = 558, kClientHeight = 460;
constexpr size_t kMaxSinks = 10000;
// Where the browser out of view waits.
constexpr int kOutOfSight = 0x40000000;

// Guards g_passwordQuestion, which is shared by all dialogs and may be replaced while one of them
// is running.
std::mutex g_passwordQuestionLock;
CWzAccount::PasswordQuestion g_passwordQuestion;

}  // namespace

// One browser window as the dialog's course uses it.
class CWzAccount::AccountBrowser : public IAccountBrowser {
 public:
  // The explorer is borrowed: explorers_ owns it, so this adapter must not be used after that
  // entry is gone.
  explicit AccountBrowser(CExplorer* explorer) : explorer_(explorer) {}
  // True means only that the navigation was started. Its outcome arrives later through the
  // document-complete or navigate-error event.
  bool NavigateFile(std::u16string_view name) override {
    if (!explorer_->GetBrowserSite()) return false;
    explorer_->NavigateFile(ToWide(name).c_str());
    return true;
  }
  bool NavigateAccountWizard() override {
    return explorer_->GetBrowserSite() && explorer_->NavigateAccountWizard();
  }
  bool CallScript(std::u16string_view name) override {
    return explorer_->CallScript(ToWide(name).c_str(), VT_EMPTY, nullptr) != FALSE;
  }

 private:
  CExplorer* explorer_;
};

CWzAccount::CWzAccount(int mode, CWnd* parent)
    : CBaseDlg(IDD_WZ_ACCOUNT, parent, L"wz.account"), mode_(mode) {}

CWzAccount::~CWzAccount() {
  // Comes first so that the session can't call back into a dialog that is being taken down.
  EndSession();
  if (m_hWnd) DestroyWindow();
}

// Sinks are not owned and must unsubscribe before they die. Subscribing the same sink again
// succeeds without a second entry, so it gets each event once and one Unsubscribe removes it.
bool CWzAccount::Subscribe(IWzAccountEvents* sink) {
  if (!sink || sinks_.size() >= kMaxSinks) return false;
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
  return true;
}

void CWzAccount::Unsubscribe(IWzAccountEvents* sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

template <class F>
void CWzAccount::Fire(F f) {
  // Works on a copy, because a sink may subscribe or unsubscribe during its call and that would
  // invalidate the iteration. A sink removed in mid-round is still called in that round, so it
  // must live until the round ends.
  const std::vector<IWzAccountEvents*> sinks = sinks_;
  for (IWzAccountEvents* sink : sinks) f(*sink);
}

bool CWzAccount::CreateBrowsers() {
  for (int i = 0; i < 2; ++i) {
    auto explorer = std::make_unique<CExplorer>();
    if (!explorer->Create(this, RECT{0, 0, 10, 10}, static_cast<UINT>(i))) return false;
    COleControlContainer* container = explorer->GetControlContainer();
    // Set before any page is loaded: the flow starts only with the command posted at the end of
    // OnInitDialog.
    container->SetAmbientProperty(DISPID_AMBIENT_DLCONTROL, Variant(kDownloadControl));
    container->SetEventHandler(CExplorer::kBrowserId, DISPID_DOCUMENTCOMPLETE,
                               [this, i](const std::vector<Variant>& args) {
                                 OnBrowserDocument(i, args);
                               });
    container->SetEventHandler(CExplorer::kBrowserId, DISPID_NAVIGATEERROR,
                               [this](const std::vector<Variant>&) { flow_.OnNavigateError(); });
    if (CWebBrowserControlSite* site = explorer->GetWebBrowserSite()) {
      // Makes this dialog the receiver of the calls that page scripts make. EndDialog removes it
      // again.
      site->GetExternal()->AddSink(this);
      ComPtr<IWebBrowserControlSiteControl> control;
      if (SUCCEEDED(RetainCom(static_cast<IOleClientSite*>(site))
                        .QueryTo(IID_IWebBrowserControlSiteControl, &control)) &&
          control) {
        control->SetAllowTextSelection(0);
        control->SetAllowContextMenu(0);
      }
    }
    // The adapter takes the raw pointer first; after the move below, explorer is null.
    browsers_[i] = std::make_unique<AccountBrowser>(explorer.get());
    explorers_[i] = std::move(explorer);
  }
  return true;
}

// Builds the dialog without showing it. If a browser can't be created, the dialog ends at once
// with the code for -2, and the flow is not started.
BOOL CWzAccount::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  shown_ = false;
  ShowWindow(SW_HIDE);
  if (!CreateBrowsers()) {
    BoxLog(1, "WZACCOUNT", "The web browser could not be created\n");
    EndDialog(AccountEndCode(-2));
    return TRUE;
  }
  if (CWnd* parent = GetParent()) {
    wchar_t title[256] = {};
    ::GetWindowTextW(parent->m_hWnd, title, 256);
    SetWindowText(title);
  }
  Layout();
  Fire([this](IWzAccountEvents& s) { s.OnDialogInit(m_hWnd); });
  // Posted, not called, so the flow starts only after initialisation has returned and the message
  // loop runs.
  PostCommand(kAccountStart);
  return TRUE;
}

OptResult CWzAccount::OnCommand(UINT id, UINT code, HWND control) {
  // Commands from PostCommand carry no control handle, which tells them from a control's
  // notification that has an id in the same range.
  if (!control && id >= kAccountStart && id <= kAccountError) {
    flow_.OnCommand(static_cast<int>(id));
    return 0;
  }
  return CBaseDlg::OnCommand(id, code, control);
}

void CWzAccount::OnBrowserDocument(int index, const std::vector<Variant>& args) {
  // Only the top-level document: the one whose browser is the control.
  COleControlSite* site = explorers_[index] ? explorers_[index]->GetBrowserSite() : nullptr;
  // Also covers events that arrive while the browser is still being created, when explorers_ has
  // no entry for it yet.
  if (!site || args.empty() || args[0].vt() != VT_DISPATCH || !args[0].get()->pdispVal) return;
  ComPtr<IUnknown> sender, self;
  args[0].get()->pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(sender.Put()));
  if (IUnknown* control = site->GetControlUnknown())
    control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(self.Put()));
  // Frames inside a page raise this event as well. COM guarantees a stable pointer only for
  // IUnknown, so both sides are compared through that interface.
  if (!sender || sender.Get() != self.Get()) return;
  flow_.OnDocumentComplete();
}

IAccountBrowser& CWzAccount::Browser(int index) { return *browsers_[index]; }

void CWzAccount::ShowBrowser(int index) {
  visible_ = index;
  Layout();
}

// The browser out of view is moved away, not hidden, and keeps the full client size, so switching
// needs only a new position.
void CWzAccount::Layout() {
  if (!m_hWnd) return;
  RECT client = GetClientRect();
  for (int i = 0; i < 2; ++i) {
    if (!explorers_[i]) continue;
    int left = i == visible_ ? 0 : kOutOfSight;
    explorers_[i]->MoveWindow(left, 0, client.right, client.bottom);
  }
}

OptResult CWzAccount::OnSize(UINT, int, int) {
  Layout();
  return {};
}

OptResult CWzAccount::OnWindowPosChanging(WINDOWPOS* pos) {
  // Windows shows a modal dialog by itself after initialisation. Dropping the flag keeps the
  // window hidden until ShowDialog sets shown_.
  if (!shown_ && pos) pos->flags &= ~SWP_SHOWWINDOW;
  return {};
}

void CWzAccount::PostCommand(int command) { PostMessage(WM_COMMAND, static_cast<WPARAM>(command), 0); }

// Sizes the window so that its client area is 558 by 460, with borders and caption added around
// it. Only the first call also shows it; later ones just restore the size.
void CWzAccount::ShowDialog(bool first) {
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  DWORD style = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
  DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!first) return;
  Fire([this](IWzAccountEvents& s) { s.OnDialogShown(m_hWnd); });
  // Must be set before ShowWindow, or OnWindowPosChanging would strip the show flag.
  shown_ = true;
  ShowWindow(SW_SHOW);
}

void CWzAccount::WizardStarted() {
  Fire([this](IWzAccountEvents& s) { s.OnWizardStarted(m_hWnd); });
}

// Script calls are cut off first, then the sinks are told while the window still exists, and only
// then does the dialog end.
void CWzAccount::EndDialog(int code) {
  for (auto& explorer : explorers_) {
    if (!explorer) continue;
    if (CWebBrowserControlSite* site = explorer->GetWebBrowserSite())
      site->GetExternal()->RemoveSink(this);
  }
  Fire([this](IWzAccountEvents& s) { s.OnDialogClosing(m_hWnd); });
  CBaseDlg::EndDialog(code);
}

void CWzAccount::OnOK() { flow_.OnOk(); }

void CWzAccount::OnCancel() { flow_.OnCancel(); }

// Returns without the default handling, so closing goes through the flow. When the flow does not
// allow closing, the click has no effect; otherwise the user is asked first, and OK acts like the
// OK button.
OptResult CWzAccount::OnClose() {
  if (flow_.CloseAllowed()) {
    std::wstring text = GetString(L"msg.close.dlg");
    if (AppMessageBox(text.c_str(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK) flow_.OnOk();
  }
  return 0;
}

// ---- The box session ----------------------------------------------------------

void CWzAccount::OpenSession() {
  // At most one session runs at a time, and without a box there is none.
  if (session_ || !box_) return;
  ComPtr<COstrelBoxSession> session = make_com<COstrelBoxSession>(this);
  // Stored before attaching, since OnSessionNotify ignores any session other than session_ and
  // would drop notifications sent during the attach.
  session_ = session;
  configAsked_ = false;
  flow_.OnSessionStarted();
  if (FAILED(box_->AttachSession(session.Get()))) {
    session->SetCallback(nullptr, nullptr);
    // A notification during the attach may have changed session_, so it is cleared only if it
    // still holds this session.
    if (session_ == session) session_ = nullptr;
    flow_.OnSessionEnded(E_FAIL);
  }
}

// Ends the session without telling the flow: session_ is emptied and the callback removed before
// Complete runs. A second call finds nothing and returns.
void CWzAccount::EndSession() {
  ComPtr<COstrelBoxSession> session = std::move(session_);
  if (!session) return;
  session->SetCallback(nullptr, nullptr);
  session->Complete(E_ABORT, nullptr);
}

void CWzAccount::OnSessionNotify(COstrelBoxSession* session, int bits) {
  if (!session || session != session_.Get()) return;
  if (bits & CAsyncTask::kDoneBit) {
    // The result is read before session_ gives up its reference to the session.
    HRESULT hr = session->GetResult();
    session->SetCallback(nullptr, nullptr);
    session_ = nullptr;
    flow_.OnSessionEnded(hr);
    return;
  }
  // Connection notices can repeat, so configAsked_ limits the session to one read, made only once
  // the box is really connected.
  if ((bits & kSessionConnection) && !configAsked_ && box_ && box_->TestFlags(kBoxConnected)) {
    configAsked_ = true;
    if (FAILED(session->ReadConfig(BoxConfigMask(kBoxConfigReadAll), 0)))
      session->Complete(E_FAIL, nullptr);
  }
}

// Only the configuration read of the current session matters. Its outcome also ends the session,
// with the action's own result and text; on success the flow hears of the configuration before
// that end.
void CWzAccount::OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) {
  if (!session || session != session_.Get() || !action || action->GetType() != kActionConfigGet)
    return;
  HRESULT hr = action->GetResult();
  if (SUCCEEDED(hr)) {
    ::Sleep(1000);
    config_.CopyFrom(static_cast<COXActionConfigGet*>(action)->GetCollected(),
                     BoxConfigMask(kBoxConfigReadAll));
    flow_.OnConfigRead();
  }
  std::wstring text = action->GetText();
  session->Complete(hr, text.c_str());
}

// The dialog's own question goes first, then the program-wide one. With neither set, the answer is
// false and the wizard goes on without the configuration.
bool CWzAccount::AskBoxPassword() {
  if (askPassword_) return askPassword_(box_.Get(), this);
  PasswordQuestion question;
  {
    std::lock_guard<std::mutex> hold(g_passwordQuestionLock);
    // Copied under the lock but called after its release: the question may wait long for the user,
    // and calling SetAccountPasswordQuestion from inside it would otherwise deadlock.
    question = g_passwordQuestion;
  }
  if (question) return question(box_.Get(), this);
  BoxLog(1, "WZACCOUNT", "The box refused its password: going on without its configuration\n");
  return false;
}

// ---- The page's scripts -------------------------------------------------------

void CWzAccount::FinishWizard(int result) { flow_.OnPageClose(result); }

void CWzAccount::GetClientOstrelboxes(std::wstring& out) { out = FormatAllBoxesParams(); }

// Until a configuration has been read, config_ has no parts and the page gets just the name, id,
// user name and password. Without a box the text is empty.
void CWzAccount::GetRegisteringOstrelbox(std::wstring& out) {
  out = box_ ? FormatBoxParams(box_.Get(), &config_) : std::wstring();
}

void CWzAccount::GetPlayerInfo(std::wstring& out) {
  out = FormatCommonParams(ToWide(AccountAction(mode_)).c_str());
}

void CWzAccount::OpenURL(const wchar_t* url) {
  // The address comes from a page's script, and ShellExecute would open files and programs too, so
  // anything that is not a web navigation is ignored.
  if (!url || !CExplorer::IsWebNavigation(url)) return;
  HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  ::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
  ::SetCursor(old);
}

// ---- Entry points ----------------------------------------------------------------

CWzAccount::PasswordQuestion SetAccountPasswordQuestion(CWzAccount::PasswordQuestion question) {
  std::lock_guard<std::mutex> hold(g_passwordQuestionLock);
  // After the swap, question holds the previous function, which is returned so that the caller can
  // put it back later.
  std::swap(g_passwordQuestion, question);
  return question;
}

int ShowAccountDialog(int mode, CWnd* parent, COstrelBox* box) {
  CWzAccount dialog(mode, parent);
  dialog.SetBox(box);
  dialog.DoModal();
  // The result is asked of the dialog; the return value of DoModal is not used.
  return dialog.GetResult();
}

// Unlike ShowAccountDialog, this form needs a parent and returns 0 without showing anything if
// there is none. A null sink is allowed.
int ShowAccountDialogEx(int mode, CWnd* parent, COstrelBox* box, IWzAccountEvents* sink) {
  if (!parent) return 0;
  CWzAccount dialog(mode, parent);
  dialog.SetBox(box);
  // Subscribed before DoModal, so the sink also receives OnDialogInit.
  bool subscribed = sink && dialog.Subscribe(sink);
  dialog.DoModal();
  if (subscribed) dialog.Unsubscribe(sink);
  return dialog.GetResult();
}

}  // namespace ox::wizard
