// Test helper: a window as painted on the display, saved as a bitmap file
// for a person to look at (the test runs under scripts/xvfb-run).
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/playback/testing/message_pump.h"
#include "tests/support/screenshot.h"

namespace ox::test {

// Repaints the window, captures its screen rectangle and writes it to
// path; the number of colours seen (a painted window has more than a few),
// 0 when the file could not be written.
inline size_t SaveWindowScreenshot(HWND window, const char* path) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
  PumpMessagesFor(400);
  RECT r;
  GetWindowRect(window, &r);
  std::vector<uint32_t> pixels = CaptureScreen(r);
  if (!SaveBitmap(path, r.right - r.left, r.bottom - r.top, pixels)) return 0;
  std::sort(pixels.begin(), pixels.end());
  return size_t(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

}  // namespace ox::test
