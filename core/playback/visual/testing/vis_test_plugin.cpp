// A visualisation plug-in for the host's tests (64-bit, the published
// interface). It records what the host gives it and answers, one line per
// event, in the file named by the environment variable OX_VIS_LOG.
//
// Build variants:
//   OX_VIS_HANG_QUIT    Quit takes 10 s
//   OX_VIS_SEND_RENDER  Render sends a message to the plug-in's own window
//   OX_VIS_NO_EXPORT    no winampVisGetHeader (not a plug-in)
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/playback/visual/vis_host.h"

using ox::EmbedWindowState;
using ox::VisHeader;
using ox::VisModule;

namespace {

CRITICAL_SECTION g_logLock;
HWND g_window = nullptr;
// Render counts here from whichever thread feeds the host, so the count is raised with an
// interlocked call; the value it returns numbers the "render" lines from 1.
LONG g_renders = 0;
LONG g_sent = 0;

// Does nothing when OX_VIS_LOG is not set. The text is formatted before the lock is taken and is
// cut at 1023 characters. The file is opened and closed for each line, so a finished line can be
// read while the plug-in still runs. The lock keeps lines whole, since Render logs from a
// different thread than Init and Quit.
void LogLine(const char* format, ...) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("OX_VIS_LOG", path, sizeof(path))) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  EnterCriticalSection(&g_logLock);
  if (FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
  LeaveCriticalSection(&g_logLock);
}

// Runs on the thread that created the window, the one that called Init. The count it keeps is
// reported by Quit, which shows whether Render's messages arrived.
LRESULT CALLBACK PluginWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 77) {
    InterlockedIncrement(&g_sent);
    return 77;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT Request(VisModule* m, WPARAM arg, LPARAM request) {
  return SendMessageA(m->hwndParent, WM_USER, arg, request);
}

int Init(VisModule* m) {
  LogLine("init %s rate=%d channels=%d latency=%d delay=%d parent=%d instance=%d thread=%lu",
          m->description, m->sRate, m->nCh, m->latencyMs, m->delayMs, m->hwndParent != nullptr,
          m->hDllInstance != nullptr, GetCurrentThreadId());
  WNDCLASSA wc{};
  wc.lpfnWndProc = PluginWndProc;
  wc.hInstance = m->hDllInstance;
  wc.lpszClassName = "OxVisTestPluginWindow";
  RegisterClassA(&wc);
  g_window = CreateWindowA("OxVisTestPluginWindow", "plug-in", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                           m->hwndParent, nullptr, m->hDllInstance, nullptr);
  LogLine("window %d", g_window != nullptr);
  // The host in vis_host.cpp answers 0x5022, 0x5022, 0x1 and, for the unknown 999, 0x0.
  for (LPARAM r : {0, 770, 104, 999}) LogLine("request %d -> 0x%llx", int(r), (long long)Request(m, 0, r));
  LogLine("request 336 -> %s", reinterpret_cast<const char*>(Request(m, 0, 336)));
  LogLine("request 335 -> %s", reinterpret_cast<const char*>(Request(m, 0, 335)));
  LogLine("request 611 -> %lld", (long long)Request(m, 7, 611));
  auto rnd = reinterpret_cast<int (*)()>(Request(m, 0, 3015));
  LogLine("request 3015 -> %s", rnd && rnd() >= 0 ? "function" : "none");
  LogLine("request 505/1 -> %s", reinterpret_cast<HWND>(Request(m, 1, 505)) == m->hwndParent ? "host" : "other");
  auto embed = reinterpret_cast<HWND (*)(EmbedWindowState*)>(Request(m, 0, 505));
  if (embed) {
    EmbedWindowState state;
    // The fill makes fields the host leaves untouched visible: user_ptr and extra_data only log as
    // "zero" when the host cleared the structure itself.
    std::memset(&state, 0xCC, sizeof(state));
    HWND h = embed(&state);
    bool restZero = state.user_ptr == nullptr;
    for (int v : state.extra_data) restZero = restZero && v == 0;
    RECT client;
    GetClientRect(m->hwndParent, &client);
    LogLine("embed -> %s me=%s child=%d rect=%s rest=%s", h == m->hwndParent ? "host" : "other",
            state.me == m->hwndParent ? "host" : "other", (state.flags & WS_CHILD) != 0,
            EqualRect(&state.r, &client) ? "client" : "other", restZero ? "zero" : "garbage");
  }
  return 0;
}

// A result other than 0 tells the host that the module is not initialised, so it calls neither
// Render nor Quit for it.
int FailingInit(VisModule* m) {
  LogLine("init %s fails", m->description);
  return 1;
}

int Render(VisModule* m) {
  const LONG n = InterlockedIncrement(&g_renders);
#ifdef OX_VIS_SEND_RENDER
  // The window belongs to the plug-in thread, so this call from the feeding thread returns only
  // once that thread handles the message. It blocks for good if the plug-in thread is itself
  // waiting for Render to finish.
  SendMessageA(g_window, WM_USER + 77, 0, 0);
#endif
  // The host stores the samples as signed values in unsigned bytes: byte 0x80 reads here as -128.
  const signed char* wl = reinterpret_cast<const signed char*>(m->waveformData[0]);
  const signed char* wr = reinterpret_cast<const signed char*>(m->waveformData[1]);
  // The strongest bin of the left spectrum after the first (which holds
  // the waveform's offset): where a tone shows.
  int peak = 1;
  // The comparison is strict, so equal bins keep the lowest index; silence logs as peak=1:0.
  for (int k = 2; k < 576; ++k) {
    if (m->spectrumData[0][k] > m->spectrumData[0][peak]) peak = k;
  }
  LogLine("render %ld spectrum=%d,%d,%d wave=%d,%d,%d,%d thread=%lu peak=%d:%d", n, m->spectrumData[0][0],
          m->spectrumData[0][575], m->spectrumData[1][0], wl[0], wl[575], wr[0], wr[1],
          GetCurrentThreadId(), peak, m->spectrumData[0][peak]);
  return 0;
}

// The "quit done" line appears only if the host let the call run to its end, also in the variant
// that sleeps.
void Quit(VisModule* m) {
  LogLine("quit %s thread=%lu sent=%ld", m->description, GetCurrentThreadId(), g_sent);
#ifdef OX_VIS_HANG_QUIT
  Sleep(10000);
#endif
  if (g_window) DestroyWindow(g_window);
  g_window = nullptr;
  LogLine("quit done");
}

void Config(VisModule*) { LogLine("config"); }

char g_headerText[] = "OX test visualisation";
char g_module0Text[] = "Recording module";
char g_module1Text[] = "Failing module";

VisModule g_modules[2] = {
    {g_module0Text, nullptr, nullptr, 0, 0, 0, 0, 2, 2, {}, {}, Config, Init, Render, Quit, nullptr},
    {g_module1Text, nullptr, nullptr, 0, 0, 0, 0, 2, 2, {}, {}, Config, FailingInit, Render, Quit, nullptr},
};

// The null after the last index is what ends the host's enumeration.
VisModule* GetModule(int index) { return index >= 0 && index < 2 ? &g_modules[index] : nullptr; }

[[maybe_unused]] VisHeader g_header = {0x101, g_headerText, GetModule};

}  // namespace

// The last line must be logged before the lock is deleted, because LogLine enters it.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_logLock);
  if (reason == DLL_PROCESS_DETACH) {
    LogLine("unloaded");
    DeleteCriticalSection(&g_logLock);
  }
  return TRUE;
}

#ifndef OX_VIS_NO_EXPORT
extern "C" __declspec(dllexport) VisHeader* winampVisGetHeader() { return &g_header; }
#else
// The library still loads, but the host's lookup of the header export finds nothing and the file
// is not listed.
extern "C" __declspec(dllexport) int notAVisualisationPlugin() { return 0; }
#endif
