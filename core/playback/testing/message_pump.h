// Test helper: runs the calling thread's messages while waiting.
#pragma once

#include <windows.h>

namespace ox::test {

// Dispatches this thread's messages until done() holds or ms pass; the
// last answer of done().
template <typename Done>
bool PumpMessagesUntil(Done done, DWORD ms = 10000) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount() - start > ms) return done();
    Sleep(10);
  }
}

// Dispatches this thread's messages for ms.
inline void PumpMessagesFor(DWORD ms) {
  PumpMessagesUntil([] { return false; }, ms);
}

}  // namespace ox::test
