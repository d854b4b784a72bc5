// Thin typed wrappers of the standard and common controls the program
// uses, and image lists. A control object is a CWnd: constructed from a
// handle it only wraps the control; Create makes one it owns;
// SubclassDlgItem takes a dialog's control over. Texts are std::wstring.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/window/window.h"

namespace ox {

// Registers the common controls' window classes, once per process. The
// core loads the common controls at their first use, not at its start:
// whatever makes a window of one of their classes (a tooltip, a dialog,
// the control wrappers below) calls this first.
void EnsureCommonControls();

// STATIC is a user32 class and exists in every process, so Create makes no EnsureCommonControls
// call; the same holds for BUTTON, EDIT and COMBOBOX below.
class CStatic : public CWnd {
 public:
  using CWnd::CWnd;
  CStatic() = default;
  // Controls left at the default id share 0xFFFF, so GetDlgItem cannot tell two of them apart.
  // Pass an id for a label that has to be found later.
  BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
    return CWnd::Create(L"STATIC", text, style, rect, parent, id);
  }
  // The image shows only if the control has the SS_BITMAP style. The result is the bitmap set
  // before, or null; whoever made that one still has to delete it.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  HBITMAP GetBitmap() const {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
  }
  // STM_SETICON takes its handle in wParam, whereas STM_SETIMAGE above takes it in lParam, so the
  // two calls are not interchangeable.
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
};

// Push buttons, check boxes, radio buttons and group boxes are one window class; the BS_ type in
// the style passed to Create decides which one appears.
class CButton : public CWnd {
 public:
  using CWnd::CWnd;
  CButton() = default;
  BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"BUTTON", text, style, rect, parent, id);
  }
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  // The result is a set of bits (check state, pushed, focus), so test it with a mask instead of
  // comparing it with one BST_ value.
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // Changes only the pressed look: no click is notified and the check state stays as it was.
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
  // The low word of a window style belongs to the window class and the high word holds the WS_
  // bits. Alignment and other flags share the low word, so mask with BS_TYPEMASK to get the button
  // type.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // One message serves bitmaps and icons, so the IMAGE_ constant must match the kind of handle. As
  // with CStatic, the previous handle comes back to the caller.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(
        SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
  }
};

class CEdit : public CWnd {
 public:
  using CWnd::CWnd;
  CEdit() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"EDIT", L"", style, rect, parent, id);
  }
  // Limits what the user types or pastes. Text already present and text set by the program are not
  // cut, so a longer string can still be read back.
  void SetLimitText(UINT max) { SendMessage(EM_SETLIMITTEXT, max); }
  UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  // Without a selection the text goes in at the caret. With canUndo left FALSE, the edit control's
  // undo cannot take the change back.
  void ReplaceSel(const wchar_t* text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
  }
  // Stops input by the user, while the program can still change the text. The result tells whether
  // the message succeeded, not the earlier state.
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
  void SetPasswordChar(wchar_t ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
  // Wrapped lines count too, and an empty control still reports 1.
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  // The message wants characters in wParam and lines in lParam, the reverse of the parameter order
  // here.
  void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, chars, lines); }
  void Clear() { SendMessage(WM_CLEAR); }
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void Paste() { SendMessage(WM_PASTE); }
};

class CComboBox : public CWnd {
 public:
  using CWnd::CWnd;
  CComboBox() = default;
  // For the drop-down styles the height of rect includes the opened list, not just the closed box.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"COMBOBOX", L"", style, rect, parent, id);
  }
  // With CBS_SORT the item lands at its sorted place, so use the returned index for SetItemData.
  // Negative results are errors.
  int AddString(const wchar_t* text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  // An index of -1 appends, and CBS_SORT is not applied, so this can break the order of a sorted
  // list.
  int InsertString(int index, const wchar_t* text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text)));
  }
  // Returns how many items remain. Those behind the deleted one move down by one, so saved indexes
  // go stale.
  int DeleteString(int index) { return static_cast<int>(SendMessage(CB_DELETESTRING, static_cast<WPARAM>(index))); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // An index of -1 clears the selection, and the control then returns CB_ERR although it did as
  // asked. The parent gets no CBN_SELCHANGE for a change made this way.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  // A bad index gives CB_ERR (-1), which looks the same as stored data of -1.
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  std::wstring GetLBText(int index) const;
  // Matches the beginning of an item, ignoring case. The search starts after start and wraps round
  // to the top; -1 searches from the first item.
  int FindString(int start, const wchar_t* text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  // Compares the whole text, but still ignores case.
  int FindStringExact(int start, const wchar_t* text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  // Matches beginnings as FindString does and selects the hit. Without a match the selection stays
  // and the result is CB_ERR.
  int SelectString(int start, const wchar_t* text) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  int SetDroppedWidth(UINT width) { return static_cast<int>(SendMessage(CB_SETDROPPEDWIDTH, width)); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
  BOOL LimitText(int max) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max))); }
};

// The window is a container around a real combo box. Items go in as COMBOBOXEXITEMW through
// InsertItem, because text, image and data travel together.
class CComboBoxEx : public CComboBox {
 public:
  using CComboBox::CComboBox;
  CComboBoxEx() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The class must be registered before the window is made, or creation fails. The other
    // wrappers of common controls below follow the same order.
    EnsureCommonControls();
    // Bypasses CComboBox::Create, which would make a plain COMBOBOX that does not understand the
    // CBEM_ messages.
    return CWnd::Create(WC_COMBOBOXEXW, L"", style, rect, parent, id);
  }
  int InsertItem(const COMBOBOXEXITEMW& item) {
    return static_cast<int>(SendMessage(CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  // Text, image (also when selected) and data at index (-1: the end).
  int InsertItem(int index, const wchar_t* text, int image = -1, LPARAM data = 0);
  int DeleteItem(int index) { return static_cast<int>(SendMessage(CBEM_DELETEITEM, static_cast<WPARAM>(index))); }
  // The caller fills in mask and iItem first, and for text also a buffer and its size; the control
  // returns just what mask names.
  BOOL GetItem(COMBOBOXEXITEMW* item) const {
    return static_cast<BOOL>(SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
  }
  // Returns the previous list. The control does not destroy image lists, so the list must outlive
  // its use here and be freed by its owner.
  HIMAGELIST SetImageList(HIMAGELIST list) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)));
  }
  HWND GetComboBoxCtrl() const { return reinterpret_cast<HWND>(SendMessage(CBEM_GETCOMBOCONTROL)); }
};

// Subitem 0 is the item itself; higher subitems are the further columns of report view.
class CListCtrl : public CWnd {
 public:
  using CWnd::CWnd;
  CListCtrl() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    EnsureCommonControls();
    return CWnd::Create(WC_LISTVIEWW, L"", style, rect, parent, id);
  }
  int InsertColumn(int index, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1);
  BOOL DeleteColumn(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(index))); }
  // MAKELPARAM keeps 16 bits, so LVSCW_AUTOSIZE (-1) travels as 0xFFFF and larger widths do not
  // fit.
  BOOL SetColumnWidth(int index, int width) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), MAKELPARAM(width, 0)));
  }
  // Inserts whole items, so iSubItem must be 0; fill the other columns afterwards. In a sorted
  // list the returned index can differ from iItem.
  int InsertItem(const LVITEMW& item) {
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  int InsertItem(int index, const wchar_t* text, int image = -1);
  BOOL SetItem(const LVITEMW& item) {
    return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  // Set mask, iItem, iSubItem and any text buffer first. Read the text through pszText afterwards,
  // since the control may point it at its own storage instead of filling the buffer.
  BOOL GetItem(LVITEMW* item) const {
    return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItemText(int item, int subItem, const wchar_t* text);
  std::wstring GetItemText(int item, int subItem) const;
  BOOL SetItemData(int item, DWORD_PTR data);
  DWORD_PTR GetItemData(int item) const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
  }
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  // Later items move down by one, so a loop that deletes several should run from the highest index
  // to the lowest.
  BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  // The search begins after start, so -1 includes item 0. Feeding each result back in as start
  // walks the matches until -1 comes back.
  int GetNextItem(int start, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
  }
  UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  // The first selected item, or -1.
  int GetFirstSelected() const { return GetNextItem(-1, LVNI_SELECTED); }
  BOOL EnsureVisible(int item, BOOL partialOk) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOk));
  }
  // Unless the control has LVS_SHAREIMAGELISTS, it destroys its image lists along with itself. An
  // owning CImageList must then be detached, or the same handle would be destroyed twice.
  HIMAGELIST SetImageList(HIMAGELIST list, int which) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list)));
  }
  HIMAGELIST GetImageList(int which) const {
    return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which)));
  }
  // A wParam of 0 means no mask, so the whole extended style is replaced. To add one flag, combine
  // it with GetExtendedStyle first.
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  int HitTest(POINT pt, UINT* flags = nullptr) const;
  BOOL GetItemRect(int item, RECT* rect, int code) const;
  // The callback gets the data values of two items, not their indexes, followed by data. Items
  // therefore need distinguishing data set beforehand, and indexes saved before the sort no longer
  // fit.
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM data) {
    return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
  }
  int FindItem(const LVFINDINFOW& find, int start = -1) const {
    return static_cast<int>(SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(&find)));
  }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
  // Counts rows that fit completely in list and report view; in the icon views it is the total
  // number of items.
  int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
  // Only marks the items for repainting; they are drawn with the next WM_PAINT.
  BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last)); }
  BOOL SetBkColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
  BOOL SetTextColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color))); }
  BOOL SetTextBkColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(color))); }
};

class CSliderCtrl : public CWnd {
 public:
  using CWnd::CWnd;
  CSliderCtrl() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    EnsureCommonControls();
    return CWnd::Create(TRACKBAR_CLASSW, L"", style, rect, parent, id);
  }
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE) {
    // The lower bound goes in without a redraw, so the control repaints at most once, with both
    // bounds in place. Two messages are used because TBM_SETRANGE would squeeze both bounds into
    // 16 bits each.
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, redraw, maximum);
  }
  int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
  // TRUE moves the visible thumb as well. The control clamps pos to its range, so call SetRange
  // first.
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  // Takes effect only with TBS_AUTOTICKS: a range of 0 to 100 and a frequency of 10 gives a tick
  // every ten units.
  void SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(frequency)); }
  BOOL SetTic(int pos) { return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, pos)); }
  void ClearTics(BOOL redraw = FALSE) { SendMessage(TBM_CLEARTICS, redraw); }
  // The page size is the step for Page Up, Page Down and clicks beside the thumb; the line size
  // below is the step for arrow keys. Both calls return the former value.
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
  int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
};

class CSpinButtonCtrl : public CWnd {
 public:
  using CWnd::CWnd;
  CSpinButtonCtrl() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    EnsureCommonControls();
    return CWnd::Create(UPDOWN_CLASSW, L"", style, rect, parent, id);
  }
  // A lower bound above the upper one is legal and reverses the arrows. A new control starts at
  // 100 to 0, so without this call the up arrow counts down.
  void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
  void GetRange32(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
  }
  int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
  // With UDS_SETBUDDYINT the control first takes the number from the buddy's text, so typed input
  // is seen here.
  int GetPos32() const { return static_cast<int>(SendMessage(UDM_GETPOS32)); }
  HWND SetBuddy(HWND buddy) {
    return reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy)));
  }
  HWND GetBuddy() const { return reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)); }
  // Base 10 or 16; with 16 the buddy shows hexadecimal, which is unsigned. Returns the former
  // base, or 0 if the new one is refused.
  int SetBase(int base) { return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(base))); }
};

class CProgressCtrl : public CWnd {
 public:
  using CWnd::CWnd;
  CProgressCtrl() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    EnsureCommonControls();
    return CWnd::Create(PROGRESS_CLASSW, L"", style, rect, parent, id);
  }
  void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
  // Adds the step and returns the position before it. Passing the upper bound starts the bar again
  // from the beginning.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

class CIPAddressCtrl : public CWnd {
 public:
  using CWnd::CWnd;
  CIPAddressCtrl() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    EnsureCommonControls();
    return CWnd::Create(WC_IPADDRESSW, L"", style, rect, parent, id);
  }
  void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
  // The number of fields that are not blank.
  int GetAddress(DWORD& address) const {
    return static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
  }
  void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
  BOOL IsBlank() const { return static_cast<BOOL>(SendMessage(IPM_ISBLANK)); }
  // Fields count from 0 to 3. A larger number goes to the first blank field, or to the first field
  // if none is blank.
  void SetFieldFocus(WORD field) { SendMessage(IPM_SETFOCUS, field); }
  void SetFieldRange(int field, BYTE lower, BYTE upper) {
    // The upper bound goes into the high byte: 10 to 20 becomes 0x140A.
    SendMessage(IPM_SETRANGE, static_cast<WPARAM>(field), MAKEIPRANGE(lower, upper));
  }
};

// An image list, destroyed with the object unless constructed from a
// handle or given away (Detach).
class CImageList {
 public:
  // Null means no list. Do not assign it directly, because owned_ would no longer match the
  // handle.
  HIMAGELIST m_hImageList = nullptr;

  CImageList() = default;
  explicit CImageList(HIMAGELIST list) : m_hImageList(list) {}
  ~CImageList() { DeleteImageList(); }
  // Copying is ruled out because two objects could then destroy the same list.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  // Lends the handle to API calls without passing on ownership.
  operator HIMAGELIST() const { return m_hImageList; }
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  BOOL DeleteImageList();

  // The images are copied, so the caller still deletes its bitmaps. One bitmap may hold a strip:
  // 48 pixels wide in a list of 16 pixel images adds three, and the result is the index of the
  // first.
  int Add(HBITMAP bitmap, HBITMAP mask = nullptr) { return ImageList_Add(m_hImageList, bitmap, mask); }
  int Add(HBITMAP bitmap, COLORREF maskColor) { return ImageList_AddMasked(m_hImageList, bitmap, maskColor); }
  int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
  // An index of -1 appends, which is what adding an icon amounts to. The icon is copied, so the
  // caller keeps its handle.
  int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
  // Later images move down by one, so indexes stored in controls shift their meaning; -1 removes
  // every image.
  BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL Draw(HDC dc, int index, POINT pt, UINT style) {
    return ImageList_Draw(m_hImageList, index, dc, pt.x, pt.y, style);
  }
  COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(m_hImageList, color); }
  // Makes a new icon that the caller must free with DestroyIcon.
  HICON ExtractIcon(int index) { return ImageList_ExtractIcon(nullptr, m_hImageList, index); }
  BOOL GetIconSize(int* cx, int* cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy); }

 private:
  // Stays false for a handle passed to the constructor, which marks the list as borrowed.
  bool owned_ = false;
};

}  // namespace ox
