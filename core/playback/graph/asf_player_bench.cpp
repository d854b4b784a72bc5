// The player's figures under Wine, against the fake box (bench_player.sh
// starts it and hands over its ports): the stream request to the first
// picture at the renderer, the CPU the whole graph takes at the stream's own
// pace, and the pictures per second through the headless graph without a
// clock. What the renderers (Wine's Sample Grabber) received is counted.
//   asf_player_bench.exe connect|cpu|speed FRAMES SECONDS FILE
// FILE: the stream's path on the machine the fake box runs on.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/log/testing/text_log.h"
#include "core/log/log.h"
#include "core/playback/graph/asf_player.h"
#include "core/playback/graph/player_test_renderers.h"
#include "framework/app/app.h"
#include "tests/support/wineserver_cpu.h"

namespace {

using namespace ox;

int Port() {
  const char* p = getenv("OX_PEER_BOX_PORT");
  return p ? atoi(p) : 0;
}

// The window's messages run asleep between them, as a program's message
// loop is (the CPU figure counts the player, not a poll).
void Pump(DWORD ms) { PumpMessagesFor(ms); }
bool PumpUntil(const std::function<bool()>& pred, DWORD ms) { return PumpMessagesUntil(pred, ms); }

double Seconds(FILETIME f) {
  return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7;
}

double CpuSeconds() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  return Seconds(k) + Seconds(u);
}

// The CPU seconds of each thread of this process by thread id, with where
// the thread started (module+offset): which part of the graph spends it.
struct ThreadCpu {
  double cpu;
  std::string start;
};
std::map<DWORD, ThreadCpu> ThreadTimes() {
  std::map<DWORD, ThreadCpu> out;
  using QueryFn = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
    if (!t) continue;
    FILETIME c, e, k, u;
    ThreadCpu rec = {GetThreadTimes(t, &c, &e, &k, &u) ? Seconds(k) + Seconds(u) : 0, "?"};
    void* entry = nullptr;
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (query && query(t, 9 /* ThreadQuerySetWin32StartAddress */, &entry, sizeof entry, nullptr) == 0 &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<const wchar_t*>(entry), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH)) {
      const wchar_t* name = wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
      char text[MAX_PATH + 32];
      snprintf(text, sizeof text, "%ls+0x%llx", name,
               static_cast<unsigned long long>(static_cast<const char*>(entry) -
                                               reinterpret_cast<const char*>(module)));
      rec.start = text;
    }
    CloseHandle(t);
    out[te.th32ThreadID] = rec;
  }
  CloseHandle(snap);
  return out;
}

class Host : public CWnd {
 public:
  Host() { Make(); }
  void Make() {
    CreateEx(0, RegisterWndClass(0), L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
             nullptr);
  }
};

// Tells the fake box which file to serve, paced or as fast as it can.
bool SetScenario(const std::string& file, bool paced) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const char* ctl = getenv("OX_PEER_BOX_CTL_PORT");
  if (!ctl) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(atoi(ctl)));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
  std::string line = "reset {\"stream\": {\"file\": \"" + file + "\", \"pace\": " +
                     (paced ? "true" : "false") + "}}\n";
  send(s, line.data(), static_cast<int>(line.size()), 0);
  char buf[256];
  recv(s, buf, sizeof buf, 0);
  closesocket(s);
  return true;
}

PlayerOpenParams Net() {
  PlayerOpenParams p;
  p.network = TRUE;
  p.host = L"127.0.0.1";
  p.port = static_cast<uint16_t>(Port());
  return p;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5 || !Port()) {
    fprintf(stderr, "usage: asf_player_bench connect|cpu|speed FRAMES SECONDS FILE (with the fake box)\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  const std::wstring wfile = argv[4];
  if (!SetScenario(std::string(wfile.begin(), wfile.end()), mode != L"speed")) {
    fprintf(stderr, "the fake box's control port is not there\n");
    return 1;
  }
  const size_t frames = static_cast<size_t>(_wtoi(argv[2]));
  const double seconds = _wtof(argv[3]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // OX_TEST_LOG set: the player's and the reader's log on standard error.
  if (getenv("OX_TEST_LOG")) SetDebugLog(make_com<test::TextLog>().Get());
  // The decoder objects are created by class id: registered as installed.
  if (HMODULE oxds = LoadLibraryW(L"OXDS.ax")) {
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(oxds, "DllRegisterServer")));
    if (reg) reg();
  }
  Host host;
  test::CGrabberRenderers renderers(false);
  auto player = std::make_unique<CAsfPlayer>();
  // A fresh prefix starts its desktop with the first windows: give it time.
  bool made = false;
  for (int i = 0; i < 40 && !(made = host.m_hWnd && player->Create(WS_VISIBLE, &host, 1)); ++i) {
    Pump(500);
    if (!host.m_hWnd) host.Make();
  }
  if (!made) {
    fprintf(stderr, "no window\n");
    return 1;
  }

  if (mode == L"connect") {
    // Each open gets the stream from its start (a key frame).
    std::vector<DWORD> times;
    for (int i = 0; i < 10; ++i) {
      SetScenario(std::string(wfile.begin(), wfile.end()), true);
      renderers.video.Clear();
      const DWORD asked = GetTickCount();
      if (FAILED(player->Open(Net(), 0))) return 1;
      if (!PumpUntil([&] { return renderers.video.FirstTick() != 0; }, 20000)) {
        fprintf(stderr, "open %d: no picture (player state %d, error %08lx)\n", i,
                player->GetPlayState(), player->GetLastError());
        return 1;
      }
      times.push_back(renderers.video.FirstTick() - asked);
      Pump(300);
      player->Close(0);
    }
    std::sort(times.begin(), times.end());
    printf("stream request to first picture: median %lu ms, min %lu ms, max %lu ms (10 opens)\n",
           times[5], times.front(), times.back());
    return 0;
  }

  const bool speed = mode == L"speed";
  if (speed) {
    player->MakeGraph();
    // No clock: every picture goes to the renderer as soon as it is made.
    ComPtr<IMediaFilter> filter;
    ComPtr<IGraphBuilder>::Retain(player->Graph()).QueryTo(IID_IMediaFilter, &filter);
    if (filter) filter->SetSyncSource(nullptr);
  }
  if (FAILED(player->Open(Net(), 0))) return 1;
  if (!PumpUntil([&] { return renderers.video.Count() > 0; }, 20000)) {
    fprintf(stderr, "no picture (player state %d, error %08lx)\n", player->GetPlayState(),
            player->GetLastError());
    return 1;
  }
  printf("measuring\n");
  fflush(stdout);
  const auto threadsBegin = ThreadTimes();
  const DWORD begin = GetTickCount();
  const double cpuBegin = CpuSeconds();
  const double serverBegin = ox::test::WineserverCpuSeconds();
  const size_t countBegin = renderers.video.Count();
  if (speed) {
    PumpUntil([&] { return renderers.video.Count() >= frames; }, 600000);
  } else {
    Pump(static_cast<DWORD>(seconds * 1000 * 0.8));
  }
  const double wall = (GetTickCount() - begin) / 1000.0;
  const double cpu = CpuSeconds() - cpuBegin;
  const double server = ox::test::WineserverCpuSeconds() - serverBegin;
  const size_t got = renderers.video.Count() - countBegin;
  const auto threadsEnd = ThreadTimes();
  if (speed) {
    printf("player graph: %zu pictures in %.2f s wall: %.1f pictures/s, CPU %.2f ms per picture\n",
           got, wall, got / wall, cpu * 1000 / got);
  } else {
    printf("player graph at the stream's pace: %zu pictures in %.2f s (%.1f/s), CPU %.1f %% of "
           "one core\n",
           got, wall, got / wall, cpu * 100 / wall);
  }
  if (serverBegin >= 0 && got > 0)
    printf("  wineserver CPU %.2f ms per picture; process and wineserver %.2f ms per picture\n",
           server * 1000 / got, (cpu + server) * 1000 / got);
  // Where it went: the threads that spent at least 0.1 % of one core.
  for (const auto& [id, end] : threadsEnd) {
    const auto was = threadsBegin.find(id);
    const double spent = end.cpu - (was == threadsBegin.end() ? 0 : was->second.cpu);
    if (spent * 100 / wall >= 0.1)
      printf("  thread %04lx started at %s: CPU %.1f %% of one core\n", id, end.start.c_str(),
             spent * 100 / wall);
  }
  fflush(stdout);
  player->Close(0);
  return 0;
}
