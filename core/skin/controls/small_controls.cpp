/*
 * Four small controls. The animation window keeps a bitmap strip of frames lying side by side;
 * Open loads it, Play starts a timer, and each tick asks frames_ for the next frame, which Show
 * draws at once. The two statics change only how they are painted: one its text colour, the other
 * a bitmap fitted onto black. The property list ties each item to a heap record through the item's
 * lParam; SetItemValue sets the record's change marks and custom drawing turns them into colours.
 */
#include "core/skin/controls/small_controls.h"

#include <cstdarg>
#include <cwchar>
#include <string>

#include "core/lang/res_db.h"
#include "core/skin/controls/labels.h"

namespace ox {

// ---- CVXAnimateWnd ------------------------------------------------------------------

CVXAnimateWnd::CVXAnimateWnd() = default;

// The window has to go while this is still a CVXAnimateWnd: in a base destructor the virtual
// OnDestroy would no longer reach the override here.
CVXAnimateWnd::~CVXAnimateWnd() {
  if (IsWindow()) DestroyWindow();
}

// Takes the placeholder's place, styles and control id under the same parent. The placeholder is
// only hidden and lives on with that id. WS_VISIBLE is copied too, so a hidden placeholder gives a
// hidden window.
BOOL CVXAnimateWnd::CreateFromControl(CWnd* placeholder) {
  if (!placeholder || !placeholder->IsWindow()) return FALSE;
  HWND parent = ::GetParent(placeholder->m_hWnd);
  if (!parent) return FALSE;
  RECT rect = placeholder->GetWindowRect();
  // A RECT is mapped as its two corner points, from the screen (null) to the parent's client area.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  const wchar_t* cls =
      RegisterWndClass(CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW), nullptr);
  DWORD style = placeholder->GetStyle() | WS_CHILD;
  BOOL ok = CreateEx(placeholder->GetExStyle(), cls, L"CVXAnimateWnd", style, rect.left, rect.top,
                     rect.right - rect.left, rect.bottom - rect.top, parent,
                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(placeholder->GetDlgCtrlID())));
  if (!ok) return FALSE;
  placeholder->ShowWindow(SW_HIDE);
  return TRUE;
}

// The old strip is closed first, so a failed Open leaves the control empty instead of showing the
// previous animation.
BOOL CVXAnimateWnd::Open(const wchar_t* bitmap, int frameWidth) {
  Close();
  if (frameWidth <= 0 || !bitmap) return FALSE;
  CBitmap strip;
  if (!strip.Attach(static_cast<HBITMAP>(LoadImageW(CurrentResourceModule(), bitmap, IMAGE_BITMAP,
                                                    0, 0, LR_CREATEDIBSECTION)))) {
    return FALSE;
  }
  SIZE size = strip.GetSize();
  // A strip narrower than one frame has no frame to show.
  if (!frames_.Open(size.cx, frameWidth)) return FALSE;
  strip_ = std::move(strip);
  frameWidth_ = frameWidth;
  frameHeight_ = size.cy;
  if (IsWindow()) {
    RECT r = {0, 0, frameWidth_, frameHeight_};
    // Sizes the window so that its client area is exactly one frame: a 320x32 strip with
    // frameWidth 32 gives a 32x32 client area, and 34x34 outside with WS_BORDER.
    AdjustWindowRectEx(&r, GetStyle(), FALSE, GetExStyle());
    SetWindowPos(nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Show(0);
  return TRUE;
}

// Stops a running play before the range is checked, so a refused range also leaves the animation
// still. Without a window it returns TRUE, but no timer runs.
BOOL CVXAnimateWnd::Play(unsigned from, unsigned to, int repeat) {
  if (!strip_.m_hObject) return FALSE;
  Stop();
  int first = 0;
  if (!frames_.Play(from, to, repeat, &first)) return FALSE;
  Show(first);
  if (IsWindow() && SetTimer(kTimerId, interval_)) timerRunning_ = true;
  return TRUE;
}

// Leaves the timer alone: during a play the next tick can replace this frame.
BOOL CVXAnimateWnd::ShowFrame(unsigned frame) {
  if (!strip_.m_hObject) return FALSE;
  Show(frames_.ClampFrame(frame));
  return TRUE;
}

// The result tells whether a strip is loaded, not whether anything was playing.
BOOL CVXAnimateWnd::Stop() {
  if (timerRunning_ && IsWindow()) KillTimer(kTimerId);
  timerRunning_ = false;
  return strip_.m_hObject ? TRUE : FALSE;
}

void CVXAnimateWnd::Close() {
  Stop();
  strip_.DeleteObject();
  frames_.Close();
  frameWidth_ = frameHeight_ = 0;
}

// Records the frame before drawing, so that a later WM_PAINT shows the same one.
void CVXAnimateWnd::Show(int frame) {
  frames_.SetCurrent(frame);
  if (!IsWindow()) return;
  CClientDC dc(this);
  DrawFrame(dc);
}

void CVXAnimateWnd::DrawFrame(HDC dc) {
  if (!strip_.m_hObject) {
    RECT client = GetClientRect();
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  CDC memory;
  if (!memory.CreateCompatibleDC(dc)) return;
  // Frame 3 of a strip with 32-pixel frames is copied from x = 96. Declared after memory, select
  // is destroyed first, while the DC still exists.
  CSelectObject select(memory, strip_.m_hObject);
  ::BitBlt(dc, 0, 0, frameWidth_, frameHeight_, memory, frames_.Current() * frameWidth_, 0,
           SRCCOPY);
}

OptResult CVXAnimateWnd::OnPaint() {
  CPaintDC dc(this);
  DrawFrame(dc);
  return 0;
}

// DrawFrame covers the frame's area itself; erasing first would make each repaint flicker.
OptResult CVXAnimateWnd::OnEraseBkgnd(HDC) { return TRUE; }

OptResult CVXAnimateWnd::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return CWnd::OnTimer(id);
  int next = 0;
  if (frames_.Tick(&next)) {
    Show(next);
  } else {
    Stop();
  }
  return 0;
}

OptResult CVXAnimateWnd::OnDestroy() {
  // Runs while the window still exists, so the timer can be killed. A window created later needs
  // Open again.
  Close();
  return CWnd::OnDestroy();
}

// ---- CColorText ---------------------------------------------------------------------

void CColorText::SetTextColor(COLORREF color) {
  if (color == color_) return;
  color_ = color;
  if (IsWindow()) Invalidate();
}

OptResult CColorText::OnReflectedCtlColor(HDC dc, UINT ctlColorMessage) {
  HWND parent = ::GetParent(m_hWnd);
  // The default handling sets the DC's colours as well as returning the brush, so the label's own
  // colour must be set after it. The parent's own colour handling is bypassed.
  LRESULT brush = ::DefWindowProcW(parent, ctlColorMessage, reinterpret_cast<WPARAM>(dc),
                                   reinterpret_cast<LPARAM>(m_hWnd));
  if (color_ != kNoColor) ::SetTextColor(dc, color_);
  return brush;
}

// ---- CImageStatic -------------------------------------------------------------------

OptResult CImageStatic::OnPaint() {
  if ((GetStyle() & SS_TYPEMASK) != SS_BITMAP) return CStatic::OnPaint();
  CPaintDC dc(this);
  RECT client = GetClientRect();
  // Painted before the bitmap is looked at: without a usable one the control is plain black,
  // otherwise black remains around the picture.
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBITMAP bitmap = GetBitmap();
  BITMAP info = {};
  if (!bitmap || GetObjectW(bitmap, sizeof info, &info) != sizeof info) return 0;
  const int height = abs(info.bmHeight);
  FitRect fit = FitStaticPicture(client.right, client.bottom, info.bmWidth, height);
  if (fit.width <= 0 || fit.height <= 0) return 0;
  CDC memory;
  if (!memory.CreateCompatibleDC(dc)) return 0;
  CSelectObject select(memory, bitmap);
  int oldMode = SetStretchBltMode(dc, HALFTONE);
  // Windows wants the brush origin set after HALFTONE is chosen, otherwise the brush can be
  // misaligned.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  ::StretchBlt(dc, fit.x, fit.y, fit.width, fit.height, memory, 0, 0, info.bmWidth, height,
               SRCCOPY);
  SetStretchBltMode(dc, oldMode);
  return 0;
}

// ---- CPropList ----------------------------------------------------------------------

CPropList::CPropList() = default;
// Destroying the window sends LVN_DELETEITEM for its items, which erases from records_; in the
// destructor's body that member is still alive.
CPropList::~CPropList() {
  if (IsWindow()) DestroyWindow();
}

// rows ends at the first null key. The records keep pointers into it, so the table must outlive
// the list. Call it once per window, since it inserts the columns and rows each time.
int CPropList::Initialize(const PropListRow* rows, const wchar_t* bitmap,
                          const wchar_t* section) {
  rows_ = rows;
  if (bitmap) {
    HIMAGELIST images = ImageList_LoadImageW(CurrentResourceModule(), bitmap, 16, 0, CLR_NONE,
                                             IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (images) SetImageList(images, LVSIL_SMALL);
  }
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  RECT client = GetClientRect();
  // Leaves room for a vertical scroll bar. The second column takes the odd pixel: 301 splits into
  // 150 and 151.
  const int width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
  InsertColumn(0, L"Name", LVCFMT_LEFT, width / 2);
  InsertColumn(1, L"Settings", LVCFMT_LEFT, width - width / 2);
  for (int i = 0; rows && rows[i].key; ++i) {
    const PropListRow& row = rows[i];
    auto record = std::make_unique<Record>(Record{&row, {}});
    std::wstring label = GetLanguageDB().GetText(row.key, section, L"");
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = label.data();
    item.iImage = int(row.image);
    item.iIndent = int(row.indent);
    // The item holds a bare pointer while records_ owns the record; moving the unique_ptr does not
    // change the address.
    item.lParam = reinterpret_cast<LPARAM>(record.get());
    int index = InsertItem(item);
    if (index < 0) continue;
    records_.push_back(std::move(record));
    if (row.flags & kHeaderRow) {
      for (int c = 0; c < 4; ++c)
        if (row.texts[c]) SetItemText(index, c + 1, row.texts[c]);
    }
  }
  SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  LOGFONTW lf = {};
  HFONT listFont = GetFont();
  GetObjectW(listFont ? listFont : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  font_.DeleteObject();
  font_.CreateFontIndirect(lf);
  lf.lfWeight = FW_BOLD;
  boldFont_.DeleteObject();
  boldFont_.CreateFontIndirect(lf);
  return 0;
}

// Compares the item's data with the owned pointers before anyone dereferences it; a value that is
// not in records_ gives null.
CPropList::Record* CPropList::RecordOf(int row) const {
  if (row < 0 || row >= GetItemCount()) return nullptr;
  auto* record = reinterpret_cast<Record*>(GetItemData(row));
  for (const auto& r : records_)
    if (r.get() == record) return record;
  return nullptr;
}

BOOL CPropList::SetItemValue(int row, int column, const wchar_t* format, ...) {
  Record* record = RecordOf(row);
  if (!record || column < 0 || column >= 4 || !format) return FALSE;
  wchar_t buffer[1024];
  va_list args;
  va_start(args, format);
  int n = vswprintf(buffer, std::size(buffer), format, args);
  va_end(args);
  if (n < 0) buffer[std::size(buffer) - 1] = L'\0';  // cut at the buffer's end
  std::wstring text = buffer;
  std::wstring old = GetItemText(row, column);
  if (old.size() > 255) old.resize(255);
  const bool differs = text != old;
  const bool wasChanged = record->changed[column];
  // A first value in an empty cell is not a change. From empty, "5" is unmarked, then "6" is
  // marked, and "6" again clears the mark; that last write, though the text is equal, makes the
  // cell redraw in its normal colour.
  record->changed[column] = differs && !old.empty();
  if (!differs && !wasChanged) return TRUE;
  return SetItemText(row, column, text.c_str());
}

// With the old text empty, the next SetItemValue counts as a first value and is not marked. The
// marks themselves stay until then.
void CPropList::ClearValues() {
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i) SetItemText(i, 1, L"");
}

bool CPropList::IsChanged(int row, int column) const {
  Record* record = RecordOf(row);
  return record && column >= 0 && column < 4 && record->changed[column];
}

OptResult CPropList::OnReflectedNotify(NMHDR* header) {
  if (header->code == NM_CUSTOMDRAW)
    return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
  if (header->code == LVN_DELETEITEM) {
    auto* record = reinterpret_cast<Record*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam);
    std::erase_if(records_, [&](const auto& r) { return r.get() == record; });
    return 0;
  }
  return CListCtrl::OnReflectedNotify(header);
}

LRESULT CPropList::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      // Used without RecordOf's check, so an item's lParam must be null or a live record.
      auto* record = reinterpret_cast<Record*>(draw->nmcd.lItemlParam);
      const bool header = record && record->row && (record->row->flags & kHeaderRow);
      if (header) {
        SelectObject(draw->nmcd.hdc, boldFont_.m_hObject);
        draw->clrText = GetSysColor(COLOR_BTNTEXT);
        draw->clrTextBk = GetSysColor(COLOR_BTNFACE);
      } else {
        // The normal font is selected explicitly because the DC may still hold the bold one from a
        // heading.
        SelectObject(draw->nmcd.hdc, font_.m_hObject);
        const int column = draw->iSubItem;
        const bool changed = record && column >= 0 && column < 4 && record->changed[column];
        draw->clrText = changed ? kChangedColor : GetSysColor(COLOR_WINDOWTEXT);
      }
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

}  // namespace ox
