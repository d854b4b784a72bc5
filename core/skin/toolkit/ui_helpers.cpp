/*
 * Works on dialogs, menus and accelerator tables through plain window messages. The Exchange
 * functions move a value between a control and a variable and report failure by their result;
 * their DDX counterparts run them within a data exchange, where a failed save shows a message and
 * calls Fail. Messages and menu texts are looked up in the process's language strings. CAccelMap
 * keeps its entries sorted by command, so adding a shortcut and listing a command's shortcuts both
 * start from the binary search in FindCommand. Functions that walk windows see those of the
 * calling thread only.
 */
#include "core/skin/toolkit/ui_helpers.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

// Takes the window that follows the edit control in the dialog's order, so the dialog template
// must place the spin control directly after its edit.
HWND SpinOf(HWND dialog, int editId) {
  HWND edit = GetDlgItem(dialog, editId);
  return edit ? GetWindow(edit, GW_HWNDNEXT) : nullptr;
}

// Built on first use, so it is ready even when called while other statics are initialised. The
// reference lets SetKeyNameSource replace it.
KeyNameSource& KeyNames() {
  static KeyNameSource source;
  return source;
}

void ShowFailure(const wchar_t* text) { AppMessageBox(text, MB_ICONERROR); }

// Only a null text selects the language string; an empty one is used as given.
std::wstring SelectListText(const wchar_t* failureText) {
  return failureText ? std::wstring(failureText) : GetLanguageDB().GetText(L"ids.error.select.list");
}

}  // namespace

// ---- Spin controls, monitors and window sizes ----------------------------------

BOOL SetSpinRange(HWND dialog, int editId, int lower, int upper, UINT accelCount,
                  const UDACCEL* accels) {
  HWND spin = SpinOf(dialog, editId);
  if (!spin) return FALSE;
  SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
  // Without acceleration steps the control keeps the ones it has.
  if (accelCount && accels)
    SendMessageW(spin, UDM_SETACCEL, accelCount, reinterpret_cast<LPARAM>(accels));
  return TRUE;
}

int SetSpinPos(HWND dialog, int editId, int position) {
  HWND spin = SpinOf(dialog, editId);
  if (!spin) return -1;
  // The message answers with the position before the change, which is passed on; -1 above stands
  // for a missing control.
  return static_cast<int>(SendMessageW(spin, UDM_SETPOS32, 0, position));
}

// On entry rect is a window's rectangle, on success the work area to use for it; it is written
// only at the end, so a failure leaves it unchanged.
BOOL GetCombinedWorkArea(RECT* rect) {
  MonitorAreas primary, nearest;
  if (!GetMonitorAreas(nullptr, &primary)) return FALSE;
  RECT corner = {rect->left, rect->top, rect->left + 1, rect->top + 1};
  if (!GetMonitorAreas(&corner, &nearest)) return FALSE;
  // The top-left pixel lies on the primary monitor, so the bottom-right pixel is tried for a
  // second one. With monitors at 0 to 1920 and 1920 to 3840, a window from 1800 to 2100 finds the
  // second this way.
  if (nearest.primary) {
    corner = RECT{rect->right - 1, rect->bottom - 1, rect->right, rect->bottom};
    if (!GetMonitorAreas(&corner, &nearest)) return FALSE;
  }
  // The smallest rectangle around both areas; when both are the primary's, it is just that work
  // area.
  UnionRect(rect, &primary.work, &nearest.work);
  return TRUE;
}

BOOL GetWindowExtent(HWND window, SIZE* size, UINT which) {
  RECT r;
  // Only the two lowest bits count, and values other than the two kinds fail.
  switch (which & 3) {
    case kExtentWindow:
      if (!GetWindowRect(window, &r)) return FALSE;
      break;
    case kExtentClient:
      if (!GetClientRect(window, &r)) return FALSE;
      break;
    default:
      return FALSE;
  }
  *size = SIZE{r.right - r.left, r.bottom - r.top};
  return TRUE;
}

// The low two bits of which choose the measure for first, bits 4 and 5 the one for second. With a
// client area of 300 x 200 and a window of 316 x 239, size grows by 16 and 39. Both are measured
// before size changes, so a failure leaves it alone.
BOOL AddWindowSizeDelta(HWND first, HWND second, SIZE* size, UINT which) {
  SIZE a, b;
  if (!GetWindowExtent(first, &a, which & 3) || !GetWindowExtent(second, &b, (which >> 4) & 3))
    return FALSE;
  size->cx += b.cx - a.cx;
  size->cy += b.cy - a.cy;
  return TRUE;
}

namespace {
// Carried through the enumeration's LPARAM, as the callback cannot capture variables.
struct OwnerChange {
  HWND oldOwner;
  HWND newOwner;
  int count;
};
}  // namespace

// Returns how many windows changed owner. A null oldOwner matches the thread's top-level windows
// that have no owner.
int ReassignThreadWindowOwner(HWND oldOwner, HWND newOwner) {
  if (oldOwner == newOwner) return 0;
  OwnerChange change = {oldOwner, newOwner, 0};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto* c = reinterpret_cast<OwnerChange*>(param);
        if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) return TRUE;
        if (GetWindow(window, GW_OWNER) != c->oldOwner) return TRUE;
        // For a window that is not a child, this index sets the owner and not the parent.
        SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(c->newOwner));
        // Skipped for a null owner, because null as the insert-after window means the top of the
        // z-order.
        if (c->newOwner)
          SetWindowPos(window, c->newOwner, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        ++c->count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&change));
  return change.count;
}

// Counts direct ownership only: a window owned by an owned window is not included.
int CountVisibleOwnedWindows(HWND owner) {
  std::pair<HWND, int> count = {owner, 0};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto* c = reinterpret_cast<std::pair<HWND, int>*>(param);
        if (!(GetWindowLongW(window, GWL_STYLE) & WS_CHILD) && IsWindowVisible(window) &&
            GetWindow(window, GW_OWNER) == c->first)
          ++c->second;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.second;
}

// Copies the font's description and changes the weight alone. The caller owns the new font and has
// to delete it; the given one is untouched.
HFONT CreateBoldFont(HFONT font) {
  LOGFONTW logFont;
  if (!font || !GetObjectW(font, sizeof logFont, &logFont)) return nullptr;
  logFont.lfWeight = FW_BOLD;
  return CreateFontIndirectW(&logFont);
}

// ---- Data exchange ------------------------------------------------------------------

void DDX_Fail(CDataExchange* dx, const wchar_t* text, int id) {
  if (id) {
    HWND control = GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    // Edit controls report that they understand EM_SETSEL, so they are prepared as edits and other
    // controls as plain ones.
    if (control && (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
      dx->PrepareEditCtrl(id);
    else
      dx->PrepareCtrl(id);
  }
  ShowFailure(text);
  dx->Fail();
}

// Saving fails without a selection and leaves value unchanged. Loading selects the first item
// whose data equals value; without a match the current selection stays.
BOOL ExchangeComboItemData(BOOL saving, HWND dialog, int id, DWORD_PTR& value) {
  HWND combo = GetDlgItem(dialog, id);
  if (!combo) return FALSE;
  if (saving) {
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return FALSE;
    value = static_cast<DWORD_PTR>(SendMessageW(combo, CB_GETITEMDATA, index, 0));
    return TRUE;
  }
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (static_cast<DWORD_PTR>(SendMessageW(combo, CB_GETITEMDATA, i, 0)) == value) {
      SendMessageW(combo, CB_SETCURSEL, i, 0);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL DDX_ComboItemData(CDataExchange* dx, int id, DWORD_PTR& value, const wchar_t* failureText) {
  dx->PrepareCtrl(id);
  if (ExchangeComboItemData(dx->m_bSaveAndValidate, dx->m_pDlgWnd->m_hWnd, id, value)) return TRUE;
  // Only a failed save is reported to the user; a failed load just returns FALSE.
  if (dx->m_bSaveAndValidate) DDX_Fail(dx, SelectListText(failureText).c_str());
  return FALSE;
}

BOOL ExchangeListViewItemData(BOOL saving, HWND dialog, int id, LPARAM& data) {
  HWND list = GetDlgItem(dialog, id);
  if (!list) return FALSE;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  if (saving) {
    // Starting from -1 searches from the first item, so of several selected items the topmost is
    // taken.
    int index = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (index < 0) return FALSE;
    item.iItem = index;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return FALSE;
    data = item.lParam;
    return TRUE;
  }
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    item.iItem = i;
    item.mask = LVIF_PARAM;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
    // The mask names the bits to change and the zero state clears them, so items passed on the way
    // to the match lose selection and focus.
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    if (item.lParam == data) {
      state.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
      SendMessageW(list, LVM_ENSUREVISIBLE, i, FALSE);
      return TRUE;
    }
    SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
  }
  return FALSE;
}

BOOL DDX_ListViewItemData(CDataExchange* dx, int id, LPARAM& data, const wchar_t* failureText) {
  dx->PrepareCtrl(id);
  if (ExchangeListViewItemData(dx->m_bSaveAndValidate, dx->m_pDlgWnd->m_hWnd, id, data))
    return TRUE;
  if (dx->m_bSaveAndValidate) DDX_Fail(dx, SelectListText(failureText).c_str());
  return FALSE;
}

BOOL ExchangeListViewItemText(BOOL saving, HWND dialog, int id, std::wstring& text) {
  HWND list = GetDlgItem(dialog, id);
  if (!list) return FALSE;
  wchar_t buffer[1024];
  // Reads the first column into the shared buffer, at most 1023 characters and the terminator. The
  // message returns the length, which is kept from going negative before it becomes a size.
  auto itemText = [&](int index) {
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = buffer;
    item.cchTextMax = 1024;
    int n = static_cast<int>(SendMessageW(list, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item)));
    return std::wstring(buffer, static_cast<size_t>(std::max(n, 0)));
  };
  if (saving) {
    int index = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (index < 0) return FALSE;
    text = itemText(index);
    return TRUE;
  }
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // The comparison is exact, including case, and the first equal item wins. Items passed over
    // keep their state here.
    if (itemText(i) != text) continue;
    LVITEMW state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, i, FALSE);
    return TRUE;
  }
  return FALSE;
}

BOOL DDX_ListViewItemText(CDataExchange* dx, int id, std::wstring& text,
                          const wchar_t* failureText) {
  dx->PrepareCtrl(id);
  if (ExchangeListViewItemText(dx->m_bSaveAndValidate, dx->m_pDlgWnd->m_hWnd, id, text))
    return TRUE;
  if (dx->m_bSaveAndValidate) DDX_Fail(dx, SelectListText(failureText).c_str());
  return FALSE;
}

void DDX_IPAddressEx(CDataExchange* dx, int id, DWORD& address, int field) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    SendMessageW(control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  } else {
    SendMessageW(control, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    if (field >= 0) SendMessageW(control, IPM_SETFOCUS, static_cast<WPARAM>(field), 0);
  }
}

void FocusIPAddressField(HWND dialog, int id, int field) {
  if (field < 0 || !dialog) return;
  HWND control = GetDlgItem(dialog, id);
  if (!control) return;
  // The dialog first moves its focus to the control, then the control moves it to the field; in
  // the other order the dialog's move would come last.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  SendMessageW(control, IPM_SETFOCUS, static_cast<WPARAM>(field), 0);
}

// Both limits are allowed: with 1 to 100, 0 and 101 are refused. No control is prepared here, so
// the call belongs directly after the DDX call of the same field. The language text receives the
// minimum first, then the maximum.
void DDV_RangeMessage(CDataExchange* dx, UINT value, UINT minimum, UINT maximum,
                      const wchar_t* key, const wchar_t* section) {
  if (!dx->m_bSaveAndValidate) return;
  if (value >= minimum && value <= maximum) return;
  std::wstring format = GetLanguageDB().GetText(key, section);
  ShowFailure(FormatText(format.c_str(), minimum, maximum));
  dx->Fail();
}

BOOL FillComboBox(HWND combo, const int* values, int count, const wchar_t* const* keys) {
  // A box that already has items counts as filled, so repeated calls add nothing.
  if (count <= 0 || SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0) return TRUE;
  for (int i = 0; i < count; ++i) {
    std::wstring text = keys ? GetLanguageDB().GetText(keys[i]) : std::to_wstring(values[i]);
    // A sorting combo box may insert elsewhere than at i, so the data goes to the returned index.
    // That data is what ExchangeComboItemData compares.
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index == CB_ERR || index == CB_ERRSPACE) return FALSE;
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), values[i]);
  }
  return TRUE;
}

// ---- Character sets ------------------------------------------------------------------

BOOL IsCharInSet(wchar_t ch, const CharSet& set) {
  if (set.singles)
    for (const wchar_t* p = set.singles; *p; ++p)
      if (*p == ch) return TRUE;
  if (set.ranges) {
    // Ranges are pairs of first and last character: L"azAZ" means a to z and A to Z. An odd
    // character at the end stands for itself.
    for (const wchar_t* p = set.ranges; *p; p += 2) {
      const wchar_t low = p[0];
      const wchar_t high = p[1] ? p[1] : p[0];
      if (ch >= low && ch <= high) return TRUE;
      // Stops here, because stepping by two would jump over the terminator.
      if (!p[1]) break;
    }
  }
  return FALSE;
}

// With the range L"09" and the text L"12a4", asking for members gives 0 and asking for non-members
// gives 2. A set without both lists gives -1 either way.
int FindCharBySetMembership(const wchar_t* text, const CharSet& set, BOOL wanted) {
  if (!text || (!set.singles && !set.ranges)) return -1;
  for (int i = 0; text[i]; ++i)
    if ((IsCharInSet(text[i], set) != FALSE) == (wanted != FALSE)) return i;
  return -1;
}

// ---- Menus --------------------------------------------------------------------------

HMENU DuplicateMenu(HMENU menu) {
  // The copy is a popup menu even if the source is a menu bar. The caller has to destroy it, which
  // destroys the copied submenus too.
  HMENU copy = CreatePopupMenu();
  if (!copy) return nullptr;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[261] = L"";
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_CHECKMARKS | MIIM_DATA | MIIM_FTYPE |
                 MIIM_BITMAP | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 260;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.hSubMenu) {
      // Submenus are copied in depth: destroying a menu destroys its submenus, so the two menus
      // must not share a handle.
      info.hSubMenu = DuplicateMenu(info.hSubMenu);
      if (!info.hSubMenu) continue;
    }
    if (!(info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) {
      info.dwTypeData = text;
    } else {
      // These items have no text to write, so the string flag is taken out before inserting.
      info.fMask &= ~static_cast<UINT>(MIIM_STRING);
    }
    InsertMenuItemW(copy, static_cast<UINT>(i), TRUE, &info);
  }
  return copy;
}

BOOL LocalizeMenu(HMENU menu) {
  if (!menu) return FALSE;
  const int count = GetMenuItemCount(menu);
  if (count <= 0) return FALSE;
  for (int i = 0; i < count; ++i) {
    wchar_t text[260] = L"";
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 259;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    // Done before the prefix test, since a submenu with an ordinary caption can still contain
    // items to translate.
    if (info.hSubMenu) LocalizeMenu(info.hSubMenu);
    // Only texts that start with this prefix are keys; others stay as they are.
    if (wcsncmp(text, L"id.", 3) != 0) continue;
    std::wstring localized = GetLanguageDB().GetText(text, L"Menu");
    if (localized.size() > 259) localized.resize(259);
    MENUITEMINFOW write = {};
    write.cbSize = sizeof write;
    // Writing the string alone keeps the item's id, state and submenu.
    write.fMask = MIIM_STRING;
    write.dwTypeData = localized.data();
    SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &write);
  }
  return TRUE;
}

// ---- Accelerators ---------------------------------------------------------------

KeyNameSource SetKeyNameSource(KeyNameSource source) {
  // Returns the former source so that a caller can put it back; an empty one brings back the
  // system's key names.
  return std::exchange(KeyNames(), std::move(source));
}

namespace {

// The keys that share their scan code with a key of the number pad, told
// apart by the extended-key bit ("Up", not "Num 8").
bool IsExtendedKey(UINT virtualKey) {
  switch (virtualKey) {
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT:
    case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
    // The number pad's divide key is the extended one of its pair; the other is the slash key of
    // the main block.
    case VK_INSERT: case VK_DELETE: case VK_DIVIDE:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::wstring GetVirtualKeyName(UINT virtualKey) {
  if (KeyNames()) return KeyNames()(virtualKey);
  const UINT scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  wchar_t name[65] = L"";
  const LONG extended = IsExtendedKey(virtualKey) ? 1L << 24 : 0;
  // Expects the layout of a key message: scan code from bit 16, extended flag in bit 24. Up has
  // scan code 0x48 and gives 0x1480000; without the flag it would be named as the number pad's 8.
  int n = GetKeyNameTextW(static_cast<LONG>(scanCode << 16) | extended, name, 64);
  return std::wstring(name, static_cast<size_t>(std::max(n, 0)));
}

// Brings keys with the same meaning to one form, so that Add recognises them as equal; TRUE means
// accel was changed. VK_NUMPAD3 becomes '3', whose virtual-key code is the character itself.
BOOL NormalizeAccelKey(ACCEL& accel) {
  if (!(accel.fVirt & FVIRTKEY)) return FALSE;
  if (accel.key >= VK_NUMPAD0 && accel.key <= VK_NUMPAD9) {
    accel.key = static_cast<WORD>('0' + (accel.key - VK_NUMPAD0));
    return TRUE;
  }
  if (accel.key == VK_OEM_PLUS || accel.key == VK_OEM_MINUS) {
    accel.key = accel.key == VK_OEM_PLUS ? VK_ADD : VK_SUBTRACT;
    // Shift is dropped, so plus typed with Shift on the main block equals the number pad's plus.
    accel.fVirt &= static_cast<BYTE>(~FSHIFT);
    return TRUE;
  }
  return FALSE;
}

BOOL AppendAccelKeyText(const ACCEL& accel, std::wstring& text) {
  if (accel.fVirt & FALT) text += L"Alt+";
  if (accel.fVirt & FCONTROL) text += L"Ctrl+";
  if (accel.fVirt & FSHIFT) text += L"Shift+";
  if (!(accel.fVirt & FVIRTKEY)) {
    // Without FVIRTKEY the key is a character code and not a virtual key.
    text += static_cast<wchar_t>(accel.key & 0xFF);
    return TRUE;
  }
  std::wstring name = GetVirtualKeyName(accel.key);
  if (name.size() > 64) name.resize(64);
  // A comma is shown as < and a full stop as >, so a comma key does not look like the separator
  // GetShortcutText writes.
  if (name == L",")
    name = L"<";
  else if (name == L".")
    name = L">";
  text += name;
  return TRUE;
}

// Returns the first entry of the command, or the place where it would be inserted. With commands
// 10, 20, 20, 30, id 20 gives 1 and found, 25 gives 3 and not found. Ids above 16 bits give -1, as
// an entry cannot hold them.
int CAccelMap::FindCommand(UINT id, BOOL* found) const {
  if (found) *found = FALSE;
  if (id > 0xFFFF) return -1;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const ACCEL& a, UINT value) { return a.cmd < value; });
  if (found) *found = it != entries_.end() && it->cmd == id;
  return static_cast<int>(it - entries_.begin());
}

// Does not check the order: the caller must pass an index that keeps the entries sorted by
// command, or FindCommand's search breaks.
void CAccelMap::InsertAt(int index, const ACCEL& accel, int count) {
  if (count <= 0) return;
  index = std::clamp(index, 0, GetSize());
  entries_.insert(entries_.begin() + index, static_cast<size_t>(count), accel);
}

int CAccelMap::Add(ACCEL accel) {
  NormalizeAccelKey(accel);
  BOOL found = FALSE;
  int index = FindCommand(accel.cmd, &found);
  if (index < 0) return -1;
  // Walks the entries of this command. An identical shortcut returns its index; otherwise index
  // ends behind the last one, so a command's shortcuts keep the order in which they were added.
  for (; found && index < GetSize() && entries_[static_cast<size_t>(index)].cmd == accel.cmd; ++index) {
    const ACCEL& entry = entries_[static_cast<size_t>(index)];
    if (entry.fVirt == accel.fVirt && entry.key == accel.key) return index;
  }
  InsertAt(index, accel);
  return index;
}

int CAccelMap::AddTable(HACCEL table) {
  // Without a buffer the call returns the number of entries. That number is also the result,
  // including shortcuts that Add already had.
  const int count = CopyAcceleratorTableW(table, nullptr, 0);
  if (count <= 0) return 0;
  std::vector<ACCEL> copy(static_cast<size_t>(count));
  CopyAcceleratorTableW(table, copy.data(), count);
  for (const ACCEL& accel : copy) Add(accel);
  return count;
}

// Appends to text without clearing it and returns the number of shortcuts, for example 2 for
// "Ctrl+O, F3". An unknown command adds nothing and gives 0.
int CAccelMap::GetShortcutText(std::wstring& text, UINT id) const {
  BOOL found = FALSE;
  int index = FindCommand(id, &found);
  int n = 0;
  for (; found && index < GetSize() && entries_[static_cast<size_t>(index)].cmd == id; ++index) {
    if (n++) text += L", ";
    AppendAccelKeyText(entries_[static_cast<size_t>(index)], text);
  }
  return n;
}

}  // namespace ox
