/*
 * Shows the boxes known to the global box manager as a one-column, custom-drawn list kept in
 * SortKey order. Window creation runs Init, which loads the images, subscribes to the manager,
 * asks for a search and fills the rows through Refresh. From then on OnBoxNotify adds, moves or
 * removes rows as boxes change. A row's lParam carries one counted reference to its box: AddBox
 * takes it and the LVN_DELETEITEM handler gives it back, so rows must go through the control's own
 * deletion. Commands reach the parent window as posted WM_COMMAND messages.
 */
#include "core/ui/boxdlg/device_list.h"

#include <optional>
#include <vector>

#include "core/box/box_host.h"
#include "core/lang/res_db.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/theme/skin_values.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/ui/boxdlg/box_entry.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "framework/dialog/dialog.h"
#include "framework/gdi/gdi.h"
#include "framework/handle/handle.h"
#include "framework/menu/menu.h"
#include "framework/seams/seams.h"
#include "framework/text/format.h"

namespace ox {
namespace {

constexpr uint32_t kListInfo = 0xFF00 | 0x0001;  // texts, kinds and flags
// Posted to the list once after a burst of changes: the order check.
constexpr UINT kCheckOrderMessage = WM_APP + 0x117;
constexpr int kSmallImage = 24, kLargeImage = 48;

// Copies unit by unit, which loses nothing because wchar_t is 16 bits wide on Windows.
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// The key is a snapshot of the found flag and the name, so it must be built again after either one
// changes.
boxdlg::BoxSortKey SortKey(COstrelBox* box) {
  BoxInfo info;
  box->GetInfo(0x0100 | 0x0001, &info);
  return {(info.flags & kBoxFound) != 0, U16(info.name)};
}

// Whether the theme (or a parent) describes the tool at all: a theme
// without it means default drawing, never a failure.
bool ThemeHasTool(SkinTheme* theme, const wchar_t* id) {
  // Looks at the theme itself and then at no more than kMaxParentDepth parents, so a parent chain
  // that loops still ends.
  for (int depth = 0; theme && depth <= SkinTheme::kMaxParentDepth; theme = theme->parent(), ++depth) {
    ComPtr<IXMLDOMElement> node;
    if (SUCCEEDED(theme->FindNode(kSkinToolPath, id, &node))) return true;
  }
  return false;
}

}  // namespace

// The caller owns the returned list, or gets null if the bitmap cannot be loaded. Magenta pixels
// become transparent.
HIMAGELIST LoadBoxStateImageList(int cx, bool large) {
  HIMAGELIST list = ImageList_LoadImageW(
      CDialog::ResourceModule(), MAKEINTRESOURCEW(large ? IDB_BOX_STATES_LARGE : IDB_BOX_STATES_SMALL),
      cx, 4, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
  if (!list) return nullptr;
  // Overlay numbers start at 1, and images 3, 4 and 5 become overlays 1, 2 and 3. DrawItem relies
  // on this numbering.
  for (int overlay = 1; overlay <= 3; ++overlay) ImageList_SetOverlayImage(list, overlay + 2, overlay);
  return list;
}

CDeviceList::CDeviceList() = default;

// Covers an object whose window did not get as far as OnDestroy, which clears advised_ so that the
// subscription is not dropped twice.
CDeviceList::~CDeviceList() {
  if (advised_ && g_pBoxManager) g_pBoxManager->Unadvise(this);
}

// The caller's choice of view, sorting, label and header styles is masked out first, then the
// fixed set is added. The rest of the code depends on report view and on a single selection.
BOOL CDeviceList::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  style = (style & ~(LVS_TYPEMASK | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING |
                     LVS_SORTDESCENDING | LVS_SHAREIMAGELISTS | LVS_NOLABELWRAP | LVS_AUTOARRANGE |
                     LVS_EDITLABELS | LVS_OWNERDATA | LVS_NOSCROLL | LVS_ALIGNMASK |
                     LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER)) |
          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | WS_CHILD;
  return CListCtrl::Create(style, rect, parent, id);
}

OptResult CDeviceList::OnCreate(CREATESTRUCTW* cs) {
  if (const OptResult base = CListCtrl::OnCreate(cs); base && *base == -1) return base;
  // The native control has to finish its own creation before Init can send it list view messages.
  LRESULT created = DefWindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(cs));
  if (created == -1) return -1;
  // Returning -1 makes the window creation fail.
  return FAILED(Init(false)) ? -1 : 0;
}

// Fails only when the theme describes the background tool but cannot deliver it; missing images or
// a missing manager are tolerated.
HRESULT CDeviceList::Init(bool smallIcons) {
  smallIcons_ = smallIcons;
  // A text set before creation is kept.
  if (emptyText_.empty()) emptyText_ = GetLanguageDB().GetText(L"ids.devlist.empty", L"strings");
  // The list draws from the image list this object owns.
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) | LVS_SHAREIMAGELISTS);
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  // A width of 0 means there is no column yet, and report view shows no rows without one.
  if (SendMessage(LVM_GETCOLUMNWIDTH, 0) == 0) InsertColumn(0, L"");
  FitColumn();
  const int size = smallIcons ? kSmallImage : kLargeImage;
  states_.DeleteImageList();
  if (!states_.Attach(LoadBoxStateImageList(size, !smallIcons)))
    states_.Create(size, size, ILC_COLOR32 | ILC_MASK, 0, 4);  // rows keep their height
  // Report view takes its images from the small list whatever their size, so the 48 pixel images
  // go here too and set the row height.
  SetImageList(states_, LVSIL_SMALL);

  background_ = nullptr;
  SkinTheme* theme = ApplicationTheme();
  if (!backgroundId_.empty() && theme && theme->IsOpen() && ThemeHasTool(theme, backgroundId_.c_str())) {
    const HRESULT hr = theme->GetDrawTool(backgroundId_.c_str(), &background_);
    if (FAILED(hr)) return hr;
  }
  if (g_pBoxManager) {
    // Subscribing comes before the search, so that boxes it finds are reported to OnBoxNotify.
    advised_ = g_pBoxManager->Advise(this);
    g_pBoxManager->SearchOnce(0);
  }
  Refresh();
  return S_OK;
}

BOOL CDeviceList::EnableDiscovery(BOOL enable, DWORD intervalMs) {
  if (!g_pBoxManager) return FALSE;
  // Asking for the current state succeeds at once, so a new interval has no effect while discovery
  // is already on.
  if (static_cast<bool>(enable) == discovery_) return TRUE;
  const HRESULT hr = enable ? g_pBoxManager->StartSearch(intervalMs) : g_pBoxManager->StopSearch();
  if (FAILED(hr)) return FALSE;
  // Recorded only after the manager agreed, so a failed start or stop can be tried again.
  discovery_ = enable;
  return TRUE;
}

// Rebuilds all rows and restores the selection by box id. If that box is gone, the row AddBox
// selected in the empty list stays selected. Returns whether the list has rows.
BOOL CDeviceList::Refresh() {
  ByteBlob selected;
  // The id is copied out because deleting the rows releases their references to the boxes.
  if (COstrelBox* box = GetBox()) box->GetBoxId(&selected);
  DeleteAllItems();
  const int count = g_pBoxManager ? g_pBoxManager->GetBoxCount() : 0;
  for (int i = 0; i < count; ++i) {
    ComPtr<COstrelBox> box;
    if (SUCCEEDED(g_pBoxManager->GetBox(i, box.Put())) && box) AddBox(box.Get());
  }
  if (!selected.empty()) {
    for (int i = 0; i < GetItemCount(); ++i) {
      if (GetBox(i)->IsBoxId(selected.data(), selected.size())) {
        SelectItem(i, TRUE);
        break;
      }
    }
  }
  return GetItemCount() > 0;
}

// A negative item means the selected row. The pointer is borrowed from the row, so a caller that
// deletes the row must hold its own reference.
COstrelBox* CDeviceList::GetBox(int item) const {
  if (!m_hWnd) return nullptr;
  if (item < 0) item = GetFirstSelected();
  if (item < 0 || item >= GetItemCount()) return nullptr;
  return reinterpret_cast<COstrelBox*>(GetItemData(item));
}

// Matches by object identity, not by box id; -1 means not listed.
int CDeviceList::FindBox(COstrelBox* box) const {
  if (!box || !m_hWnd) return -1;
  for (int i = 0; i < GetItemCount(); ++i)
    if (reinterpret_cast<COstrelBox*>(GetItemData(i)) == box) return i;
  return -1;
}

BOOL CDeviceList::SelectItem(int index, BOOL ensureVisible) {
  if (index < 0) return FALSE;
  SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  if (ensureVisible) EnsureVisible(index, FALSE);
  return TRUE;
}

// Returns the row of the box, or -1 if it is not eligible or the insertion fails. A box already
// listed keeps its row, so repeated notices add no duplicates.
int CDeviceList::AddBox(COstrelBox* box) {
  if (!box || !m_hWnd || !box->TestFlags(kBoxFound | kBoxStored)) return -1;
  if (int existing = FindBox(box); existing >= 0) return existing;
  std::vector<std::optional<boxdlg::BoxSortKey>> keys;
  const int count = GetItemCount();
  keys.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    COstrelBox* other = GetBox(i);
    // Rows without a box still get an empty entry, which keeps key positions equal to row numbers.
    keys.push_back(other ? std::optional(SortKey(other)) : std::nullopt);
  }
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = static_cast<int>(boxdlg::InsertPosition(keys, SortKey(box)));
  // The reference is detached into the row, which owns it until LVN_DELETEITEM.
  item.lParam = reinterpret_cast<LPARAM>(RetainCom(box).Detach());
  const int index = InsertItem(item);
  if (index < 0) {
    // The list never took the reference.
    ComPtr<COstrelBox>::Adopt(box).Reset();
    return -1;
  }
  UpdatePosition(box, index);
  // UpdatePosition may have moved the row, so the insertion index can no longer be trusted.
  const int now = FindBox(box);
  if (GetSelectedCount() == 0) SelectItem(now, FALSE);
  return now;
}

// Deleting the row also releases its reference, so the box may not outlive this call unless
// someone else holds it.
void CDeviceList::RemoveBox(COstrelBox* box) {
  if (int index = FindBox(box); index >= 0) DeleteItem(index);
}

void CDeviceList::OnBoxNotify(COstrelBox* box, int kind, uint32_t value) {
  if (!m_hWnd || !box) return;
  if (box->TestFlags(kBoxFound | kBoxStored)) {
    const int index = FindBox(box);
    // A listed box is repositioned or redrawn only for kind 2 with a bit of 0xFF00 set: value
    // 0x0100 qualifies, 0x0001 does not.
    if (index < 0)
      AddBox(box);
    else if (kind == 2 && (value & 0xFF00))
      UpdatePosition(box, index);
    // Moving one item checks only its neighbours: when many boxes changed
    // at once (a discovery round finding every stored box), items placed
    // among boxes whose own notices were still queued can be out of order.
    // One check after the burst puts the whole list in order.
    if (!orderCheckPending_ && ::PostMessageW(m_hWnd, kCheckOrderMessage, 0, 0)) orderCheckPending_ = true;
  } else {
    RemoveBox(box);
  }
}

// Compares the box with its direct neighbours only. Equal keys count as ordered, so such rows are
// redrawn in place; otherwise the row is deleted and inserted again.
void CDeviceList::UpdatePosition(COstrelBox* box, int index) {
  const boxdlg::BoxSortKey key = SortKey(box);
  COstrelBox* before = index > 0 ? GetBox(index - 1) : nullptr;
  COstrelBox* after = index + 1 < GetItemCount() ? GetBox(index + 1) : nullptr;
  const bool afterPrevious = !before || !boxdlg::SortsBefore(key, SortKey(before));
  const bool beforeNext = !after || !boxdlg::SortsBefore(SortKey(after), key);
  if (afterPrevious && beforeNext) {
    SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(index), index);
    return;
  }
  const UINT state = GetItemState(index, LVIS_SELECTED | LVIS_FOCUSED);
  // Deleting the row releases its reference; this one keeps the box alive until AddBox has taken a
  // new one.
  ComPtr<COstrelBox> keep = RetainCom(box);
  DeleteItem(index);
  const int moved = AddBox(box);
  // AddBox selects the new row when nothing else is selected. Writing back the saved state, even
  // if it is 0, undoes that for a row that was not selected.
  if (moved >= 0) SetItemState(moved, state, LVIS_SELECTED | LVIS_FOCUSED);
}

// Sorts by the same SortsBefore rule as the order check. Rows without a box go last, and keys
// where neither comes first compare as equal.
int CALLBACK CDeviceList::CompareItems(LPARAM first, LPARAM second, LPARAM) {
  auto* a = reinterpret_cast<COstrelBox*>(first);
  auto* b = reinterpret_cast<COstrelBox*>(second);
  if (!a || !b) return a ? -1 : b ? 1 : 0;
  const boxdlg::BoxSortKey ka = SortKey(a), kb = SortKey(b);
  return boxdlg::SortsBefore(ka, kb) ? -1 : boxdlg::SortsBefore(kb, ka) ? 1 : 0;
}

OptResult CDeviceList::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kCheckOrderMessage) return CListCtrl::OnMessage(message, wParam, lParam);
  // Cleared before the check, so that a later change can post a new one.
  orderCheckPending_ = false;
  std::optional<boxdlg::BoxSortKey> previous;
  bool ordered = true;
  // Stops at the first row that sorts before its predecessor; equal neighbours are fine.
  for (int i = 0; i < GetItemCount() && ordered; ++i) {
    COstrelBox* box = GetBox(i);
    if (!box) continue;
    boxdlg::BoxSortKey key = SortKey(box);
    if (previous && boxdlg::SortsBefore(key, *previous)) ordered = false;
    previous = std::move(key);
  }
  if (!ordered) {
    SortItems(&CDeviceList::CompareItems, 0);
    // Sorting may have carried the selected row out of view.
    if (int selected = GetFirstSelected(); selected >= 0) EnsureVisible(selected, FALSE);
  }
  return 0;
}

// Notices are cut off first, then the rows are deleted while the window still exists, so that
// LVN_DELETEITEM can release each box.
OptResult CDeviceList::OnDestroy() {
  if (advised_ && g_pBoxManager) g_pBoxManager->Unadvise(this);
  advised_ = false;
  EnableDiscovery(FALSE);
  DeleteAllItems();
  return CListCtrl::OnDestroy();
}

void CDeviceList::FitColumn() {
  RECT client = {};
  ::GetClientRect(m_hWnd, &client);
  // The column fills the client area but never drops below the minimum: with 200 pixels of client
  // and a minimum of 260 it gets 260, and the list scrolls sideways.
  SetColumnWidth(0, std::max<int>(client.right - client.left, minColumnWidth_));
}

OptResult CDeviceList::OnSize(UINT type, int cx, int cy) {
  // A size of 0 by 0 is the message posted below, so it only fits the column and posts nothing
  // further.
  if (cx == 0 && cy == 0) {
    FitColumn();
    return 0;
  }
  DefWindowProc(WM_SIZE, type, MAKELPARAM(cx, cy));
  // The fit happens once the layout has settled.
  ::PostMessageW(m_hWnd, WM_SIZE, 0, 0);
  return 0;
}

OptResult CDeviceList::OnPaint() {
  // An empty result leaves painting to the control, which then draws the rows through
  // OnCustomDraw.
  if (GetItemCount() > 0 || emptyText_.empty()) return {};
  CPaintDC dc(this);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  ::FillRect(dc, &client, GetSysColorBrush(::IsWindowEnabled(m_hWnd) ? COLOR_WINDOW : COLOR_BTNFACE));
  ::InflateRect(&client, -10, -10);
  CSelectObject select(dc, reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
  ::SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, emptyText_.c_str(), -1, &client, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  return 0;
}

// Posting lets the current notification or menu handler return before the parent acts on the
// command.
void CDeviceList::PostToOwner(UINT command) {
  HWND owner = ::GetParent(m_hWnd);
  if (owner) ::PostMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

OptResult CDeviceList::OnContextMenu(HWND, POINT screenPt) {
  if (!contextMenu_) return {};
  POINT client = screenPt;
  ::ScreenToClient(m_hWnd, &client);
  if (HitTest(client) < 0) return {};
  UniqueMenu loaded(::LoadMenuW(CDialog::ResourceModule(), MAKEINTRESOURCEW(contextMenu_)));
  if (!loaded) return {};
  LocalizeMenu(loaded);
  // The popup belongs to the loaded menu, which must therefore stay alive until tracking ends.
  HMENU popup = ::GetSubMenu(loaded, 0);
  if (popup && defaultCommand_) ::SetMenuDefaultItem(popup, defaultCommand_, FALSE);
  const UINT chosen =
      popup ? static_cast<UINT>(TrackPopupMenuSeam(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, screenPt.x,
                                                   screenPt.y, ::GetParent(m_hWnd)))
            : 0;
  loaded.Reset();
  // Tracking returns the chosen command instead of sending it, and 0 when the menu is dismissed.
  if (chosen) PostToOwner(chosen);
  return 0;
}

OptResult CDeviceList::OnReflectedNotify(NMHDR* header) {
  switch (header->code) {
    case NM_DBLCLK:
      if (defaultCommand_) PostToOwner(defaultCommand_);
      return 0;
    case LVN_DELETEITEM: {
      auto* box = reinterpret_cast<COstrelBox*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam);
      // Balances the Detach in AddBox. Every way of deleting a row, including DeleteAllItems,
      // relies on this release.
      ComPtr<COstrelBox>::Adopt(box).Reset();  // the item's reference
      return 0;
    }
    case LVN_KEYDOWN:
      return 0;
    case LVN_GETINFOTIPW: {
      auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
      COstrelBox* box = GetBox(tip->iItem >= 0 ? tip->iItem : -1);
      if (!box || !tip->pszText) return 0;
      BoxInfo info;
      box->GetInfo(0x0100 | 0x0800, &info);
      // Names and addresses come from the network: arguments, never formats.
      const std::wstring text =
          HostText("device.list.display.name", {FormatArg(info.name), FormatArg(info.address)});
      boxdlg::CopyToBuffer(U16(text), reinterpret_cast<char16_t*>(tip->pszText), tip->cchTextMax);
      if (HWND tips = reinterpret_cast<HWND>(SendMessage(LVM_GETTOOLTIPS)))
        ::SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return 0;
    }
    case NM_CUSTOMDRAW:
      return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
    default:
      return CListCtrl::OnReflectedNotify(header);
  }
}

LRESULT CDeviceList::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Without this answer the control would not send the per-item stage handled below.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const int item = static_cast<int>(draw->nmcd.dwItemSpec);
      DrawItem(draw->nmcd.hdc, item, reinterpret_cast<COstrelBox*>(draw->nmcd.lItemlParam));
      // DrawItem has painted the complete row, so the control must not draw over it.
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

void CDeviceList::DrawItem(HDC dc, int item, COstrelBox* box) {
  RECT bounds = {}, icon = {}, label = {};
  GetItemRect(item, &bounds, LVIR_BOUNDS);
  GetItemRect(item, &icon, LVIR_ICON);
  GetItemRect(item, &label, LVIR_LABEL);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  bounds.right = client.right;
  ::OffsetRect(&icon, -icon.left, 0);
  // The icon now starts at 0, and the label keeps a gap of 2 pixels: an icon spanning 4 to 52
  // moves to 0 to 48, so the label starts at 50 or further right.
  label.left = std::max(label.left, icon.right + 2);
  label.right = bounds.right;
  RECT area = label;

  const bool enabled = ::IsWindowEnabled(m_hWnd);
  const bool focused = ::GetFocus() == m_hWnd;
  const bool selected = GetItemState(item, LVIS_SELECTED) != 0;
  COLORREF text, second;
  if (background_) {
    background_->Draw(dc, &area, enabled && selected ? kSkinStateSelected : 0, nullptr);
    text = second = RGB(0, 0, 0);
  } else {
    int face, ink;
    // Disabled wins over selected, so a disabled list shows no highlight.
    if (!enabled) {
      face = COLOR_BTNFACE, ink = COLOR_BTNTEXT;
    } else if (selected) {
      face = focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
      ink = focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT;
    } else {
      face = COLOR_WINDOW, ink = COLOR_WINDOWTEXT;
    }
    // The whole row, so that the icon column has the row's colour too.
    RECT row = bounds;
    row.left = 0;
    ::FillRect(dc, &row, GetSysColorBrush(selected || !enabled ? COLOR_WINDOW : face));
    ::FillRect(dc, &area, GetSysColorBrush(face));
    text = GetSysColor(ink);
    // Only enabled, unselected rows grey the second line; the others use the name's colour.
    second = (!selected && enabled) ? GetSysColor(COLOR_GRAYTEXT) : text;
  }
  if (!box) return;
  BoxInfo info;
  box->GetInfo(kListInfo, &info);
  if (states_.GetImageCount() > 0) {
    // 0 means no overlay; other values are the overlay numbers registered by
    // LoadBoxStateImageList.
    const int overlay = boxdlg::OverlayIndex(info.flags);
    ImageList_Draw(states_, static_cast<int>(info.connectionKind), dc, icon.left, icon.top,
                   ILD_TRANSPARENT | (overlay ? INDEXTOOVERLAYMASK(overlay) : 0));
  }
  // Made when the first row is drawn and then reused. If it cannot be made, the name falls back to
  // the list's font.
  if (!boldFont_.GetSafeHandle())
    boldFont_.Attach(CreateBoldFont(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, text);
  RECT nameRect = label;
  ::InflateRect(&nameRect, -2, -3);
  HGDIOBJ old = ::SelectObject(dc, boldFont_.GetSafeHandle() ? static_cast<HGDIOBJ>(boldFont_.GetSafeHandle())
                                                           : reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
  // The box's name is drawn as it is: never a format.
  const int lineHeight = ::DrawTextW(dc, info.name.c_str(), -1, &nameRect,
                                   DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_TOP);
  ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
  // The second line needs large icons and room for two lines. A 48 pixel label inset by 3 at top
  // and bottom leaves 42, so 16 pixel lines fit (32) and 24 pixel lines do not (48).
  if (!smallIcons_ && nameRect.top + 2 * lineHeight <= nameRect.bottom) {
    std::wstring line = LanguageText((info.flags & kBoxFound) ? "device.list.lan" : "device.list.shortcut");
    if (!info.status.empty()) line += L" (" + info.status + L")";
    RECT lineRect = nameRect;
    lineRect.top += lineHeight;
    ::SetTextColor(dc, second);
    ::DrawTextW(dc, line.c_str(), -1, &lineRect, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_TOP);
  }
  ::SelectObject(dc, old);
  if (focused && GetItemState(item, LVIS_FOCUSED)) ::DrawFocusRect(dc, &label);
}

}  // namespace ox
