// Test support of the control tests on a display: repaints a window with
// its children and saves the screen's top-left area as a BMP file for a
// person to look at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/app/app.h"
#include "tests/support/screenshot.h"

namespace ox::test {

// The screen's pixels of area after window was painted; saved as
// folder/name. Empty when saving failed.
inline std::vector<uint32_t> RepaintAndSave(HWND window, const RECT& area, const char* folder,
                                            const char* name) {
  PumpMessagesFor(400);
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpMessagesFor(400);
  std::vector<uint32_t> pixels = CaptureScreen(area);
  std::string path = std::string(folder) + "/" + name;
  if (!SaveBitmap(path.c_str(), area.right, area.bottom, pixels)) return {};
  return pixels;
}

}  // namespace ox::test
