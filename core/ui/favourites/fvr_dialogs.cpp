/*
 * Runs the dialogs behind the favourites toolbar: a prompt for an import source, an editor for a
 * group's name and description, a drop-down panel that lays a group's buttons out in a scrolling
 * grid, and an editor for a single favourite. The import prompt leaves its answer in its own
 * fields, while the two editors write into a record only when OK is pressed. The panel and the
 * favourite editor lean on the toolbar for the theme, the open group, the command texts and the
 * main window. In the favourite editor, fields, controls and preview are kept in step by the
 * change handlers, and filling_ mutes the notifications caused by the dialog's own writes.
 */
#include "core/ui/favourites/fvr_dialogs.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>

#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ids.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/layout/control.h"
#include "core/skin/layout/layout.h"
#include "core/skin/storage/folder_cab.h"
#include "core/skin/theme/skin_theme.h"
#include "core/system/system.h"
#include "core/ui/favourites/dropdown_geometry.h"
#include "core/ui/favourites/fvr_resource.h"
#include "core/ui/favourites/fvr_toolbar.h"
#include "framework/app/app.h"
#include "framework/handle/handle.h"
#include "framework/seams/seams.h"

namespace ox {

namespace {

constexpr wchar_t kToolbarLayout[] = L"layout.favorite.toolbar";
constexpr wchar_t kPanelBackground[] = L"img.favorite.toolbar";
constexpr wchar_t kButtonBackground[] = L"img.fvr.channel.icons.bkgd";
constexpr wchar_t kButtonText[] = L"text.fvr.channel.icons.frgd";
// The "+" that OnOK appends to a channel number is not among these, so the number box refuses it
// when typed.
constexpr wchar_t kNumberCharacters[] = L"0123456789-";
constexpr int kScrollBarWidth = 16;
// 16 * 1,048,576 = 16,777,216 bytes; CopyPicture gives up on a logo larger than this.
constexpr size_t kMaxLogoBytes = 16u << 20;

// For "  a b " first is 2 and the last non-blank is 4, so 3 characters are kept: "a b".
std::wstring Trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r\n");
  // Text of blanks alone must leave here, because substr throws when its start is npos.
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// The files of a folder under the program folder that match pattern,
// without those whose name begins with ".".
std::vector<std::wstring> ListFiles(const wchar_t* folder, const wchar_t* pattern) {
  std::vector<std::wstring> paths;
  // The pattern and the file names are joined to this without a separator, so it has to end in a
  // backslash, as in the callers' L"Library\\".
  const std::wstring base = MakeAppPath(folder);
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW((base + pattern).c_str(), &data));
  if (!find) return paths;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY && !(data.cFileName[0] && data.cFileName[0] != L'.'))
      continue;
    if (data.cFileName[0] == L'.') continue;
    paths.push_back(base + data.cFileName);
  } while (FindNextFileW(find.Get(), &data));
  // The order in which Windows finds files depends on the file system; sorting gives the logo list
  // a steady order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A picture file, bounded by its header as a favourite's picture.
std::unique_ptr<Gdiplus::Bitmap> DecodeFile(const std::wstring& path) {
  // A null result is not an error to the callers: UpdatePreview and CopyPicture then try the
  // package of the chosen logo, whose picture names need not exist on disk.
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return LoadPictureFile(path);
}

// An id without a control in the dialog is passed over, so a caller may run through a list of ids
// unchecked.
void ShowItem(CWnd* dialog, int id, bool show) {
  if (HWND item = ::GetDlgItem(dialog->m_hWnd, id)) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void EnableItem(CWnd* dialog, int id, bool enable) {
  if (HWND item = ::GetDlgItem(dialog->m_hWnd, id)) ::EnableWindow(item, enable);
}

}  // namespace

// Empty text passes, which lets the person clear the box; "12-3" passes too, while "12+" and "12a"
// do not.
bool IsChannelNumberText(const std::wstring& text) {
  return text.find_first_not_of(kNumberCharacters) == std::wstring::npos;
}

// ---- Import ------------------------------------------------------------------------

CFvrListImportDlg::CFvrListImportDlg(CWnd* parent)
    : CBaseDlg(IDD_FVR_LIST_IMPORT, parent, L"dlg.fvr.list.import") {
  AddCommand(IDC_FVR_BROWSE, [this] { Browse(); });
  AddCommand(IDC_FVR_OSTRELCENTRAL, [] { OpenUrlSetting(L"url.favorites", FALSE, SW_SHOWNORMAL); });
}

BOOL CFvrListImportDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  CheckDlgButton(IDC_FVR_IMPORT_FILE_MODE, BST_CHECKED);
  fileMode = TRUE;
  filePath.clear();
  url.clear();
  SetDlgItemText(IDC_FVR_IMPORT_PATH, L"");
  SetDlgItemText(IDC_FVR_IMPORT_URL, L"");
  // Both sources start empty, so OK stays off until UpdateOk finds text for the chosen mode.
  EnableItem(this, IDOK, false);
  return TRUE;
}

// Both fields are trimmed, so a path or address made of blanks counts as empty in UpdateOk.
void CFvrListImportDlg::ReadControls() {
  filePath = Trim(GetDlgItemText(IDC_FVR_IMPORT_PATH));
  url = Trim(GetDlgItemText(IDC_FVR_IMPORT_URL));
}

// Just the source of the chosen mode counts; text left in the other box neither enables nor blocks
// OK.
void CFvrListImportDlg::UpdateOk() {
  EnableItem(this, IDOK, fileMode ? !filePath.empty() : !url.empty());
}

OptResult CFvrListImportDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (control && code == BN_CLICKED && (id == IDC_FVR_IMPORT_FILE_MODE || id == IDC_FVR_IMPORT_URL_MODE)) {
    ReadControls();
    // The id of the clicked button decides the mode, so the state of the two buttons need not be
    // read back.
    fileMode = id == IDC_FVR_IMPORT_FILE_MODE;
    UpdateOk();
    return 0;
  }
  if (control && code == EN_CHANGE && (id == IDC_FVR_IMPORT_PATH || id == IDC_FVR_IMPORT_URL)) {
    ReadControls();
    UpdateOk();
    return 0;
  }
  return CBaseDlg::OnCommand(id, code, control);
}

void CFvrListImportDlg::Browse() {
  const std::wstring extension = GetString(L"id.extension");
  const std::wstring filter = GetString(L"id.filter");
  CFileDialog dialog(TRUE, extension.c_str(), nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, filter.c_str(), this);
  dialog.m_title = GetString(L"id.import.title", kFavoritesSection);
  if (dialog.DoModal() != IDOK) return;
  filePath = dialog.GetPathName();
  SetDlgItemText(IDC_FVR_IMPORT_PATH, filePath.c_str());
  // Reads the path back from its box, so it goes through the same trimming as a typed one.
  ReadControls();
  // In address mode the chosen path is kept for a later switch of mode but has no say in OK.
  if (fileMode) UpdateOk();
}

// ---- Group properties ----------------------------------------------------------------

CFvrListPropDlg::CFvrListPropDlg(GroupProperties* record, CWnd* parent)
    : CBaseDlg(IDD_FVR_LIST_PROPERTIES, parent, L"dlg.fvr.list.properties"), record_(record) {}

// Without a record the boxes stay blank and OK is disabled, leaving Cancel as the way out.
BOOL CFvrListPropDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  EnableItem(this, IDOK, record_ != nullptr);
  if (record_) {
    SetDlgItemText(IDC_FVR_GROUP_NAME, record_->name.c_str());
    SetDlgItemText(IDC_FVR_GROUP_DESCRIPTION, record_->description.c_str());
    SetWindowText(GetString(record_->isNew ? L"id.caption.new" : L"id.caption").c_str());
  }
  return TRUE;
}

// The record belongs to the caller and must outlive the dialog. It is written here and nowhere
// else, so cancelling leaves it untouched.
void CFvrListPropDlg::OnOK() {
  if (record_) {
    record_->name = GetDlgItemText(IDC_FVR_GROUP_NAME);
    record_->description = GetDlgItemText(IDC_FVR_GROUP_DESCRIPTION);
  }
  EndDialog(IDOK);
}

// ---- Drop-down panel -------------------------------------------------------------------

CFVRTBDropDownDlg::CFVRTBDropDownDlg(CVXFvrToolBar* toolbar) : CDialog(IDD_FVR_DROPDOWN), toolbar_(toolbar) {}

// The window is destroyed while the object is still whole, so that this class's OnDestroy can
// still revoke the drop target and take down the strip.
CFVRTBDropDownDlg::~CFVRTBDropDownDlg() {
  if (m_hWnd) DestroyWindow();
}

BOOL CFVRTBDropDownDlg::CreatePanel() { return Create(IDD_FVR_DROPDOWN, toolbar_); }

BOOL CFVRTBDropDownDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  strip_ = std::make_unique<CVXFvrToolBarBase>();
  if (!strip_->Create(toolbar_->theme(), kToolbarLayout, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                      this, static_cast<UINT>(-1)))
    return FALSE;
  if (SkinTheme* theme = toolbar_->theme()) {
    ComPtr<IVXDrawTool> background;
    if (SUCCEEDED(theme->GetDrawTool(kPanelBackground, &background))) strip_->SetBackgroundTool(background.Get());
  }
  strip_->linkedBar = toolbar_;
  // The drag helper is optional: if COM cannot make it, the panel is still set up and just goes
  // without.
  ComPtr<IDropTargetHelper> helper;
  if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                 reinterpret_cast<void**>(helper.Put()))))
    dropTarget.helper = helper;
  // No focus of its own: the panel is made hidden when a group first opens,
  // and the dialog manager's first focus would activate it unseen and take
  // the person's keys from the player (Alt+Enter on the playing picture
  // went to the hidden strip). ShowPanel activates it when it shows.
  return FALSE;
}

// The drop target is withdrawn first, while the windows still exist, then the strip goes, and the
// base class finishes last.
OptResult CFVRTBDropDownDlg::OnDestroy() {
  dropTarget.Revoke();
  if (strip_ && strip_->m_hWnd) strip_->DestroyWindow();
  return CDialog::OnDestroy();
}

// The panel is made with Create, not DoModal, so there is no modal loop to end. Hiding it keeps
// the window and its strip for the next ShowPanel.
void CFVRTBDropDownDlg::OnCancel() { ShowWindow(SW_HIDE); }

// The panel follows the toolbar's width. 0 means that there is nothing to measure yet, and Arrange
// then refuses to lay out.
int CFVRTBDropDownDlg::Columns() const {
  if (!strip_ || !toolbar_->m_hWnd) return 0;
  RECT r = {};
  toolbar_->GetWindowRect(&r);
  return DropDownColumns(r.right - r.left, strip_->cellWidth);
}

int CFVRTBDropDownDlg::Rows() const {
  return strip_ ? DropDownRows(strip_->GetControlCount(), Columns()) : 0;
}

// The sign of the height carries the direction: ShowPanel opens downwards for a positive cy and
// upwards for a negative one. An empty size, also given when the monitor is not found, means that
// the panel cannot be shown.
SIZE CFVRTBDropDownDlg::PanelSize() const {
  if (!strip_ || !toolbar_->m_hWnd) return {};
  RECT r = {};
  toolbar_->GetWindowRect(&r);
  MonitorAreas areas = {};
  if (!GetMonitorAreas(&r, &areas)) return {};
  const DropDownSize size =
      DropDownPanelSize(Rows(), Columns(), strip_->cellWidth, strip_->cellHeight, {r.left, r.top, r.right, r.bottom},
                        {areas.work.left, areas.work.top, areas.work.right, areas.work.bottom});
  return {size.width, size.height};
}

// Worked out afresh on each call, so a moved toolbar or a changed number of buttons is taken into
// account.
BOOL CFVRTBDropDownDlg::NeedsScroll() const {
  return strip_ && DropDownNeedsScroll(PanelSize().cy, Rows(), strip_->cellHeight);
}

// Measures first, then sets the scroll range, places the window, fits the strip into it and
// arranges the buttons; the panel is shown last. FALSE means it ended up hidden or was never
// ready.
BOOL CFVRTBDropDownDlg::ShowPanel() {
  if (!m_hWnd || !toolbar_->m_hWnd || !strip_) return FALSE;
  const BOOL scroll = NeedsScroll();
  SIZE size = PanelSize();
  if (size.cy == 0) {
    ShowWindow(SW_HIDE);
    return FALSE;
  }
  // The scroll bar gets extra width, so it does not eat into the columns computed from the
  // toolbar.
  if (scroll) size.cx += kScrollBarWidth;
  firstRow_ = 0;
  minRow_ = 0;
  maxRow_ = scroll ? DropDownMaxRow(size.cy, Rows(), strip_->cellHeight) : 0;
  // A page of 1 lets the thumb reach maxRow_, since Windows stops it at max - page + 1: with
  // maxRow_ 5 a page of 1 allows row 5, a page of 3 would stop at 3.
  SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_POS | SIF_PAGE, minRow_, maxRow_, 1, firstRow_, 0};
  SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
  ShowScrollBar(m_hWnd, SB_VERT, scroll);
  RECT r = {};
  toolbar_->GetWindowRect(&r);
  const int height = std::abs(static_cast<int>(size.cy));
  // Downwards, the panel starts at the toolbar's top edge; upwards, it ends at the bottom edge.
  // With cy -200 and the toolbar's bottom at 730, y is 530.
  const int y = size.cy > 0 ? r.top - 1 : r.bottom - height;
  SetWindowPos(nullptr, r.left - 1, y, size.cx + 4, height + 2, SWP_NOZORDER | SWP_NOACTIVATE);
  // Read after the resize and the scroll bar change, both of which alter the client area the strip
  // must fill.
  RECT client = {};
  GetClientRect(&client);
  strip_->MoveWindow(0, 0, client.right, client.bottom, TRUE);
  // The buttons get their places while the panel is still hidden, so it does not appear with an
  // old layout.
  if (Arrange()) {
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetActiveWindow(m_hWnd);
    return TRUE;
  }
  ShowWindow(SW_HIDE);
  return FALSE;
}

// Places each button by its index, counted from the first visible row. ShowPanel and ScrollTo both
// rely on it, so firstRow_ must be set before the call.
BOOL CFVRTBDropDownDlg::Arrange() {
  if (!strip_) return FALSE;
  // The command state of the buttons is normally refreshed in idle time; sending the message now
  // brings it up to date before the redraw.
  SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  const int columns = Columns();
  if (columns <= 0) return FALSE;
  // With 4 columns and firstRow_ 2, first is 8: button 7 gets n = -1 and is parked out of sight,
  // button 9 gets n = 1.
  const int first = firstRow_ * columns, count = strip_->GetControlCount();
  const int w = strip_->cellWidth, h = strip_->cellHeight;
  for (int i = 0; i < count; ++i) {
    CVXControl* button = strip_->GetControlAt(i);
    const int n = i - first;
    if (n < 0) {
      button->rect = {-w, -h, 0, 0};  // scrolled out above
      continue;
    }
    // For n = 1 in cells of 40 by 30 this is row 0, column 1, giving {42, 2, 78, 28}: a gap of 2
    // on each side. Rows past the bottom get places below the strip's edge and are clipped.
    const int r = n / columns, c = n % columns;
    button->rect = {c * w + 2, r * h + 2, (c + 1) * w - 2, (r + 1) * h - 2};
  }
  strip_->RedrawRect(FALSE, nullptr);
  return TRUE;
}

// The row is not checked here: the callers get it from the geometry helpers, to which they pass
// maxRow_.
void CFVRTBDropDownDlg::ScrollTo(int row) {
  if (row == firstRow_) return;
  firstRow_ = row;
  // SIF_POS alone moves the thumb and leaves the range and page from ShowPanel as they are.
  SCROLLINFO info = {sizeof info, SIF_POS, 0, 0, 0, firstRow_, 0};
  SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
  Arrange();
}

OptResult CFVRTBDropDownDlg::OnVScroll(UINT code, UINT pos, HWND) {
  ScrollTo(DropDownScroll(static_cast<int>(code), firstRow_, static_cast<int>(pos), maxRow_));
  return 0;
}

// FALSE tells the caller that the panel has nothing to scroll. TRUE does not promise that the row
// changed.
BOOL CFVRTBDropDownDlg::Wheel(BOOL down) {
  if (!NeedsScroll()) return FALSE;
  ScrollTo(DropDownWheel(down != FALSE, firstRow_, maxRow_));
  return TRUE;
}

OptResult CFVRTBDropDownDlg::OnMouseWheel(UINT, short delta, POINT) {
  // A negative delta is the wheel turned towards the person, which means down.
  Wheel(delta < 0);
  return 0;
}

OptResult CFVRTBDropDownDlg::OnRButtonDown(UINT, POINT pt) {
  // The cell sizes are divisors below, so a strip without a cell size has to leave here.
  if (!strip_ || strip_->cellWidth <= 0 || strip_->cellHeight <= 0) return 0;
  // The reverse of Arrange: with 4 columns, cells of 40 by 30 and firstRow_ 2, the point (50, 10)
  // gives 4 * (0 + 2) + 1 = 9.
  const int index = Columns() * (pt.y / strip_->cellHeight + firstRow_) + pt.x / strip_->cellWidth;
  // Stays -1 for a point past the last button; the menu is then asked for without a button.
  int id = -1;
  if (index >= 0 && index < strip_->GetControlCount()) id = strip_->GetControlAt(index)->commandId;
  toolbar_->SetContextId(id);
  toolbar_->ShowButtonMenu(id);
  return 0;
}

OptResult CFVRTBDropDownDlg::OnActivate(UINT state, HWND, BOOL) {
  // Activating another window closes the panel like a menu, unless stayOpen_ holds it open.
  if (state == WA_INACTIVE && !stayOpen_) ShowWindow(SW_HIDE);
  return {};
}

OptResult CFVRTBDropDownDlg::OnActivateApp(BOOL active, DWORD) {
  // A panel still visible when the program comes back is activated again, so that losing
  // activation later can hide it.
  if (active && IsWindowVisible()) ::SetActiveWindow(m_hWnd);
  return {};
}

OptResult CFVRTBDropDownDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (!control) {
    // The panel's buttons: the main window's route (favourite ids reach
    // the toolbar there).
    if (CWnd* main = toolbar_->host() ? toolbar_->host()->GetMainWindow() : nullptr) {
      // The control handle is sent as 0, so the main window takes this as a command and not as a
      // notification from a child.
      main->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), 0);
      return 0;
    }
  }
  return CDialog::OnCommand(id, code, control);
}

// ---- Favourite dialog --------------------------------------------------------------------

CFVRControlProperties::CFVRControlProperties(CVXFvrToolBar* toolbar, CWnd* parent)
    : CBaseDlg(IDD_FVR_PROPERTIES, parent, L"dlg.fvr.properties"), toolbar_(toolbar) {
  AddCommand(IDC_FVR_BROWSE, [this] { Browse(); });
  AddCommand(IDC_FVR_SELECT, [this] { ShowCommandMenu(); });
  AddCommand(kCmdFillLogoList, [this] { FillLogoList(); });
}

CFVRControlProperties::~CFVRControlProperties() = default;

BOOL CFVRControlProperties::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  // The writes below raise EN_CHANGE; without this flag the handlers would run on fields that are
  // only half loaded.
  filling_ = true;
  preview_ = std::make_unique<CVXFvrToolBarBase>();
  // If this fails, the dialog works on without a preview: BuildPreviewButton finds no window and
  // UpdatePreview finds no button.
  if (preview_->Create(toolbar_->theme(), kToolbarLayout, WS_CHILD | WS_VISIBLE, this, kPreviewStripId)) {
    if (HWND frame = ::GetDlgItem(m_hWnd, IDC_FVR_PREVIEW_FRAME)) {
      RECT r = {};
      ::GetWindowRect(frame, &r);
      // Two points are the two corners of the rectangle, moved from screen to dialog coordinates.
      MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      InflateRect(&r, -2, -2);
      preview_->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
  }
  logos_.SubclassDlgItem(IDC_FVR_LOGOS, this);
  ::SendDlgItemMessageW(m_hWnd, IDC_FVR_NUMBER, EM_LIMITTEXT, kMaxNumberLength, 0);
  // The original place of the check box is kept, because TypeLayout moves the box for controls and
  // must put it back for channels.
  if (HWND check = ::GetDlgItem(m_hWnd, IDC_FVR_TEXT_ONLY)) {
    ::GetWindowRect(check, &checkRect_);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&checkRect_), 2);
  }
  CAppBase* app = GetApp();
  CheckDlgButton(IDC_FVR_SEND_ENTER, app && app->GetProfileInt(L"Main", L"AppendFavoriteEnter", 0) ? 1 : 0);
  if (item) {
    type_ = item->type;
    id_ = item->id;
    caption_ = item->caption;
    number_ = item->number;
    description_ = item->description;
    // The favourite stores a bare file name, so the open group's path is put in front of it.
    imageSource_ = item->image.empty() ? std::wstring() : toolbar_->groups().currentPath() + L"\\" + item->image;
    CheckDlgButton(IDC_FVR_TEXT_ONLY, item->isImage ? 0 : 1);
    if (type_ == kFavoriteChannel) {
      // A stored "12+" shows as 12 with the box checked, whatever the profile's default said; OnOK
      // puts the "+" back.
      const size_t plus = number_.find(L'+');
      CheckDlgButton(IDC_FVR_SEND_ENTER, plus != std::wstring::npos ? 1 : 0);
      if (plus != std::wstring::npos) number_ = number_.substr(0, plus);
    }
    // If the id has a known command text, that text goes into the command box and the caption
    // becomes the label. Otherwise the caption stands in for the command and the label stays
    // blank.
    const auto text = toolbar_->commandTexts().find(id_);
    if (text != toolbar_->commandTexts().end()) {
      SetDlgItemText(IDC_FVR_COMMAND, text->second.c_str());
      SetDlgItemText(IDC_FVR_LABEL, caption_.c_str());
    } else {
      SetDlgItemText(IDC_FVR_COMMAND, caption_.c_str());
      SetDlgItemText(IDC_FVR_LABEL, L"");
    }
  }
  // This is what OnNumberChanged falls back to if the first edit is refused.
  lastNumber_ = number_;
  CheckDlgButton(IDC_FVR_CHANNEL, type_ != kFavoriteControl);
  CheckDlgButton(IDC_FVR_CONTROL, type_ == kFavoriteControl);
  // With the two type buttons hidden, an existing favourite cannot change its type.
  for (int id : {IDC_FVR_CHANNEL, IDC_FVR_CONTROL, IDC_FVR_HINT}) ShowItem(this, id, !modifyMode);
  if (!modifyMode) {
    SetDlgItemText(IDOK, GetString(L"id.ok.add").c_str());
    SetDlgItemText(IDCANCEL, GetString(L"id.cancel.add").c_str());
  }
  CheckDlgButton(IDC_FVR_SUPPORTED_ONLY, 0);
  // Needs type_ for the template, and must come before UpdatePreview, which draws on the button
  // made here.
  BuildPreviewButton();
  FillControls();
  filling_ = false;
  // Comes after FillControls, because it reads the number box to decide whether OK is enabled.
  TypeLayout();
  UpdatePreview(IsDlgButtonChecked(IDC_FVR_TEXT_ONLY) ? std::wstring() : imageSource_);
  firstPaint_ = TRUE;
  // Centred in the work area of its monitor.
  RECT r = {};
  GetWindowRect(&r);
  MonitorAreas areas = {};
  if (GetMonitorAreas(&r, &areas)) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    // In a work area from 0 to 1920 a dialog 600 wide gets x = (0 + 1920 - 600) / 2 = 660.
    SetWindowPos(nullptr, (areas.work.left + areas.work.right - w) / 2, (areas.work.top + areas.work.bottom - h) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  return TRUE;
}

OptResult CFVRControlProperties::OnPaint() {
  if (firstPaint_) {
    firstPaint_ = FALSE;
    // Posted, not called, so the dialog can finish painting before the packages are read.
    PostMessage(WM_COMMAND, kCmdFillLogoList, 0);
  }
  return {};
}

// For a control the caption box is hidden but still holds the caption, since OnLabelChanged writes
// it there through FillControls; reading it back here is therefore right for both types.
void CFVRControlProperties::ReadControls() {
  caption_ = GetDlgItemText(IDC_FVR_CAPTION);
  number_ = GetDlgItemText(IDC_FVR_NUMBER);
  description_ = GetDlgItemText(IDC_FVR_DESCRIPTION);
  searchText_ = GetDlgItemText(IDC_FVR_SEARCH);
}

void CFVRControlProperties::FillControls() {
  // The old value is put back at the end, so a caller that had already muted the handlers stays
  // muted.
  const bool was = filling_;
  filling_ = true;
  SetDlgItemText(IDC_FVR_CAPTION, caption_.c_str());
  SetDlgItemText(IDC_FVR_NUMBER, number_.c_str());
  SetDlgItemText(IDC_FVR_DESCRIPTION, description_.c_str());
  SetDlgItemText(IDC_FVR_SEARCH, searchText_.c_str());
  filling_ = was;
}

// Fits the dialog to type_ and decides about OK, so it is called again after changes to the type,
// the number or the command.
void CFVRControlProperties::TypeLayout() {
  const bool channel = type_ == kFavoriteChannel;
  SetDlgItemText(IDC_FVR_TYPE_GROUP, GetString(channel ? L"id.group.channels" : L"id.group.controls").c_str());
  SetDlgItemText(IDC_FVR_LOGO_HINT, GetString(channel ? L"id.channel.logos.hint" : L"id.control.logos.hint").c_str());
  SetDlgItemText(IDC_FVR_TEXT_ONLY,
                 GetString(channel ? L"id.check.text.only.channel" : L"id.check.text.only.control").c_str());
  if (HWND check = ::GetDlgItem(m_hWnd, IDC_FVR_TEXT_ONLY)) {
    RECT place = checkRect_;
    // The description box is hidden for controls, which frees its place: the check box takes its
    // left, top and right edges but keeps its own height.
    if (!channel) {
      if (HWND description = ::GetDlgItem(m_hWnd, IDC_FVR_DESCRIPTION)) {
        ::GetWindowRect(description, &place);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        place.bottom = place.top + (checkRect_.bottom - checkRect_.top);
      }
    }
    ::MoveWindow(check, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
  }
  for (int id : {IDC_FVR_CAPTION_LABEL, IDC_FVR_CAPTION, IDC_FVR_DESCRIPTION_LABEL, IDC_FVR_DESCRIPTION,
                 IDC_FVR_NUMBER_LABEL, IDC_FVR_NUMBER, IDC_FVR_SEND_ENTER})
    ShowItem(this, id, channel);
  for (int id : {IDC_FVR_COMMAND_LABEL, IDC_FVR_COMMAND, IDC_FVR_LABEL_LABEL, IDC_FVR_LABEL, IDC_FVR_SELECT,
                 IDC_FVR_SUPPORTED_ONLY})
    ShowItem(this, id, !channel);
  // A channel needs a number and a control needs a command text; the caption alone is not enough.
  EnableItem(this, IDOK, channel ? !GetDlgItemText(IDC_FVR_NUMBER).empty() : !GetDlgItemText(IDC_FVR_COMMAND).empty());
}

// Empties everything but type_. The preview button must already exist, as the last step redraws
// it.
void CFVRControlProperties::ClearFields() {
  searchText_.clear();
  caption_.clear();
  number_.clear();
  // Left in place, the old number would come back at the next refused character.
  lastNumber_.clear();
  description_.clear();
  id_.clear();
  imageSource_.clear();
  // Goes together with imageSource_: a leftover package would make CopyPicture look there for the
  // next picture.
  logoPackage_.Reset();
  const bool was = filling_;
  filling_ = true;
  SetDlgItemText(IDC_FVR_COMMAND, L"");
  SetDlgItemText(IDC_FVR_LABEL, L"");
  filling_ = was;
  CheckDlgButton(IDC_FVR_TEXT_ONLY, 0);
  CheckDlgButton(IDC_FVR_SUPPORTED_ONLY, 0);
  if (logos_.m_hWnd) logos_.SetSelection(-1, false);
  FillControls();
  UpdatePreview({});
}

// Leaves exactly one button in the strip, at index 0, where UpdatePreview expects it. Its look
// depends on type_, so a change of type calls for a rebuild.
void CFVRControlProperties::BuildPreviewButton() {
  if (!preview_ || !preview_->m_hWnd) return;
  preview_->RemoveAllButtons();
  ComPtr<CVXButtonControl> button = make_com<CVXButtonControl>();
  const CVXFvrToolBarBase::Template& t = preview_->TemplateOf(type_);
  ComPtr<IVXDrawTool> background = t.tool;
  if (!background && toolbar_->theme()) toolbar_->theme()->GetDrawTool(kButtonBackground, &background);
  button->SetBackgroundTool(background.Get());
  button->SetForegroundMargins(t.margins.left, t.margins.top, t.margins.right, t.margins.bottom);
  button->commandId = static_cast<uint16_t>(kPreviewButtonId);
  button->rect = {2, 2, preview_->cellWidth - 2, preview_->cellHeight - 2};
  preview_->AddControl(button.Get());
}

// Shows the picture, or the caption as text if the box asks for text only or the path is empty. A
// picture is looked for in the toolbar's loaded images first, then on disk, then in the chosen
// logo's package.
void CFVRControlProperties::UpdatePreview(const std::wstring& picture) {
  if (!preview_ || preview_->GetControlCount() == 0) return;
  CVXControl* button = preview_->GetControlAt(0);
  if (!IsDlgButtonChecked(IDC_FVR_TEXT_ONLY) && !picture.empty()) {
    if (IVXDrawTool* shared = toolbar_->FindToolByImage(picture, nullptr)) {
      button->SetForegroundTool(shared);
      button->SetText(L"");
    } else {
      std::unique_ptr<Gdiplus::Bitmap> bitmap = DecodeFile(picture);
      if (!bitmap && logoPackage_) bitmap = LoadPackagePicture(logoPackage_.Get(), picture);
      if (bitmap) {
        ComPtr<CVXDrawImage> tool = make_com<CVXDrawImage>();
        tool->SetImage(bitmap.get(), 1, false, nullptr, nullptr);
        tool->SetAlign(0, TRUE);
        button->SetForegroundTool(tool.Get());
        button->SetText(L"");
      }
    }
  } else {
    ComPtr<IVXDrawTool> text;
    if (toolbar_->theme() && SUCCEEDED(toolbar_->theme()->GetDrawTool(kButtonText, &text)))
      button->SetForegroundTool(text.Get());
    button->SetText(GetDlgItemText(IDC_FVR_CAPTION).c_str());
  }
  preview_->RedrawRect(FALSE, nullptr);
}

void CFVRControlProperties::FillLogoList() {
  if (!logos_.m_hWnd) return;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ReadControls();
  logos_.DeleteAllItems();
  // Trimmed and lowered once here, so blanks around the search text do not count.
  const std::wstring search = LowerText(Trim(searchText_));
  const int country = -1;  // every country's logos while no box says its own
  const std::vector<std::wstring>* supported = &toolbar_->supportedCommands();
  if (type_ == kFavoriteControl) {
    // A checked box widens the list: no filter by supported commands is passed, and the remote
    // packages found on disk are added.
    const bool all = IsDlgButtonChecked(IDC_FVR_SUPPORTED_ONLY) != 0;
    for (const std::wstring& path : toolbar_->remotePackages())
      logos_.AddPackage(path, kFavoriteControl, search, all ? nullptr : supported, country);
    if (all) {
      for (const std::wstring& path : ListFiles(L"Remote\\", L"*.tqr")) {
        const auto& known = toolbar_->remotePackages();
        // Packages the toolbar already knows were added above; without this test their logos would
        // appear twice. Case is ignored, as in Windows file names.
        if (std::none_of(known.begin(), known.end(),
                         [&](const std::wstring& p) { return SameTextIgnoringCase(p, path); }))
          logos_.AddPackage(path, kFavoriteControl, search, nullptr, country);
      }
    }
    for (const std::wstring& path : ListFiles(L"Library\\", L"*.tql"))
      logos_.AddPackage(path, kFavoriteControl, search, all ? nullptr : supported, country);
  } else {
    for (const std::wstring& path : ListFiles(L"Library\\", L"*.tql"))
      logos_.AddPackage(path, kFavoriteChannel, search, nullptr, country);
  }
  SetCursor(old);
  // The refill does not touch the chosen picture or the other fields, so the preview is drawn
  // again from them.
  TypeLayout();
  UpdatePreview(IsDlgButtonChecked(IDC_FVR_TEXT_ONLY) ? std::wstring() : imageSource_);
}

void CFVRControlProperties::ChooseLogo(int index) {
  if (index < 0 || !logos_.ItemAt(index)) return;
  CheckDlgButton(IDC_FVR_TEXT_ONLY, 0);
  imageSource_ = logos_.GetSelectedImage(index);
  id_ = logos_.GetSelectedId(index);
  caption_ = logos_.GetSelectedCaption(index);
  description_ = logos_.GetSelectedDescription(index);
  // Kept with the picture's name, because the list may be refilled before UpdatePreview or
  // CopyPicture needs the package again.
  logoPackage_ = RetainCom(logos_.GetSelectedPackage(index));
  // A channel's id is made from its caption: "News" becomes "id.channel.News".
  if (type_ == kFavoriteChannel) id_ = L"id.channel." + caption_;
  const auto text = toolbar_->commandTexts().find(id_);
  // Without this, writing the label box would run OnLabelChanged and replace the caption just
  // taken from the logo.
  filling_ = true;
  if (text != toolbar_->commandTexts().end()) {
    SetDlgItemText(IDC_FVR_COMMAND, text->second.c_str());
    SetDlgItemText(IDC_FVR_LABEL, caption_.c_str());
  } else {
    SetDlgItemText(IDC_FVR_COMMAND, caption_.c_str());
    SetDlgItemText(IDC_FVR_LABEL, L"");
  }
  FillControls();
  filling_ = false;
  TypeLayout();
  UpdatePreview(imageSource_);
}

// Undoes a refused edit: with "12" accepted, "12a" is put back to "12" and the caret goes to the
// end. filling_ keeps that write from calling this method again.
void CFVRControlProperties::OnNumberChanged() {
  const std::wstring text = GetDlgItemText(IDC_FVR_NUMBER);
  if (IsChannelNumberText(text)) {
    number_ = text;
    lastNumber_ = text;
  } else {
    filling_ = true;
    SetDlgItemText(IDC_FVR_NUMBER, lastNumber_.c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_FVR_NUMBER, EM_SETSEL, lastNumber_.size(), lastNumber_.size());
    filling_ = false;
    number_ = lastNumber_;
  }
  TypeLayout();
}

void CFVRControlProperties::OnLabelChanged() {
  const std::wstring label = GetDlgItemText(IDC_FVR_LABEL);
  // A blank label falls back to the command text, so the favourite still gets a caption.
  caption_ = !label.empty() ? label : GetDlgItemText(IDC_FVR_COMMAND);
  FillControls();
}

OptResult CFVRControlProperties::OnCommand(UINT id, UINT code, HWND control) {
  if (control && !filling_) {
    if (code == BN_CLICKED && (id == IDC_FVR_CHANNEL || id == IDC_FVR_CONTROL)) {
      const int newType = id == IDC_FVR_CHANNEL ? (IsDlgButtonChecked(id) ? kFavoriteChannel : kFavoriteControl)
                                                 : (IsDlgButtonChecked(id) ? kFavoriteControl : kFavoriteChannel);
      // The order matters: the button is built from the new type, and ClearFields then draws the
      // preview on that button.
      type_ = newType;
      BuildPreviewButton();
      ClearFields();
      TypeLayout();
      SetTimer(kFillLogoListTimer, kFillLogoListDelayMs);
      return 0;
    }
    if (code == BN_CLICKED && id == IDC_FVR_TEXT_ONLY) {
      UpdatePreview(IsDlgButtonChecked(id) ? std::wstring() : imageSource_);
      return 0;
    }
    if (code == BN_CLICKED && id == IDC_FVR_SUPPORTED_ONLY) {
      SetTimer(kFillLogoListTimer, kFillLogoListDelayMs);
      return 0;
    }
    if (code == EN_CHANGE) {
      switch (id) {
        // Each keystroke sets the same timer anew, so the list is refilled once typing pauses and
        // not for every letter.
        case IDC_FVR_SEARCH: SetTimer(kFillLogoListTimer, kFillLogoListDelayMs); return 0;
        case IDC_FVR_NUMBER: OnNumberChanged(); return 0;
        case IDC_FVR_LABEL: OnLabelChanged(); return 0;
        case IDC_FVR_CAPTION:
          // UpdatePreview reads the caption from the box, so in text-only mode the preview follows
          // the typing.
          if (IsDlgButtonChecked(IDC_FVR_TEXT_ONLY)) UpdatePreview({});
          TypeLayout();
          return 0;
        case IDC_FVR_COMMAND: TypeLayout(); return 0;
      }
    }
  }
  return CBaseDlg::OnCommand(id, code, control);
}

OptResult CFVRControlProperties::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_FVR_LOGOS && header.code == NM_CLICK) {
    const int selected = logos_.GetSelection();
    if (selected >= 0) ChooseLogo(selected);
    return 0;
  }
  return CBaseDlg::OnNotify(header);
}

OptResult CFVRControlProperties::OnTimer(UINT_PTR id) {
  if (id != kFillLogoListTimer) return {};
  // A Windows timer repeats until it is killed; this makes it fire once per request.
  KillTimer(kFillLogoListTimer);
  FillLogoList();
  return 0;
}

BOOL CFVRControlProperties::SelectCommand(UINT id) {
  // Typed text must reach the fields first, because OnLabelChanged ends by writing the fields back
  // to the boxes.
  ReadControls();
  CommandIdMap* map = &GetCommandIdMap();
  const std::u16string name = map ? map->GetName(id) : std::u16string();
  id_ = std::wstring(name.begin(), name.end());
  const auto text = toolbar_->commandTexts().find(id_);
  filling_ = true;
  // An id without a known text blanks the command box, and TypeLayout then disables OK.
  SetDlgItemText(IDC_FVR_COMMAND, text != toolbar_->commandTexts().end() ? text->second.c_str() : L"");
  filling_ = false;
  OnLabelChanged();
  TypeLayout();
  return TRUE;
}

void CFVRControlProperties::ShowCommandMenu() {
  HMENU menu = toolbar_->commandMenu();
  HWND button = ::GetDlgItem(m_hWnd, IDC_FVR_SELECT);
  CWnd* main = toolbar_->host() ? toolbar_->host()->GetMainWindow() : nullptr;
  if (!menu || !button || !main) return;
  RECT r = {};
  ::GetWindowRect(button, &r);
  // The main window is the menu's owner, so the choice goes there as a command and not to this
  // dialog. The menu opens at the button's top right corner.
  TrackPopupMenuSeam(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, r.right, r.top, main->m_hWnd);
}

void CFVRControlProperties::Browse() {
  // No overwrite question: the file is only read.
  const std::wstring filter = GetString(L"id.image.filter");
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, filter.c_str(), this);
  if (dialog.DoModal() != IDOK) return;
  imageSource_ = dialog.GetPathName();
  // The new path is a file on disk, so a package from an earlier logo must no longer be searched
  // for it.
  logoPackage_.Reset();
  CheckDlgButton(IDC_FVR_TEXT_ONLY, 0);
  TypeLayout();
  UpdatePreview(imageSource_);
}

// Brings the picture into the open group's package and returns its name there, or an empty string
// on failure. A readable file on disk is stored as a thumbnail, an entry of the logo package is
// copied as it is, and anything else is taken to be in the group already.
std::wstring CFVRControlProperties::CopyPicture(const std::wstring& source, const std::wstring& name) {
  IVXCabinet* cabinet = toolbar_->groups().cabinet();
  if (!cabinet || source.empty()) return {};
  // A picture file: its thumbnail under a free name.
  if (DecodeFile(source)) return CFavoriteGroups::StoreThumbnail(cabinet, source);
  if (logoPackage_) {
    const std::wstring entry =
        MakePictureEntryName(name, [&](const std::wstring& n) { return cabinet->Exists(n.c_str()) != FALSE; });
    const std::wstring from = FileNamePart(source);
    // Both names must pass the containment check, since they are used to open entries in the two
    // packages.
    if (entry.empty() || !IsContainedEntryName(entry.c_str()) || !IsContainedEntryName(from.c_str())) return {};
    ComPtr<IStream> in, out;
    if (FAILED(logoPackage_->OpenStream(from.c_str(), in.Put(), GENERIC_READ)) || !in) return {};
    if (FAILED(cabinet->OpenStream(entry.c_str(), out.Put(), GENERIC_WRITE)) || !out) return {};
    // Read and written in blocks (not every package's stream copies
    // itself), at most what a logo is worth.
    bool copied = true;
    size_t total = 0;
    char block[16384];
    // With full reads a logo of 40,000 bytes takes blocks of 16,384, 16,384 and 7,232; a read of 0
    // bytes then ends the loop. An oversized logo counts as failed and is not cut short.
    for (;;) {
      ULONG read = 0;
      if (FAILED(in->Read(block, sizeof block, &read))) copied = false;
      if (!copied || read == 0) break;
      total += read;
      ULONG written = 0;
      if (total > kMaxLogoBytes || FAILED(out->Write(block, read, &written)) || written != read) {
        copied = false;
        break;
      }
    }
    // The written stream is let go before its entry is deleted or the package is committed.
    out.Reset();
    if (!copied) {
      // A partly written entry must not stay behind under a name that no favourite uses.
      cabinet->Delete(entry.c_str());
      return {};
    }
    return SUCCEEDED(cabinet->Commit()) ? entry : std::wstring();
  }
  // The picture already in the group's package.
  return FileNamePart(source);
}

// Writes the fields into item. When modifying, that ends the dialog; when adding, the favourite
// goes to the toolbar and the dialog stays open, emptied for the next one.
void CFVRControlProperties::OnOK() {
  if (!item || !toolbar_) {
    EndDialog(IDCANCEL);
    return;
  }
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ReadControls();
  item->image.clear();
  item->type = type_;
  item->id = id_;
  item->number = number_;
  if (type_ == kFavoriteChannel) {
    const bool enter = IsDlgButtonChecked(IDC_FVR_SEND_ENTER) != 0;
    if (enter) item->number += L"+";
    // The choice is remembered as the default for the next favourite.
    if (CAppBase* app = GetApp()) app->WriteProfileInt(L"Main", L"AppendFavoriteEnter", enter ? 1 : 0);
  }
  item->caption = caption_;
  item->description = description_;
  item->isImage = !IsDlgButtonChecked(IDC_FVR_TEXT_ONLY);
  // The picture is stored even for a text-only favourite; isImage alone records which of the two
  // to show.
  if (!imageSource_.empty()) {
    // A picture already in the open group stays where it is.
    const std::wstring group = toolbar_->groups().currentPath() + L"\\";
    // rfind from position 0 tests for a prefix: with the group "C:\G\", "C:\G\a.png" keeps the
    // name "a.png" and nothing is copied. The size test makes sure a name follows the backslash.
    if (!logoPackage_ && imageSource_.size() > group.size() && imageSource_.rfind(group, 0) == 0)
      item->image = FileNamePart(imageSource_);
    else
      item->image = CopyPicture(imageSource_, FileNamePart(imageSource_));
  }
  SetCursor(old);
  if (modifyMode) {
    EndDialog(IDOK);
    return;
  }
  // Saved before ClearFields empties both; they tell whether the list was narrowed or widened and
  // so has to be filled again.
  const std::wstring search = searchText_;
  const UINT supportedOnly = IsDlgButtonChecked(IDC_FVR_SUPPORTED_ONLY);
  toolbar_->AddFavorite(*item);
  item->Reset();
  // Set again after Reset, so the emptied record matches the type the dialog still shows.
  item->type = type_;
  ClearFields();
  TypeLayout();
  if (!search.empty() || supportedOnly) FillLogoList();
}

}  // namespace ox
