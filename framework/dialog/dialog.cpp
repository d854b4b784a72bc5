/*
 * Runs modal and modeless dialogs on the program's own message loop and moves values between
 * controls and variables. DoModal disables the owner, creates the dialog modeless and stays in
 * RunModalLoop until EndModalLoop clears a flag. UpdateData passes a CDataExchange through the
 * DDX_ and DDV_ functions; a failed check throws, and UpdateData turns that into FALSE. A
 * ModalDriver, if one exists on the thread, runs scripted steps from a timer inside those loops
 * and ends them when its time limit is over.
 */
#include "framework/dialog/dialog.h"

#include <commctrl.h>

#include <cwchar>

#include "framework/app/app.h"
#include "framework/controls/controls.h"

namespace ox {

// ---- Modal driver ----------------------------------------------------------------

namespace {
// The innermost driver of this thread. Each driver remembers the one before it, so they must be
// destroyed in reverse order of construction.
thread_local ModalDriver* t_driver = nullptr;
}

ModalDriver::ModalDriver(std::vector<Step> steps, DWORD timeLimitMs)
    : steps_(std::move(steps)), timeLimitMs_(timeLimitMs), previous_(t_driver) {
  t_driver = this;
  // The limit runs from construction, not from the first modal window, and covers all the steps
  // together.
  started_ = GetTickCount();
}

ModalDriver::~ModalDriver() {
  if (timer_) KillTimer(nullptr, timer_);
  t_driver = previous_;
}

ModalDriver* ModalDriver::Current() { return t_driver; }

void ModalDriver::Enter(CWnd& modal) {
  stack_.push_back(&modal);
  loops_.push_back(modal.GetWindowText());
  // One timer serves nested loops. It has no window, so the thread's message loop calls Tick
  // directly when it dispatches WM_TIMER.
  if (!timer_) timer_ = SetTimer(nullptr, 0, 30, &ModalDriver::Tick);
}

void ModalDriver::Leave(CWnd& modal) {
  if (!stack_.empty() && stack_.back() == &modal) stack_.pop_back();
  // The timer goes only with the outermost window, since an outer loop may still have steps to
  // run.
  if (stack_.empty() && timer_) {
    KillTimer(nullptr, timer_);
    timer_ = 0;
  }
}

bool ModalDriver::Expired() {
  // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to 0x100 is 512 ms.
  // Once set, timedOut_ stays set, so enclosing loops end too.
  if (GetTickCount() - started_ > timeLimitMs_) timedOut_ = true;
  return timedOut_;
}

void CALLBACK ModalDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
  ModalDriver* d = t_driver;
  if (!d || d->stack_.empty()) return;
  if (d->Expired()) return;  // the loop sees the expiry and ends
  // A step running messages in the same loop: the next one waits for it.
  if (d->runningDepth_ >= d->stack_.size()) return;
  if (d->next_ < d->steps_.size()) {
    CWnd* modal = d->stack_.back();
    // Advanced before the step runs, because a step that opens another dialog stays inside its
    // call while ticks in the inner loop run the steps that follow.
    const size_t step = d->next_++;
    d->again_ = false;
    const size_t outer = d->runningDepth_;
    // Records the depth at which a step is busy. With one window open this is 1, so further ticks
    // wait; if the step opens a second, the stack grows to 2 and the next step may run there.
    d->runningDepth_ = d->stack_.size();
    d->steps_[step](*modal);
    d->runningDepth_ = outer;
    if (d->again_) {
      d->again_ = false;
      // Goes back to this step, so a later tick tries it again.
      d->next_ = step;
    }
  }
}

// Makes a step that polls: while ready returns false it asks to be repeated, and the time limit
// bounds the wait.
ModalDriver::Step ModalDriver::WaitFor(std::function<bool()> ready) {
  return [ready = std::move(ready)](CWnd&) {
    if (!ready()) ModalDriver::Current()->Again();
  };
}

// ---- Modal loop ------------------------------------------------------------------

HWND FindModalOwner(CWnd* parent) {
  HWND owner = parent ? parent->m_hWnd : nullptr;
  // The fallbacks are tried in order: the given parent, the thread's active window, then the main
  // window.
  if (!owner) owner = GetActiveWindow();
  if (!owner) {
    CWnd* main = CWnd::GetMainWnd();
    owner = main ? main->m_hWnd : nullptr;
  }
  // A child control cannot stand for its frame: disabling it alone would leave the rest of the
  // window usable.
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  return owner;
}

ModalOwnerLock::ModalOwnerLock(HWND owner) : owner_(owner) {
  // An owner that is already disabled, for example by an outer modal dialog, is left alone, so the
  // inner lock does not enable it too early.
  if (owner_ && ::IsWindowEnabled(owner_)) {
    ::EnableWindow(owner_, FALSE);
    locked_ = true;
  }
}

ModalOwnerLock::~ModalOwnerLock() { Unlock(nullptr); }

void ModalOwnerLock::Unlock(HWND modal) {
  if (!locked_) return;
  // Cleared first, so the destructor's later call does nothing after an explicit Unlock.
  locked_ = false;
  ::EnableWindow(owner_, TRUE);
  // Activation moves to the owner only if the modal window still has it, so another window the
  // user chose keeps it.
  if (modal && ::GetActiveWindow() == modal) ::SetActiveWindow(owner_);
}

// Returns true if done became true or the window was destroyed, and false on quit or when the
// driver's time is up.
bool RunModalLoop(CWnd& window, HWND owner, const std::function<bool()>& done) {
  ModalDriver* driver = ModalDriver::Current();
  if (driver) driver->Enter(window);
  RunOptions options;
  options.kickIdle = window.m_hWnd;
  options.enterIdleOwner = owner;
  bool ended = false;
  for (;;) {
    if (driver) options.timeoutMs = 50;  // wake up to check the time limit
    RunResult r = RunUntil([&] { return done() || !window.IsWindow(); }, options);
    if (r == RunResult::kDone) {
      ended = true;
      break;
    }
    if (r == RunResult::kQuit) break;
    if (driver && driver->Expired()) break;
  }
  if (driver) driver->Leave(window);
  return ended;
}

// ---- Data exchange ---------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  // Remembered for Fail and for checks that follow. The handle is null if the dialog has no
  // control with this id.
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  m_hWndLastControl = control;
  m_bEditLastControl = FALSE;
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND control = PrepareCtrl(id);
  // Must follow PrepareCtrl, which resets the flag.
  m_bEditLastControl = TRUE;
  return control;
}

void CDataExchange::Fail() {
  // Focus and selection help the user correct the input, so they apply only when saving. The
  // exception is thrown in both directions.
  if (m_bSaveAndValidate && m_hWndLastControl) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  throw DataExchangeFailure{};
}

namespace {

std::wstring TextOf(HWND control) {
  int n = GetWindowTextLengthW(control);
  // One extra character for the terminator; the resize below drops it, and also covers a reported
  // length greater than the text.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(control, text.data(), n + 1);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

// An integer with optional sign and surrounding blanks, in range of long long.
bool ParseInteger(const std::wstring& text, long long* out) {
  const wchar_t* p = text.c_str();
  while (*p == L' ' || *p == L'\t') ++p;
  if (!*p) return false;
  wchar_t* end = nullptr;
  // wcstoll leaves errno alone on success, so an old ERANGE would otherwise reject a good number.
  errno = 0;
  long long v = std::wcstoll(p, &end, 10);
  // No digits leaves end at p. For 12x the conversion stops at x, which the test after the blanks
  // rejects.
  if (end == p || errno == ERANGE) return false;
  while (*end == L' ' || *end == L'\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

[[noreturn]] void FailWithMessage(CDataExchange* dx, const std::wstring& text) {
  // The box comes before Fail, because the focus must be set after the box has closed.
  AppDefaultMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION, 0);
  dx->Fail();
}

void ExchangeInteger(CDataExchange* dx, int id, long long& value, long long min, long long max) {
  HWND control = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    SetWindowTextW(control, std::to_wstring(value).c_str());
    return;
  }
  long long v = 0;
  if (!ParseInteger(TextOf(control), &v) || v < min || v > max)
    FailWithMessage(dx, L"Please enter an integer.");
  // Reached only for a valid number; on failure the exception leaves the caller's value as it was.
  value = v;
}

template <class T>
void RangeCheck(CDataExchange* dx, T value, T min, T max) {
  if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  FailWithMessage(dx, L"Please enter an integer between " + std::to_wstring(min) + L" and " +
                          std::to_wstring(max) + L".");
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, std::wstring& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = TextOf(control);
  else
    SetWindowTextW(control, value.c_str());
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  // long long holds the int and UINT ranges alike, so 4294967296 or, for UINT, -1 is rejected
  // instead of wrapping.
  long long v = value;
  ExchangeInteger(dx, id, v, INT_MIN, INT_MAX);
  value = static_cast<int>(v);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  long long v = value;
  ExchangeInteger(dx, id, v, 0, UINT_MAX);
  value = static_cast<UINT>(v);
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
  RangeCheck(dx, value, min, max);
}
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max) {
  RangeCheck(dx, value, min, max);
}

void DDV_MaxChars(CDataExchange* dx, const std::wstring& value, int maxChars) {
  if (!dx->m_bSaveAndValidate) {
    // Limits the control prepared last, so this call must come right after the DDX_Text of the
    // same field.
    if (dx->m_hWndLastControl && dx->m_bEditLastControl)
      SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
    return;
  }
  if (static_cast<int>(value.size()) > maxChars)
    FailWithMessage(dx, L"Enter no more than " + std::to_wstring(maxChars) + L" characters.");
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(SendMessageW(control, BM_GETCHECK, 0, 0));
  else
    SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& index) {
  HWND first = dx->PrepareCtrl(id);
  if (!first) return;
  // Stays -1 if no button of the group is checked.
  if (dx->m_bSaveAndValidate) index = -1;
  int i = 0;
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    // The group ends at the next sibling with WS_GROUP, so id must name its first button and the
    // z-order must be right.
    if (h != first && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
    // Other controls are skipped without being counted: with button, label, button, the second
    // button has index 1.
    if (!(SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (dx->m_bSaveAndValidate) {
      if (SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) index = i;
    } else {
      SendMessageW(h, BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++i;
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
  else
    SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_Slider(CDataExchange* dx, int id, int& position) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    position = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0));
  else
    SendMessageW(control, TBM_SETPOS, TRUE, position);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // UpdateData runs repeatedly, but a control can be attached only once.
  if (control.m_hWnd) return;
  HWND item = dx->PrepareCtrl(id);
  if (!item || !control.SubclassWindow(item)) dx->Fail();
}

// ---- Dialogs -----------------------------------------------------------------------

void CDialog::AddDefaultCommands() {
  AddCommand(IDOK, [this] { OnOK(); });
  AddCommand(IDCANCEL, [this] { OnCancel(); });
}

CDialog::~CDialog() {
  // Takes the window down while the CDialog part still exists.
  if (m_hWnd) DestroyWindow();
}

HINSTANCE CDialog::ResourceModule() {
  CAppBase* app = GetApp();
  return app ? app->GetResourceHandle() : GetModuleHandleW(nullptr);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  HWND hwnd;
  EnsureCommonControls();  // the template's controls may be common controls
  {
    // The block ends the hook right after creation, so that it spans this window alone.
    CreationHook hook(this);
    hwnd = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(templateId),
                              parent ? parent->m_hWnd : nullptr, &CWnd::DialogProc, 0);
  }
  return hwnd != nullptr;
}

BOOL CDialog::CreateIndirect(const DLGTEMPLATE* dialogTemplate, CWnd* parent) {
  m_pParentWnd = parent;
  HWND hwnd;
  EnsureCommonControls();  // the template's controls may be common controls
  {
    CreationHook hook(this);
    hwnd = CreateDialogIndirectParamW(ResourceModule(), dialogTemplate,
                                      parent ? parent->m_hWnd : nullptr, &CWnd::DialogProc, 0);
  }
  return hwnd != nullptr;
}

INT_PTR CDialog::DoModal() {
  HWND owner = FindModalOwner(m_pParentWnd);
  ModalOwnerLock ownerLock(owner);
  modal_ = true;
  // Set before creation, because OnInitDialog runs inside CreateDialogParamW and may already call
  // EndDialog; the loop is then skipped. IDABORT remains the result if the loop ends without one.
  continueModal_ = true;
  result_ = IDABORT;
  HWND hwnd;
  EnsureCommonControls();  // the template's controls may be common controls
  {
    CreationHook hook(this);
    hwnd = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                              &CWnd::DialogProc, 0);
  }
  if (hwnd && continueModal_) {
    ShowWindow(SW_SHOWNORMAL);
    RunModalLoop(*this, owner, [this] { return !continueModal_; });
  }
  // The owner must be enabled before the dialog disappears, or Windows would activate some other
  // window.
  ownerLock.Unlock(m_hWnd);
  if (m_hWnd) {
    SetWindowPos(nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    DestroyWindow();
  }
  modal_ = false;
  // -1 tells a failed creation from a dialog's own result.
  return hwnd ? result_ : -1;
}

void CDialog::EndDialog(int result) {
  if (modal_) {
    EndModalLoop(result);
  } else {
    result_ = result;
    // A modeless dialog is only hidden; its window lives on until it is destroyed.
    if (m_hWnd) ShowWindow(SW_HIDE);
  }
}

void CDialog::EndModalLoop(int result) {
  result_ = result;
  if (continueModal_) {
    continueModal_ = false;
    // Wakes the loop so that it tests the flag again. A second call only replaces the result.
    PostMessage(WM_NULL);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // Failed validation keeps the dialog open, with the focus on the control at fault.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

OptResult CDialog::OnInitDialogMessage(HWND, LPARAM) {
  // TRUE: the dialog manager gives the focus to the first control.
  return OnInitDialog() ? TRUE : FALSE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  // Values exchanged before the failure keep their new contents; nothing is rolled back.
  try {
    DoDataExchange(&dx);
  } catch (const DataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

void CDialog::GotoDlgCtrl(HWND control) {
  // Unlike SetFocus, this message also updates the default button. TRUE says that wParam is a
  // handle.
  SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Keyboard navigation of the dialog (Tab, arrows, Enter, Escape).
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)))
    return ::IsDialogMessageW(m_hWnd, msg);
  return FALSE;
}

}  // namespace ox
