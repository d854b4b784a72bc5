/*
 * Runs a TCP listener for one box on a thread of its own and turns the received bytes into sink
 * calls. Start prepares the socket and events and gives the thread its own reference to State. Run
 * accepts connections and turns away other peers; Serve reads one connection to its end through a
 * DebugFrameReader. Stop raises `stopping` and the stop event, waits a limited time, then takes
 * the sink's lock before it forgets the sink.
 */
#include "core/wizard/dbglog/debug_log_listener.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/wizard/dbglog/debug_frame.h"
#include "framework/handle/handle.h"
#include "framework/handle/socket.h"

namespace ox {
namespace {

LogTarget Log(int level) { return LogTarget{GetDebugLog(), level, "BOXDBG"}; }

// Winsock in use for the owner's lifetime.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    // Each successful WSAStartup needs one WSACleanup, so a failed start must not be paired with
    // one.
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

bool IsListenableAddress(uint32_t address) {
  const uint32_t top = address >> 24;
  return address != INADDR_ANY && address != INADDR_BROADCAST && !(top >= 224 && top <= 239);
}

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

}  // namespace

void FormatIPv4(uint32_t address, char (&out)[16]) {
  std::snprintf(out, sizeof out, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
}

// What the listener and its thread share. The thread holds its own
// reference, so the state outlives a thread that Stop gave up waiting for.
struct BoxDebugLogListener::State {
  // Declared first and so destroyed last: the listening socket has to be closed before WSACleanup
  // runs.
  WinsockUse winsock;
  UniqueSocket listening;
  // Manual reset: once set it stays set, so the wait in Serve and the one in Run that follows both
  // see it.
  UniqueHandle stopEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle acceptEvent{WSACreateEvent()};
  UniqueHandle thread;
  uint32_t box = 0;
  std::atomic<bool> stopping{false};
  std::atomic<IBoxDbgInfoSink*> sink{nullptr};
  // Held for the whole of a sink call; Stop takes it to forget the sink.
  std::mutex sinkCall;

  // Calls the sink unless the listener is stopping; false when it is.
  template <class Call>
  bool Report(Call call) {
    {
      std::lock_guard<std::mutex> hold(sinkCall);
      // Read under the lock. Stop sets the flag before it takes the lock, so once Stop has the
      // lock no later call gets past this check.
      if (stopping.load()) return false;
      if (IBoxDbgInfoSink* s = sink.load()) call(s);
    }
    return !stopping.load();
  }

  // Waits for the stop event or the socket's network event; true for the
  // socket's.
  bool WaitFor(HANDLE networkEvent) const {
    const HANDLE handles[2] = {stopEvent.Get(), networkEvent};
    // With both events signalled the lower index is returned, so a stop wins over network work. A
    // failed wait compares unequal too and ends the caller's loop.
    return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 && !stopping.load();
  }

  void Run();
  void Serve(SOCKET connection, const char* peer);
};

void BoxDebugLogListener::State::Run() {
  while (WaitFor(acceptEvent.Get())) {
    WSANETWORKEVENTS events;
    // This also resets the event; the accept below arms FD_ACCEPT again, so a further waiting
    // connection signals anew.
    WSAEnumNetworkEvents(listening.Get(), acceptEvent.Get(), &events);
    sockaddr_in from = {};
    int size = sizeof from;
    UniqueSocket connection(accept(listening.Get(), reinterpret_cast<sockaddr*>(&from), &size));
    if (!connection) {
      // The peer can be gone between the signal and the accept. That is no failure of the
      // listener, so it goes on waiting.
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      Log(1).Print("Box debug log: accept failed (%d)\n", WSAGetLastError());
      return;
    }
    char peer[16];
    FormatIPv4(ntohl(from.sin_addr.s_addr), peer);
    if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != box) {
      char expected[16];
      FormatIPv4(box, expected);
      Log(1).Print("Box debug log: refused a connection from %s (the box is %s)\n", peer, expected);
      continue;
    }
    Serve(connection.Get(), peer);
  }
}

void BoxDebugLogListener::State::Serve(SOCKET connection, const char* peer) {
  UniqueHandle readEvent(WSACreateEvent());
  // An accepted socket inherits the listening socket's event selection; this call replaces it with
  // an event of the connection's own.
  if (!readEvent || WSAEventSelect(connection, readEvent.Get(), FD_READ | FD_CLOSE) != 0) {
    Log(1).Print("Box debug log: cannot wait for %s (%d)\n", peer, WSAGetLastError());
    return;
  }
  Log(2).Print("Box debug log: connection from %s\n", peer);
  if (!Report([&](IBoxDbgInfoSink* s) { s->OnConnect(connection, peer); })) return;
  DebugFrameReader reader;
  auto onText = [&](const char* text, size_t) {
    return Report([&](IBoxDbgInfoSink* s) { s->OnDebugText(connection, text); });
  };
  int error = kDebugLogPeerClosed;
  for (bool open = true; open;) {
    if (!WaitFor(readEvent.Get())) return;
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(connection, readEvent.Get(), &events);
    // Everything that is there, until the socket would block.
    for (;;) {
      // A busy sender can keep recv supplied for long, so the flag is looked at before each read
      // and not only in WaitFor.
      if (stopping.load()) return;
      uint8_t buffer[4096];
      const int n = recv(connection, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
      if (n > 0) {
        DebugFrameReader::Result result = reader.Feed(buffer, static_cast<size_t>(n), onText);
        // onText refuses only when the listener is stopping, and then no OnDisconnect is reported
        // either.
        if (result == DebugFrameReader::Result::kStopped) return;
        if (result == DebugFrameReader::Result::kTooLong) {
          error = kDebugLogFrameTooLong;
          open = false;
          break;
        }
        continue;
      }
      if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) break;
      error = n == 0 ? kDebugLogPeerClosed : WSAGetLastError();
      open = false;
      break;
    }
  }
  Log(2).Print("Box debug log: connection from %s ended (%d)\n", peer, error);
  Report([&](IBoxDbgInfoSink* s) { s->OnDisconnect(connection, error); });
}

namespace {

DWORD WINAPI ListenerThread(void* parameter) {
  // Takes over the heap copy of the shared pointer, so the thread's reference is dropped when this
  // function returns.
  std::unique_ptr<std::shared_ptr<BoxDebugLogListener::State>> state(
      static_cast<std::shared_ptr<BoxDebugLogListener::State>*>(parameter));
  (*state)->Run();
  return 0;
}

}  // namespace

bool BoxDebugLogListener::Start(uint32_t localAddress, uint16_t port, uint32_t boxAddress,
                                IBoxDbgInfoSink* sink) {
  if (state_) return false;
  char address[16];
  FormatIPv4(localAddress, address);
  if (!IsListenableAddress(localAddress) || boxAddress == 0) {
    Log(1).Print("Box debug log: no listening on %s:%u\n", address, port);
    return false;
  }
  auto state = std::make_shared<State>();
  state->box = boxAddress;
  state->sink = sink;
  if (!state->winsock.started() || !state->stopEvent || !state->acceptEvent) return false;
  state->listening.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  const sockaddr_in local = SocketAddress(localAddress, port);
  if (!state->listening ||
      bind(state->listening.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      listen(state->listening.Get(), 0) != 0 ||
      WSAEventSelect(state->listening.Get(), state->acceptEvent.Get(), FD_ACCEPT) != 0) {
    Log(1).Print("Box debug log: cannot listen on %s:%u (%d)\n", address, port, WSAGetLastError());
    return false;
  }
  // If CreateThread fails, no thread exists to free this copy, hence the delete below.
  auto* threadState = new std::shared_ptr<State>(state);
  state->thread.Reset(CreateThread(nullptr, 0, &ListenerThread, threadState, 0, nullptr));
  if (!state->thread) {
    delete threadState;
    return false;
  }
  Log(2).Print("Box debug log: listening on %s:%u\n", address, port);
  // Set last: each failure above returns with state_ empty, so IsStarted stays false and Start can
  // be tried again.
  state_ = std::move(state);
  localAddress_ = localAddress;
  return true;
}

void BoxDebugLogListener::Stop() {
  if (!state_) return;
  std::shared_ptr<State> state = std::move(state_);
  localAddress_ = 0;
  state->stopping = true;
  SetEvent(state->stopEvent.Get());
  // The thread closes an open connection on its way out.
  if (WaitForSingleObject(state->thread.Get(), stopWaitMs_) != WAIT_OBJECT_0)
    Log(1).Print("Box debug log: the listener's thread did not end in time\n");
  state->listening.Reset();
  // A thread still running may be inside a sink call: the sink is forgotten
  // only once that call has returned, and the thread calls it no more.
  std::lock_guard<std::mutex> hold(state->sinkCall);
  state->sink = nullptr;
}

uint32_t LocalAddressTowards(uint32_t boxAddress) {
  WinsockUse winsock;
  if (!winsock.started() || boxAddress == 0) return 0;
  // A datagram socket "connected" to the box sends nothing; it only picks
  // the route, whose local address it then has.
  UniqueSocket probe(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  const sockaddr_in box = SocketAddress(boxAddress, 9);
  sockaddr_in local = {};
  int size = sizeof local;
  if (!probe || connect(probe.Get(), reinterpret_cast<const sockaddr*>(&box), sizeof box) != 0 ||
      getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return 0;
  }
  return ntohl(local.sin_addr.s_addr);
}

}  // namespace ox
