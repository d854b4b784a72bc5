/*
 * Shows the items of a CLogoLibrary as rows of an icon view. Each row's lParam is the plain
 * pointer of the library's item, and all lookups go from row to pointer to library index. The
 * library owns the items: deleting a row sends LVN_DELETEITEM, which removes the item too, so row
 * and item go together. Pictures are decoded when their row is first painted, not when it is
 * added.
 */
#include "core/ui/favourites/logo_list.h"

#include <gdiplus.h>

#include <algorithm>

#include "framework/gdi/gdi.h"

namespace ox {

CFVRTBListCtrl::CFVRTBListCtrl() = default;
CFVRTBListCtrl::~CFVRTBListCtrl() = default;

// The image list's handle marks the work as done, so only the first package added builds it.
bool CFVRTBListCtrl::EnsureImageList() {
  if (images_.m_hImageList) return true;
  if (!images_.Create(kCellWidth, kCellHeight, ILC_COLOR16, 1, 1)) return false;
  // The placeholder: a grey cell with a darker frame.
  CClientDC screen(nullptr);
  CDC memory;
  CBitmap placeholder;
  if (!memory.CreateCompatibleDC(screen) || !placeholder.CreateCompatibleBitmap(screen, kCellWidth, kCellHeight))
    return false;
  {
    // The inner block ends the selection before the bitmap goes into the image list, which cannot
    // take a bitmap still selected into a device context.
    CSelectObject select(memory, placeholder);
    RECT cell = {0, 0, kCellWidth, kCellHeight};
    CBrush frame, fill;
    frame.CreateSolidBrush(RGB(128, 128, 128));
    fill.CreateSolidBrush(RGB(224, 224, 224));
    FillRect(memory, &cell, frame);
    // Two pixels on each side stay dark: of the 48 x 36 cell the light fill covers 44 x 32.
    InflateRect(&cell, -2, -2);
    FillRect(memory, &cell, fill);
  }
  images_.Add(placeholder);
  SetImageList(images_, LVSIL_NORMAL);
  SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(kSpacing, kLine));
  return true;
}

BOOL CFVRTBListCtrl::AddPackage(const std::wstring& path, int type, const std::wstring& search,
                                const std::vector<std::wstring>* supportedIds, int country) {
  // The library appends, so the items from this index on are the new ones and need rows.
  const size_t first = library_.Items().size();
  if (!library_.AddPackage(path, type, search, supportedIds, country)) return FALSE;
  if (!EnsureImageList()) return FALSE;
  if (library_.Items().size() == first) return TRUE;
  // The list view lays out and repaints after every insert while it may
  // draw: two libraries of a thousand logos took many seconds. They go in
  // with drawing off, and the list is laid out and repainted once.
  SetRedraw(FALSE);
  int n = GetItemCount();
  for (size_t i = first; i < library_.Items().size();) {
    const FavoriteItem* item = library_.Items()[i].get();
    LVITEMW row = {};
    row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    row.iItem = n;
    row.pszText = const_cast<wchar_t*>(L"");
    // Every row shares the placeholder; OnCustomDraw paints the logo's own picture instead of it.
    row.iImage = 0;
    row.lParam = reinterpret_cast<LPARAM>(item);
    if (InsertItem(row) < 0) {
      // An item without a row would never be deleted by a notification, so it goes now. The next
      // item moves into index i, which is why i and n stay: if item 11 of 10 to 12 fails, the old
      // 12 is tried as 11.
      library_.Remove(item);
      continue;
    }
    ++n;
    ++i;
  }
  SetRedraw(TRUE);
  Invalidate();
  return TRUE;
}

const FavoriteItem* CFVRTBListCtrl::ItemAt(int index) const {
  if (index < 0 || index >= GetItemCount()) return nullptr;
  return reinterpret_cast<const FavoriteItem*>(GetItemData(index));
}

// Any index out of range falls back to the selection; without a selection the result is null and
// the getters return an empty text.
const FavoriteItem* CFVRTBListCtrl::Resolve(int index) const {
  if (index < 0 || index >= GetItemCount()) index = GetSelection();
  return ItemAt(index);
}

std::wstring CFVRTBListCtrl::GetSelectedImage(int index) const {
  const FavoriteItem* item = Resolve(index);
  return item ? item->image : std::wstring();
}
std::wstring CFVRTBListCtrl::GetSelectedCaption(int index) const {
  const FavoriteItem* item = Resolve(index);
  return item ? item->caption : std::wstring();
}
std::wstring CFVRTBListCtrl::GetSelectedDescription(int index) const {
  const FavoriteItem* item = Resolve(index);
  return item ? item->description : std::wstring();
}
std::wstring CFVRTBListCtrl::GetSelectedId(int index) const {
  const FavoriteItem* item = Resolve(index);
  return item ? item->id : std::wstring();
}

IVXCabinet* CFVRTBListCtrl::GetSelectedPackage(int index) const {
  const FavoriteItem* item = Resolve(index);
  const int at = item ? library_.IndexOf(item) : -1;
  return at < 0 ? nullptr : library_.GetItemPackage(static_cast<size_t>(at));
}

void CFVRTBListCtrl::SetSelection(int index, bool select) {
  if (index < 0) index = GetSelection();
  if (index < 0) return;
  // The mask holds both states, so deselecting also takes the focus mark off the item.
  SetItemState(index, select ? LVIS_SELECTED | LVIS_FOCUSED : 0, LVIS_SELECTED | LVIS_FOCUSED);
}

OptResult CFVRTBListCtrl::OnReflectedNotify(NMHDR* header) {
  if (header->code == NM_CUSTOMDRAW) return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
  if (header->code == LVN_DELETEITEM) {
    // This frees the item, so the row's pointer must not be used after it.
    library_.Remove(reinterpret_cast<const FavoriteItem*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam));
    return 0;
  }
  return CListCtrl::OnReflectedNotify(header);
}

// The control asks in two steps: the answer to the first stage requests a call per item, and the
// item stage does the drawing. An item without a picture takes the default drawing, which shows
// the placeholder.
LRESULT CFVRTBListCtrl::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const int index = static_cast<int>(draw->nmcd.dwItemSpec);
  const bool selected = (GetItemState(index, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  const int at = library_.IndexOf(ItemAt(index));
  Gdiplus::Image* picture = at < 0 ? nullptr : library_.GetPicture(static_cast<size_t>(at));
  RECT bounds;
  if (!picture || !GetItemRect(index, &bounds, LVIR_BOUNDS)) return CDRF_DODEFAULT;
  // With bounds starting at 0 the square runs from 4 to 48 and the picture from 6 to 46, a margin
  // of two pixels. The picture is stretched to 40 x 40 whatever its proportions.
  RECT square = {bounds.left + 4, bounds.top + 4, bounds.left + 48, bounds.top + 48};
  CBrush back;
  back.CreateSolidBrush(selected ? RGB(0, 0, 128) : RGB(255, 255, 255));
  FillRect(draw->nmcd.hdc, &square, back);
  Gdiplus::Graphics graphics(draw->nmcd.hdc);
  graphics.DrawImage(picture, static_cast<INT>(bounds.left + 6), static_cast<INT>(bounds.top + 6), 40, 40);
  // Keeps the control from drawing its icon and text over the picture.
  return CDRF_SKIPDEFAULT;
}

std::optional<LRESULT> CFVRTBListCtrl::OnNotify(const NMHDR& header) {
  if (header.code != TTN_NEEDTEXTW && header.code != TTN_NEEDTEXTA) return CListCtrl::OnNotify(header);
  // The request does not name the row, so the row under the cursor is looked up.
  POINT point;
  GetCursorPos(&point);
  ::ScreenToClient(m_hWnd, &point);
  const FavoriteItem* item = ItemAt(HitTest(point));
  if (!item) return CListCtrl::OnNotify(header);
  const std::wstring tip = item->caption.substr(0, kTipLength);
  if (header.code == TTN_NEEDTEXTW) {
    auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    // The buffer holds 80 characters with the closing zero, so a longer caption shows its first
    // 79.
    lstrcpynW(info.szText, tip.c_str(), static_cast<int>(std::size(info.szText)));
  } else {
    auto& info = const_cast<NMTTDISPINFOA&>(reinterpret_cast<const NMTTDISPINFOA&>(header));
    WideCharToMultiByte(CP_ACP, 0, tip.c_str(), -1, info.szText, static_cast<int>(std::size(info.szText)), nullptr,
                        nullptr);
    // A conversion that fills the buffer writes no closing zero, so the last byte is set by hand.
    info.szText[std::size(info.szText) - 1] = 0;
  }
  ::SetWindowPos(header.hwndFrom, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return 0;
}

OptResult CFVRTBListCtrl::OnVScroll(UINT code, UINT pos, HWND bar) {
  // In an icon view LVM_SCROLL counts pixels; 54 is the vertical icon spacing, so one line is one
  // row of logos.
  if (code == SB_LINEUP) SendMessage(LVM_SCROLL, 0, -kLine);
  else if (code == SB_LINEDOWN) SendMessage(LVM_SCROLL, 0, kLine);
  return CListCtrl::OnVScroll(code, pos, bar);
}

// Each wheel message moves one row, whatever the size of delta: 120 and 240 both scroll up by 54
// pixels.
OptResult CFVRTBListCtrl::OnMouseWheel(UINT, short delta, POINT) {
  SendMessage(LVM_SCROLL, 0, delta > 0 ? -kLine : kLine);
  return 0;
}

OptResult CFVRTBListCtrl::OnDestroy() {
  // The rows go while the window and the library still exist, so each one's LVN_DELETEITEM can
  // remove its item.
  DeleteAllItems();
  images_.DeleteImageList();
  return CListCtrl::OnDestroy();
}

}  // namespace ox
