/*
 * Drives a TCP socket from its own thread. SelectEvents ties the socket to a manual-reset event;
 * Run repeats RunOnce, which waits on that event and the stop event and turns recorded network
 * events into hook calls. Create comes before Listen, while Accept fills a second object that then
 * runs its own loop. The atomic socket_ is the shared state: methods work on a loaded copy, and
 * INVALID_SOCKET means closed. Receive and Unread share one buffer through read_pos_ and filled_.
 */
#include "protocol/net/tcp_socket.h"

#include <cstring>

#include "protocol/net/wait.h"
#include "protocol/net/winsock_guard.h"

namespace ox {

COXIL_TCPSocket::COXIL_TCPSocket() : network_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

COXIL_TCPSocket::~COXIL_TCPSocket() {
  CloseSocket();
  winsock_.End();  // after the last socket of this object is closed
}

void COXIL_TCPSocket::CloseSocket() {
  // The exchange gives the handle to exactly one caller, so two overlapping closes cannot both
  // pass it to closesocket.
  SOCKET s = socket_.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closesocket(s);
  filled_ = 0;
  read_pos_ = 0;
}

HRESULT COXIL_TCPSocket::Create(WORD localPort) {
  if (socket_.load() != INVALID_SOCKET) return E_INVALIDARG;
  HRESULT hr = winsock_.Begin();
  if (FAILED(hr)) return hr;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return LastWsaHResult();
  // On failure BindOrClose has already closed s. socket_ is stored only after success, so a failed
  // Create leaves the object closed.
  hr = BindOrClose(s, INADDR_ANY, localPort);
  if (FAILED(hr)) return hr;
  socket_.store(s);
  filled_ = read_pos_ = 0;
  return S_OK;
}

HRESULT COXIL_TCPSocket::Listen() {
  SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  if (listen(s, 10) != 0) {
    // Read the error before Close, whose own calls may replace the thread's last error.
    HRESULT hr = LastWsaHResult();
    Close(FALSE);
    return hr;
  }
  HRESULT hr = SelectEvents();
  if (FAILED(hr)) return hr;
  // The thread may still run after Close(TRUE), and Start would then fail with WSAEALREADY.
  if (!IsRunning()) {
    hr = Start();
    if (FAILED(hr)) Close(TRUE);
  }
  return hr;
}

HRESULT COXIL_TCPSocket::Accept(COXIL_TCPSocket* target) {
  SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  if (!target) return E_POINTER;
  target->Close(FALSE);
  HRESULT hr = target->winsock_.Begin();  // the target may outlive us
  if (FAILED(hr)) return hr;
  SOCKET accepted = accept(s, nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return LastWsaHResult();
  target->socket_.store(accepted);
  // An accepted socket inherits the listener's event selection; this moves its events to the
  // target's own event.
  hr = target->SelectEvents();
  if (FAILED(hr)) return hr;
  if (!target->IsRunning()) hr = target->Start();
  return hr;
}

void COXIL_TCPSocket::Close(BOOL keepThread) {
  // On the socket's own thread, as in a hook, Stop only sets the stop event, so closing from there
  // does not wait for itself.
  if (!keepThread) Stop();
  CloseSocket();
}

HRESULT COXIL_TCPSocket::Attach(SOCKET s) {
  if (s == INVALID_SOCKET) return E_INVALIDARG;
  CloseSocket();
  winsock_.Begin();  // the caller's start-up may end before this object
  // No events are selected here; the hooks see this socket only after SelectEvents.
  socket_.store(s);
  return S_OK;
}

HRESULT COXIL_TCPSocket::SelectEvents() {
  SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  if (WSAEventSelect(s, network_event_, kEventMask) != 0) return LastWsaHResult();
  return S_OK;
}

HRESULT COXIL_TCPSocket::Send(const char* data, int len, int* sent) {
  if (sent) *sent = 0;
  // Tested before the socket, so a muted send succeeds with 0 bytes even when closed.
  if (muted_.load()) return S_OK;
  SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  int n = send(s, data, len, 0);
  if (n == SOCKET_ERROR) {
    int err = WSAGetLastError();
    return err == WSAEWOULDBLOCK ? S_OK : HResultFromError(err);
  }
  // May be less than len on a non-blocking socket; the caller keeps and resends the rest.
  if (sent) *sent = n;
  return S_OK;
}

HRESULT COXIL_TCPSocket::Receive(void* dst, UINT len, UINT* got) {
  if (got) *got = 0;
  SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  // recv runs only once the buffer is used up. With 1024 bytes buffered and len 1000, the first
  // call gives 1000 and the second gives 24 without touching the socket.
  if (read_pos_ >= filled_) {
    filled_ = read_pos_ = 0;
    int n = recv(s, buffer_, int(kReceiveBufferSize), 0);
    if (n == SOCKET_ERROR) {
      int err = WSAGetLastError();
      return err == WSAEWOULDBLOCK ? S_OK : HResultFromError(err);
    }
    if (n == 0) return S_OK;  // the peer closed
    filled_ = UINT(n);
  }
  UINT take = filled_ - read_pos_;
  if (take > len) take = len;
  // A null dst still advances read_pos_ below, which skips the bytes.
  if (dst && take) std::memcpy(dst, buffer_ + read_pos_, take);
  read_pos_ += take;
  if (got) *got = take;
  return S_OK;
}

HRESULT COXIL_TCPSocket::Unread(UINT n) {
  // Each refill restarts read_pos_ at 0, so only bytes of the current fill can go back: after
  // reading 24 of them, Unread(24) works and Unread(25) fails.
  if (n > read_pos_) return E_INVALIDARG;
  read_pos_ -= n;
  return S_OK;
}

HRESULT COXIL_TCPSocket::GetLocalPort(WORD* port) {
  if (!port) return E_POINTER;
  SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  sockaddr_in addr = {};
  int size = sizeof addr;
  // After Create(0) this yields the port the system chose in bind.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size) != 0) return LastWsaHResult();
  *port = ntohs(addr.sin_port);
  return S_OK;
}

BOOL COXIL_TCPSocket::RunOnce(DWORD ms) {
  rounds_.fetch_add(1);
  SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) {
    // Nothing can signal the network event without a socket; one signalled
    // before the socket closed must not keep waking us up.
    ResetEvent(network_event_);
    DWORD r = WaitForSingleObject(StopEvent(), ms);
    if (r == WAIT_OBJECT_0) return FALSE;
    if (r == WAIT_TIMEOUT) OnIdle();
    return TRUE;
  }
  // The lowest signalled index is reported, so when both are set the network events are dispatched
  // first and Run sees the stop request before the next round.
  const HANDLE handles[2] = {network_event_, StopEvent()};
  DWORD r = WaitForMultipleObjects(2, handles, FALSE, ms);
  if (r == WAIT_OBJECT_0 + 1) return FALSE;
  if (r == WAIT_TIMEOUT) {
    OnIdle();
    return TRUE;
  }
  if (r != WAIT_OBJECT_0) {
    // The wait itself failed: back off rather than turn round at once.
    OnIdle();
    return WaitForSingleObject(StopEvent(), 100) != WAIT_OBJECT_0;
  }
  WSANETWORKEVENTS events = {};
  // On success this also resets the event. After a failure the manual-reset event would stay set
  // and the loop would spin, hence the explicit reset.
  if (WSAEnumNetworkEvents(s, network_event_, &events) != 0) {
    ResetEvent(network_event_);
    return TRUE;
  }
  // Fixed order; once a hook has closed or replaced the socket, the rest of
  // this round's events belong to a socket that is gone.
  struct Dispatch {
    long bit;
    int index;
    void (COXIL_TCPSocket::*hook)(HRESULT);
  };
  // With FD_READ and FD_CLOSE both recorded, OnRead runs first and can take the remaining data
  // before OnClose.
  static constexpr Dispatch kOrder[] = {
      {FD_ACCEPT, FD_ACCEPT_BIT, &COXIL_TCPSocket::OnAccept},
      {FD_WRITE, FD_WRITE_BIT, &COXIL_TCPSocket::OnWrite},
      {FD_READ, FD_READ_BIT, &COXIL_TCPSocket::OnRead},
      {FD_CLOSE, FD_CLOSE_BIT, &COXIL_TCPSocket::OnClose},
  };
  for (const Dispatch& d : kOrder) {
    if (!(events.lNetworkEvents & d.bit)) continue;
    if (socket_.load() != s) break;
    (this->*d.hook)(HResultFromError(events.iErrorCode[d.index]));
  }
  return TRUE;
}

DWORD COXIL_TCPSocket::Run() {
  while (!IsStopRequested()) {
    if (!RunOnce(idle_ms_)) break;
  }
  return kRunResult;
}

}  // namespace ox
