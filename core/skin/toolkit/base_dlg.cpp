/*
 * Gives dialogs, property pages and sheets their texts from the language database. A dialog or
 * page carries a section name, and its template holds keys starting with "id." in place of texts;
 * during initialisation these are swapped for the strings found. Dialogs and pages share the same
 * lookup functions, so both search their own section first and the common one after it. The sheet
 * then names its tabs from the sections of its pages.
 */
#include "core/skin/toolkit/base_dlg.h"

#include <commctrl.h>

#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"

namespace ox {
namespace {

constexpr wchar_t kCommonSection[] = L"strings";

// compare limits itself to the text's length, so an empty or shorter text is simply unequal.
bool StartsWithKeyPrefix(const std::wstring& text) { return text.compare(0, 3, L"id.") == 0; }

void ReplaceIfKey(HWND window, const std::function<std::wstring(const wchar_t*)>& lookup) {
  std::wstring text = CWnd(window).GetWindowText();
  // Texts without the prefix stay as they are, so a second pass skips what was already replaced.
  // An empty lookup result blanks the window's text.
  if (StartsWithKeyPrefix(text)) SetWindowTextW(window, lookup(text.c_str()).c_str());
}

}  // namespace

// An explicit section is the only one this function asks. Without one, an empty string in the own
// section counts as missing and leads on to the common section.
std::wstring GetDialogString(const std::wstring& own, const wchar_t* key, const wchar_t* section) {
  const CResDB& db = GetLanguageDB();
  if (section) return db.GetText(key, section);
  std::wstring text = db.GetText(key, own.c_str());
  if (text.empty()) text = db.GetText(key, kCommonSection);
  return text;
}

int GetDialogInt(const std::wstring& own, const wchar_t* key, const wchar_t* section) {
  // The language strings fall back to "strings" for a key missing in the
  // section; max < min: no clamping.
  return GetLanguageDB().GetInt(section ? section : own.c_str(), key, 0, 1, 0);
}

// Covers the window's own caption and its direct children; windows nested deeper are not reached.
void ReplaceKeyTexts(HWND window, const std::function<std::wstring(const wchar_t*)>& lookup) {
  ReplaceIfKey(window, lookup);
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    ReplaceIfKey(child, lookup);
}

// The result says whether the item exists, not its former state. With alsoPrevious the window just
// before it in z-order follows along; for template controls that is the one listed before it,
// typically the label.
BOOL EnableDlgItem(HWND dialog, int id, BOOL enable, BOOL alsoPrevious) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  EnableWindow(item, enable);
  if (alsoPrevious)
    if (HWND label = GetWindow(item, GW_HWNDPREV)) EnableWindow(label, enable);
  return TRUE;
}

// Works like EnableDlgItem, including the preceding window, so a field and its label appear and
// vanish together.
BOOL ShowDlgItem(HWND dialog, int id, BOOL show, BOOL alsoPrevious) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  const int command = show ? SW_SHOW : SW_HIDE;
  ShowWindow(item, command);
  if (alsoPrevious)
    if (HWND label = GetWindow(item, GW_HWNDPREV)) ShowWindow(label, command);
  return TRUE;
}

// ---- CBaseDlg ---------------------------------------------------------------------

CBaseDlg::CBaseDlg(UINT templateId, CWnd* parent, const wchar_t* section)
    : CDialog(templateId, parent), section_(section ? section : L"") {
  AddCommand(IDHELP, [this] { OnHelp(); });
}

CBaseDlg::~CBaseDlg() = default;

std::wstring CBaseDlg::GetString(const wchar_t* key, const wchar_t* section) const {
  return GetDialogString(section_, key, section);
}

int CBaseDlg::GetInt(const wchar_t* key, const wchar_t* section) const {
  return GetDialogInt(section_, key, section);
}

BOOL CBaseDlg::OnInitDialog() {
  // The base class runs first; the texts are replaced before UpdateData, so that data written to
  // the controls is not mistaken for a key.
  CDialog::OnInitDialog();
  ReplaceKeyTexts(m_hWnd, [this](const wchar_t* key) { return GetString(key); });
  UpdateData(FALSE);
  return TRUE;
}

OptResult CBaseDlg::OnCtlColor(HDC dc, HWND control, UINT ctlColorMessage) {
  // Read-only and disabled edit controls also send WM_CTLCOLORSTATIC, so they turn white too;
  // other controls keep the base class's colours.
  if (ctlColorMessage != WM_CTLCOLORDLG && ctlColorMessage != WM_CTLCOLORSTATIC)
    return CDialog::OnCtlColor(dc, control, ctlColorMessage);
  // Without this, text would be drawn on a box of the device context's background colour instead
  // of the white brush.
  SetBkMode(dc, TRANSPARENT);
  // A stock brush belongs to the system, so nobody has to delete it.
  return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

// The link is looked up like any other string: a dialog can define its own "help.link", or else
// the one in "strings" is used.
void CBaseDlg::OnHelp() { OpenHtmlHelp(GetString(L"help.link").c_str(), SW_SHOWNORMAL); }

// ---- CBasePropPage ------------------------------------------------------------------

CBasePropPage::CBasePropPage() : CBasePropPage(0, kCommonSection) {}

CBasePropPage::CBasePropPage(UINT templateId, const wchar_t* section)
    : CPropertyPage(templateId, 0), section_(section ? section : L"") {
  // The sheet sets the tab text.
  m_psp.dwFlags |= PSP_USETITLE;
  AddCommand(ID_HELP, [this] { OnHelp(); });
}

CBasePropPage::~CBasePropPage() = default;

std::wstring CBasePropPage::GetString(const wchar_t* key, const wchar_t* section) const {
  return GetDialogString(section_, key, section);
}

int CBasePropPage::GetInt(const wchar_t* key, const wchar_t* section) const {
  return GetDialogInt(section_, key, section);
}

BOOL CBasePropPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Looks keys up in the page's own section, so two pages of one sheet may use the same key for
  // different texts.
  ReplaceKeyTexts(m_hWnd, [this](const wchar_t* key) { return GetString(key); });
  return TRUE;
}

void CBasePropPage::OnHelp() { OpenHtmlHelp(GetString(L"help.link").c_str(), SW_SHOWNORMAL); }

// ---- CBasePropertySheet ------------------------------------------------------------

CBasePropertySheet::CBasePropertySheet(const wchar_t* caption, CWnd* parent, UINT startPage)
    : CPropertySheet(caption, parent, startPage) {}

CBasePropertySheet::~CBasePropertySheet() = default;

BOOL CBasePropertySheet::OnInitDialog() {
  BOOL result = CPropertySheet::OnInitDialog();
  CWnd* tab = GetTabControl();
  // Without a tab control there is nothing to name, and the base class's result is dropped in
  // favour of 0.
  if (!tab || !tab->m_hWnd) return 0;
  const int count = static_cast<int>(tab->SendMessage(TCM_GETITEMCOUNT));
  for (int i = 0; i < count; ++i) {
    // Tab i is taken to belong to page i. A page of another class gives null and keeps the tab
    // text it has.
    auto* page = dynamic_cast<CBasePropPage*>(GetPage(i));
    if (!page) continue;
    // The page's own section only: read without the fallback to "strings".
    const CResDB& db = GetLanguageDB();
    std::wstring text = db.ReadString(page->GetSection().c_str(), L"id.caption", L"");
    // Decodes in place, and must come before the length limit, which applies to the final text.
    db.DecodeValue(text);
    if (text.size() > 260) text.resize(260);
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    // pszText is not const, so it needs the string's own buffer; text must live until the message
    // has been sent.
    item.pszText = text.data();
    tab->SendMessage(TCM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  return result;
}

}  // namespace ox
