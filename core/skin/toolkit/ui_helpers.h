// Helpers of the program's dialogs and windows: data exchange for combo
// boxes, list views and IP-address controls with the program's failure
// messages, spin controls, monitor and window-size arithmetic, re-owning a
// thread's windows, a bold font, copying and localising menus,
// character-set tests for input checks, and CAccelMap, the main window's
// accelerators sorted by command with their key texts.
//
// The data-exchange helpers follow the layer's exchange: they report only
// while saving (a message with AppMessageBox, then the exchange fails);
// loading never shows a message.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/dialog/dialog.h"

namespace ox {

// ---- Spin controls, monitors and window sizes ----------------------------------

// The spin control of an edit is the window after it in z-order. FALSE when
// there is none.
BOOL SetSpinRange(HWND dialog, int editId, int lower, int upper, UINT accelCount = 0,
                  const UDACCEL* accels = nullptr);
// The previous position; -1 when there is no spin control.
int SetSpinPos(HWND dialog, int editId, int position);

// Replaces rect by the smallest rectangle holding the primary monitor's
// work area and that of the monitor nearest rect's top-left corner (when
// that is the primary one, nearest its bottom-right corner). FALSE when no
// monitor is found.
BOOL GetCombinedWorkArea(RECT* rect);

enum WindowExtentKind : UINT { kExtentWindow = 1, kExtentClient = 2 };
// The size of the window rectangle (which & 3 == 1) or of the client area
// (which & 3 == 2); FALSE otherwise.
BOOL GetWindowExtent(HWND window, SIZE* size, UINT which);
// size += extent of second - extent of first; first uses which & 3, second
// (which >> 4) & 3.
BOOL AddWindowSizeDelta(HWND first, HWND second, SIZE* size, UINT which);

// Gives every top-level window of the calling thread owned by oldOwner the
// new owner (placed right behind it); how many changed. 0 when the owners
// are the same window.
int ReassignThreadWindowOwner(HWND oldOwner, HWND newOwner);
// Visible top-level windows of the calling thread owned by owner.
int CountVisibleOwnedWindows(HWND owner);

// A font like font with weight 700 (the caller owns it); null when font is
// missing or the copy cannot be made.
HFONT CreateBoldFont(HFONT font);

// ---- Data exchange ------------------------------------------------------------------

// Prepares the control (an edit-like one, DLGC_HASSETSEL, so that its text
// is selected), shows text with MB_ICONERROR and fails the exchange.
[[noreturn]] void DDX_Fail(CDataExchange* dx, const wchar_t* text, int id = 0);

// Saving: the item data of the selected item (FALSE without a selection).
// Loading: selects the first item whose data equals value (FALSE when none).
BOOL ExchangeComboItemData(BOOL saving, HWND dialog, int id, DWORD_PTR& value);
// With the exchange: a failed save shows failureText (null: the language
// text "ids.error.select.list") and fails; a failed load answers FALSE.
BOOL DDX_ComboItemData(CDataExchange* dx, int id, DWORD_PTR& value,
                       const wchar_t* failureText = nullptr);

// Saving: the data of the first selected item. Loading: every item before
// the matching one is deselected and unfocused; the match is selected,
// focused and scrolled into view. FALSE when none matches.
BOOL ExchangeListViewItemData(BOOL saving, HWND dialog, int id, LPARAM& data);
BOOL DDX_ListViewItemData(CDataExchange* dx, int id, LPARAM& data,
                          const wchar_t* failureText = nullptr);
// Saving: the first-column text of the first selected item. Loading: the
// first item with that text (case matters) is selected, focused and shown.
BOOL ExchangeListViewItemText(BOOL saving, HWND dialog, int id, std::wstring& text);
BOOL DDX_ListViewItemText(CDataExchange* dx, int id, std::wstring& text,
                          const wchar_t* failureText = nullptr);

// An IP address control (host order); when loading, field >= 0 gets the
// focus.
void DDX_IPAddressEx(CDataExchange* dx, int id, DWORD& address, int field = -1);
// Moves the dialog's focus to the control and into field (nothing for a
// negative field or a missing window).
void FocusIPAddressField(HWND dialog, int id, int field);
// Saving only: a value outside [minimum, maximum] (unsigned) shows the
// language text of key in section formatted with minimum and maximum, and
// fails.
void DDV_RangeMessage(CDataExchange* dx, UINT value, UINT minimum, UINT maximum,
                      const wchar_t* key, const wchar_t* section);

// Fills an empty combo box with count items: the language text of keys[i]
// (or, without keys, values[i] in decimal), item data values[i]. TRUE (and
// nothing done) when the combo has items or count <= 0; FALSE when an item
// cannot be added.
BOOL FillComboBox(HWND combo, const int* values, int count, const wchar_t* const* keys = nullptr);

// ---- Character sets ------------------------------------------------------------------

// A set of characters: single characters, and ranges as pairs (low, high)
// (an unpaired last character is a range of itself). Either may be null.
struct CharSet {
  const wchar_t* singles = nullptr;
  const wchar_t* ranges = nullptr;
};
BOOL IsCharInSet(wchar_t ch, const CharSet& set);
// Index of the first character of text whose membership equals wanted; -1
// when there is none or text is null.
int FindCharBySetMembership(const wchar_t* text, const CharSet& set, BOOL wanted);

// ---- Menus --------------------------------------------------------------------------

// A new popup menu with copies of menu's items (submenus copied too);
// items that cannot be read or copied are left out. Null when no menu can
// be made.
HMENU DuplicateMenu(HMENU menu);
// Items (submenus first) whose text starts with "id." get the language
// text of that key in section "Menu". FALSE for a missing or empty menu.
BOOL LocalizeMenu(HMENU menu);

// ---- Accelerators ---------------------------------------------------------------

// The keyboard layout's name of a virtual key; a test may install its own
// (empty: the system's again). Returns the previous source.
using KeyNameSource = std::function<std::wstring(UINT virtualKey)>;
KeyNameSource SetKeyNameSource(KeyNameSource source);
std::wstring GetVirtualKeyName(UINT virtualKey);

// Number-pad digits become the digit keys; the main keyboard's plus and
// minus keys become the number pad's add and subtract keys (without
// Shift). TRUE when the entry changed.
BOOL NormalizeAccelKey(ACCEL& accel);
// Appends "Alt+", "Ctrl+", "Shift+" as flagged, then the key: its
// character, or (FVIRTKEY) its name, with "," shown as "<" and "." as ">".
BOOL AppendAccelKeyText(const ACCEL& accel, std::wstring& text);

// Accelerators sorted by command id; one command may have several keys
// (in the order they were added), never the same key twice.
class CAccelMap {
 public:
  // Normalised first; the index of the entry (an existing equal one, or
  // the new one placed after the last key of its command).
  int Add(ACCEL accel);
  // Adds a copy of every entry of table; how many it had.
  int AddTable(HACCEL table);
  // The first entry whose command is >= id (the count when none), found
  // when it is id's; -1 for ids above 0xFFFF.
  int FindCommand(UINT id, BOOL* found) const;
  void InsertAt(int index, const ACCEL& accel, int count = 1);
  // Appends the texts of the command's keys joined by ", "; how many.
  int GetShortcutText(std::wstring& text, UINT id) const;

  int GetSize() const { return static_cast<int>(entries_.size()); }
  const ACCEL& operator[](int index) const { return entries_[static_cast<size_t>(index)]; }
  const std::vector<ACCEL>& entries() const { return entries_; }

 private:
  std::vector<ACCEL> entries_;
};

}  // namespace ox
