// The stream connection of a box: CStreamTransport opens its own TCP
// connection (directly or through the configured proxy), sends the request
// text the player gives it, receives the stream on a thread of its own into
// a ring buffer and offers the buffered bytes as an ISequentialStream whose
// reads block until the asked count is there. It reconnects by itself while
// it runs, reports its state to an IStreamAdviceSink and keeps traffic
// counters with a bit-rate meter.
//
// Calling order of the player: construct (make_com); Advise; SetProxy;
// SetConnectParams (host, port, ring size, request text); Initialize;
// Start; the reader calls Read until it fails; Stop and Flush as needed;
// Release.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/buffer/circular_buffer.h"
#include "core/stream/rate_meter.h"
#include "core/stream/stream_errors.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"
#include "protocol/oxil.h"

namespace ox {

class CStreamTransport;

// {8E0B1F63-4B3C-4D8C-9A51-6C2F2E7D1A40}
inline constexpr IID IID_IStreamAdviceSink = {
    0x8E0B1F63, 0x4B3C, 0x4D8C, {0x9A, 0x51, 0x6C, 0x2F, 0x2E, 0x7D, 0x1A, 0x40}};

enum StreamEventType : int {
  kStreamEventError = 0,     // value: the HRESULT
  kStreamEventBuffered = 1,  // value: the buffered byte count after a write
  kStreamEventDiscarded = 2, // value: bytes discarded (overflow or flush)
  kStreamEventState = 3,     // value: the state bits that changed
};

// Implemented by the player. Events are raised on the thread that caused
// them: 1, 2 and 3 WITH the transport's state lock held, 0 without it. An
// implementation must therefore not call back into the transport from
// events 1-3 on another thread's behalf, nor wait there for a thread that
// may be calling the transport (Read, Stop, Flush, GetStatistics all take
// the state lock): it should note the event and return, and act on it from
// its own thread.
struct IStreamAdviceSink : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnStreamEvent(CStreamTransport* transport, int type,
                                                  int value) = 0;
};

// State bits.
enum : uint32_t {
  VXST_STATE_INITIALIZED = 0x01,
  VXST_STATE_WINSOCK = 0x02,
  VXST_STATE_THREAD = 0x04,
  VXST_STATE_RUNNING = 0x08,
  VXST_STATE_CONNECTING = 0x10,
  VXST_STATE_CONNECTED = 0x20,
  VXST_STATE_READER_WAITING = 0x40,
};

// Mask bits of StreamConnectParams: which fields an update applies.
enum : uint32_t {
  kStreamParamAddress = 0x01,   // host and port
  kStreamParamAttempts = 0x02,
  kStreamParamTime = 0x04,
  kStreamParamBlockSize = 0x10,
  kStreamParamRingSize = 0x20,
  kStreamParamRequest = 0x40,
  kStreamParamRetryDelay = 0x200,
};

inline constexpr uint32_t kStreamMinRingSize = 0x200000;

struct StreamConnectParams {
  uint32_t mask = 0;
  std::wstring host;                        // box host name or dotted address
  uint16_t port = 0;
  uint32_t blockSize = 0;                   // discards are rounded to whole blocks
  uint32_t ringSize = kStreamMinRingSize;   // never below 2 MiB
  uint32_t connectAttempts = 0xFFFFFFFF;    // retries of a failing connect; 0 counts as 1
  uint32_t timeValue = 0;                   // ms, accepted within 1000..100000 (not used here)
  uint32_t retryDelay = 1000;               // ms before each retry
  std::string requestText;                  // sent after each successful connect
};

// The 32-byte traffic counters, with the rate, the buffered count and the
// ring size filled in.
struct StreamStatistics {
  uint32_t startTick;     // of the current connection
  uint32_t endTick;       // at which the last connection ended
  uint64_t bytesReceived; // on the current connection
  uint32_t bitRate;       // received bits per second
  uint32_t buffered;
  uint32_t ringSize;
  uint32_t reserved;
};
static_assert(sizeof(StreamStatistics) == 32);

// The pause before the stream is asked again after a connection that brought
// no stream byte (the box closed at once, or its answer was refused), the
// emptyAnswers-th such connection in a row counting from 0: the retry delay,
// doubled with every further one up to kStreamLongestRetryMs (a longer retry
// delay stays as it is). A connection that brings the stream starts the
// count again.
//
// Such a connection is a failed connect: it is asked again while the
// connect attempts last (each one a retry, as for a refused connect) and
// while the stream has been without a byte for less than the silence
// time-out (counted from its last byte, or from Start when none came);
// then the transport stops as after a connect that failed (sink event 0
// with kStreamErrConnect, raised before the stop fails a waiting Read). A
// box that closes the stream's connection at its end, and answers each new
// one with its header alone, thus ends the stream within the same minute
// as one that keeps it open and silent.
inline constexpr DWORD kStreamLongestRetryMs = 30000;
DWORD StreamRetryDelay(DWORD retryDelay, uint32_t emptyAnswers);

class CStreamTransport final : public ComObject<CStreamTransport, ISequentialStream> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CStreamTransport, ISequentialStream>(IID_ISequentialStream)};

  CStreamTransport();

  HRESULT Advise(IStreamAdviceSink* sink);
  HRESULT SetProxy(const ProxySettings* proxy);
  HRESULT SetConnectParams(const StreamConnectParams* params);
  HRESULT GetConnectParams(StreamConnectParams* out);
  HRESULT Initialize();
  HRESULT Start();
  HRESULT Stop();
  HRESULT Flush();
  uint32_t TestState(uint32_t mask);
  HRESULT GetStatistics(StreamStatistics* out);

  // ISequentialStream. Read returns exactly cb bytes or fails: 0x93200003
  // when the transport is not running or stops while waiting, E_INVALIDARG
  // for more bytes than the ring can ever hold. Write (the receive thread's)
  // fails with E_ABORT when the transport is stopped, also when the stop
  // ends its wait for room; it then stores nothing.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override;

  // How long the stream may stay silent before the transport stops
  // (60000 ms by default), on one connection or over connections that bring
  // nothing; for tests.
  void SetSilenceTimeoutMs(DWORD ms) { silenceMs_ = ms; }

 protected:
  ~CStreamTransport() override;

 private:
  void SetState(uint32_t clear, uint32_t set);
  void Teardown();
  void RaiseLocked(int type, int value);
  void RaiseError(HRESULT hr);
  static DWORD WINAPI ThreadProc(void* self);
  void RunThread();
  void ReceiveLoop();
  HRESULT Connect(std::unique_ptr<char[]>* leftoverBuf, UINT* leftover);
  // Receives up to size bytes once data is there: S_OK with got > 0, S_FALSE
  // when the box closed the stream, E_ABORT when the transport stopped or
  // the stream stayed silent (which stops it), or the receive's error.
  // ready: the socket's event (WSAEventSelect), stop: the stop event.
  HRESULT ReceiveSome(SOCKET s, HANDLE ready, HANDLE stop, char* buf, int size, int* got);
  enum class Wait { kData, kStopped, kSilent };
  // Waits for ready or stop, at most a while (kData then too); kSilent after
  // the silence time-out counted from start, or when the wait fails.
  Wait WaitForData(HANDLE ready, HANDLE stop, DWORD start);
  HRESULT Deliver(const char* data, size_t size);
  // Sleeps ms unless the transport stops first; false when it stopped.
  bool PauseWhileRunning(DWORD ms);
  void CloseSocketLocked();
  // The end of a connect that failed: unless it was stopped already, the
  // transport tells its sink kStreamErrConnect, and then stops (so a
  // waiting Read fails only after the sink has heard why).
  void EndFailedConnect();
  // Stop's end of the connection (state lock held).
  void EndConnectionLocked();

  CriticalSection mainLock_;
  CriticalSection stateLock_;
  ComPtr<IStreamAdviceSink> sink_;
  std::unique_ptr<CircularBuffer> ring_;
  UniqueHandle thread_;
  UniqueHandle wakeEvent_;
  UniqueHandle idleEvent_;
  UniqueHandle stopEvent_;  // set while not running: ends pauses and waits early
  // Auto-reset; signalled by the system when the connection has data or was
  // closed by the box (WSAEventSelect), consumed by the wait that sees it.
  UniqueHandle dataEvent_;
  SOCKET socket_ = INVALID_SOCKET;
  CONDITION_VARIABLE readable_;  // a waiting Read: its count is there, or stopped
  CONDITION_VARIABLE writable_;  // a waiting Write: room, a flush, or stopped
  uint32_t flushes_ = 0;         // counts flushes, so that a waiting Write sees one
  uint32_t readerWants_ = 0;
  uint32_t writerWants_ = 0;
  uint32_t state_ = 0;
  StreamConnectParams params_;
  StreamStatistics counters_ = {};
  RateMeter meter_;
  ProxySettings proxy_ = {};
  DWORD silenceMs_ = 60000;
};

}  // namespace ox
