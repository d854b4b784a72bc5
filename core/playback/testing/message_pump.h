// Test helper: runs the calling thread's messages while waiting.
#pragma once

#include <windows.h>

#include "framework/app/app.h"

namespace ox::test {

// The layer's wait with a default time limit of 10 s; what was queued by
// the time done() held runs too.
template <typename Done>
bool PumpMessagesUntil(Done done, DWORD ms = 10000) {
  const bool held = ox::PumpMessagesUntil(done, ms);
  ox::PumpMessagesUntil(nullptr, 0);
  return held || done();
}

inline void PumpMessagesFor(DWORD ms) { ox::PumpMessagesFor(ms); }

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
