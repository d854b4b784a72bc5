// A skinned window of 200 controls at 1280 x 720 on a real display (run it
// with bench/run.sh, which starts a virtual display of that size):
//   full       the whole window composed anew and copied to the screen
//              (RedrawRect(TRUE): the kept image dropped first)
//   in place   the whole window drawn into the kept image and copied (the
//              paint of a window whose background lets the parent's picture
//              through, as this PNG background does)
//   parts      composing in memory and copying to the window, and the
//              drawing of one control's rectangle
//   hover      a sweep of the mouse over every control, one WM_MOUSEMOVE
//              per control (the previous control loses Hot, the next gets
//              it): only the two controls are drawn into the kept image and
//              copied to the screen
// Each timing ends with a pixel read from the window, so the display has
// done the work. The sweep also counts the compositions (full ones must not
// grow) and checks the last control's colour on the screen.
// Usage: window_bench <work folder> [runs]
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/settings/command_ids.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/window/vx_window.h"
#include "framework/app/app.h"
#include "tests/support/bench_clock.h"

namespace {

using namespace ox;
using namespace ox::skintest;
using ox::test::Median;
const auto Now = ox::test::BenchNow;

constexpr int kControls = 200;
constexpr int kWidth = 1280, kHeight = 720;
constexpr uint32_t kHotRgb = 0x30C060;

// A background stretched through its margin grid, one strip of four 48 x 48
// frames per ten controls with a state table (Normal, Hot, Pressed,
// Disabled), a text tool; 170 buttons with a caption and 30 labels, on a
// 20 x 10 grid.
SkinPackageBuilder BenchSkin() {
  std::string style =
      "<ImageList id=\"bg\" type=\"image\"><Image>bg.png</Image>"
      "<Margins left=\"16\" right=\"16\" top=\"16\" bottom=\"16\"/></ImageList>"
      "<ImageStates id=\"states\"><State type=\"Normal\" index=\"0\"/><State type=\"Hot\" index=\"1\"/>"
      "<State type=\"Pressed\" index=\"2\"/><State type=\"Disabled\" index=\"3\"/></ImageStates>"
      "<ImageList id=\"text\" type=\"text\" align=\"center\"><TextStateRef>colors</TextStateRef>"
      "<Font height=\"-11\" facename=\"Tahoma\"/></ImageList>"
      "<TextStates id=\"colors\"><State type=\"Normal\" color=\"#FFFFFF\"/></TextStates>";
  for (int i = 0; i < kControls / 10; ++i)
    style += "<ImageList id=\"k" + std::to_string(i) + "\" type=\"image\" count=\"4\"><Image>k" +
             std::to_string(i) + ".png</Image><ImageStateRef>states</ImageStateRef></ImageList>";
  std::string layout = "<VXLayout id=\"main\" backgroundID=\"bg\" defsize.cx=\"1280\" defsize.cy=\"720\">";
  for (int i = 0; i < kControls; ++i) {
    const int col = i % 20, row = i / 20;
    const bool label = i % 7 == 3 && i < 7 * 30;
    layout += std::string("<Control type=\"") + (label ? "label" : "button") + "\" id=\"id.bench." +
              std::to_string(i) + "\" x=\"" + std::to_string(36 + col * 62) + "\" y=\"" +
              std::to_string(40 + row * 70) + "\" cx=\"48\" cy=\"48\" backgroundID=\"k" +
              std::to_string(i / 10) + "\" foregroundID=\"text\" text=\"" + std::to_string(i) + "\"/>";
  }
  layout += "</VXLayout>";
  SkinPackageBuilder b;
  b.Skin(SkinXml(style, layout)).Png("bg.png", BorderedFrame(320, 180, 16, 0xFF304050, 0xFF203040));
  for (int i = 0; i < kControls / 10; ++i) {
    const uint32_t base = 0xFF000000u | ((i * 0x1F0B07u + 0x602020u) & 0xFFFFFF);
    TestImage strip = SolidStrip(48, 48, 4, false, {base, 0xFF000000u | kHotRgb, 0xFF2040C0, 0xFF808080});
    for (int f = 0; f < 4; ++f) {  // transparent corners: real hit regions
      strip.Fill(f * 48, 0, f * 48 + 6, 6, kClear);
      strip.Fill(f * 48 + 42, 42, f * 48 + 48, 48, kClear);
    }
    b.Png("k" + std::to_string(i) + ".png", strip);
  }
  return b;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: window_bench <work folder> [runs]\n");
    return 2;
  }
  const std::wstring work = argv[1];
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 20;
  CoInitialize(nullptr);
  GdiplusSession gdiplus;
  const std::wstring path = work + L"\\bench_skin";
  if (FAILED(BenchSkin().Write(PackageKind::kFolder, path))) return 1;
  CommandIdMap commands(CommandIdMap::kFirstFreeId);
  SkinTheme theme(&commands);
  if (FAILED(theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr))) return 1;

  CWnd frame;
  const wchar_t* cls = CWnd::RegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW));
  if (!frame.CreateEx(0, cls, L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight,
                      nullptr, nullptr))
    return 1;
  CVXWindow window;
  if (!window.Create(&theme, L"main", WS_VISIBLE, &frame, 100)) return 1;
  window.MoveWindow(0, 0, kWidth, kHeight);
  if (window.GetControlCount() != kControls) return 1;
  const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  wprintf(L"screen %ld x %ld, window %d x %d, %d controls\n", screen.right, screen.bottom, kWidth, kHeight,
          kControls);
  auto settle = [&] { PumpMessagesUntil(nullptr, 0); };
  HDC wdc = GetDC(window.m_hWnd);
  auto sync = [&] { GetPixel(wdc, kWidth - 1, kHeight - 1); };
  settle();

  std::vector<double> full, cached, sweep;
  RECT client = window.GetClientRect();
  for (int run = 0; run <= runs; ++run) {  // run 0 warms up
    double t0 = Now();
    window.RedrawRect(TRUE, nullptr);
    sync();
    double t1 = Now();
    window.DoubleBufferedPaint(wdc, &client);
    sync();
    double t2 = Now();
    if (run) {
      full.push_back(t1 - t0);
      cached.push_back(t2 - t1);
    }
  }

  // The parts of a full repaint: composing into memory, copying to the
  // window.
  std::vector<double> compose, copy;
  {
    HDC mem = CreateCompatibleDC(wdc);
    HBITMAP image = CreateCompatibleBitmap(wdc, kWidth, kHeight);
    HGDIOBJ old = SelectObject(mem, image);
    for (int run = 0; run <= runs; ++run) {
      const double t0 = Now();
      window.DrawContent(mem, nullptr);
      GdiFlush();
      const double t1 = Now();
      BitBlt(wdc, 0, 0, kWidth, kHeight, mem, 0, 0, SRCCOPY);
      sync();
      const double t2 = Now();
      if (run) {
        compose.push_back(t1 - t0);
        copy.push_back(t2 - t1);
      }
    }
    // What one control's rectangle costs to draw: the background under it,
    // the control.
    const RECT r = window.GetControlAt(100)->rect;
    std::vector<double> bgPart, ctlPart;
    for (int run = 0; run <= runs; ++run) {
      const int saved = SaveDC(mem);
      IntersectClipRect(mem, r.left, r.top, r.right, r.bottom);
      const double t0 = Now();
      window.GetBackgroundTool()->DrawFrame(mem, &client, 0);
      GdiFlush();
      const double t1 = Now();
      window.GetControlAt(100)->Draw(mem);
      GdiFlush();
      const double t2 = Now();
      RestoreDC(mem, saved);
      bgPart.push_back(t1 - t0);
      ctlPart.push_back(t2 - t1);
    }
    wprintf(L"one control's rectangle drawn into memory: background %.3f ms, the control %.3f ms\n", Median(bgPart) * 1e3, Median(ctlPart) * 1e3);
    SelectObject(mem, old);
    DeleteObject(image);
    DeleteDC(mem);
  }

  int partialBefore = 0, fullBefore = 0;
  for (int run = 0; run <= runs; ++run) {
    settle();
    partialBefore = window.paintCounts.partial;
    fullBefore = window.paintCounts.full;
    const double t0 = Now();
    for (int i = 0; i < kControls; ++i) {
      const RECT& r = window.GetControlAt(i)->rect;
      window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    sync();
    const double t1 = Now();
    if (run) sweep.push_back(t1 - t0);
    // Back to no hot control for the next sweep.
    window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  }
  const int partials = window.paintCounts.partial - partialBefore;
  const int fulls = window.paintCounts.full - fullBefore;

  // The last button of the sweep is hot on the screen (labels never are).
  const RECT& last = window.GetControlAt(kControls - 2)->rect;
  window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(last.left + 24, last.top + 24));
  sync();
  const COLORREF seen = GetPixel(wdc, last.left + 10, last.top + 24);
  const uint32_t rgb = (GetRValue(seen) << 16) | (GetGValue(seen) << 8) | GetBValue(seen);
  ReleaseDC(window.m_hWnd, wdc);

  wprintf(L"median of %d runs:\n", runs);
  wprintf(L"  full repaint (composed anew): %.2f ms (min %.2f, max %.2f)\n", Median(full) * 1e3,
          *std::min_element(full.begin(), full.end()) * 1e3, *std::max_element(full.begin(), full.end()) * 1e3);
  wprintf(L"  full repaint into the kept image in place: %.2f ms\n", Median(cached) * 1e3);
  wprintf(L"  parts: composing in memory %.2f ms, copying to the window %.2f ms\n", Median(compose) * 1e3,
          Median(copy) * 1e3);
  wprintf(L"  hover sweep over %d controls: %.2f ms (%.3f ms a move); one sweep drew %d controls' "
          L"rectangles and %d whole windows\n",
          kControls, Median(sweep) * 1e3, Median(sweep) * 1e3 / kControls, partials, fulls);
  wprintf(L"  last button on the screen: #%06X (hot #%06X) %ls\n", rgb, kHotRgb,
          rgb == kHotRgb ? L"ok" : L"WRONG");
  window.DestroyWindow();
  frame.DestroyWindow();
  theme.Close();
  CoUninitialize();
  return rgb == kHotRgb && fulls == 0 ? 0 : 1;
}
