#include "framework/controls/controls.h"

namespace ox {

void CEdit::SetSel(int start, int end, BOOL noScroll) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
  if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0, e = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

std::wstring CComboBox::GetLBText(int index) const {
  const LRESULT n = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  if (n == CB_ERR) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const LRESULT got = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index),
                                  reinterpret_cast<LPARAM>(text.data()));
  text.resize(got == CB_ERR ? 0 : static_cast<size_t>(got));
  return text;
}

int CComboBoxEx::InsertItem(int index, const wchar_t* text, int image, LPARAM data) {
  COMBOBOXEXITEMW item = {};
  item.mask = CBEIF_TEXT | CBEIF_LPARAM | (image >= 0 ? CBEIF_IMAGE | CBEIF_SELECTEDIMAGE : 0);
  item.iItem = index;
  item.pszText = const_cast<wchar_t*>(text);
  item.iImage = item.iSelectedImage = image;
  item.lParam = data;
  return InsertItem(item);
}

int CListCtrl::InsertColumn(int index, const wchar_t* heading, int format, int width) {
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
  column.fmt = format;
  column.cx = width;
  column.pszText = const_cast<wchar_t*>(heading);
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                                      reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::InsertItem(int index, const wchar_t* text, int image) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
  item.iItem = index;
  item.pszText = const_cast<wchar_t*>(text);
  item.iImage = image;
  return InsertItem(item);
}

BOOL CListCtrl::SetItemText(int item, int subItem, const wchar_t* text) {
  LVITEMW lv = {};
  lv.iSubItem = subItem;
  lv.pszText = const_cast<wchar_t*>(text);
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)));
}

std::wstring CListCtrl::GetItemText(int item, int subItem) const {
  std::wstring text(256, L'\0');
  for (;;) {
    LVITEMW lv = {};
    lv.iSubItem = subItem;
    lv.pszText = text.data();
    lv.cchTextMax = static_cast<int>(text.size());
    const LRESULT n = SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                  reinterpret_cast<LPARAM>(&lv));
    if (static_cast<size_t>(n) + 1 < text.size() || text.size() >= (1u << 16)) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  LVITEMW lv = {};
  lv.mask = LVIF_PARAM;
  lv.iItem = item;
  lv.lParam = static_cast<LPARAM>(data);
  return SetItem(lv);
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
  LVITEMW lv = {};
  lv.mask = LVIF_PARAM;
  lv.iItem = item;
  return GetItem(&lv) ? static_cast<DWORD_PTR>(lv.lParam) : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMW lv = {};
  lv.state = state;
  lv.stateMask = mask;
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)));
}

int CListCtrl::HitTest(POINT pt, UINT* flags) const {
  LVHITTESTINFO info = {};
  info.pt = pt;
  const int item =
      static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  if (flags) *flags = info.flags;
  return item;
}

BOOL CListCtrl::GetItemRect(int item, RECT* rect, int code) const {
  rect->left = code;
  return static_cast<BOOL>(
      SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

void EnsureCommonControls() {
  static const bool registered = (InitCommonControls(), true);
  (void)registered;
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Attach(HIMAGELIST list) {
  if (m_hImageList || !list) return FALSE;
  m_hImageList = list;
  owned_ = true;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  owned_ = false;
  HIMAGELIST list = m_hImageList;
  m_hImageList = nullptr;
  return list;
}

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  const bool owned = owned_;
  HIMAGELIST list = Detach();
  return owned ? ImageList_Destroy(list) : TRUE;
}

}  // namespace ox
