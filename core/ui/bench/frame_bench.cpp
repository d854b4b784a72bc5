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
// for an earlier one is of use).
// Usage: frame_bench [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/profile_store.h"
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
std::vector<double> g_big, g_small, g_fresh, g_regionOnly, g_skinOnly;
bool g_region = false;
bool g_done = false;

void CALLBACK Bench(HWND, UINT, UINT_PTR id, DWORD) {
  auto* main = dynamic_cast<CMainWnd*>(GetThreadMainWindow());
  if (!main || !main->GetVideoFrame()) return;
  KillTimer(nullptr, id);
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
  if (argc > 1) g_runs = std::max(1, _wtoi(argv[1]));
  const std::wstring profile = GetProgramFolder() + L"OXProfile.xml";
  ProfileStore::WriteSkeleton(profile.c_str());
  SetTimer(nullptr, 0, 200, &Bench);
  const int result = EnsureCoreLoaded().app->RunLoop(L"", SW_SHOWNORMAL);
  DestroyCoreObjects();
  if (!g_done) {
    fprintf(stderr, "frame_bench: the player did not come up (%d)\n", result);
    return 1;
  }
  auto report = [](const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    printf("%-34s median %7.2f ms   min %7.2f ms   max %7.2f ms   (%zu runs)\n", name,
           test::Median(v), v.front(), v.back(), v.size());
  };
  printf("video frame resize + layout pass + repaint, window region %s\n", g_region ? "on" : "off");
  report("to 1280 x 720", g_big);
  report("to 1270 x 714", g_small);
  report("to a new size each step (drag)", g_fresh);
  if (!g_regionOnly.empty()) report("of which: region at 1280 x 720", g_regionOnly);
  report("of which: skin layout + full compose", g_skinOnly);
  return 0;
}
