// Dialog data exchange of an account name as a radio group: the group's
// first button stands for the guest account, the second for the
// administrator.
#pragma once

#include <windows.h>

#include <string>

namespace ox {

// Loading (save false) checks the button of name ("admin" in any letter
// case is 1, every other name 0) and clears the others of the group;
// saving reads the checked button back: 1 gives "admin", anything else
// "guest". firstId names the group's first radio button; the group runs up
// to the next control that starts a group. FALSE when the dialog has no
// such control.
BOOL DDX_AccountName(HWND dialog, bool save, int firstId, std::wstring& name);

}  // namespace ox
