// The options sheet from its menu command to its first paint, on a real
// display (run it with bench/run.sh options): the program's own run in a
// program folder with the shipped skin and language; each step sends the
// video frame the options command and times it until the sheet's first
// WM_PAINT is taken from the queue (the pages filled, the sheet made and
// shown), then cancels the sheet.
// Usage: options_bench [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/profile_store.h"
#include "core/settings/command_ranges.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "tests/support/bench_clock.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder);
}

namespace {

using namespace ox;

int g_runs = 20;
std::vector<double> g_times;
double g_start = 0;
bool g_painted = false;
bool g_done = false;

// The first paint of a window of the sheet ends the step.
LRESULT CALLBACK OnMessage(int code, WPARAM remove, LPARAM lParam) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && remove == PM_REMOVE && msg->message == WM_PAINT && !g_painted) {
    HWND root = GetAncestor(msg->hwnd, GA_ROOT);
    wchar_t text[32] = {}, cls[16] = {};
    GetWindowTextW(root, text, 32);
    GetClassNameW(root, cls, 16);
    if (wcscmp(cls, L"#32770") == 0 && wcscmp(text, L"Options") == 0) {
      g_painted = true;
      g_times.push_back((test::BenchNow() - g_start) * 1000.0);
      PostMessageW(root, WM_COMMAND, IDCANCEL, 0);
    }
  }
  return CallNextHookEx(nullptr, code, remove, lParam);
}

// A dialog of this thread on the screen (the start's box directory).
HWND ShownDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(hwnd, cls, 16);
        if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A start with no box to connect to opens the box directory: it is closed,
// as a person would, and the steps begin once the start has settled (the
// directory closed, or none within 3 s of the main window).
ULONGLONG g_mainSeen = 0;
bool g_directoryClosed = false;

void CALLBACK Bench(HWND, UINT, UINT_PTR id, DWORD) {
  auto* main = dynamic_cast<CMainWnd*>(GetThreadMainWindow());
  if (!main || !main->GetVideoFrame()) return;
  if (!g_mainSeen) g_mainSeen = GetTickCount64();
  if (HWND dialog = ShownDialog()) {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    g_directoryClosed = true;
    return;
  }
  if (!g_directoryClosed && GetTickCount64() - g_mainSeen < 3000) return;
  KillTimer(nullptr, id);
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &OnMessage, nullptr, GetCurrentThreadId());
  for (int i = 0; i < g_runs + 1; ++i) {
    g_painted = false;
    g_start = test::BenchNow();
    main->GetVideoFrame()->SendMessage(WM_COMMAND, kCmdOptions, 0);
    if (i == 0 && !g_times.empty()) g_times.clear();  // the first opening loads the pages' code
    PumpMessagesUntil([] { return false; }, 50);
  }
  UnhookWindowsHookEx(hook);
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
  if (!g_done || g_times.empty()) {
    fprintf(stderr, "options_bench: no sheet was painted (%d)\n", result);
    return 1;
  }
  std::vector<double> v = g_times;
  std::sort(v.begin(), v.end());
  printf("options sheet, command to first paint: median %7.2f ms   min %7.2f ms   max %7.2f ms   (%zu runs)\n",
         test::Median(v), v.front(), v.back(), v.size());
  return 0;
}
