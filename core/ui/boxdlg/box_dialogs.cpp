/*
 * Runs the password, About, language check and conflict dialogs, each as a local object whose
 * state lasts for one modal showing. The password and conflict dialogs keep a counted reference to
 * the box and give it the credentials in the saving pass of DoDataExchange, after ExchangePassword
 * has dealt with a blank entry. The other two dialogs display data and hand nothing back but the
 * result of DoModal. Texts from the language file serve as formats for FormatChecked, with names
 * and titles passed as arguments.
 */
#include "core/ui/boxdlg/box_dialogs.h"

#include "core/lang/checked_format.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/skin/controls/labels.h"
#include "core/skin/theme/skin_theme.h"
#include "core/ui/boxdlg/box_entry.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "framework/app/app.h"

namespace ox {
namespace {

// Copies code unit by code unit. wchar_t has 16 bits on Windows, so surrogate pairs pass through
// unchanged in both directions.
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// Ordinal comparison that ignores case: "Admin" and "ADMIN" match under any user locale, where a
// linguistic comparison could differ.
bool IsAdmin(const std::wstring& name) { return CompareStringOrdinal(name.c_str(), -1, L"admin", -1, TRUE) == CSTR_EQUAL; }

// A password edit: trimmed when saving; an empty one fails the exchange
// without a message (the dialog stays open, the focus on the edit).
void ExchangePassword(CDataExchange* dx, std::wstring& password) {
  // When loading, this line is the whole job. The trimming and the empty check belong to saving.
  DDX_Text(dx, IDC_PASSWORD, password);
  if (!dx->m_bSaveAndValidate) return;
  password = W(boxdlg::TrimBlanks(U16(password)));
  if (password.empty()) {
    // The edit is named before the failure so that the failure knows which control it concerns.
    // Callers hand the password to the box right after this function, so they rely on Fail leaving
    // the exchange.
    dx->PrepareEditCtrl(IDC_PASSWORD);
    dx->Fail();
  }
}

// The dialog background painted as the dialog paints one of its static
// controls.
OptResult StaticLikeBackground(CBaseDlg& dialog, int controlId, HDC dc, UINT message) {
  // Other messages get an empty result, which tells the caller to go on to its base class.
  if (message != WM_CTLCOLORDLG) return {};
  HWND control = ::GetDlgItem(dialog.m_hWnd, controlId);
  if (!control) return {};
  // This re-enters the dialog's own OnCtlColor, but with WM_CTLCOLORSTATIC, which the test above
  // turns away, so it does not recurse.
  return dialog.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
}

// A null module loads one of the system's shared icons, which must not be destroyed.
void SetIcon(HWND dialog, const wchar_t* icon) {
  ::SendDlgItemMessageW(dialog, IDC_CHECK_ICON, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, icon)), 0);
}

}  // namespace

// ---- Password ------------------------------------------------------------------

CPasswordDlg::CPasswordDlg(COstrelBox* box, CWnd* parent)
    : CBaseDlg(IDD_PASSWORD, parent, L"dlg.password"), box_(RetainCom(box)) {}

CPasswordDlg::~CPasswordDlg() = default;

// The members are filled before the base call, because the base call runs the first exchange and
// that copies them into the controls.
BOOL CPasswordDlg::OnInitDialog() {
  if (box_) box_->GetCredentials(&user_, &password_);
  // The && binds tighter than the ?:, so a missing application object and a stored 0 both give an
  // unchecked box.
  remember_ = GetApp() && GetApp()->GetProfileInt(L"Main", L"SavePassword", 0) ? BST_CHECKED : BST_UNCHECKED;
  CBaseDlg::OnInitDialog();
  SetIcon(m_hWnd, IDI_QUESTION);
  // The label before the password edit is a format for the box's name; the
  // name is its argument, never a format itself.
  HWND edit = ::GetDlgItem(m_hWnd, IDC_PASSWORD);
  // The label is found as the window just before the edit in the order of the dialog template. A
  // control inserted between the two would receive the text instead.
  if (HWND label = edit ? ::GetWindow(edit, GW_HWNDPREV) : nullptr; label && box_) {
    std::wstring format = CWnd(label).GetWindowText();
    const std::wstring name = box_->GetInfoText(0x0100);
    ::SetWindowTextW(label, W(FormatChecked(U16(format), {FormatArg(name)})).c_str());
  }
  return TRUE;
}

void CPasswordDlg::DoDataExchange(CDataExchange* dx) {
  // The account is reduced to two choices. A stored user "operator" leaves the administrator
  // button unchecked and is saved as "guest".
  int admin = IsAdmin(user_) ? BST_CHECKED : BST_UNCHECKED;
  DDX_Check(dx, IDC_ACCOUNT_ADMIN, admin);
  ExchangePassword(dx, password_);
  DDX_Check(dx, IDC_SAVE_PASSWORD, remember_);
  if (!dx->m_bSaveAndValidate) return;
  user_ = admin == BST_CHECKED ? L"admin" : L"guest";
  const bool remember = remember_ == BST_CHECKED;
  if (box_) box_->SetCredentials(user_.c_str(), password_.c_str(), remember);
  // The choice is stored even without a box, and the next showing of the dialog starts from it.
  if (GetApp()) GetApp()->WriteProfileInt(L"Main", L"SavePassword", remember ? 1 : 0);
}

// ---- About -------------------------------------------------------------------------

CAboutBox::CAboutBox(CWnd* parent) : CBaseDlg(IDD_ABOUT_BOX, parent, L"dlg.about") {}

CAboutBox::~CAboutBox() = default;

BOOL CAboutBox::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  // Walks the direct children after the base call and replaces the drawing of those that would
  // otherwise paint an opaque patch over the background picture.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // A child that already has a permanent CWnd is skipped, since a handle can belong to one such
    // object at a time.
    if (CWnd::FromHandlePermanent(child)) continue;
    wchar_t cls[16] = L"";
    ::GetClassNameW(child, cls, 16);
    const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
    if (CompareStringOrdinal(cls, -1, L"Static", -1, TRUE) == CSTR_EQUAL) {
      // The low style bits hold one kind number, not separate flags, hence the mask and the
      // comparison by equality. Frames, etched lines and other kinds keep the system's drawing.
      const LONG_PTR kind = style & SS_TYPEMASK;
      if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT || kind == SS_ICON)
        (new CVXLabel(TRUE))->SubclassWindow(child);  // deletes itself with its window
    } else if (CompareStringOrdinal(cls, -1, L"Button", -1, TRUE) == CSTR_EQUAL) {
      const LONG_PTR kind = style & BS_TYPEMASK;
      // Push buttons paint their whole face and stay as they are. Check boxes, group boxes and the
      // like are made transparent.
      if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON)
        (new CVXTransparentButton())->SubclassWindow(child);
    }
  }
  // The picture is optional: without an open theme background_ stays null and OnEraseBkgnd fills
  // the client area with white.
  if (SkinTheme* theme = ApplicationTheme(); theme && theme->IsOpen())
    theme->GetDrawTool(L"img.about.back", &background_);
  const std::wstring appName = GetApp() ? GetApp()->GetAppTitle() : std::wstring();
  const std::wstring caption = GetString(L"id.dlg.caption", L"about.box");
  ::SetWindowTextW(m_hWnd, W(FormatChecked(U16(caption), {FormatArg(appName)})).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_ABOUT_APP_NAME, appName.c_str());
  // If no version can be read, the control keeps the text it already has.
  std::wstring version;
  if (GetFileVersionString(nullptr, L"FileVersion", &version))
    ::SetDlgItemTextW(m_hWnd, IDC_ABOUT_VERSION, version.c_str());
  ::SendDlgItemMessageW(m_hWnd, IDC_ABOUT_PICTURE, STM_SETICON,
                      reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_APPLICATION)), 0);
  return TRUE;
}

OptResult CAboutBox::OnEraseBkgnd(HDC dc) {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  if (background_)
    background_->Draw(dc, &client, 0, nullptr);
  else
    ::FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // TRUE tells Windows that the background is done, so the class brush does not paint over it.
  return TRUE;
}

// Windows treats the whole client area as a title bar and moves the window when it is dragged.
// Child windows are hit-tested on their own, so the buttons still take clicks.
OptResult CAboutBox::OnNcHitTest(POINT) { return HTCAPTION; }

OptResult CAboutBox::OnCtlColor(HDC dc, HWND control, UINT message) {
  // Labels draw over the background themselves.
  if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
    ::SetBkMode(dc, TRANSPARENT);
    // The hollow brush leaves the picture visible behind the control. It is a stock object and
    // needs no deletion.
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
  }
  return CBaseDlg::OnCtlColor(dc, control, message);
}

// ---- Language check ----------------------------------------------------------------

CCheckLanguageDlg::CCheckLanguageDlg(const std::wstring& languageName,
                                     const std::wstring& languageFile, CWnd* parent)
    : CBaseDlg(IDD_CHECK_LANGUAGE, parent, L"dlg.check.language"),
      name_(languageName),
      file_(languageFile) {}

BOOL CCheckLanguageDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetIcon(m_hWnd, IDI_EXCLAMATION);
  const std::wstring hint = GetString(L"id.hint");
  ::SetDlgItemTextW(m_hWnd, IDC_LANGUAGE_HINT, W(FormatChecked(U16(hint), {FormatArg(name_)})).c_str());
  // The chosen file is read as data: its sample is shown as it stands.
  CResDB sample;
  // A separate database is opened here, so the language in use is not touched. With no file name,
  // or one that does not open, the sample control is left as it was.
  if (!file_.empty() && sample.Open(file_.c_str())) {
    const std::wstring text = sample.GetText(L"test.text", L"dlg.check.language");
    ::SetDlgItemTextW(m_hWnd, IDC_LANGUAGE_SAMPLE, text.c_str());
  }
  return TRUE;
}

OptResult CCheckLanguageDlg::OnCtlColor(HDC dc, HWND control, UINT message) {
  // Gives the dialog the same brush as its hint text, so the two do not show different
  // backgrounds. An empty result falls through to the base class.
  if (OptResult r = StaticLikeBackground(*this, IDC_LANGUAGE_HINT, dc, message)) return r;
  return CBaseDlg::OnCtlColor(dc, control, message);
}

// ---- Conflict ------------------------------------------------------------------------

CConflictManagerDlg::CConflictManagerDlg(COstrelBox* box, const std::wstring& info, CWnd* parent)
    : CBaseDlg(IDD_CONFLICT_MANAGER, parent, L"dlg.conflict.manager"),
      box_(RetainCom(box)),
      info_(info) {}

CConflictManagerDlg::~CConflictManagerDlg() = default;

BOOL CConflictManagerDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetIcon(m_hWnd, IDI_WARNING);
  std::wstring text;
  // A box that sent no information gets a fixed text, since the format would have no parts to fill
  // it.
  if (!info_.empty())
    text = W(boxdlg::FormatConflictInfo(U16(GetString(L"ids.info")), U16(info_)));
  else
    text = GetString(L"ids.info.na");
  ::SetDlgItemTextW(m_hWnd, IDC_CONFLICT_INFO, text.c_str());
  return TRUE;
}

void CConflictManagerDlg::DoDataExchange(CDataExchange* dx) {
  // The box is not asked for its stored password, so the edit starts empty. The blank check must
  // come before SetCredentials, or an empty administrator password would reach the box.
  ExchangePassword(dx, password_);
  if (dx->m_bSaveAndValidate && box_) box_->SetCredentials(L"admin", password_.c_str(), false);
}

OptResult CConflictManagerDlg::OnCtlColor(HDC dc, HWND control, UINT message) {
  // Same background rule as in the language check, taken from the first text control.
  if (OptResult r = StaticLikeBackground(*this, IDC_CONFLICT_TEXT1, dc, message)) return r;
  return CBaseDlg::OnCtlColor(dc, control, message);
}

// ---- Entry points ---------------------------------------------------------------------

INT_PTR ShowAboutBox(CWnd* parent) {
  CAboutBox dlg(parent);
  return dlg.DoModal();
}

INT_PTR ShowCheckLanguage(const std::wstring& languageName, const std::wstring& languageFile, CWnd* parent) {
  CCheckLanguageDlg dlg(languageName, languageFile, parent);
  return dlg.DoModal();
}

INT_PTR ShowConflictDialog(COstrelBox* box, const std::wstring& info, CWnd* parent) {
  CConflictManagerDlg dlg(box, info, parent);
  return dlg.DoModal();
}

INT_PTR ShowPasswordDialog(COstrelBox* box, CWnd* parent) {
  CPasswordDlg dlg(box, parent);
  return dlg.DoModal();
}

}  // namespace ox
