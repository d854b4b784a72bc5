// An event-driven TCP socket that runs its own thread: the thread waits for
// network events (WSAEventSelect) and the stop event and calls the hooks.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "framework/handle/handle.h"
#include "protocol/net/thread.h"
#include "protocol/net/winsock_guard.h"

namespace ox {

class COXIL_TCPSocket : public COXIL_Thread {
 public:
  static constexpr DWORD kDefaultIdleMs = 120000;
  static constexpr UINT kReceiveBufferSize = 1024;
  static constexpr long kEventMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;  // 0x2B
  static constexpr DWORD kRunResult = 159;

  // E_INVALIDARG when a socket is open; opens an IPv4 stream socket bound
  // to any address and localPort (0: any).
  virtual HRESULT Create(WORD localPort);
  // 0x80072736 without a socket; listens (backlog 10), selects the events
  // and starts the thread unless it runs.
  virtual HRESULT Listen();
  // Accepts one connection into target (closed first, its thread stopped),
  // selects its events and starts its thread unless it runs.
  HRESULT Accept(COXIL_TCPSocket* target);
  // Unless keepThread, Stop() first; then closes the socket and empties
  // the receive buffer.
  virtual void Close(BOOL keepThread);
  // Takes a connected socket (closing any current one, thread kept).
  HRESULT Attach(SOCKET s);
  // Binds the socket to the network event for FD_READ | FD_WRITE |
  // FD_ACCEPT | FD_CLOSE; the socket is non-blocking from then on.
  HRESULT SelectEvents();
  // One send call; while muted nothing is sent and *sent is 0.
  // WSAEWOULDBLOCK counts as 0 bytes sent and S_OK.
  virtual HRESULT Send(const char* data, int len, int* sent);
  // Copies buffered bytes; refills the 1024-byte buffer with one recv when
  // it is empty. WSAEWOULDBLOCK and a closed peer give S_OK with *got 0.
  virtual HRESULT Receive(void* dst, UINT len, UINT* got);
  // Moves the read position back by n (E_INVALIDARG beyond the start).
  virtual HRESULT Unread(UINT n);
  // The local port in host order (0x80072736 without a socket).
  HRESULT GetLocalPort(WORD* port);

  void SetMute(BOOL mute) { muted_.store(mute != FALSE); }
  BOOL IsMuted() const { return muted_.load(); }
  void SetIdleTimeout(DWORD ms) { idle_ms_ = ms; }
  DWORD IdleTimeout() const { return idle_ms_; }
  SOCKET Socket() const { return socket_.load(); }
  HANDLE NetworkEvent() const { return network_event_; }

  // Rounds the event loop has made (each wake-up, whatever woke it).
  LONG LoopRounds() const { return rounds_.load(); }

 protected:
  COXIL_TCPSocket();
  ~COXIL_TCPSocket() override;

  DWORD Run() override;
  // One round of the loop: waits at most ms, then dispatches. FALSE when
  // the stop event ended the wait.
  BOOL RunOnce(DWORD ms);

  virtual void OnClose(HRESULT error) {}
  virtual void OnIdle() {}
  virtual void OnAccept(HRESULT error) {}
  virtual void OnRead(HRESULT error) {}
  virtual void OnWrite(HRESULT error) {}

 private:
  void CloseSocket();

  WinsockUse winsock_;  // from the first Create to the object's end
  std::atomic<SOCKET> socket_{INVALID_SOCKET};
  UniqueHandle network_event_;
  DWORD idle_ms_ = kDefaultIdleMs;
  char buffer_[kReceiveBufferSize];
  UINT filled_ = 0;
  UINT read_pos_ = 0;
  std::atomic<bool> muted_{false};
  std::atomic<LONG> rounds_{0};
};

}  // namespace ox
