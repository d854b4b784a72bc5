#include "core/transport/stream_transport.h"

#include <ws2tcpip.h>

#include <algorithm>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/transport/stream_answer.h"
#include "protocol/proxy/connect_through_proxy.h"

namespace ox {
namespace {

// The most one receive takes: what the ring has room for, up to this.
constexpr int kReceiveMax = 256 * 1024;
// A ring with less room than this still gets a receive of this size: its
// write then waits until the reader made that much room, so that a reader
// that fell behind wakes this thread once per this many bytes, not per read.
constexpr int kReceiveMin = 64 * 1024;
// While the stream is silent the socket is looked at this often.
constexpr DWORD kLookAgainMs = 200;
constexpr uint32_t kRateBuckets = 100;
constexpr uint32_t kRateWindowMs = 15000;

LogTarget Log() { return LogTarget{GetDebugLog(), 1, "TRANSPRT"}; }

HRESULT HrFromWsa(int error) { return HRESULT_FROM_WIN32(static_cast<DWORD>(error)); }

bool IsRetryableConnectError(int error) {
  switch (error) {
    case 0:
    case WSAENETDOWN:      // 10050
    case WSAENETUNREACH:   // 10051
    case WSAECONNRESET:    // 10054
    case WSAETIMEDOUT:     // 10060
    case WSAECONNREFUSED:  // 10061
    case WSAEHOSTUNREACH:  // 10065
      return true;
    default:
      return false;
  }
}

class Locked {
 public:
  explicit Locked(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~Locked() { LeaveCriticalSection(cs_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

}  // namespace

DWORD StreamRetryDelay(DWORD retryDelay, uint32_t emptyAnswers) {
  if (retryDelay == 0 || retryDelay >= kStreamLongestRetryMs) return retryDelay;
  DWORD delay = retryDelay;
  for (uint32_t i = 0; i < emptyAnswers && delay < kStreamLongestRetryMs; ++i) delay *= 2;
  return std::min(delay, kStreamLongestRetryMs);
}

CStreamTransport::CStreamTransport() {
  InitializeConditionVariable(&readable_);
  InitializeConditionVariable(&writable_);
  meter_.Init(kRateBuckets, kRateWindowMs);
}

CStreamTransport::~CStreamTransport() {
  {
    Locked main(&mainLock_);
    Teardown();
  }
  sink_ = nullptr;
  proxy_.FreeStrings();
}

HRESULT CStreamTransport::Advise(IStreamAdviceSink* sink) {
  if (!sink) return E_INVALIDARG;
  ComPtr<IStreamAdviceSink> old;
  {
    Locked lock(&stateLock_);
    old = std::move(sink_);
    sink_ = RetainCom(sink);
  }
  return S_OK;  // the old sink is released outside the lock
}

HRESULT CStreamTransport::SetProxy(const ProxySettings* proxy) {
  Locked lock(&stateLock_);
  if (proxy) {
    proxy_.Copy(proxy);
  } else {
    proxy_.FreeStrings();
    proxy_ = ProxySettings{};
  }
  return S_OK;
}

HRESULT CStreamTransport::SetConnectParams(const StreamConnectParams* in) {
  if (!in) return E_POINTER;
  Locked lock(&stateLock_);
  StreamConnectParams next = params_;
  const uint32_t m = in->mask;
  if (m & kStreamParamAddress) {
    next.host = in->host;
    next.port = in->port;
  }
  if (m & kStreamParamBlockSize) next.blockSize = in->blockSize;
  if (m & kStreamParamRingSize) next.ringSize = std::max(in->ringSize, kStreamMinRingSize);
  if (m & kStreamParamAttempts) next.connectAttempts = in->connectAttempts;
  if (m & kStreamParamTime) next.timeValue = in->timeValue;
  if (m & kStreamParamRetryDelay) next.retryDelay = in->retryDelay;
  if (m & kStreamParamRequest) next.requestText = in->requestText;
  if (next.timeValue != params_.timeValue && (next.timeValue < 1000 || next.timeValue > 100000))
    return E_INVALIDARG;
  next.mask = 0;
  params_ = std::move(next);
  return S_OK;
}

HRESULT CStreamTransport::GetConnectParams(StreamConnectParams* out) {
  if (!out) return E_POINTER;
  Locked lock(&stateLock_);
  const uint32_t m = out->mask;
  if (m & kStreamParamAddress) {
    out->host = params_.host;
    out->port = params_.port;
  }
  if (m & kStreamParamBlockSize) out->blockSize = params_.blockSize;
  if (m & kStreamParamRingSize) out->ringSize = params_.ringSize;
  if (m & kStreamParamAttempts) out->connectAttempts = params_.connectAttempts;
  if (m & kStreamParamTime) out->timeValue = params_.timeValue;
  if (m & kStreamParamRetryDelay) out->retryDelay = params_.retryDelay;
  if (m & kStreamParamRequest) out->requestText = params_.requestText;
  return S_OK;
}

void CStreamTransport::RaiseLocked(int type, int value) {
  if (sink_) sink_->OnStreamEvent(this, type, value);
}

void CStreamTransport::RaiseError(HRESULT hr) {
  ComPtr<IStreamAdviceSink> sink;
  {
    Locked lock(&stateLock_);
    sink = sink_;
  }
  if (sink) sink->OnStreamEvent(this, kStreamEventError, static_cast<int>(hr));
}

void CStreamTransport::SetState(uint32_t clear, uint32_t set) {
  Locked lock(&stateLock_);
  const uint32_t old = state_;
  state_ = (old & ~clear) | set;
  const uint32_t changed = old ^ state_;
  if (changed & (VXST_STATE_THREAD | VXST_STATE_RUNNING)) {
    if (wakeEvent_) {
      if (state_ & VXST_STATE_RUNNING)
        SetEvent(wakeEvent_);
      else if (state_ & VXST_STATE_THREAD)
        ResetEvent(wakeEvent_);
      else
        SetEvent(wakeEvent_);
    }
    // A reader or writer waiting in the ring is woken when the transport
    // stops (it then fails).
    if (!(state_ & VXST_STATE_RUNNING)) {
      WakeAllConditionVariable(&readable_);
      WakeAllConditionVariable(&writable_);
    }
    if (stopEvent_) {
      if ((state_ & VXST_STATE_RUNNING) && (state_ & VXST_STATE_THREAD))
        ResetEvent(stopEvent_);
      else
        SetEvent(stopEvent_);
    }
  }
  if (changed) RaiseLocked(kStreamEventState, static_cast<int>(changed));
}

uint32_t CStreamTransport::TestState(uint32_t mask) {
  Locked lock(&stateLock_);
  return state_ & mask;
}

HRESULT CStreamTransport::Initialize() {
  Locked main(&mainLock_);
  if (TestState(VXST_STATE_INITIALIZED)) return S_OK;
  HRESULT hr = S_OK;
  {
    Locked lock(&stateLock_);
    hr = CircularBuffer::Create(params_.ringSize, &ring_);
  }
  if (SUCCEEDED(hr)) {
    WSADATA wsa;
    int err = WSAStartup(MAKEWORD(2, 2), &wsa);
    if (err != 0) {
      Log().Print("WSAStartup() failed: %d\n", err);
      hr = static_cast<HRESULT>(kStreamErrWsaStartup);
    } else {
      SetState(0, VXST_STATE_WINSOCK);
      if (wsa.wVersion != MAKEWORD(2, 2)) {
        Log().Print("WSAStartup() returned incompatible version:%04X (requested:%04X)\n", wsa.wVersion,
                    MAKEWORD(2, 2));
        hr = static_cast<HRESULT>(kStreamErrWsaStartup);
      }
    }
  }
  if (SUCCEEDED(hr)) {
    Locked lock(&stateLock_);
    wakeEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    idleEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    stopEvent_.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    dataEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!wakeEvent_ || !idleEvent_ || !stopEvent_ || !dataEvent_)
      hr = static_cast<HRESULT>(kStreamErrInitialize);
  }
  if (SUCCEEDED(hr)) {
    SetState(0, VXST_STATE_THREAD);
    thread_.Reset(CreateThread(nullptr, 0, &CStreamTransport::ThreadProc, this, 0, nullptr));
    if (!thread_) hr = static_cast<HRESULT>(kStreamErrInitialize);
  }
  if (SUCCEEDED(hr)) {
    SetState(0, VXST_STATE_INITIALIZED);
    return S_OK;
  }
  Log().Print("Initialize() failed: %08X. GetLastError()=%d\n", static_cast<unsigned>(hr),
              static_cast<int>(GetLastError()));
  Teardown();
  return hr;
}

void CStreamTransport::CloseSocketLocked() {
  if (socket_ != INVALID_SOCKET) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
}

void CStreamTransport::Teardown() {
  SetState(VXST_STATE_THREAD, 0);
  SetState(VXST_STATE_RUNNING, 0);  // wakes a waiting reader and writer
  {
    Locked lock(&stateLock_);
    EndConnectionLocked();
  }
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    thread_.Reset();
  }
  bool winsock;
  {
    Locked lock(&stateLock_);
    for (UniqueHandle* h : {&wakeEvent_, &idleEvent_, &stopEvent_, &dataEvent_}) h->Reset();
    winsock = (state_ & VXST_STATE_WINSOCK) != 0;
    ring_.reset();
  }
  if (winsock) WSACleanup();
  SetState(0xFFFFFFFF, 0);
}

HRESULT CStreamTransport::Start() {
  if (!TestState(VXST_STATE_INITIALIZED)) return static_cast<HRESULT>(kStreamErrState);
  SetState(0, VXST_STATE_RUNNING);
  return S_OK;
}

HRESULT CStreamTransport::Stop() {
  if (!TestState(VXST_STATE_INITIALIZED)) return static_cast<HRESULT>(kStreamErrState);
  Locked lock(&stateLock_);
  SetState(VXST_STATE_RUNNING, 0);  // wakes a waiting reader and writer
  EndConnectionLocked();
  return S_OK;
}

void CStreamTransport::EndConnectionLocked() {
  if (socket_ == INVALID_SOCKET) return;
  if (state_ & VXST_STATE_CONNECTED) {
    // The receive thread is using the socket: it is only shut down here (its
    // receive then ends at once) and the thread closes it itself. Closing it
    // under the thread's feet would let the system hand the same handle to
    // the next socket of the process while the thread still reads from it.
    shutdown(socket_, SD_BOTH);
  } else {
    CloseSocketLocked();  // ends a connect attempt that is under way
  }
}

HRESULT CStreamTransport::Flush() {
  if (!TestState(VXST_STATE_INITIALIZED)) return static_cast<HRESULT>(kStreamErrState);
  Locked lock(&stateLock_);
  if (!ring_) return static_cast<HRESULT>(kStreamErrState);
  uint32_t n = ring_->Used();
  if (params_.blockSize) n -= n % params_.blockSize;
  if (n) {
    ring_->Discard(n);
    ++flushes_;
    WakeAllConditionVariable(&writable_);
    RaiseLocked(kStreamEventDiscarded, static_cast<int>(n));
  }
  return S_OK;
}

HRESULT CStreamTransport::GetStatistics(StreamStatistics* out) {
  if (!out) return E_POINTER;
  Locked lock(&stateLock_);
  *out = counters_;
  out->bitRate = static_cast<uint32_t>(meter_.Rate(1000)) * 8;
  out->buffered = ring_ ? ring_->Used() : 0;
  out->ringSize = ring_ ? ring_->Capacity() : params_.ringSize;
  out->reserved = 0;
  return S_OK;
}

HRESULT CStreamTransport::Read(void* pv, ULONG cb, ULONG* read) {
  if (read) *read = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  Locked lock(&stateLock_);
  for (;;) {
    if (!(state_ & VXST_STATE_RUNNING) || !ring_) {
      if (readerWants_) {
        readerWants_ = 0;
        SetState(VXST_STATE_READER_WAITING, 0);
      }
      return static_cast<HRESULT>(kStreamErrState);
    }
    // More than the ring holds could never be there: the wait would not end.
    if (cb > ring_->Capacity()) return E_INVALIDARG;
    if (ring_->Used() >= cb) break;
    readerWants_ = cb;
    SetState(0, VXST_STATE_READER_WAITING);
    // Woken by the write that brings the count, or by a stop.
    if (!SleepConditionVariableCS(&readable_, &stateLock_, INFINITE)) {
      readerWants_ = 0;
      SetState(VXST_STATE_READER_WAITING, 0);
      return HRESULT_FROM_WIN32(GetLastError());
    }
  }
  if (readerWants_) {
    readerWants_ = 0;
    SetState(VXST_STATE_READER_WAITING, 0);
  }
  ULONG n = ring_->Read(static_cast<char*>(pv), cb);
  if (read) *read = n;
  if (writerWants_ && ring_->Free() >= writerWants_) {
    WakeConditionVariable(&writable_);
    writerWants_ = 0;
  }
  return S_OK;
}

HRESULT CStreamTransport::Write(const void* pv, ULONG cb, ULONG* written) {
  if (written) *written = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  Locked lock(&stateLock_);
  if (!(state_ & VXST_STATE_RUNNING) || !ring_) return E_ABORT;
  if (cb > ring_->Capacity()) return E_INVALIDARG;
  if (ring_->Free() < cb) {
    // Woken by the read that makes the room, or by a flush or a stop.
    writerWants_ = cb;
    const uint32_t flushes = flushes_;
    do {
      SleepConditionVariableCS(&writable_, &stateLock_, INFINITE);
    } while ((state_ & VXST_STATE_RUNNING) && ring_ && ring_->Free() < cb && flushes_ == flushes);
    writerWants_ = 0;
    // Woken by a stop: nothing more goes into a stopped ring.
    if (!(state_ & VXST_STATE_RUNNING) || !ring_) return E_ABORT;
    if (ring_->Free() < cb) {
      // Woken by a flush that left too little room: the oldest data goes.
      uint32_t n = cb;
      if (params_.blockSize) n = (cb + params_.blockSize - 1) / params_.blockSize * params_.blockSize;
      n = ring_->Discard(n);
      RaiseLocked(kStreamEventDiscarded, static_cast<int>(n));
    }
  }
  ULONG n = ring_->Write(static_cast<const char*>(pv), cb);
  if (written) *written = n;
  const uint32_t used = ring_->Used();
  RaiseLocked(kStreamEventBuffered, static_cast<int>(used));
  if (readerWants_ && used >= readerWants_) WakeConditionVariable(&readable_);
  return S_OK;
}

DWORD WINAPI CStreamTransport::ThreadProc(void* self) {
  static_cast<CStreamTransport*>(self)->RunThread();
  return 0;
}

void CStreamTransport::RunThread() {
  for (;;) {
    HANDLE wake, idle;
    {
      Locked lock(&stateLock_);
      wake = wakeEvent_;
      idle = idleEvent_;
    }
    SetEvent(idle);
    if (WaitForSingleObject(wake, INFINITE) != WAIT_OBJECT_0) {
      RaiseError(HRESULT_FROM_WIN32(GetLastError()));
      return;
    }
    if (!TestState(VXST_STATE_THREAD)) return;
    ResetEvent(idle);
    ReceiveLoop();
  }
}

bool CStreamTransport::PauseWhileRunning(DWORD ms) {
  HANDLE stop;
  {
    Locked lock(&stateLock_);
    stop = stopEvent_;
  }
  if (WaitForSingleObject(stop, ms) != WAIT_TIMEOUT) return false;
  return TestState(VXST_STATE_RUNNING | VXST_STATE_THREAD) == (VXST_STATE_RUNNING | VXST_STATE_THREAD);
}

void CStreamTransport::ReceiveLoop() {
  const uint32_t kAlive = VXST_STATE_THREAD | VXST_STATE_RUNNING;
  std::unique_ptr<char[]> buf(new char[kReceiveMax]);
  HANDLE ready, stop;
  {
    Locked lock(&stateLock_);
    ready = dataEvent_;
    stop = stopEvent_;
  }
  uint32_t emptyAnswers = 0;  // connections in a row that brought no stream byte
  DWORD lastStreamTick = GetTickCount();  // the stream's last byte (or the start)
  while (TestState(kAlive) == kAlive) {
    SetState(0, VXST_STATE_CONNECTING);
    std::unique_ptr<char[]> early;
    UINT earlyCount = 0;
    SOCKET s = INVALID_SOCKET;
    HRESULT hr = Connect(&early, &earlyCount);
    if (FAILED(hr)) {
      EndFailedConnect();
      return;
    }
    DWORD retryDelay;
    uint32_t attempts;
    std::string request;
    {
      Locked lock(&stateLock_);
      s = socket_;
      if (s == INVALID_SOCKET || !(state_ & VXST_STATE_RUNNING)) {
        // Stopped right after the connect (the socket is gone already).
        CloseSocketLocked();
        SetState(VXST_STATE_CONNECTING | VXST_STATE_CONNECTED, 0);
        return;
      }
      retryDelay = params_.retryDelay;
      attempts = params_.connectAttempts ? params_.connectAttempts : 1;
      counters_ = {};
      counters_.startTick = GetTickCount();
      request = params_.requestText;
      // From here on Stop only shuts the socket down; this thread closes it.
      SetState(VXST_STATE_CONNECTING, VXST_STATE_CONNECTED);
    }
    if (!request.empty()) {
      // The whole text goes out; a failure shows in the first receive.
      SendAll(s, request.data(), static_cast<UINT>(request.size()));
    }
    // From here on the socket does not block and the system signals `ready`
    // when data or the peer's close is there (see ReceiveSome).
    hr = S_OK;
    if (WSAEventSelect(s, ready, FD_READ | FD_CLOSE) != 0) {
      Log().Print("WSAEventSelect() failed: WSAGetLastError()=%d\n", WSAGetLastError());
      hr = E_FAIL;
    }

    StreamAnswerReader answer;
    bool delivered = false;
    auto take = [&](const char* data, int size) -> HRESULT {
      {
        Locked lock(&stateLock_);
        counters_.bytesReceived += static_cast<uint64_t>(size);
        meter_.Add(static_cast<uint32_t>(size));
      }
      const char* out;
      size_t outSize;
      const bool wasHeader = answer.state() != StreamAnswerReader::State::kStream;
      if (!answer.Feed(data, static_cast<size_t>(size), &out, &outSize)) {
        Log().Print("Stream answer header longer than %u bytes\n",
                    static_cast<unsigned>(kStreamAnswerHeaderLimit));
        return E_FAIL;
      }
      if (wasHeader && answer.state() == StreamAnswerReader::State::kStream && answer.status() != -1 &&
          answer.status() != 200)
        Log().Print("Stream answer: %s\n", answer.statusLine().c_str());
      if (outSize == 0) return S_OK;
      delivered = true;
      lastStreamTick = GetTickCount();
      return Deliver(out, outSize);
    };
    // Bytes an HTTP proxy delivered together with its answer are the
    // start of the stream.
    if (hr == S_OK && earlyCount) hr = take(early.get(), static_cast<int>(earlyCount));
    while (hr == S_OK) {
      int room;
      {
        Locked lock(&stateLock_);
        room = ring_ ? static_cast<int>(std::min<uint32_t>(ring_->Free(), kReceiveMax)) : 0;
      }
      int got = 0;
      hr = ReceiveSome(s, ready, stop, buf.get(), std::max(room, kReceiveMin), &got);
      if (hr != S_OK) break;
      hr = take(buf.get(), got);
    }
    {
      Locked lock(&stateLock_);
      counters_.endTick = GetTickCount();
      CloseSocketLocked();
      SetState(VXST_STATE_CONNECTING | VXST_STATE_CONNECTED, 0);
    }
    if (delivered) {
      emptyAnswers = 0;
      continue;
    }
    // A connection that brought no stream byte is a connect that failed. A
    // box that closes at once, or whose answer is refused, is not asked
    // again at once, and ever less often while it keeps doing so; not once
    // its attempts are used up, nor once the stream has been without a
    // byte for the silence time-out (the last try comes when it runs out).
    const DWORD silent = GetTickCount() - lastStreamTick;
    if (emptyAnswers >= attempts || silent >= silenceMs_) {
      EndFailedConnect();
      return;
    }
    const DWORD pause = std::min(StreamRetryDelay(retryDelay, emptyAnswers++), silenceMs_ - silent);
    if (!PauseWhileRunning(pause)) return;
  }
}

void CStreamTransport::EndFailedConnect() {
  // The sink hears why the stream ends before a waiting reader fails:
  // a reader's failure goes its own way (through the playback graph) and
  // must not come first with a reason of its own, a stopped stream. So the
  // error goes out while the transport still runs, then it stops.
  if (TestState(VXST_STATE_RUNNING)) RaiseError(static_cast<HRESULT>(kStreamErrConnect));
  SetState(VXST_STATE_RUNNING | VXST_STATE_CONNECTING | VXST_STATE_CONNECTED, 0);
}

HRESULT CStreamTransport::Deliver(const char* data, size_t size) {
  while (size) {
    ULONG n = static_cast<ULONG>(std::min<size_t>(size, kReceiveMax));
    ULONG written = 0;
    HRESULT hr = Write(data, n, &written);
    if (FAILED(hr)) return hr;
    data += n;
    size -= n;
  }
  return S_OK;
}

HRESULT CStreamTransport::Connect(std::unique_ptr<char[]>* early, UINT* earlyCount) {
  std::wstring host;
  uint16_t port;
  uint32_t attempts;
  DWORD delay;
  ProxySettings proxy = {};
  {
    Locked lock(&stateLock_);
    CloseSocketLocked();
    host = params_.host;
    port = params_.port;
    attempts = params_.connectAttempts ? params_.connectAttempts : 1;
    delay = params_.retryDelay;
    proxy.Copy(&proxy_);
  }
  struct ProxyCopy {
    ProxySettings* p;
    ~ProxyCopy() { p->FreeStrings(); }
  } freeProxy{&proxy};

  const int earlySize = static_cast<int>(kStreamAnswerHeaderLimit);
  early->reset(new char[earlySize]);
  *earlyCount = 0;
  SOCKET s = INVALID_SOCKET;
  for (uint32_t attempt = 0;; ++attempt) {
    {
      Locked lock(&stateLock_);
      if (!(state_ & VXST_STATE_RUNNING)) return E_ABORT;
      s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (s == INVALID_SOCKET) {
        int err = WSAGetLastError();
        Log().Print("socket() failed: WSAGetLastError()=%d\n", err);
        return HrFromWsa(err);
      }
      socket_ = s;
    }
    HRESULT hr = ConnectThroughProxy(s, 0, port, host.c_str(), &proxy, early->get(), earlySize, earlyCount);
    if (SUCCEEDED(hr)) break;
    const int err = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : WSAGetLastError();
    {
      Locked lock(&stateLock_);
      if (!(state_ & VXST_STATE_RUNNING)) return E_ABORT;
      CloseSocketLocked();  // each attempt on a fresh socket
    }
    if (IsRetryableConnectError(err) && attempt < attempts) {
      if (!PauseWhileRunning(delay)) return E_ABORT;
      continue;
    }
    Log().Print("connect(%ws:%d) failed: WSAGetLastError()=%d\n", host.c_str(), port, err);
    return hr;
  }
  return S_OK;
}

HRESULT CStreamTransport::ReceiveSome(SOCKET s, HANDLE ready, HANDLE stop, char* buf, int size,
                                      int* got) {
  *got = 0;
  // One wait until the system says data is there, then one receive of all
  // that fits: a burst of the stream costs one wake-up of this thread,
  // however it was cut into packets. When more arrived than fitted, the
  // receive has the system signal the event again and the next wait returns
  // at once. The box's close is signalled once: when it came with data that
  // this receive took, the next wait sees nothing, so a wait that ends with
  // nothing is followed by a receive that finds the close (or nothing).
  const DWORD start = GetTickCount();
  for (;;) {
    switch (WaitForData(ready, stop, start)) {
      case Wait::kData:
        break;
      case Wait::kStopped:
        return E_ABORT;
      case Wait::kSilent:
        // Silent for the whole time-out, or the wait failed: the transport stops.
        SetState(VXST_STATE_RUNNING, 0);  // wakes a waiting reader
        return E_ABORT;
    }
    const int n = recv(s, buf, size, 0);
    if (n > 0) {
      *got = n;
      return S_OK;
    }
    const int err = n == 0 ? 0 : WSAGetLastError();
    if (n < 0 && err == WSAEWOULDBLOCK) continue;  // nothing yet
    if (!TestState(VXST_STATE_RUNNING)) return E_ABORT;
    if (n == 0) return S_FALSE;
    Log().Print("recv() failed. WSAGetLastError()=%d\n", err);
    return HrFromWsa(err);
  }
}

CStreamTransport::Wait CStreamTransport::WaitForData(HANDLE ready, HANDLE stop, DWORD start) {
  const DWORD waited = GetTickCount() - start;
  const DWORD silence = silenceMs_;
  if (waited >= silence) return Wait::kSilent;
  const HANDLE both[2] = {ready, stop};
  switch (WaitForMultipleObjects(2, both, FALSE, std::min(kLookAgainMs, silence - waited))) {
    case WAIT_OBJECT_0:
    case WAIT_TIMEOUT:  // a look at the socket (see ReceiveSome)
      return Wait::kData;
    case WAIT_OBJECT_0 + 1:
      return Wait::kStopped;
    default:
      return Wait::kSilent;
  }
}

}  // namespace ox
