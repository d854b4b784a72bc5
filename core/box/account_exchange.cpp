/*
 * Carries an account name between a string and a group of radio buttons, in either direction. The
 * group is gathered first by walking the sibling windows from its first button, and positions in
 * that list are the numbers that the account helpers turn into names and back.
 */
#include "core/box/account_exchange.h"

#include <vector>

#include "core/box/box_config.h"
#include "core/util/wide.h"

namespace ox {
namespace {

bool IsRadioButton(HWND control) {
  wchar_t cls[16] = L"";
  GetClassNameW(control, cls, 16);
  if (CompareStringOrdinal(cls, -1, L"Button", -1, TRUE) != CSTR_EQUAL) return false;
  // Push buttons and check boxes share the class Button, so the type bits of the style decide.
  LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// The radio buttons of the group that starts at first, in order.
std::vector<HWND> RadioGroup(HWND first) {
  std::vector<HWND> group;
  for (HWND control = first; control && IsRadioButton(control);
       control = GetWindow(control, GW_HWNDNEXT)) {
    // The first button normally carries WS_GROUP itself, so the mark ends the walk just on later
    // ones.
    if (control != first && (GetWindowLongPtrW(control, GWL_STYLE) & WS_GROUP)) break;
    group.push_back(control);
  }
  return group;
}

}  // namespace

BOOL DDX_AccountName(HWND dialog, bool save, int firstId, std::wstring& name) {
  HWND first = dialog ? GetDlgItem(dialog, firstId) : nullptr;
  if (!first) return FALSE;
  std::vector<HWND> group = RadioGroup(first);
  if (save) {
    int value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (SendMessageW(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) value = static_cast<int>(i);
    name = ToWide(AccountNameOfRadio(value));
  } else {
    const size_t value = static_cast<size_t>(AccountRadioValue(AsU16(name)));
    for (size_t i = 0; i < group.size(); ++i)
      SendMessageW(group[i], BM_SETCHECK, i == value ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

}  // namespace ox
