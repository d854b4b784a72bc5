// A skinned window of 24 shaped controls each nearly as large as the
// screen (by default 3800 x 2100 in a 3840 x 2160 window: run it with
// bench/big_controls_run.sh, which starts a virtual display of that size).
// Each control has its own small picture (four state frames, see-through
// corners) stretched to its size, as a hostile skin of a few kilobytes
// makes them. With "key" after the sizes the corners are of the pictures'
// transparent colour (magenta, the Image's keyColor) instead of clear
// pixels: controls shaped by a key colour.
//   shown        the window made, laid out and painted, then its first
//                command-state update (no handler: every control turns
//                disabled) painted; the parts of the time to its layout
//                are printed too
//   idle update  a command-state update that changes nothing, and the
//                paint after it
//   one control  one control turns hot, and the paint after it
// Times are from the start of the skin's opening. Each timing ends with a
// pixel read from the window, so the display has done the work. The
// compositions of the kept image are counted, and a hash of the window's
// pixels as shown, and with its last control hot and its first pressed, is
// printed: a change that must draw the same picture prints the same hashes.
// Usage: big_controls_bench <work folder> [runs] [window width height
//        control width height [key]]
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

constexpr int kControls = 24;

SkinPackageBuilder BigSkin(int width, int height, int controlWidth, int controlHeight, bool keyed) {
  const std::string key = keyed ? " keyColor=\"#FF00FF\"" : "";
  std::string style =
      "<ImageList id=\"bg\" type=\"image\"><Image>bg.png</Image>"
      "<Margins left=\"8\" right=\"8\" top=\"8\" bottom=\"8\"/></ImageList>"
      "<ImageStates id=\"states\"><State type=\"Normal\" index=\"0\"/><State type=\"Hot\" index=\"1\"/>"
      "<State type=\"Pressed\" index=\"2\"/><State type=\"Disabled\" index=\"3\"/></ImageStates>";
  for (int i = 0; i < kControls; ++i)
    style += "<ImageList id=\"k" + std::to_string(i) + "\" type=\"image\" count=\"4\"><Image" + key + ">k" +
             std::to_string(i) + ".png</Image><ImageStateRef>states</ImageStateRef></ImageList>";
  std::string layout = "<VXLayout id=\"main\" backgroundID=\"bg\" defsize.cx=\"" + std::to_string(width) +
                       "\" defsize.cy=\"" + std::to_string(height) + "\">";
  for (int i = 0; i < kControls; ++i)
    layout += "<Control type=\"button\" id=\"id.big." + std::to_string(i) + "\" x=\"" + std::to_string(i) +
              "\" y=\"" + std::to_string(i) + "\" cx=\"" + std::to_string(controlWidth) + "\" cy=\"" +
              std::to_string(controlHeight) + "\" backgroundID=\"k" + std::to_string(i) + "\"/>";
  layout += "</VXLayout>";
  SkinPackageBuilder b;
  b.Skin(SkinXml(style, layout)).Png("bg.png", BorderedFrame(64, 64, 8, 0xFF304050, 0xFF203040));
  for (int i = 0; i < kControls; ++i) {
    const uint32_t base = 0xFF000000u | ((i * 0x1F0B07u + 0x602020u) & 0xFFFFFF);
    TestImage strip = SolidStrip(38, 21, 4, false, {base, 0xFF30C060, 0xFF2040C0, 0xFF808080});
    const uint32_t corner = keyed ? kMagenta : kClear;
    for (int f = 0; f < 4; ++f) {  // see-through corners: shaped controls
      strip.Fill(f * 38, 0, f * 38 + 4, 4, corner);
      strip.Fill(f * 38 + 34, 17, f * 38 + 38, 21, corner);
    }
    b.Png("k" + std::to_string(i) + ".png", strip);
  }
  return b;
}

// A hash (FNV-1a) of the colours of the window's client as shown.
uint32_t PictureHash(HWND window, int width, int height) {
  HDC wdc = GetDC(window);
  CDC mem;
  CBitmap dib;
  void* bits = nullptr;
  uint32_t hash = 2166136261u;
  if (mem.CreateCompatibleDC(wdc) && dib.CreateDIBSection32(width, height, &bits) && bits) {
    CSelectObject select(mem, dib);
    BitBlt(mem, 0, 0, width, height, wdc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) hash = (hash ^ (p[i] & 0xFFFFFF)) * 16777619u;
  }
  ReleaseDC(window, wdc);
  return hash;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: big_controls_bench <work folder> [runs] [w h control-w control-h]\n");
    return 2;
  }
  const std::wstring work = argv[1];
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  int width = 3840, height = 2160, controlWidth = 3800, controlHeight = 2100;
  if (argc > 6) {
    width = _wtoi(argv[3]);
    height = _wtoi(argv[4]);
    controlWidth = _wtoi(argv[5]);
    controlHeight = _wtoi(argv[6]);
  }
  const bool keyed = argc > 7 && std::wstring(argv[7]) == L"key";
  CoInitialize(nullptr);
  GdiplusSession gdiplus;
  const std::wstring path = work + L"\\big_skin";
  if (FAILED(BigSkin(width, height, controlWidth, controlHeight, keyed).Write(PackageKind::kFolder, path))) return 1;
  CommandIdMap commands(CommandIdMap::kFirstFreeId);
  SkinTheme theme(&commands);
  wprintf(L"screen %d x %d, window %d x %d, %d controls of %d x %d%ls\n", GetSystemMetrics(SM_CXSCREEN),
          GetSystemMetrics(SM_CYSCREEN), width, height, kControls, controlWidth, controlHeight,
          keyed ? L" shaped by a key colour" : L"");
  fflush(stdout);

  const double start = Now();
  if (FAILED(theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr))) return 1;
  CWnd frame;
  const wchar_t* cls = CWnd::RegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW));
  if (!frame.CreateEx(0, cls, L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, nullptr,
                      nullptr))
    return 1;
  const double framed = Now();
  CVXWindow window;
  if (!window.Create(&theme, L"main", WS_VISIBLE, &frame, 100)) return 1;
  const double made = Now();
  window.MoveWindow(0, 0, width, height);
  if (window.GetControlCount() != kControls) {
    wprintf(L"%d controls loaded\n", window.GetControlCount());
    return 1;
  }
  const double laidOut = Now();
  HDC wdc = GetDC(window.m_hWnd);
  auto sync = [&] { GetPixel(wdc, width / 2, height / 2); };
  window.UpdateWindow();
  sync();
  const double painted = Now();
  const auto firstPaint = window.paintCounts;
  window.UpdateCmdUI(0, TRUE);  // no handler anywhere: every control disabled
  window.UpdateWindow();
  sync();
  const double shown = Now();
  wprintf(L"  skin opened and the window laid out %.3f s (the frame made %.3f s, the layout's controls with "
          L"their hit regions %.3f s, laid out and composed %.3f s)\n",
          laidOut - start, framed - start, made - framed, laidOut - made);
  wprintf(L"  first paint %.3f s (%d whole compositions, %d parts), shown after the first command-state "
          L"update %.3f s (%d whole compositions, %d parts in all)\n",
          painted - start, firstPaint.full, firstPaint.partial, shown - start, window.paintCounts.full,
          window.paintCounts.partial);
  fflush(stdout);
  bool disabled = true;
  for (int i = 0; i < kControls; ++i)
    disabled = disabled && (window.GetControlAt(i)->state & skin::kStateBaseMask) == skin::kStateDisabled;

  std::vector<double> idle, one;
  const auto before = window.paintCounts;
  for (int run = 0; run < runs; ++run) {
    const double t0 = Now();
    window.UpdateCmdUI(0, TRUE);
    window.UpdateWindow();
    sync();
    idle.push_back(Now() - t0);
  }
  const auto afterIdle = window.paintCounts;
  for (int run = 0; run < runs; ++run) {
    CVXControl* c = window.GetControlAt(kControls - 1 - run % kControls);
    const double t0 = Now();
    c->SetState(skin::kStateHot, skin::kStateHot);
    window.UpdateWindow();
    sync();
    one.push_back(Now() - t0);
    c->SetState(skin::kStateHot, 0);
    window.UpdateWindow();
  }
  ReleaseDC(window.m_hWnd, wdc);
  const uint32_t shownHash = PictureHash(window.m_hWnd, width, height);
  // The last control enabled and hot, the first one enabled and pressed
  // (seen only where the others let it through).
  CVXControl* first = window.GetControlAt(0);
  CVXControl* last = window.GetControlAt(kControls - 1);
  const uint32_t stateMask = skin::kStateBaseMask | skin::kStateHot;
  last->SetState(stateMask, skin::kStateHot);
  first->SetState(stateMask, skin::kStatePressed);
  window.UpdateWindow();
  const uint32_t changedHash = PictureHash(window.m_hWnd, width, height);
  last->SetState(stateMask, skin::kStateDisabled);
  first->SetState(stateMask, skin::kStateDisabled);
  window.UpdateWindow();
  wprintf(L"median of %d runs:\n", runs);
  wprintf(L"  idle update with no change: %.2f ms (%d whole compositions, %d parts in all)\n",
          Median(idle) * 1e3, afterIdle.full - before.full, afterIdle.partial - before.partial);
  wprintf(L"  one control turned hot and painted: %.2f ms\n", Median(one) * 1e3);
  wprintf(L"  every control disabled by the first update: %ls\n", disabled ? L"ok" : L"WRONG");
  wprintf(L"  picture hash as shown %08x, with the last control hot and the first pressed %08x\n", shownHash,
          changedHash);
  window.DestroyWindow();
  frame.DestroyWindow();
  theme.Close();
  CoUninitialize();
  return disabled ? 0 : 1;
}
