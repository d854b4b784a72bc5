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

// A fresh prefix starts its desktop with the first windows of the tests
// that run side by side, and a program that loses that race gets no window
// for a while: make() is tried again (up to 10 s) until it succeeds.
template <typename Make>
bool MakeWindowWithRetry(Make make) {
  for (int i = 0; i < 20; ++i) {
    if (make()) return true;
    PumpMessagesFor(500);
  }
  return false;
}

}  // namespace ox::test
