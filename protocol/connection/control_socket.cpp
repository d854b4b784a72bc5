/*
 * Runs a control connection on a thread of its own: find the box, connect, perhaps through a
 * proxy, exchange messages, and reconnect or report failure. Run calls ConnectSequence and then
 * serves socket events; OnWrite drains the queue, ReadMessages feeds chunks to the assembler, and
 * Notify tells the sink. The client class puts the request line and the login message first and
 * holds other messages until the login is accepted. lock_ guards the shared state and is released
 * before the sink is called; epoch_ tells a connect sequence that Close has run since it began.
 */
#include "protocol/connection/control_socket.h"

#include <ws2tcpip.h>

#include <cstring>
#include <new>

#include "protocol/message/message.h"
#include "protocol/net/critical_section_lock.h"
#include "protocol/net/winsock_guard.h"
#include "protocol/proxy/connect_through_proxy.h"
#include "protocol/settings/settings.h"

namespace ox {
namespace {

constexpr DWORD kReconnectDelayMs = 1000;
constexpr DWORD kLogoutWaitMs = 200;
// The messages one wake-up of the socket thread hands on at most (it ends
// the chunk in hand): a box that sends faster than the sink takes its
// events must not keep the thread from its other work (sending the rest of
// a large message, a failure reported by another thread). The socket,
// still holding data, wakes the thread again at once.
constexpr int kMessagesPerRound = 64;
constexpr int kNoLimit = -1;

// A proxy record of our own for use outside the lock.
struct OwnedProxy {
  ProxySettings p = {};
  ~OwnedProxy() { p.FreeStrings(); }
};

// Gives null when either the object or its copy of the message can't be had, so callers must test
// the result. CopyFrom gets no size: raw must hold the header and the payload its length
// announces.
ComPtr<IOXIL_Message> NewMessage(const uint8_t* raw) {
  COXIL_Message* m = new (std::nothrow) COXIL_Message();
  if (!m) return nullptr;
  ComPtr<IOXIL_Message> message = ComPtr<IOXIL_Message>::Adopt(m);
  if (FAILED(message->CopyFrom(raw))) return nullptr;
  return message;
}

ComPtr<IOXIL_Message> BareMessage(uint32_t code) {
  const auto raw = control::BuildBareMessage(code, control::kFlagBit28 | control::kFlagEncrypted);
  return NewMessage(raw.data());
}

std::u16string_view Text16(const wchar_t* text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  if (!text) return {};
  return std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text));
}

}  // namespace

// ---------------------------------------------------------------------------
// COXIL_ControlSocket

COXIL_ControlSocket::COXIL_ControlSocket(BOOL reconnect) : reconnect_(reconnect) {}

COXIL_ControlSocket::~COXIL_ControlSocket() { proxy_.FreeStrings(); }

HRESULT COXIL_ControlSocket::Start(const BYTE* boxId, const wchar_t* host, DWORD address, WORD port) {
  if (IsRunning()) return E_FAIL;
  {
    CriticalSectionLock l(&lock_);
    if (boxId)
      memcpy(box_id_, boxId, sizeof(box_id_));
    else
      memset(box_id_, 0, sizeof(box_id_));
    host_ = host && *host ? host : L"";
    // All ones, the socket library's value for no address, is stored as 0, which ConnectSequence
    // takes as no address.
    address_ = address == 0xFFFFFFFFu ? 0 : address;
    port_ = port;
  }
  return COXIL_Thread::Start();
}

void COXIL_ControlSocket::SetProxy(const ProxySettings* proxy) {
  CriticalSectionLock l(&lock_);
  if (proxy) {
    proxy_.Copy(proxy);
  } else {
    proxy_.FreeStrings();
    proxy_ = ProxySettings{};
  }
}

void COXIL_ControlSocket::SetNotify(IOXIL_Notify* notify) {
  // Declared before the lock so that it is destroyed after it: releasing the former sink may run
  // its code, which must not happen while lock_ is held.
  ComPtr<IOXIL_Notify> old;
  CriticalSectionLock l(&lock_);
  old = std::move(notify_);
  notify_ = RetainCom(notify);
}

HRESULT COXIL_ControlSocket::QueueSend(IOXIL_Message* message) {
  if (!message) return E_POINTER;
  {
    CriticalSectionLock l(&lock_);
    queue_.Push(RetainCom(message));
  }
  // The caller's own thread tries to send at once. A failure does not show in the return value; it
  // goes through Fail instead.
  OnWrite(S_OK);
  return S_OK;
}

HRESULT COXIL_ControlSocket::RemoveFromQueue(IOXIL_Message* message) {
  CriticalSectionLock l(&lock_);
  return queue_.RemoveNotHead(RetainCom(message)) ? S_OK : S_FALSE;
}

BOOL COXIL_ControlSocket::CanReconnect() {
  CriticalSectionLock l(&lock_);
  return reconnect_ && port_ != 0;
}

void COXIL_ControlSocket::Notify(UINT code, HRESULT hr, void* object) {
  ComPtr<IOXIL_Notify> sink;
  {
    CriticalSectionLock l(&lock_);
    sink = notify_;
  }
  // A message reported as sent, or as aborted from the queue, is deciphered first, so its owner
  // gets back the plain form. This applies to login_ too.
  if (code == OXIL_NOTIFY_SENT && object) DecryptPayload(static_cast<IOXIL_Message*>(object));
  if (sink) sink->OnEvent(code, hr, object);
}

bool COXIL_ControlSocket::OnSocketThread() { return ThreadId() == GetCurrentThreadId(); }

void COXIL_ControlSocket::ReportError(HRESULT hr) {
  {
    CriticalSectionLock l(&lock_);
    // Only the first failure is kept until Run collects it, and without a socket there is nothing
    // to report. The event then wakes the thread to look.
    if (FAILED(pending_error_) || Socket() == INVALID_SOCKET) return;
    pending_error_ = hr;
    pending_socket_ = Socket();
  }
  SetEvent(NetworkEvent());
}

// Reconnecting belongs to the socket thread, since OnError waits and connects; any other thread
// only leaves the error for it.
void COXIL_ControlSocket::Fail(HRESULT hr) {
  if (OnSocketThread())
    OnError(hr);
  else
    ReportError(hr);
}

bool COXIL_ControlSocket::RegisterSocket(SOCKET s) {
  CriticalSectionLock l(&lock_);
  // Close raises epoch_, so a difference means it ran after this sequence began. The socket is
  // refused then, as that Close could not have found it to cut the lookup short.
  if (epoch_ != sequence_epoch_) return false;
  lookup_socket_ = s;
  return true;
}

void COXIL_ControlSocket::ReleaseSocket(SOCKET s) {
  CriticalSectionLock l(&lock_);
  if (lookup_socket_ != s) return;  // Close took care of it
  lookup_socket_ = INVALID_SOCKET;
  closesocket(s);
}

HRESULT COXIL_ControlSocket::ConnectSequence() {
  BYTE id[16];
  LONG epoch;
  {
    CriticalSectionLock l(&lock_);
    epoch = sequence_epoch_ = epoch_;
    memcpy(id, box_id_, sizeof(id));
  }
  bool hasId = false;
  for (BYTE b : id) hasId = hasId || b != 0;

  HRESULT lookupHr = S_OK;
  bool lookedUp = false;
  if (hasId) {
    Notify(OXIL_NOTIFY_LOOKUP, S_OK, nullptr);
    OwnedProxy proxy;
    {
      CriticalSectionLock l(&lock_);
      proxy.p.Copy(&proxy_);
    }
    lookup::BoxAddress found;
    HRESULT hr = LookupHttp(id, &proxy.p, &found, this);
    // The second lookup is only tried when the first failed and no stop was asked for. Should both
    // fail, the connect still goes on with the remembered host or address, and lookupHr is what
    // gets reported if that fails too.
    if (FAILED(hr) && !IsStopRequested()) hr = LookupBinary(id, &proxy.p, &found, this);
    if (SUCCEEDED(hr)) {
      {
        CriticalSectionLock l(&lock_);
        if (epoch_ != epoch) return E_ABORT;  // closed meanwhile: no resurrection
        address_ = found.address;
        port_ = found.port;
      }
      lookedUp = true;
      sockaddr_in where = {};
      where.sin_family = AF_INET;
      where.sin_port = htons(found.port);
      where.sin_addr.s_addr = htonl(found.address);
      Notify(OXIL_NOTIFY_ADDRESS, S_OK, &where);
    } else {
      lookupHr = hr;
    }
  }

  std::wstring host;
  DWORD address;
  WORD port;
  OwnedProxy proxy;
  HRESULT hr;
  {
    CriticalSectionLock l(&lock_);
    if (epoch_ != epoch) return E_ABORT;
    host = host_;
    address = address_;
    port = port_;
    proxy.p.Copy(&proxy_);
    // Without a name or an address there is nothing to connect to; a failed lookup is then a more
    // telling reason than E_INVALIDARG.
    if (host.empty() && address == 0) return FAILED(lookupHr) ? lookupHr : E_INVALIDARG;
    hr = Create(0);
    leftover_len_ = leftover_pos_ = 0;
  }
  if (FAILED(hr)) return FAILED(lookupHr) ? lookupHr : hr;
  const SOCKET s = Socket();
  const BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
  SetMute(TRUE);
  Notify(OXIL_NOTIFY_CONNECTING, S_OK, nullptr);
  connect_count_.store(0);
  retry_count_.store(0);

  char early[kReceiveBufferSize];
  UINT earlyLen = 0;
  // Once the lookup has found the box, its address is the target, not the
  // name the caller remembered from before.
  const wchar_t* name = lookedUp || host.empty() ? nullptr : host.c_str();
  hr = ConnectThroughProxy(s, address, port, name, &proxy.p, early, sizeof(early), &earlyLen);
  {
    CriticalSectionLock l(&lock_);
    if (Socket() != s || epoch_ != epoch || IsStopRequested()) {
      hr = E_ABORT;  // closed meanwhile: whatever the handshake saw, it was cut short
    } else if (SUCCEEDED(hr)) {
      // The proxy handshake may have read past its own answer; those first bytes from the box are
      // kept for Receive to hand out before the socket's.
      memcpy(leftover_, early, earlyLen);
      leftover_len_ = earlyLen;
      leftover_pos_ = 0;
      hr = SelectEvents();
    }
  }
  if (FAILED(hr)) return FAILED(lookupHr) ? lookupHr : hr;
  OnConnected(S_OK);
  return S_OK;
}

DWORD COXIL_ControlSocket::Run() {
  const HRESULT hr = ConnectSequence();
  if (FAILED(hr)) {
    // A first connect that fails is not retried, even with reconnect_ set; the target is cleared
    // and the thread goes on to the loop below.
    Close(TRUE);
    Notify(OXIL_NOTIFY_FAILED, hr, nullptr);
  }
  while (!IsStopRequested()) {
    HRESULT pending;
    {
      CriticalSectionLock l(&lock_);
      pending = pending_error_;
      pending_error_ = S_OK;
      // A failure of a socket that has been replaced since is over.
      if (pending_socket_ != Socket()) pending = S_OK;
    }
    if (FAILED(pending)) {
      OnError(pending);
      continue;
    }
    if (!RunOnce(IdleTimeout())) break;
  }
  return kRunResult;
}

HRESULT COXIL_ControlSocket::Receive(void* dst, UINT len, UINT* got) {
  if (leftover_pos_ < leftover_len_) {
    UINT n = leftover_len_ - leftover_pos_;
    if (n > len) n = len;
    memcpy(dst, leftover_ + leftover_pos_, n);
    leftover_pos_ += n;
    if (got) *got = n;
    return S_OK;
  }
  return COXIL_TCPSocket::Receive(dst, len, got);
}

IOXIL_Message* COXIL_ControlSocket::PeekHead() {
  const ComPtr<IOXIL_Message>* head = queue_.Head();
  return head ? head->Get() : nullptr;
}

void COXIL_ControlSocket::OnWrite(HRESULT error) {
  if (FAILED(error)) {
    Fail(OXIL_E_SEND);
    return;
  }
  while (!IsStopRequested()) {
    ComPtr<IOXIL_Message> done;
    bool completed = false;
    {
      CriticalSectionLock l(&lock_);
      if (Socket() == INVALID_SOCKET) break;
      IOXIL_Message* head = PeekHead();
      if (!head) break;
      const size_t total = head->TotalSize();
      const size_t offset = queue_.HeadOffset();
      int sent = 0;
      // Sending and recording the offset share one lock, so two threads in OnWrite can't send the
      // same bytes twice or mix two messages.
      error = Send(reinterpret_cast<const char*>(head->Buffer()) + offset, int(total - offset), &sent);
      if (SUCCEEDED(error)) {
        // Nothing was taken, for instance because the client's Send holds messages back for the
        // request line. The head keeps its offset for the next OnWrite.
        if (sent == 0) break;
        completed = queue_.Advance(size_t(sent), total, &done);
      }
    }
    if (FAILED(error)) {
      Fail(OXIL_E_SEND);
      return;
    }
    if (completed) {
      Notify(OXIL_NOTIFY_SENT, S_OK, done.Get());
      OnSent(done.Get());
    }
  }
  OnWriteTail(S_OK);
}

void COXIL_ControlSocket::OnRead(HRESULT error) {
  if (FAILED(error)) {
    OnError(OXIL_E_RECEIVE);
    return;
  }
  ReadMessages(kMessagesPerRound);
}

void COXIL_ControlSocket::ReadMessages(int limit) {
  // Each chunk takes whatever the socket's buffer holds (and the proxy's
  // leftover bytes whole), so that a round ends with the bytes still to
  // read in the socket itself, where they signal the next round; a round
  // ends only after a read from the socket, which re-enables that signal.
  static_assert(sizeof(leftover_) <= kReceiveBufferSize);
  uint8_t chunk[kReceiveBufferSize];
  int messages = 0;
  while (!IsStopRequested()) {
    UINT got = 0;
    HRESULT hr;
    bool fromLeftover;
    {
      CriticalSectionLock l(&lock_);
      if (Socket() == INVALID_SOCKET) return;
      fromLeftover = leftover_pos_ < leftover_len_;
      hr = Receive(chunk, sizeof(chunk), &got);
    }
    if (FAILED(hr)) {
      OnError(OXIL_E_RECEIVE);
      return;
    }
    if (got == 0) return;
    size_t pos = 0;
    while (pos < got) {
      ComPtr<IOXIL_Message> message;
      bool broken = false;
      {
        CriticalSectionLock l(&lock_);
        size_t used = 0;
        const auto r = assembler_.Feed(chunk + pos, got - pos, &used);
        pos += used;
        if (r == control::FrameAssembler::Result::kTooLarge) {
          broken = true;
        } else if (r == control::FrameAssembler::Result::kMessage) {
          message = NewMessage(assembler_.Message().data());
          broken = !message;
        }
      }
      if (broken) {
        // The socket goes first, so that nothing more is sent while the sink hears of the protocol
        // error. OnError then reconnects or closes, and in the latter case reports a second
        // failure, E_ABORT.
        DropSocket();
        Notify(OXIL_NOTIFY_FAILED, OXIL_E_PROTOCOL, nullptr);
        OnError(E_ABORT);
        return;
      }
      if (message) {
        ++messages;
        const HRESULT deciphered = DecryptPayload(message.Get());
        // FALSE means the connection was closed over this message, as after a refused login; the
        // rest of the chunk is dropped.
        if (!OnMessage(message.Get(), FAILED(deciphered) ? OXIL_E_DECRYPT : S_OK)) return;
      }
    }
    if (limit != kNoLimit && messages >= limit && !fromLeftover) return;
  }
}

bool COXIL_ControlSocket::ReadBeforeClose(HRESULT error) {
  const SOCKET s = Socket();
  if (FAILED(error) || s == INVALID_SOCKET) return true;
  ReadMessages(kNoLimit);
  // Reading may itself have dropped or replaced the socket, through an error or a refused login.
  // The close then belongs to a connection already dealt with, and the caller must not report it
  // again.
  return Socket() == s;
}

BOOL COXIL_ControlSocket::OnMessage(IOXIL_Message* message, HRESULT hr) {
  Notify(OXIL_NOTIFY_MESSAGE, hr, message);
  return TRUE;
}

void COXIL_ControlSocket::OnClose(HRESULT error) {
  if (!ReadBeforeClose(error)) return;
  // Sending stops before the loss is reported: a message queued from the
  // notification (or by another thread meanwhile) waits for the next login
  // instead of going into the dead socket.
  DropSocket();
  Notify(OXIL_NOTIFY_LOST, OXIL_E_CLOSED, nullptr);
  OnError(OXIL_E_CLOSED);
}

void COXIL_ControlSocket::OnConnected(HRESULT hr) {
  SetMute(FALSE);
  if (FAILED(hr)) {
    OnError(OXIL_E_CONNECT);
    return;
  }
  connect_count_.fetch_add(1);
  retry_count_.store(0);
  Notify(OXIL_NOTIFY_CONNECTED, S_OK, nullptr);
}

void COXIL_ControlSocket::OnError(HRESULT hr) {
  if (CanReconnect()) {
    bool reconnected = false;
    while (!IsStopRequested()) {
      DropSocket();
      retry_count_.fetch_add(1);
      if (WaitForSingleObject(StopEvent(), kReconnectDelayMs) == WAIT_OBJECT_0) break;
      if (!CanReconnect()) break;  // closed from outside meanwhile
      if (SUCCEEDED(ConnectSequence())) {
        reconnected = true;
        break;
      }
    }
    if (reconnected) return;
    // The loop ended without a connection, by a stop or a Close, so the original error gives way
    // to E_ABORT.
    hr = E_ABORT;
  } else if (SUCCEEDED(hr)) {
    hr = OXIL_E_CLOSED;
  }
  Close(TRUE);
  Notify(OXIL_NOTIFY_FAILED, hr, nullptr);
}

void COXIL_ControlSocket::DropSocket() {
  {
    CriticalSectionLock l(&lock_);
    COXIL_TCPSocket::Close(TRUE);  // the socket only; target and thread stay
    leftover_len_ = leftover_pos_ = 0;
  }
  // The queue survives: messages wait for the next connection, and the head is sent again from its
  // first byte.
  Reset(TRUE);
}

void COXIL_ControlSocket::Reset(BOOL keepQueue) {
  if (!keepQueue) AbortQueued(FALSE);
  CriticalSectionLock l(&lock_);
  assembler_.Reset();
  queue_.RestartHead();
}

void COXIL_ControlSocket::AbortQueued(BOOL keepPartialHead) {
  for (;;) {
    ComPtr<IOXIL_Message> message;
    {
      CriticalSectionLock l(&lock_);
      // Taken from the back, so the newest message is reported first. The lock is let go for each
      // report, and messages queued meanwhile are taken out too.
      if (!queue_.PopBack(&message, keepPartialHead != FALSE)) break;
    }
    Notify(OXIL_NOTIFY_SENT, E_ABORT, message.Get());
  }
}

void COXIL_ControlSocket::Close(BOOL keepThread) {
  {
    CriticalSectionLock l(&lock_);
    host_.clear();
    address_ = 0;
    port_ = 0;
    // From here a running ConnectSequence finds its epoch outdated and gives up instead of
    // bringing the connection back; port_ at 0 stops the retries in OnError.
    ++epoch_;
    if (lookup_socket_ != INVALID_SOCKET) {
      closesocket(lookup_socket_);  // cuts a blocking lookup short
      lookup_socket_ = INVALID_SOCKET;
    }
  }
  Reset(FALSE);
  {
    CriticalSectionLock l(&lock_);
    COXIL_TCPSocket::Close(TRUE);
    leftover_len_ = leftover_pos_ = 0;
  }
  if (!keepThread) Stop();
}

// ---------------------------------------------------------------------------
// COXIL_ClientControlSocket

COXIL_ClientControlSocket::COXIL_ClientControlSocket(BOOL reconnect)
    : COXIL_ControlSocket(reconnect) {
  // An empty login serves until SetLogin, so login_ exists from the start. Create gives up on an
  // object whose login_ is null, and the other methods rely on that.
  const auto plain = control::BuildLoginMessage(u"", u"", u"");
  login_ = NewMessage(plain.data());
  if (login_) EncryptPayload(login_.Get());
  const INT32 ping = CurrentSettings().PingTimeout;
  SetIdleTimeout(ping > 0 ? DWORD(ping) : DWORD(kDefaultPingTimeout));
  logoutSent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

ComPtr<COXIL_ClientControlSocket> COXIL_ClientControlSocket::Create(BOOL reconnect) {
  COXIL_ClientControlSocket* c = new (std::nothrow) COXIL_ClientControlSocket(reconnect);
  if (!c) return nullptr;
  ComPtr<COXIL_ClientControlSocket> socket = ComPtr<COXIL_ClientControlSocket>::Adopt(c);
  if (!socket->login_) return nullptr;
  return socket;
}

void COXIL_ClientControlSocket::SetLogin(const wchar_t* user, const wchar_t* password,
                                         const wchar_t* clientName) {
  auto plain = control::BuildLoginMessage(Text16(user), Text16(password), Text16(clientName));
  CriticalSectionLock l(&lock_);
  // Overwritten in place and not replaced, because PeekHead and OnConnected recognise the login by
  // its object. Each login message has the same 232 bytes, so the new one fits.
  memcpy(login_->Buffer(), plain.data(), plain.size());
  SecureZeroMemory(plain.data(), plain.size());
  EncryptPayload(login_.Get());
}

void COXIL_ClientControlSocket::Logout() {
  {
    CriticalSectionLock l(&lock_);
    if (!client_.LoggedIn() || client_.Session() == 0 || Socket() == INVALID_SOCKET) return;
  }
  // With A partly sent and B and C behind it, C and B are aborted and A stays, since half a
  // message would upset the framing; the logout follows A.
  AbortQueued(TRUE);
  ComPtr<IOXIL_Message> logout = BareMessage(control::kCodeLogout);
  if (!logout || FAILED(EncryptPayload(logout.Get()))) return;
  {
    CriticalSectionLock l(&lock_);
    // Set before queueing, as QueueSend may send the message on this thread and OnSent must
    // recognise it by then. The event is a manual one, so an earlier logout would have left it
    // set.
    logout_ = logout;
    if (logoutSent_) ResetEvent(logoutSent_.Get());
  }
  QueueSend(logout.Get());
  OnWrite(S_OK);
  // Until it has gone out (mostly at once, on this thread), or the box has
  // had the time it gets to take it.
  if (logoutSent_)
    WaitForSingleObject(logoutSent_.Get(), kLogoutWaitMs);
  else
    Sleep(kLogoutWaitMs);
  CriticalSectionLock l(&lock_);
  logout_ = nullptr;
}

void COXIL_ClientControlSocket::OnSent(IOXIL_Message* message) {
  CriticalSectionLock l(&lock_);
  if (message && message == logout_.Get() && logoutSent_) SetEvent(logoutSent_.Get());
}

WORD COXIL_ClientControlSocket::GetSessionId() {
  CriticalSectionLock l(&lock_);
  return client_.Session();
}

BOOL COXIL_ClientControlSocket::IsLoggedIn() {
  CriticalSectionLock l(&lock_);
  return client_.LoggedIn();
}

void COXIL_ClientControlSocket::Close(BOOL keepThread) {
  COXIL_ControlSocket::Close(keepThread);
  CriticalSectionLock l(&lock_);
  client_.Close();
}

HRESULT COXIL_ClientControlSocket::Send(const char* data, int len, int* sent) {
  // Queued messages wait until the request line is out.
  if (client_.RequestPending()) {
    if (sent) *sent = 0;
    // Success with 0 bytes makes OnWrite leave its loop and go to OnWriteTail, which sends the
    // request line.
    return S_OK;
  }
  return COXIL_TCPSocket::Send(data, len, sent);
}

void COXIL_ClientControlSocket::OnWriteTail(HRESULT error) {
  if (FAILED(error)) return;
  bool complete = false;
  HRESULT hr = S_OK;
  {
    CriticalSectionLock l(&lock_);
    if (!client_.RequestPending() || Socket() == INVALID_SOCKET) return;
    const std::string_view rest = client_.RequestRest();
    int sent = 0;
    // Calls the base class directly, as this class's own Send holds everything back while the line
    // is pending. If 40 bytes go out, RequestRest starts at byte 40 the next time.
    hr = COXIL_TCPSocket::Send(rest.data(), int(rest.size()), &sent);
    if (SUCCEEDED(hr)) complete = client_.RequestSent(size_t(sent));
  }
  if (FAILED(hr)) {
    Fail(OXIL_E_SEND);
    return;
  }
  if (complete) OnWrite(S_OK);
}

IOXIL_Message* COXIL_ClientControlSocket::PeekHead() {
  const ComPtr<IOXIL_Message>* head = queue_.Head();
  if (!head) return nullptr;
  // Until the login is through, only the login message may go out.
  if (!client_.LoggedIn() && !(*head == login_)) return nullptr;
  // The id is written only before the first byte goes out, so a header is not changed halfway;
  // after a reconnect the restarted head gets the id current then.
  if (queue_.HeadOffset() == 0) (*head)->Header()->session = client_.Session();
  return head->Get();
}

void COXIL_ClientControlSocket::OnIdle() {
  if (!IsLoggedIn()) return;
  ComPtr<IOXIL_Message> keepAlive = BareMessage(control::kCodeKeepAlive);
  if (keepAlive) QueueSend(keepAlive.Get());
}

void COXIL_ClientControlSocket::OnClose(HRESULT error) {
  if (!ReadBeforeClose(error)) return;
  // Asked only after the remaining bytes were read, as the login reply may have been among them.
  if (IsLoggedIn()) {
    COXIL_ControlSocket::OnClose(error);
    return;
  }
  // The box closed before the login reply: closed, then refused.
  Close(TRUE);
  // The target is gone, so neither OnError reconnects. The sink hears LOST and FAILED with
  // OXIL_E_CLOSED, then both again with OXIL_E_LOGIN.
  COXIL_ControlSocket::OnClose(error);
  Notify(OXIL_NOTIFY_LOST, OXIL_E_LOGIN, nullptr);
  OnError(OXIL_E_LOGIN);
}

void COXIL_ClientControlSocket::OnConnected(HRESULT hr) {
  if (SUCCEEDED(hr)) {
    CriticalSectionLock l(&lock_);
    client_.OnConnected();
    const ComPtr<IOXIL_Message>* head = queue_.Head();
    // After an attempt that broke off, the login may still be at the head; pushing it again would
    // send it twice.
    if (!head || !(*head == login_)) {
      // Notify deciphers a message once it was sent, so on a reconnect the login may be in plain
      // form.
      if (!login_->Header()->HasFlag(MSG_FLAG_ENCRYPTED)) EncryptPayload(login_.Get());
      queue_.PushFront(login_);
    }
  }
  COXIL_ControlSocket::OnConnected(hr);
  if (SUCCEEDED(hr)) Notify(OXIL_NOTIFY_LOGIN_QUEUED, S_OK, nullptr);
}

void COXIL_ClientControlSocket::Reset(BOOL keepQueue) {
  COXIL_ControlSocket::Reset(keepQueue);
  CriticalSectionLock l(&lock_);
  client_.Reset();
}

BOOL COXIL_ClientControlSocket::OnMessage(IOXIL_Message* message, HRESULT hr) {
  if (IsLoggedIn()) return COXIL_ControlSocket::OnMessage(message, hr);
  HRESULT verdict;
  {
    CriticalSectionLock l(&lock_);
    verdict = message ? client_.OnLoginReply(message->Buffer(), message->TotalSize(), hr)
                      : HRESULT(OXIL_E_LOGIN);
  }
  if (SUCCEEDED(verdict)) {
    Notify(OXIL_NOTIFY_LOGGED_IN, S_OK, nullptr);
    // PeekHead lets other messages through from now on, so those that waited are sent.
    OnWrite(S_OK);
    return TRUE;
  }
  // Clearing the target keeps a refused login from being tried again; FALSE tells ReadMessages to
  // stop.
  Close(TRUE);
  Notify(OXIL_NOTIFY_FAILED, verdict, nullptr);
  return FALSE;
}

}  // namespace ox
