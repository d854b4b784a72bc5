// Streams 100 MB (three rounds) from a loopback peer (a thread of this program) through
// CStreamTransport into a reader that drains it with 64 KiB reads, and the
// same through a plain blocking socket reader; prints both rates and the
// transport's CPU time per MB (the process's CPU time less the peer's).
// Run under Wine: core/transport/bench_transport.sh.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/transport/stream_transport.h"

namespace {

// Each run starts a Peer on its own thread, times the bytes from just before the connection is
// made until the last one is read, then closes its side and joins the peer. That order matters:
// the peer's thread ends only after its client has gone, and its CPU time, which is subtracted
// from the process's, is stored just before it ends. A run returns its rate, or 0 if the stream
// came up short, and main compares the medians.
constexpr uint64_t kTotal = 100ull * 1000 * 1000;

double Seconds(const FILETIME& f) {
  ULARGE_INTEGER u;
  u.LowPart = f.dwLowDateTime;
  u.HighPart = f.dwHighDateTime;
  // FILETIME counts 100 ns units, so a value of 25,000,000 gives 2.5 seconds.
  return u.QuadPart / 1e7;
}

double ProcessCpu() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  return Seconds(k) + Seconds(u);
}

double ThreadCpu(HANDLE t) {
  FILETIME c, e, k, u;
  GetThreadTimes(t, &c, &e, &k, &u);
  return Seconds(k) + Seconds(u);
}

// The peer: accepts one connection, reads a request up to its empty line
// when asked to, answers with a short header and sends kTotal bytes.
struct Peer {
  SOCKET listener = INVALID_SOCKET;
  uint16_t port = 0;
  HANDLE thread = nullptr;
  double cpu = 0;

  void Start(bool request) {
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one and getsockname reads it back. The
    // socket listens before Start returns, so a client can connect even if the thread has not
    // reached accept.
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(listener, 1);
    int len = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    struct Args {
      Peer* self;
      bool request;
    };
    // On the heap because Start may return before the thread runs; the thread copies the arguments
    // and frees them.
    auto* args = new Args{this, request};
    thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          Args a = *static_cast<Args*>(p);
          delete static_cast<Args*>(p);
          a.self->Serve(a.request);
          return 0;
        },
        args, 0, nullptr);
  }

  void Serve(bool request) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (request) {
      std::string line;
      char c;
      // The size test comes first because size() - 4 would wrap around on a shorter line.
      while (line.size() < 4 || line.compare(line.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(s, &c, 1, 0) != 1) break;
        line += c;
      }
      const char head[] = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
      // The terminating zero is left out; it would reach the reader as a stream byte.
      send(s, head, sizeof(head) - 1, 0);
    }
    std::vector<char> block(65536, 'a');
    uint64_t sent = 0;
    while (sent < kTotal) {
      // The last block is shorter: after 1525 full blocks (99,942,400 bytes) 57,600 remain.
      int n = static_cast<int>(std::min<uint64_t>(block.size(), kTotal - sent));
      int r = send(s, block.data(), n, 0);
      if (r <= 0) break;
      sent += static_cast<uint64_t>(r);
    }
    // Ends the sending side only, then reads until the client closes, so the data still under way
    // is not cut off by an early close.
    shutdown(s, SD_SEND);
    char drain[256];
    while (recv(s, drain, sizeof(drain), 0) > 0) {
    }
    cpu = ThreadCpu(GetCurrentThread());
    closesocket(s);
  }

  void Join() {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    closesocket(listener);
  }
};

void Report(const char* name, double seconds, double cpu) {
  std::printf("%-22s %8.1f MB/s  (%.2f s, CPU %.3f ms/MB)\n", name, kTotal / 1e6 / seconds, seconds,
              cpu * 1000 / (kTotal / 1e6));
}

double RunPlain() {
  Peer peer;
  peer.Start(false);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer.port);
  double cpu0 = ProcessCpu();
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  std::vector<char> buf(65536);
  uint64_t got = 0;
  while (got < kTotal) {
    int n = recv(s, buf.data(), static_cast<int>(buf.size()), 0);
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  QueryPerformanceCounter(&t1);
  // Must come before Join, since the peer drains this connection until it closes.
  closesocket(s);
  peer.Join();
  double seconds = double(t1.QuadPart - t0.QuadPart) / f.QuadPart;
  Report("plain blocking socket", seconds, ProcessCpu() - cpu0 - peer.cpu);
  return got == kTotal ? kTotal / seconds : 0;
}

double RunTransport() {
  Peer peer;
  peer.Start(true);
  auto t = ox::make_com<ox::CStreamTransport>();
  ox::StreamConnectParams p;
  p.mask = ox::kStreamParamAddress | ox::kStreamParamRequest;
  p.host = L"127.0.0.1";
  p.port = peer.port;
  p.requestText = "GET /stream.asf HTTP/1.1\r\n\r\n";
  t->SetConnectParams(&p);
  t->Initialize();
  double cpu0 = ProcessCpu();
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  t->Start();
  std::vector<char> buf(65536);
  uint64_t got = 0;
  while (got < kTotal) {
    // Read delivers the whole amount asked for or fails, so the last request is cut to what
    // remains; a full 64 KiB would wait for bytes that never come.
    ULONG n = static_cast<ULONG>(std::min<uint64_t>(buf.size(), kTotal - got));
    ULONG r = 0;
    if (FAILED(t->Read(buf.data(), n, &r))) break;
    got += r;
  }
  QueryPerformanceCounter(&t1);
  t->Stop();
  peer.Join();
  double seconds = double(t1.QuadPart - t0.QuadPart) / f.QuadPart;
  Report("CStreamTransport", seconds, ProcessCpu() - cpu0 - peer.cpu);
  return got == kTotal ? kTotal / seconds : 0;
}

}  // namespace

int main() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  // Three rounds, alternating; the ratio of the median rates (the machine
  // may be shared).
  std::vector<double> plain, transport;
  for (int round = 0; round < 3; ++round) {
    plain.push_back(RunPlain());
    transport.push_back(RunTransport());
  }
  WSACleanup();
  std::sort(plain.begin(), plain.end());
  std::sort(transport.begin(), transport.end());
  // After sorting, the first element is the slowest round, so this catches a failed round (rate 0)
  // in either list; element 1 is the median of three.
  if (plain[0] <= 0 || transport[0] <= 0) return 1;
  std::printf("median rates: plain %.1f MB/s, transport %.1f MB/s, transport / plain: %.2f\n",
              plain[1] / 1e6, transport[1] / 1e6, transport[1] / plain[1]);
  return 0;
}
