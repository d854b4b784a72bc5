// Test support (Windows): a step of real input (SendInput) sent to a window
// that stays in front until the step has done what it was sent for.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/app/app.h"

namespace ox::test {

// Real keys go to the focus of the foreground window, and a click to the
// window under the pointer; another test program on the shared desktop may
// bring its own window to the front at any moment and take the input that
// follows. send() is sent with window's top-level window in front (made
// topmost and activated), and messages run until done() holds. Should that
// window lose the front before done() was seen, it is brought back and,
// unless what was sent came through after all, send() is sent again. A
// window that stayed in front for ms without done() fails at once: the
// input did not do it.
inline bool InputInFront(HWND window, const std::function<void()>& send, const std::function<bool()>& done,
                         DWORD ms = 20000) {
  HWND top = GetAncestor(window, GA_ROOT);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (GetForegroundWindow() != top) {
      SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(top);
      if (!PumpMessagesUntil([&] { return GetForegroundWindow() == top; }, 5000)) continue;
      if (done()) return true;
    }
    send();
    if (PumpMessagesUntil([&] { return done() || GetForegroundWindow() != top; }, ms) && done()) return true;
    if (GetForegroundWindow() == top) return false;
  }
  return false;
}

}  // namespace ox::test
