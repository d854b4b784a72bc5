// Test support of the wizard's screen tests (under Wine, on a display):
// a text found among the pixels of the screen as GDI draws it with a given
// font, the header band's foot and the rows its text takes, and a wait for
// a page painted on the screen: its header and its status line drawn.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/app/app.h"
#include "tests/support/screenshot.h"

namespace ox::wizard::testing_support {

// A picture of the screen (top-down rows of 32-bit pixels) with its place.
struct ScreenPicture {
  RECT place = {};
  std::vector<uint32_t> pixels;
  int Width() const { return place.right - place.left; }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * Width() + x]; }
};

inline ScreenPicture CaptureWindow(HWND window) {
  ScreenPicture picture;
  ::GetWindowRect(window, &picture.place);
  picture.pixels = test::CaptureScreen(picture.place);
  return picture;
}

inline int Lightest(uint32_t pixel) {
  return std::max({(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255});
}
inline int Darkest(uint32_t pixel) { return std::min({(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255}); }

// The ink of a text (one line) as GDI draws it with font, over its
// bounding box row by row: 2 where the glyphs cover a pixel (nearly)
// whole, 0 where they leave it (nearly) bare, 1 at their smoothed edges.
struct TextInk {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;
  int inkCount = 0;  // of 2
};

inline TextInk DrawnInk(HFONT font, const std::wstring& text) {
  TextInk result;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  HGDIOBJ oldFont = ::SelectObject(dc, font);
  RECT box = {0, 0, 0, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  const int w = box.right + 4, h = box.bottom + 4;
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    ::SelectObject(dc, oldFont);
    ::DeleteDC(dc);
    return result;
  }
  HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  RECT all = {0, 0, w, h};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(255, 255, 255));
  RECT at = {2, 2, w, h};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &at, DT_SINGLELINE | DT_NOPREFIX);
  ::GdiFlush();
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (Lightest(pixels[y * w + x]) > 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right >= 0) {
    result.width = right - left + 1;
    result.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) {
        const int cover = Lightest(pixels[y * w + x]);
        const uint8_t kind = cover > 200 ? 2 : cover < 40 ? 0 : 1;
        result.ink.push_back(kind);
        result.inkCount += kind == 2;
      }
  }
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::SelectObject(dc, oldFont);
  ::DeleteDC(dc);
  return result;
}

// Where a text shows in area (in the picture's coordinates) of the picture:
// light text on a dark ground, or dark on light. Its ink box's top left, or
// {-1, -1}. A place matches when nearly every pixel the glyphs cover whole
// is text there and nearly every one they leave bare is ground (their
// smoothed edges, which blend with the ground, are not looked at).
inline POINT FindText(const ScreenPicture& picture, RECT area, HFONT font, const std::wstring& text, bool light) {
  const TextInk ink = DrawnInk(font, text);
  if (ink.inkCount == 0) return {-1, -1};
  area.left = std::max<LONG>(area.left, 0);
  area.top = std::max<LONG>(area.top, 0);
  area.right = std::min<LONG>(area.right, picture.Width());
  area.bottom = std::min<LONG>(area.bottom, static_cast<LONG>(picture.pixels.size() / picture.Width()));
  // 2 text, 0 ground: text where the glyphs cover a third of the pixel or
  // more (the screen may blend the edges otherwise than the drawing).
  auto kind = [&](int x, int y) {
    const uint32_t pixel = picture.At(x, y);
    return (light ? Darkest(pixel) > 110 : Lightest(pixel) < 170) ? 2 : 0;
  };
  int sure = 0;
  for (uint8_t k : ink.ink) sure += k != 1;
  const int allowed = sure / 20;
  for (int y = area.top; y + ink.height <= area.bottom; ++y)
    for (int x = area.left; x + ink.width <= area.right; ++x) {
      int misses = 0, inkMissed = 0;
      for (int ty = 0; ty < ink.height && misses <= allowed; ++ty)
        for (int tx = 0; tx < ink.width; ++tx) {
          const uint8_t want = ink.ink[static_cast<size_t>(ty) * ink.width + tx];
          if (want == 1 || kind(x + tx, y + ty) == want) continue;
          ++misses;
          inkMissed += want == 2;
        }
      if (misses <= allowed && inkMissed * 10 <= ink.inkCount) return {x, y};
    }
  return {-1, -1};
}

// The header band's foot in a picture of a page: the first row (from the
// top, at the page's left edge) that is no longer the band's dark ground
// (its accent line, or the page); -1 when the page shows no band.
inline int BandFoot(const ScreenPicture& page) {
  const int rows = static_cast<int>(page.pixels.size() / page.Width());
  if (rows == 0 || Lightest(page.At(2, 0)) >= 160) return -1;
  for (int y = 0; y < rows; ++y)
    if (Lightest(page.At(2, y)) >= 160) return y;
  return -1;
}

// The runs of rows of the band (above foot, left of right) that hold light
// text: [first, last] of each.
inline std::vector<std::pair<int, int>> LightTextRows(const ScreenPicture& page, int foot, int right) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < foot; ++y) {
    bool any = false;
    for (int x = 0; x < right && !any; ++x) any = Darkest(page.At(x, y)) > 160;
    if (!any) continue;
    if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
    else runs.push_back({y, y});
  }
  return runs;
}

// Whether no window of the tree under top (top too) waits to be painted.
inline bool NothingToPaint(HWND top) {
  if (::GetUpdateRect(top, nullptr, FALSE)) return false;
  bool clean = true;
  ::EnumChildWindows(
      top,
      [](HWND child, LPARAM param) -> BOOL {
        if (::IsWindowVisible(child) && ::GetUpdateRect(child, nullptr, FALSE)) {
          *reinterpret_cast<bool*>(param) = false;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&clean));
  return clean;
}

// A page painted on the screen: nothing of the sheet waits to be painted,
// the screen shows the header's title (title font, light on the band) and,
// when the status line has a text, its first word (dark on the page).
// Messages run until then, for ms at most.
// (why: what was missing at the last look.)
inline bool WaitUntilPainted(HWND sheet, HWND page, HFONT titleFont, const std::wstring& title, int statusId,
                             DWORD ms, std::string* why = nullptr) {
  std::string missing;
  ::RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
  DWORD looked = 0;
  const bool painted = PumpMessagesUntil([&] {
    // (A look at the screen every 50 ms.)
    if (::GetTickCount() - looked < 50) return false;
    looked = ::GetTickCount();
    missing = "a window to paint";
    if (!NothingToPaint(sheet)) return false;
    const ScreenPicture shown = CaptureWindow(page);
    const int foot = BandFoot(shown);
    missing = "the header band";
    if (foot <= 0) return false;
    const RECT band = {0, 0, shown.Width(), foot};
    missing = "the title";
    if (!title.empty() && FindText(shown, band, titleFont, title.substr(0, title.find(L' ')), true).x < 0)
      return false;
    missing = "the status line";
    HWND status = ::GetDlgItem(page, statusId);
    wchar_t text[256] = {};
    if (!status || !::IsWindowVisible(status) || !::GetWindowTextW(status, text, 256)) return true;
    std::wstring first(text);
    first = first.substr(0, first.find(L' '));
    RECT place = {};
    ::GetWindowRect(status, &place);
    ::OffsetRect(&place, -shown.place.left, -shown.place.top);
    ::InflateRect(&place, 2, 2);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(status, WM_GETFONT, 0, 0));
    if (!font) font = reinterpret_cast<HFONT>(::SendMessageW(page, WM_GETFONT, 0, 0));
    return FindText(shown, place, font, first, false).x >= 0;
  }, ms);
  if (why) *why = painted ? "" : missing;
  return painted;
}

}  // namespace ox::wizard::testing_support
