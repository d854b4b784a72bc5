// The video frame's layout pass after a resize, at 1280 x 720 on a real
// display (run it with bench/run.sh, which starts a virtual display that
// holds it): the program's own run in a program folder with the shipped
// skin; the frame is sized alternately to 1280 x 720 and 1270 x 714, and
// each step times the size change with its layout pass (anchors of the
// skin's controls, the window region from the background's visible
// pixels, the status row) and the repaint of the frame, up to a pixel read
// from the screen, so the display has done the work. The two sizes come
// back at every other step, as a window sized to and fro does; a third
// series, as a drag of the corner makes them, sizes the frame a pixel less
// each step from 1280 x 720 (no size seen before: nothing drawn or built
// for an earlier one is of use). A plain window of the system's own class
// sized between the same two sizes gives the floor of such a step on the
// display.
// With "slide": the full-screen frame's panels sliding out and in (300 ms
// each) on the whole display (run.sh slide holds it at 1280 x 720): the
// pictures drawn per slide (steps of the slide, each moving the panels and
// repainting the frame) and the time each slide took.
// With "strip": a group of 500 channel favourites, each with its own 64 x 48
// picture (a compound file, the kind of new groups), opened in the
// favourites toolbar of the video frame at 1280 x 720 and painted (every
// button of the drop-down's strip made with its picture, the visible ones
// drawn, up to a pixel read from the screen).
// Usage: frame_bench [slide|strip] [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/profile_store.h"
#include "core/settings/command_ranges.h"
#include "core/ui/favourites/favorite_groups.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/gdi/gdi.h"
#include "tests/support/bench_clock.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder);
}

namespace {

using namespace ox;

int g_runs = 20;
std::vector<double> g_big, g_small, g_fresh, g_regionOnly, g_skinOnly, g_plain;
bool g_region = false;
bool g_done = false;
bool g_slide = false;
std::vector<double> g_slideMs, g_slideSteps;
RECT g_fullRect = {};

bool g_strip = false;
std::vector<double> g_stripMs, g_stripOpenMs;
int g_stripButtons = 0;
constexpr int kStripFavourites = 500;

std::string Bitmap(int seed) {
  const int width = 64, height = 48, row = width * 3;
  std::string bytes(54 + row * height, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, uint32_t(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  bytes[26] = 1;
  bytes[28] = 24;
  put32(34, uint32_t(row * height));
  for (int i = 54; i < int(bytes.size()); ++i) bytes[i] = char((i / 3 + seed) * (i % 3 + 1));
  return bytes;
}

bool MakeGroup(const std::wstring& path) {
  ComPtr<IVXCabinet> cabinet;
  if (FAILED(OpenCabinet(path.c_str(), &cabinet, GENERIC_READ | GENERIC_WRITE, CabinetStorage, nullptr, 0, 0,
                         nullptr)))
    return false;
  std::string library = "<?xml version=\"1.0\"?>\r\n<VXFavorites>";
  for (int i = 0; i < kStripFavourites; ++i)
    library += "<Item id=\"\" type=\"channel\" is.image=\"true\" image=\"logo" + std::to_string(i) +
               ".bmp\" caption=\"Channel " + std::to_string(i) + "\" number=\"" + std::to_string(100 + i) + "\"/>";
  library += "</VXFavorites>";
  const std::string properties =
      "<?xml version=\"1.0\"?>\r\n<VXProperties><VXProperty key=\"Type\" value=\"VXlibrary\"/>"
      "<VXProperty key=\"State\" value=\"list\"/><VXProperty key=\"Name\" value=\"Bench\"/></VXProperties>";
  auto write = [&](const std::wstring& name, const std::string& bytes) {
    ComPtr<IStream> entry;
    ULONG written = 0;
    return SUCCEEDED(cabinet->OpenStream(name.c_str(), entry.Put(), GENERIC_WRITE)) &&
           SUCCEEDED(entry->Write(bytes.data(), ULONG(bytes.size()), &written));
  };
  if (!write(L"library.xml", library) || !write(L"property.xml", properties)) return false;
  for (int i = 0; i < kStripFavourites; ++i)
    if (!write(L"logo" + std::to_wstring(i) + L".bmp", Bitmap(i))) return false;
  return SUCCEEDED(cabinet->Commit());
}

void StripBench(CMainWnd* main) {
  CFrameVideo* video = main->GetVideoFrame();
  CVXFvrToolBar* toolbar = main->GetFavourites();
  const std::wstring folder = GetProgramFolder() + L"Favorites\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring path = folder + L"Bench.tqf";
  if (!toolbar || !MakeGroup(path)) return;
  video->SetWindowPos(nullptr, 0, 0, 1280, 720, SWP_NOZORDER);
  PumpMessagesUntil([] { return false; }, 300);
  HDC screen = GetDC(nullptr);
  const RECT bar = toolbar->GetWindowRect();
  for (int i = 0; i < g_runs; ++i) {
    toolbar->groups().CloseGroup();
    PumpMessagesUntil([] { return false; }, 50);
    const double start = test::BenchNow();
    if (FAILED(toolbar->groups().LoadGroup(path))) break;
    g_stripOpenMs.push_back((test::BenchNow() - start) * 1000.0);
    RedrawWindow(toolbar->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GetPixel(screen, bar.left + 5, bar.top + 5);
    g_stripMs.push_back((test::BenchNow() - start) * 1000.0);
  }
  ReleaseDC(nullptr, screen);
  g_stripButtons = toolbar->masterStrip() ? toolbar->masterStrip()->GetControlCount() : 0;
  toolbar->groups().CloseGroup();
  g_done = !g_stripMs.empty();
}

void SlideBench(CMainWnd* main) {
  main->GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFullScreen, 0);
  CFrameFullScreen* full = main->GetFullScreenFrame();
  if (!full || !full->IsWindowVisible()) return;
  g_fullRect = full->GetWindowRect();
  full->ShowPanels(TRUE, 0);
  PumpMessagesUntil([] { return false; }, 300);
  for (int i = 0; i < 2 * g_runs; ++i) {
    const int before = full->GetSlideSteps();
    const double start = test::BenchNow();
    full->ShowPanels(i % 2 == 0 ? FALSE : TRUE, kPanelSlideMs);
    g_slideMs.push_back((test::BenchNow() - start) * 1000.0);
    g_slideSteps.push_back(full->GetSlideSteps() - before);
  }
  g_done = true;
}

// The floor under the frame's step: a plain top-level window of the
// system's own class (nothing painted but its background brush) sized to
// and fro between the same two sizes, each step timed the same way.
void PlainWindowSteps(HDC screen) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"FrameBenchPlain";
  RegisterClassW(&wc);
  HWND plain = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 1270, 714, nullptr, nullptr,
                               wc.hInstance, nullptr);
  if (!plain) return;
  PumpMessagesUntil([] { return false; }, 300);
  for (int i = 0; i < 2 * g_runs; ++i) {
    const bool big = i % 2 == 0;
    const double start = test::BenchNow();
    SetWindowPos(plain, nullptr, 0, 0, big ? 1280 : 1270, big ? 720 : 714, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(plain, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GetPixel(screen, 300, 10);
    if (big) g_plain.push_back((test::BenchNow() - start) * 1000.0);
  }
  DestroyWindow(plain);
}

void CALLBACK Bench(HWND, UINT, UINT_PTR id, DWORD) {
  auto* main = dynamic_cast<CMainWnd*>(GetThreadMainWindow());
  if (!main || !main->GetVideoFrame()) return;
  KillTimer(nullptr, id);
  if (g_slide || g_strip) {
    if (g_slide) SlideBench(main);
    else StripBench(main);
    main->PostMessage(WM_CLOSE);
    return;
  }
  CFrameVideo* video = main->GetVideoFrame();
  video->SetWindowPos(nullptr, 0, 0, 1270, 714, SWP_NOZORDER);
  PumpMessagesUntil([] { return false; }, 300);
  HDC screen = GetDC(nullptr);
  for (int i = 0; i < 2 * g_runs; ++i) {
    const bool big = i % 2 == 0;
    const double start = test::BenchNow();
    video->SetWindowPos(nullptr, 0, 0, big ? 1280 : 1270, big ? 720 : 714,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(video->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GetPixel(screen, 300, 10);
    (big ? g_big : g_small).push_back((test::BenchNow() - start) * 1000.0);
  }
  for (int i = 0; i < g_runs; ++i) {
    const double start = test::BenchNow();
    const int less = 1 + i % 300;
    video->SetWindowPos(nullptr, 0, 0, 1280 - less, 720 - less, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(video->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GetPixel(screen, 300, 10);
    g_fresh.push_back((test::BenchNow() - start) * 1000.0);
  }
  PlainWindowSteps(screen);
  ReleaseDC(nullptr, screen);
  g_region = video->HasRegion();
  // Parts of the step: the window region of the background alone, and the
  // skin window's layout and composition without the frame's resize.
  if (IVXDrawTool* background = video->GetSkinWindow().GetBackgroundTool()) {
    for (int i = 0; i < g_runs; ++i) {
      const double start = test::BenchNow();
      CRgn region;
      region.Attach(background->CreateRegion(1280, 720));
      g_regionOnly.push_back((test::BenchNow() - start) * 1000.0);
    }
  }
  for (int i = 0; i < g_runs; ++i) {
    const double start = test::BenchNow();
    video->GetSkinWindow().RecalcLayout();
    video->GetSkinWindow().RedrawRect(TRUE, nullptr);
    g_skinOnly.push_back((test::BenchNow() - start) * 1000.0);
  }
  g_done = true;
  main->PostMessage(WM_CLOSE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int relaunched = test::RunInProgramFolder(test::PopulateProgramFolder);
  if (relaunched >= 0) return relaunched;
  int arg = 1;
  if (argc > arg && wcscmp(argv[arg], L"slide") == 0) {
    g_slide = true;
    ++arg;
  } else if (argc > arg && wcscmp(argv[arg], L"strip") == 0) {
    g_strip = true;
    ++arg;
  }
  if (argc > arg) g_runs = std::max(1, _wtoi(argv[arg]));
  const std::wstring profile = GetProgramFolder() + L"OXProfile.xml";
  ProfileStore::WriteSkeleton(profile.c_str());
  SetTimer(nullptr, 0, 200, &Bench);
  const int result = EnsureCoreLoaded().app->RunLoop(L"", SW_SHOWNORMAL);
  DestroyCoreObjects();
  if (!g_done) {
    fprintf(stderr, "frame_bench: the player did not come up (%d)\n", result);
    return 1;
  }
  auto report = [](const char* name, std::vector<double> v, const char* unit = "ms") {
    std::sort(v.begin(), v.end());
    printf("%-34s median %7.2f %s   min %7.2f %s   max %7.2f %s   (%zu runs)\n", name, test::Median(v), unit,
           v.front(), unit, v.back(), unit, v.size());
  };
  if (g_strip) {
    printf("favourites strip: a group of %d channel favourites with pictures, %d buttons made\n",
           kStripFavourites, g_stripButtons);
    report("open and paint (aim under 300 ms)", g_stripMs);
    report("of which: open, buttons made", g_stripOpenMs);
    return 0;
  }
  if (g_slide) {
    printf("full-screen panels at %ld x %ld, slides of %lu ms (out and in)\n", g_fullRect.right - g_fullRect.left,
           g_fullRect.bottom - g_fullRect.top, static_cast<unsigned long>(kPanelSlideMs));
    report("pictures per slide (aim 15 or more)", g_slideSteps, "  ");
    report("time per slide", g_slideMs);
    return 0;
  }
  printf("video frame resize + layout pass + repaint, window region %s\n", g_region ? "on" : "off");
  report("to 1280 x 720", g_big);
  report("to 1270 x 714", g_small);
  report("to a new size each step (drag)", g_fresh);
  if (!g_plain.empty()) report("floor: a plain window to 1280 x 720", g_plain);
  if (!g_regionOnly.empty()) report("of which: region at 1280 x 720", g_regionOnly);
  report("of which: skin layout + full compose", g_skinOnly);
  return 0;
}
