// Test support (Windows): pictures of the screen for tests that paint on a
// real display, saved as BMP files for a person to look at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace ox::test {

// The pixels (top-down rows, 32-bit) of a rectangle of the screen.
std::vector<uint32_t> CaptureScreen(const RECT& rect);
// The pixels of the top-left width x height of a window's client area as
// the window prints itself (PrintWindow; no display needed).
std::vector<uint32_t> PrintWindowPixels(HWND window, int width, int height);
// Writes top-down 32-bit pixels as a BMP file.
bool SaveBitmap(const char* path, int width, int height, const std::vector<uint32_t>& pixels);

}  // namespace ox::test
