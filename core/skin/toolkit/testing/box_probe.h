// Test support: the message box open on the calling thread (a timer on
// the thread that shows a box runs while the box is open).
#pragma once

#include <windows.h>

namespace ox::test {

// The visible dialog (class "#32770") of the calling thread, or null.
inline HWND FindThreadMessageBox() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        wchar_t name[16] = L"";
        GetClassNameW(window, name, 16);
        if (lstrcmpW(name, L"#32770") || !IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace ox::test
