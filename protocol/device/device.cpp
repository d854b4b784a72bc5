/*
 * Connects a device to its box and turns the connection's events into results for threads waiting
 * on a message. Connect gives each connection its own forwarder, which hands events to the
 * device's OnEvent; that updates the state, wakes the waiter with the matching sequence number and
 * then calls the sink. Waiter and OnEvent share a record, found through pending_ under lock_. The
 * manual-reset event abort_ ends such waits once the device is going down. Closing a connection,
 * waiting for an event and calling the sink happen with lock_ released, since another thread's
 * event needs that lock to finish.
 */
#include "protocol/device/device.h"

#include <algorithm>
#include <new>

#include "protocol/message/message.h"
#include "protocol/net/critical_section_lock.h"

namespace ox {
namespace {

// WSAENOTCONN and WSAEALREADY as results of the device.
constexpr HRESULT kNotStarted = HRESULT(0x80072749u);
constexpr HRESULT kAlreadyConnected = HRESULT(0x80072735u);

// A null cancel is left out by passing a count of 2, as a null handle would make the whole wait
// fail. With several handles signaled the lowest index is returned, so abort hides done; callers
// therefore look at the record and use the result only to tell a timeout.
DWORD WaitFirst(HANDLE abort, HANDLE done, HANDLE cancel, DWORD ms) {
  const HANDLE handles[3] = {abort, done, cancel};
  return WaitForMultipleObjects(cancel ? 3 : 2, handles, FALSE, ms);
}

}  // namespace

// ---------------------------------------------------------------------------
// COXIL_DeviceNotify

COXIL_DeviceNotify::COXIL_DeviceNotify(COXIL_Device* device, LONG generation)
    : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      device_(device),
      generation_(generation) {}

COXIL_DeviceNotify::~COXIL_DeviceNotify() = default;

// The device pointer is read and the thread noted under one lock, so after Detach a call either
// sees null or is already listed for WaitIdle.
HRESULT COXIL_DeviceNotify::OnEvent(UINT code, HRESULT hr, void* object) {
  const DWORD self = GetCurrentThreadId();
  COXIL_Device* device;
  EnterCriticalSection(&lock_);
  device = device_;
  if (device) in_flight_.push_back(self);
  LeaveCriticalSection(&lock_);
  if (!device) return S_OK;  // a dropped connection's late event
  device->OnEvent(this, code, hr, object);
  EnterCriticalSection(&lock_);
  // Takes out one entry only: a thread that is nested in two calls is listed twice.
  in_flight_.erase(std::find(in_flight_.begin(), in_flight_.end(), self));
  const bool watched = watchers_ > 0;
  LeaveCriticalSection(&lock_);
  // Only when someone waits: a box's events come here one by one, and a
  // kernel call for each would cost more than the rest of their way.
  if (watched) SetEvent(changed_);
  return S_OK;
}

// Stops new calls but does not wait for running ones; WaitIdle must follow before the device may
// go away.
void COXIL_DeviceNotify::Detach() {
  EnterCriticalSection(&lock_);
  device_ = nullptr;
  LeaveCriticalSection(&lock_);
}

// Entries of the calling thread are skipped, or a device released from inside its own notification
// would wait for itself forever.
void COXIL_DeviceNotify::WaitIdle() {
  const DWORD self = GetCurrentThreadId();
  EnterCriticalSection(&lock_);
  ++watchers_;  // from here on every call that ends signals changed_
  for (;;) {
    const bool others = std::any_of(in_flight_.begin(), in_flight_.end(),
                                    [self](DWORD id) { return id != self; });
    if (!others) break;
    LeaveCriticalSection(&lock_);
    // changed_ is auto-reset and wakes one waiter per signal; the 50 ms limit lets a second one
    // look again by itself.
    WaitForSingleObject(changed_, 50);
    EnterCriticalSection(&lock_);
  }
  --watchers_;
  LeaveCriticalSection(&lock_);
}

// ---------------------------------------------------------------------------
// COXIL_Device

COXIL_Device::SMessageData::SMessageData() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Created signaled: until Connect resets it there is no connection worth waiting for.
COXIL_Device::COXIL_Device() : abort_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

// The connection goes first, then each forwarder is detached and waited for, without lock_,
// because a call still running may need that lock to end. Only then may the members be torn down.
COXIL_Device::~COXIL_Device() {
  Disconnect(FALSE);
  DropConnection();
  SetNotify(nullptr);
  for (const auto& f : forwarders_) {
    f->Detach();
    f->WaitIdle();
  }
  forwarders_.clear();
  WipeTexts();
  pending_.clear();
}

void COXIL_Device::WipeTexts() {
  // Zeroed before clear(), which only sets the length and leaves the characters in the buffer.
  if (!password_.empty()) SecureZeroMemory(password_.data(), password_.size() * sizeof(wchar_t));
  user_.clear();
  password_.clear();
  client_name_.clear();
  has_user_ = has_password_ = has_client_name_ = false;
}

UINT32 COXIL_Device::NextSequence() {
  // 1 upward, never 0 and never in the core's range from 0x80000000 on.
  for (;;) {
    // After 0x7FFFFFFF the sum is 0x80000000, which masks to 0 and is skipped; the next,
    // 0x80000001, gives 1.
    const UINT32 n = UINT32(sequence_.fetch_add(1) + 1) & 0x7FFFFFFFu;
    if (n != 0) return n;
  }
}

// Call with lock_ held. The record is compared too, so that a waiter finishing late cannot remove
// a newer record that has taken the same number.
void COXIL_Device::RemoveRecord(UINT32 sequence, const Record& record) {
  auto it = pending_.find(sequence);
  if (it != pending_.end() && it->second == record) pending_.erase(it);
}

size_t COXIL_Device::PendingCount() {
  CriticalSectionLock l(&lock_);
  return pending_.size();
}

// lock_ is held to the end, so an event from the new socket thread waits in OnEvent until the
// state here is complete.
HRESULT COXIL_Device::Connect(const ConnectParams* params) {
  if (!params) return E_POINTER;
  if (started_.load()) return E_UNEXPECTED;
  CriticalSectionLock l(&lock_);
  if (connection_) return kAlreadyConnected;
  ComPtr<COXIL_ClientControlSocket> connection = COXIL_ClientControlSocket::Create(TRUE);
  if (!connection) return E_OUTOFMEMORY;
  // With generation_ at 4 the forwarder carries 5, and the increment below makes it the current
  // one. A failed Start moves on to 6, so anything it still reports is ignored.
  COXIL_DeviceNotify* f = new (std::nothrow) COXIL_DeviceNotify(this, generation_ + 1);
  if (!f) return E_OUTOFMEMORY;
  ComPtr<COXIL_DeviceNotify> forwarder = ComPtr<COXIL_DeviceNotify>::Adopt(f);
  // Forget the sinks of old connections that are gone.
  forwarders_.erase(std::remove_if(forwarders_.begin(), forwarders_.end(),
                                   [](const ComPtr<COXIL_DeviceNotify>& old) {
                                     // A count of 1 means that only this list holds it. Others may
                                     // still be called and stay listed for the destructor to
                                     // detach.
                                     return RefCountOf(old.Get()) == 1;
                                   }),
                    forwarders_.end());
  if (params->proxy) connection->SetProxy(params->proxy);
  connection->SetNotify(forwarder.Get());
  // The flags keep a text that was never set (null) apart from one set to an empty string.
  connection->SetLogin(has_user_ ? user_.c_str() : nullptr, has_password_ ? password_.c_str() : nullptr,
                       has_client_name_ ? client_name_.c_str() : nullptr);
  connection_ = connection;
  ++generation_;
  forwarders_.push_back(forwarder);
  started_.store(true);
  ResetEvent(abort_);
  // The caller passes network byte order, Start takes host order; a null pointer becomes the value
  // for no address.
  const DWORD address = params->address ? ntohl(*params->address) : 0xFFFFFFFFu;
  const HRESULT hr = connection->Start(params->boxId, params->host, address, params->port);
  if (FAILED(hr)) {
    started_.store(false);
    SetEvent(abort_);
    forwarder->Detach();
    connection_ = nullptr;
    ++generation_;
    connection->SetNotify(nullptr);
    return hr;
  }
  return S_OK;
}

// The connection is moved out under the lock but closed outside it: Close stops the socket thread,
// which may itself be waiting for lock_ in OnEvent. Waiters keep their own reference to their
// record, so clearing pending_ does not take it from them. Calling this again without a connection
// is harmless.
void COXIL_Device::DropConnection() {
  ComPtr<COXIL_ClientControlSocket> connection;
  {
    CriticalSectionLock l(&lock_);
    connection = std::move(connection_);
    pending_.clear();
  }
  if (connection) connection->Close(FALSE);
  SetEvent(abort_);
}

// Waiters are released first, then the logout goes out while the connection is still current, and
// only then is its generation retired.
HRESULT COXIL_Device::Disconnect(BOOL graceful) {
  if (!started_.load()) return E_UNEXPECTED;
  SetEvent(abort_);
  if (graceful && connected_.load()) {
    ComPtr<COXIL_ClientControlSocket> connection;
    {
      CriticalSectionLock l(&lock_);
      connection = connection_;
    }
    if (connection) connection->Logout();
  }
  {
    // Detached at once: the device reports the end itself, and what the
    // connection still says while it is being closed (a handshake cut
    // short reports a socket error) is not passed on.
    CriticalSectionLock l(&lock_);
    if (connection_) ++generation_;
  }
  // A null sender passes the generation check, so the device's own reports still arrive.
  if (connected_.load()) OnEvent(nullptr, OXIL_NOTIFY_LOST, E_ABORT, nullptr);
  DropConnection();
  // If the LOST report above found no way to reconnect, OnEvent has already cleared started_ and
  // no FAILED follows. Otherwise started_ is still set and FAILED is reported once.
  if (started_.exchange(false)) OnEvent(nullptr, OXIL_NOTIFY_FAILED, E_ABORT, nullptr);
  return S_OK;
}

HRESULT COXIL_Device::SetNotify(IOXIL_Notify* notify) {
  // Declared before the lock, so it is destroyed after it: the old sink's release runs with lock_
  // free.
  ComPtr<IOXIL_Notify> old;
  CriticalSectionLock l(&lock_);
  old = std::move(sink_);
  sink_ = RetainCom(notify);
  return S_OK;
}

// Replaces all three texts: a null password or client name forgets the earlier one. Connect reads
// them, so a running connection keeps its login.
HRESULT COXIL_Device::SetCredentials(const wchar_t* user, const wchar_t* password,
                                     const wchar_t* clientName) {
  if (!user) return E_INVALIDARG;
  CriticalSectionLock l(&lock_);
  WipeTexts();
  user_ = user;
  has_user_ = true;
  if (password) {
    password_ = password;
    has_password_ = true;
  }
  if (clientName) {
    client_name_ = clientName;
    has_client_name_ = true;
  }
  return S_OK;
}

void COXIL_Device::OnEvent(COXIL_DeviceNotify* from, UINT code, HRESULT hr, void* object) {
  ComPtr<IOXIL_Notify> sink;
  bool drop = false;
  {
    CriticalSectionLock l(&lock_);
    if (from && from->Generation() != generation_) return;  // a replaced connection
    if (code == OXIL_NOTIFY_CONNECTED) connected_.store(true);
    if (code == OXIL_NOTIFY_LOST) connected_.store(false);
    if ((code == OXIL_NOTIFY_SENT || code == OXIL_NOTIFY_MESSAGE) && object) {
      auto* message = static_cast<IOXIL_Message*>(object);
      MessageHeader* h = message->Header();
      auto it = h ? pending_.find(h->sequence) : pending_.end();
      if (it != pending_.end()) {
        if (SUCCEEDED(hr)) {
          if (code == OXIL_NOTIFY_MESSAGE)
            it->second->reply = RetainCom(message);
          else
            it->second->sent = TRUE;
        }
        // Signaled on failure as well; with neither reply nor sent set, the waiter returns
        // E_ABORT.
        SetEvent(it->second->event);
      }
    } else if (FAILED(hr)) {
      // Keep a connection that is about to re-establish itself.
      if (!connection_ || !connection_->CanReconnect()) {
        drop = true;
        started_.store(false);
      }
    }
    sink = sink_;
  }
  // Dropped before the sink is told, so a handler that asks already finds the device disconnected.
  if (drop) DropConnection();
  if (!sink) return;
  const bool passObject = code == OXIL_NOTIFY_ADDRESS || code == OXIL_NOTIFY_SENT ||
                          code == OXIL_NOTIFY_MESSAGE;
  sink->OnEvent(code, hr, passObject ? object : static_cast<IOXIL_Device*>(this));
}

// With waitMs 0 the message is only queued and no record is made. Otherwise the call returns once
// the message is sent or answered, or the wait ends.
HRESULT COXIL_Device::PostMessage(IOXIL_Message* message, DWORD waitMs, HANDLE cancelEvent) {
  if (!message || !message->Header()) return E_POINTER;
  if (!started_.load()) return kNotStarted;
  ComPtr<COXIL_ClientControlSocket> connection;
  {
    CriticalSectionLock l(&lock_);
    connection = connection_;
  }
  if (!connection) return E_FAIL;

  Record record;
  bool created = false;
  UINT32 sequence = 0;
  if (waitMs != 0) {
    MessageHeader* h = message->Header();
    // Numbered before queueing, since sending may start inside QueueSend and OnEvent matches on
    // this number.
    if (h->sequence == 0) h->sequence = NextSequence();
    sequence = h->sequence;
    CriticalSectionLock l(&lock_);
    auto it = pending_.find(sequence);
    if (it != pending_.end()) {
      // SendMessageWait has registered its record already; it is shared here, and created stays
      // false so that its owner removes it.
      record = it->second;
    } else {
      record = std::make_shared<SMessageData>();
      record->message = RetainCom(message);
      pending_[sequence] = record;
      created = true;
    }
  }
  EncryptPayload(message);  // a length that is not a multiple of 8 goes in the clear
  const HRESULT hr = connection->QueueSend(message);
  if (waitMs == 0) return hr;
  if (FAILED(hr)) {
    if (created) {
      CriticalSectionLock l(&lock_);
      RemoveRecord(sequence, record);
    }
    return hr;
  }
  const DWORD r = WaitFirst(abort_, record->event, cancelEvent, waitMs);
  BOOL sent;
  {
    CriticalSectionLock l(&lock_);
    // The record decides, not the wait result: a message sent just as the time ran out still
    // counts, and a reply proves that the request went out.
    sent = record->sent || record->reply;
    if (created) RemoveRecord(sequence, record);
  }
  if (sent) return S_OK;
  if (r == WAIT_TIMEOUT) {
    connection->RemoveFromQueue(message);
    return OXIL_E_TIMEOUT;
  }
  return E_ABORT;
}

// Waits twice on one record, first for the sending in PostMessage, then for the reply, with
// timeoutMs covering both. The caller receives the record's reference to the reply and must
// release it.
HRESULT COXIL_Device::SendMessageWait(IOXIL_Message* request, IOXIL_Message** reply,
                                      DWORD timeoutMs, HANDLE cancelEvent) {
  if (!request || !request->Header() || !reply) return E_POINTER;
  *reply = nullptr;
  if (!started_.load()) return kNotStarted;
  if (timeoutMs == 0) return E_INVALIDARG;
  const DWORD start = GetTickCount();
  const UINT32 sequence = NextSequence();
  request->Header()->sequence = sequence;
  request->Header()->status = 1;
  Record record = std::make_shared<SMessageData>();
  record->message = RetainCom(request);
  {
    CriticalSectionLock l(&lock_);
    // Registered before posting, so that even a reply arriving before PostMessage returns finds
    // its record.
    pending_[sequence] = record;
  }
  HRESULT hr = PostMessage(request, timeoutMs, cancelEvent);
  if (FAILED(hr)) {
    CriticalSectionLock l(&lock_);
    RemoveRecord(sequence, record);
    return hr;
  }
  // Clears the signal left by the sending. The reset must come before the check for a reply: one
  // that came earlier is found by the check, a later one signals again.
  ResetEvent(record->event);
  DWORD left;
  {
    CriticalSectionLock l(&lock_);
    if (record->reply) {
      *reply = record->reply.Detach();
      RemoveRecord(sequence, record);
      return S_OK;
    }
    const DWORD spent = GetTickCount() - start;  // unsigned: right across the wrap
    if (spent >= timeoutMs) {
      RemoveRecord(sequence, record);
      return OXIL_E_TIMEOUT;
    }
    // With a timeout of 5000 and 1200 ms spent on sending, 3800 ms remain for the reply.
    left = timeoutMs - spent;
  }
  const DWORD r = WaitFirst(abort_, record->event, cancelEvent, left);
  {
    CriticalSectionLock l(&lock_);
    if (record->reply) *reply = record->reply.Detach();
    RemoveRecord(sequence, record);
  }
  if (*reply) return S_OK;
  return r == WAIT_TIMEOUT ? OXIL_E_TIMEOUT : E_ABORT;
}

// Wakes the waiter, which removes its own record. With a connection the result tells only whether
// the message left the queue, so it can be S_FALSE although a waiter was woken.
HRESULT COXIL_Device::CancelMessage(IOXIL_Message* message) {
  if (!message || !message->Header()) return E_POINTER;
  bool found = false;
  ComPtr<COXIL_ClientControlSocket> connection;
  {
    CriticalSectionLock l(&lock_);
    auto it = pending_.find(message->Header()->sequence);
    if (it != pending_.end()) {
      SetEvent(it->second->event);
      found = true;
    }
    connection = connection_;
  }
  if (connection) return connection->RemoveFromQueue(message);
  return found ? S_OK : S_FALSE;
}

BOOL COXIL_Device::IsDisconnected() { return !started_.load(); }

BOOL COXIL_Device::IsNotConnected() { return !connected_.load(); }

// The values are read one after another, not as one snapshot; without a connection both counts are
// 0.
HRESULT COXIL_Device::GetStatus(DeviceStatus* status) {
  if (!status) return E_POINTER;
  ComPtr<COXIL_ClientControlSocket> connection;
  {
    CriticalSectionLock l(&lock_);
    connection = connection_;
  }
  status->started = started_.load() ? 1 : 0;
  status->connected = connected_.load() ? 1 : 0;
  status->connectCount = connection ? UINT32(connection->GetConnectCount()) : 0;
  status->retryCount = connection ? UINT32(connection->GetRetryCount()) : 0;
  return S_OK;
}

WORD COXIL_Device::GetSessionId() {
  ComPtr<COXIL_ClientControlSocket> connection;
  {
    CriticalSectionLock l(&lock_);
    connection = connection_;
  }
  return connection ? connection->GetSessionId() : 0;
}

}  // namespace ox

extern "C" HRESULT __cdecl OXIL_CreateDevice(IOXIL_Device** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The nothrow form turns a failed allocation into E_FAIL rather than an exception crossing the C
  // interface.
  ox::COXIL_Device* device = new (std::nothrow) ox::COXIL_Device();
  if (!device) return E_FAIL;
  *out = device;
  return S_OK;
}
