// The control connection to one box: finds the box (lookup by box id),
// connects directly or through a proxy, announces itself with the request
// line, logs in, exchanges framed messages, keeps an idle connection alive,
// re-establishes a lost one and logs out on a graceful disconnect.
//
// Threads: the connection's own socket thread runs the connect sequence and
// every network hook; a caller's thread may queue messages (sending starts
// at once), take them back out of the queue and log out. The connection
// lock guards the queue, the receive state, the target and the sink;
// notifications are always made with it released.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/com/com.h"
#include "framework/handle/handle.h"
#include "protocol/connection/control_core.h"
#include "protocol/lookup/lookup.h"
#include "protocol/net/tcp_socket.h"
#include "protocol/oxil.h"

namespace ox {

class COXIL_ControlSocket : public COXIL_TCPSocket, protected SocketRegistry {
 public:
  // Stores the target (box id or zeros, host when non-empty, address in
  // host byte order with 0xFFFFFFFF meaning none) and starts the socket
  // thread. E_FAIL while the thread runs.
  HRESULT Start(const BYTE* boxId, const wchar_t* host, DWORD address, WORD port);

  void SetProxy(const ProxySettings* proxy);
  void SetNotify(IOXIL_Notify* notify);

  // Appends the message (a reference is taken) and starts sending on the
  // calling thread. Always S_OK.
  HRESULT QueueSend(IOXIL_Message* message);
  // S_OK when the message was queued behind the head and is now removed;
  // S_FALSE otherwise (the head, being sent, stays).
  HRESULT RemoveFromQueue(IOXIL_Message* message);

  LONG GetConnectCount() const { return connect_count_.load(); }
  LONG GetRetryCount() const { return retry_count_.load(); }
  // TRUE while a lost connection would be re-established (reconnection on
  // and a target port).
  BOOL CanReconnect();

  // Clears the target, drops queue and receive state (queued messages are
  // reported as dropped) and closes the socket; unless keepThread the
  // socket thread is stopped too.
  void Close(BOOL keepThread) override;

 protected:
  explicit COXIL_ControlSocket(BOOL reconnect);
  ~COXIL_ControlSocket() override;

  DWORD Run() override;
  HRESULT Receive(void* dst, UINT len, UINT* got) override;
  void OnWrite(HRESULT error) override;
  void OnRead(HRESULT error) override;
  void OnClose(HRESULT error) override;

  virtual void OnConnected(HRESULT hr);
  virtual void OnError(HRESULT hr);
  virtual void Reset(BOOL keepQueue);
  // Closes the socket only (target, queue and thread stay) and resets the
  // connection state: nothing more is sent until the next login.
  void DropSocket();
  void AbortQueued(BOOL keepPartialHead);
  // Hands on the complete messages received, a bounded number per round of
  // the loop (limit; -1: all there are).
  void ReadMessages(int limit);
  // A graceful close can come in the same round as data a bounded read left:
  // what the peer sent before it closed is read first. FALSE when one of
  // those messages ended or replaced the connection (the close is over).
  bool ReadBeforeClose(HRESULT error);
  // Called for every complete message with the result of deciphering it;
  // FALSE stops reading.
  virtual BOOL OnMessage(IOXIL_Message* message, HRESULT hr);
  // The message to send next, or null; called with the lock held.
  virtual IOXIL_Message* PeekHead();
  // Sends what follows the queue; called after the queue could not go on.
  virtual void OnWriteTail(HRESULT error) {}
  // A message of the queue has been handed to the socket whole (after its
  // OXIL_NOTIFY_SENT); called with the lock released.
  virtual void OnSent(IOXIL_Message* message) {}

  // code 8 messages are deciphered first; object null means the device.
  void Notify(UINT code, HRESULT hr, void* object);

  HRESULT ConnectSequence();
  // The socket thread reports a failure seen on another thread when it next
  // wakes up.
  void ReportError(HRESULT hr);
  bool OnSocketThread();

  // SocketRegistry: blocking lookups register their sockets here so that
  // Close can cut them short.
  bool RegisterSocket(SOCKET s) override;
  void ReleaseSocket(SOCKET s) override;
  // A failure on the socket thread goes to OnError; elsewhere to ReportError.
  void Fail(HRESULT hr);

  CriticalSection lock_;
  control::SendQueue<ComPtr<IOXIL_Message>> queue_;

 private:
  control::FrameAssembler assembler_;
  ComPtr<IOXIL_Notify> notify_;
  const BOOL reconnect_;
  // The target. epoch_ changes with every Close, so that work started
  // before a close (a late lookup) cannot bring the target back.
  std::wstring host_;
  DWORD address_ = 0;
  WORD port_ = 0;
  BYTE box_id_[16] = {};
  LONG epoch_ = 0;
  LONG sequence_epoch_ = 0;
  ProxySettings proxy_ = {};
  SOCKET lookup_socket_ = INVALID_SOCKET;
  // Tunnel bytes a proxy sent after its answer: read before the socket.
  char leftover_[kReceiveBufferSize];
  UINT leftover_len_ = 0, leftover_pos_ = 0;

  std::atomic<LONG> connect_count_{0}, retry_count_{0};
  // A send failure seen on a caller's thread, for the socket thread.
  HRESULT pending_error_ = S_OK;
  SOCKET pending_socket_ = INVALID_SOCKET;
};

class COXIL_ClientControlSocket : public COXIL_ControlSocket {
 public:
  static ComPtr<COXIL_ClientControlSocket> Create(BOOL reconnect);

  // Replaces the texts of the login message (before Start).
  void SetLogin(const wchar_t* user, const wchar_t* password, const wchar_t* clientName);
  // Graceful logout: queues the logout message after the partly sent head
  // and waits for it to go out, at most 200 ms. Only while logged in.
  void Logout();
  WORD GetSessionId();
  BOOL IsLoggedIn();

  void Close(BOOL keepThread) override;

  explicit COXIL_ClientControlSocket(BOOL reconnect);

 protected:
  ~COXIL_ClientControlSocket() override = default;

  HRESULT Send(const char* data, int len, int* sent) override;
  void OnIdle() override;
  void OnClose(HRESULT error) override;
  void OnConnected(HRESULT hr) override;
  void Reset(BOOL keepQueue) override;
  BOOL OnMessage(IOXIL_Message* message, HRESULT hr) override;
  IOXIL_Message* PeekHead() override;
  void OnWriteTail(HRESULT error) override;
  void OnSent(IOXIL_Message* message) override;

 private:
  control::ClientState client_;
  ComPtr<IOXIL_Message> login_;
  // The logout being sent, and the event set once it has gone out.
  ComPtr<IOXIL_Message> logout_;
  UniqueHandle logoutSent_;
};

}  // namespace ox
