/*
 * Runs comctl32 property sheets and wizards as window objects of this framework. The sheet
 * collects page pointers and header flags first; creating it turns each page into a comctl32
 * handle whose lParam leads back to the page object. comctl32 then makes the page windows on
 * demand, and each is bound to its object at WM_INITDIALOG. From there the PSN_ notifications
 * become virtual calls on the page, whose answers decide whether comctl32 goes on. A modal sheet
 * is created modeless too and runs in the framework's own loop, so its result is worked out from
 * the last button noted.
 */
#include "framework/dialog/property_sheet.h"

#include "framework/app/app.h"

namespace ox {

namespace {

// The sheet's own controls.
constexpr int kApplyButton = 0x3021;
constexpr int kFinishButton = 0x3025;


}  // namespace

// ---- Pages -------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId) {
  if (captionId) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself, which
    // need not end in a null: the returned length bounds the copy.
    int n = LoadStringW(ResourceModule(), captionId, reinterpret_cast<LPWSTR>(&text), 0);
    if (n > 0) m_strCaption.assign(text, static_cast<size_t>(n));
  }
}

CPropertyPage::~CPropertyPage() = default;

PROPSHEETPAGEW& CPropertyPage::PreparePage(CPropertySheet* sheet) {
  sheet_ = sheet;
  // The next activation follows OnInitDialog, which has just filled the controls, so OnSetActive
  // skips its own load once.
  firstSetActive_ = true;
  m_psp.dwSize = sizeof(PROPSHEETPAGEW);
  m_psp.hInstance = ResourceModule();
  m_psp.pszTemplate = MAKEINTRESOURCEW(m_nIDTemplate);
  m_psp.pfnDlgProc = &CPropertyPage::PageDlgProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  if (!m_strCaption.empty()) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = m_strCaption.c_str();
  }
  if (!m_strHeaderTitle.empty()) {
    m_psp.dwFlags |= PSP_USEHEADERTITLE;
    m_psp.pszHeaderTitle = m_strHeaderTitle.c_str();
  }
  if (!m_strHeaderSubTitle.empty()) {
    m_psp.dwFlags |= PSP_USEHEADERSUBTITLE;
    m_psp.pszHeaderSubTitle = m_strHeaderSubTitle.c_str();
  }
  return m_psp;
}

INT_PTR CALLBACK CPropertyPage::PageDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;  // the page object had it first
  // comctl32 made the page's window: it becomes the page object's, which
  // then sees its initialisation and every later message first.
  auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
  auto* page = psp ? reinterpret_cast<CPropertyPage*>(psp->lParam) : nullptr;
  // A window that already has its object is left alone, so a page is never bound twice.
  if (!page || CWnd::FromHandlePermanent(hwnd)) return TRUE;
  if (!page->SubclassWindow(hwnd)) return TRUE;
  // WM_INITDIALOG was already on its way here when the window was subclassed, so the page object
  // would miss it: it is handed over once by hand.
  return GuardCallback([&] { return page->WindowProc(message, wParam, lParam); }, TRUE);
}

BOOL CPropertyPage::OnSetActive() {
  if (firstSetActive_)
    firstSetActive_ = false;
  else
    UpdateData(FALSE);
  return TRUE;
}

// Leaving a page saves it. A failed exchange answers FALSE, which OnNotify turns into TRUE for
// comctl32, and the page stays.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// Does not exchange data itself: comctl32 sends PSN_KILLACTIVE to the active page before
// PSN_APPLY, so the members are already up to date.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::OnOK() { modified_ = false; }

void CPropertyPage::SetModified(BOOL changed) {
  modified_ = changed != FALSE;
  // Before the windows exist only modified_ is kept; nothing is sent to the sheet later for it.
  if (sheet_ && sheet_->m_hWnd && m_hWnd)
    sheet_->SendMessage(changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd));
}

OptResult CPropertyPage::OnNotify(const NMHDR& header) {
  LRESULT result = 0;
  switch (header.code) {
    case PSN_SETACTIVE: {
      BOOL accept = OnSetActive();
      // -1 refuses the activation. Both FALSE and -1 from the page mean refusal, any other value
      // accepts.
      result = (accept == FALSE || accept == -1) ? -1 : 0;
      break;
    }
    case PSN_KILLACTIVE:
      result = OnKillActive() ? FALSE : TRUE;
      break;
    case PSN_APPLY:
      result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      break;
    case PSN_RESET:
      OnReset();
      break;
    case PSN_QUERYCANCEL:
      result = OnQueryCancel() ? FALSE : TRUE;
      break;
    case PSN_WIZBACK:
      // Passed on unchanged: 0 lets the wizard move, -1 keeps the page.
      result = OnWizardBack();
      break;
    case PSN_WIZNEXT:
      result = OnWizardNext();
      break;
    case PSN_WIZFINISH:
      result = OnWizardFinish() ? FALSE : TRUE;
      break;
    case PSN_HELP:
      // Help is a command of the page (and of its route).
      SendMessage(WM_COMMAND, ID_HELP);
      break;
    default:
      return CDialog::OnNotify(header);
  }
  // comctl32 reads a page's answer from DWLP_MSGRESULT, not from the plain return value of a
  // dialog procedure.
  SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
  return result;
}

// ---- Sheets ------------------------------------------------------------------------

CPropertySheet::CPropertySheet(const wchar_t* caption, CWnd* parent, UINT startPage)
    : m_pParentWnd(parent), caption_(caption ? caption : L"") {
  m_psh.dwSize = sizeof(PROPSHEETHEADERW);
  m_psh.dwFlags = PSH_DEFAULT;
  m_psh.nStartPage = startPage;
}

CPropertySheet::~CPropertySheet() {
  if (m_hWnd) DestroyWindow();
}

// The sheet keeps the pointer and never deletes the page, so the page must outlive its use here.
// Before creation it is only stored; CreateSheet makes its handle.
void CPropertySheet::AddPage(CPropertyPage* page) {
  pages_.push_back(page);
  if (m_hWnd) {
    HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page->PreparePage(this));
    SendMessage(PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(handle));
  }
}

void CPropertySheet::RemovePage(CPropertyPage* page) {
  int index = GetPageIndex(page);
  if (index < 0) return;
  // Sent before the erase, while the index still means the same page in pages_ and in comctl32.
  if (m_hWnd) SendMessage(PSM_REMOVEPAGE, static_cast<WPARAM>(index));
  pages_.erase(pages_.begin() + index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (pages_[static_cast<size_t>(i)] == page) return i;
  }
  return -1;
}

int CPropertySheet::GetActiveIndex() const {
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  auto page = static_cast<WPARAM>(SendMessage(PSM_GETCURRENTPAGEHWND));
  // No current page (-1) is also the state after OK, Cancel or Finish went through.
  return page ? static_cast<int>(SendMessage(PSM_HWNDTOINDEX, page)) : -1;
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    m_psh.nStartPage = static_cast<UINT>(index);
    return TRUE;
  }
  return static_cast<BOOL>(SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index)));
}

void CPropertySheet::SetTitle(const wchar_t* title) {
  caption_ = title ? title : L"";
  if (m_hWnd) SendMessage(PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(caption_.c_str()));
}

CWnd* CPropertySheet::GetTabControl() const {
  return FromHandle(reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL)));
}

// Takes effect only before creation, when CreateSheet hands m_psh to comctl32.
void CPropertySheet::SetWizardMode(bool wizard97) {
  m_psh.dwFlags |= wizard97 ? PSH_WIZARD97 : PSH_WIZARD;
}

void CPropertySheet::SetWizardButtons(DWORD flags) { SendMessage(PSM_SETWIZBUTTONS, 0, flags); }

void CPropertySheet::PressButton(int button) {
  // Posted, so a page's handler can call this and return before the button runs.
  PostMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button));
}

void CPropertySheet::SetFinishText(const wchar_t* text) {
  SendMessage(PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(text));
}

void CPropertySheet::SetHeaderTitle(int index, const wchar_t* title) {
  SendMessage(PSM_SETHEADERTITLEW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(title));
}

void CPropertySheet::SetHeaderSubTitle(int index, const wchar_t* subTitle) {
  SendMessage(PSM_SETHEADERSUBTITLEW, static_cast<WPARAM>(index),
              reinterpret_cast<LPARAM>(subTitle));
}

namespace {
void ShowSheetButton(HWND sheet, int id, bool show) {
  HWND button = GetDlgItem(sheet, id);
  if (!button) return;
  ShowWindow(button, show ? SW_SHOW : SW_HIDE);
  // Disabled as well as hidden, so that the keyboard cannot press an invisible button.
  EnableWindow(button, show);
}
}  // namespace

void CPropertySheet::ShowApplyButton(bool show) {
  if (m_hWnd)
    ShowSheetButton(m_hWnd, kApplyButton, show);
  else if (show)
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_NOAPPLYNOW);
  else
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
}

void CPropertySheet::ShowHelpButton(bool show) {
  if (m_hWnd)
    ShowSheetButton(m_hWnd, IDHELP, show);
  else if (show)
    m_psh.dwFlags |= PSH_HASHELP;
  else
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
}

BOOL CPropertySheet::CreateSheet(HWND parent) {
  std::vector<HPROPSHEETPAGE> handles;
  for (CPropertyPage* page : pages_)
    handles.push_back(CreatePropertySheetPageW(&page->PreparePage(this)));
  m_psh.dwSize = sizeof(PROPSHEETHEADERW);
  // Modeless even for DoModal: PropertySheetW must return at once so that RunModalLoop can drive
  // the sheet.
  m_psh.dwFlags |= PSH_MODELESS;
  // phpage shares a union with ppsp; without this flag comctl32 reads it as an array of handles.
  m_psh.dwFlags &= ~static_cast<DWORD>(PSH_PROPSHEETPAGE);
  m_psh.hwndParent = parent;
  m_psh.hInstance = CDialog::ResourceModule();
  m_psh.pszCaption = caption_.c_str();
  m_psh.nPages = static_cast<UINT>(handles.size());
  // A start page out of range falls back to the first: 3 with two pages opens page 0.
  if (m_psh.nStartPage >= m_psh.nPages) m_psh.nStartPage = 0;
  m_psh.phpage = handles.data();
  INT_PTR made;
  {
    CreationHook hook(this);
    made = PropertySheetW(&m_psh);
  }
  // The handle array is local to this call, so the pointer must not outlive it.
  m_psh.phpage = nullptr;
  return made != 0 && made != -1 && m_hWnd != nullptr;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
  m_pParentWnd = parent;
  if (!CreateSheet(parent ? parent->m_hWnd : nullptr)) return FALSE;
  // style replaces the whole window style unless it is -1, while exStyle only adds bits.
  if (style != static_cast<DWORD>(-1))
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(style));
  if (exStyle)
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(GetExStyle() | exStyle));
  return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
  HWND owner = FindModalOwner(m_pParentWnd);
  ModalOwnerLock ownerLock(owner);
  modal_ = true;
  continueModal_ = true;
  // Stands when the loop ends early, as at WM_QUIT or a driver's time limit.
  result_ = IDABORT;
  lastButton_ = 0;
  const BOOL made = CreateSheet(owner);
  // EndDialog may already have been called during creation; the loop is then skipped and its
  // result kept.
  if (made && continueModal_) {
    // The sheet has no current page once OK, Cancel or Finish went through.
    bool ended = RunModalLoop(
        *this, owner, [this] { return !continueModal_ || !SendMessage(PSM_GETCURRENTPAGEHWND); });
    // Reached with continueModal_ still true only when comctl32 ended the sheet. Finish gives
    // IDOK; a sheet that ended with no button noted (0) counts as IDCANCEL. After EndDialog the
    // result is left as given.
    if (ended && continueModal_)
      result_ = lastButton_ == IDCANCEL || lastButton_ == 0 ? IDCANCEL : IDOK;
  }
  ownerLock.Unlock(m_hWnd);
  if (m_hWnd) DestroyWindow();
  modal_ = false;
  return made ? result_ : -1;
}

void CPropertySheet::EndDialog(int result) {
  result_ = result;
  if (modal_) {
    if (continueModal_) {
      continueModal_ = false;
      // Wakes a loop waiting for messages, so that it tests its end condition again.
      PostMessage(WM_NULL);
    }
  } else if (m_hWnd) {
    DestroyWindow();
  }
}

OptResult CPropertySheet::OnInitDialogMessage(HWND, LPARAM) {
  LRESULT r = Default();  // comctl32 makes the buttons and the start page
  // Runs after the default handling, so an override finds the buttons and start page in place; its
  // answer is dropped.
  OnInitDialog();
  return r;
}

OptResult CPropertySheet::OnKickIdle(UINT reason, LONG count) {
  HWND page = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
  if (!page) return FALSE;
  // The page's answer goes back to the loop, so the page decides whether more idle calls follow.
  return ::SendMessageW(page, WM_KICKIDLE, reason, count);
}

OptResult CPropertySheet::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDOK || id == IDCANCEL || id == kFinishButton) {
    // Noted even if a page then refuses to close; the next press overwrites it, so OK refused and
    // then Cancel ends as IDCANCEL.
    lastButton_ = id;
    return {};  // comctl32 runs the button
  }
  return CWnd::OnCommand(id, code, control);
}

OptResult CPropertySheet::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  // Presses made by code, as in PressButton, arrive as this message and are noted here. Back, Next
  // and Apply leave lastButton_ as it was.
  if (message == PSM_PRESSBUTTON) {
    if (wParam == PSBTN_OK)
      lastButton_ = IDOK;
    else if (wParam == PSBTN_CANCEL)
      lastButton_ = IDCANCEL;
    else if (wParam == PSBTN_FINISH)
      lastButton_ = kFinishButton;
  }
  return {};
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  // Lets comctl32 handle the sheet's keyboard navigation. TRUE means the key was used up and must
  // not be dispatched again.
  return SendMessage(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg)) != 0;
}

}  // namespace ox
