// The ASF demultiplexer: splits an ASF byte stream into media samples.
//
// It works in pull mode (it reads a byte source given at Open) or push mode
// (the host pushes byte blocks). It validates the header, keeps one state
// record per stream, parses the fixed-size data packets, assembles media
// objects into samples the host lends it, deciphers protected samples (TEA,
// whole 16-byte groups of audio objects and video key frames), timestamps
// them and hands them back through IAsfDemuxCallback. It can copy the stream
// into a recording while it runs (AsfRecorder).
//
// IAsfDemux and IAsfDemuxHeader list their operations in the order of the
// Windows interfaces' vtable slots (3 onward), without IUnknown: the reader
// filter wraps this object for COM.
//
// Threads. One lock serialises Open, Close, ProcessStreamData, PushData, the
// stream and header queries, EnableDump and the header build operations.
// The packet loop holds it, also while it waits for a lent buffer. Abort,
// AddSampleBuffer, ReleaseStreamBuffers, SetKey, SetBufferLevel,
// GetBufferLevel, GetPacketCount and ResetTimestamps do not wait for it, so
// other threads can lend buffers and end waits while the loop runs.
//
// Header build. BeginHeader(true) opens a build and BeginHeader(false)
// closes it; the lock is not held between the calls. While a build is open
// the other locked operations (Open and Close included) are refused with
// kBusy, and the build operations are refused outside a build.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filters/asf/asf_format.h"
#include "filters/asf/asf_log.h"
#include "filters/asf/asf_packet.h"
#include "filters/asf/asf_recorder.h"
#include "filters/asf/asf_types.h"
#include "common/buffer/circular_buffer.h"
#include "common/cipher/tea.h"

namespace ox::asf {

class IAsfDemux {
 public:
  virtual HResult Open(IAsfDemuxCallback* callback, IAsfByteSource* source) = 0;       // 3
  virtual HResult Close() = 0;                                                           // 4
  virtual HResult ProcessStreamData(int limit) = 0;                                      // 5
  virtual HResult GetStreamInfo(AsfStreamDescription* out, unsigned streamNumber) = 0;   // 6
  virtual unsigned GetStreamCount() = 0;                                                 // 7
  virtual int GetNextStreamNumber() = 0;                                                 // 8
  virtual HResult PushData(const uint8_t* data, unsigned length) = 0;                    // 9
  virtual HResult GetHeaderObject(unsigned index, uint8_t* buffer, unsigned* size) = 0;  // 10
  virtual HResult GetHeaderObjectByType(int typeCode, uint8_t* buffer, unsigned* size,
                                        int ordinal) = 0;                                // 11
  virtual HResult AddSampleBuffer(unsigned streamNumber, IAsfSample* sample) = 0;        // 12
  virtual HResult ReleaseStreamBuffers(unsigned streamNumber) = 0;                       // 13
  virtual HResult Abort() = 0;                                                           // 14
  virtual unsigned GetPacketSize() = 0;                                                  // 15
  virtual unsigned GetMaxBitrate() = 0;                                                  // 16
  virtual unsigned GetPacketCount() = 0;                                                 // 17
  virtual HResult SetBufferLevel(unsigned targetMs, unsigned currentMs) = 0;             // 18
  virtual unsigned GetBufferLevel() = 0;                                                 // 19
  virtual HResult ResetTimestamps() = 0;                                                 // 20
  virtual HResult SetDumpFileName(const wchar_t* name) = 0;                              // 21
  virtual HResult EnableDump(int enable) = 0;                                            // 22
  virtual HResult SetKey(const uint8_t* key, unsigned length) = 0;                       // 23

 protected:
  ~IAsfDemux() = default;
};

// Builds the stream description from header objects supplied by the caller.
class IAsfDemuxHeader {
 public:
  virtual HResult BeginHeader(bool begin) = 0;                                           // 3
  virtual HResult AddHeaderObject(int typeCode, const uint8_t* bytes, unsigned length,
                                  int index) = 0;                                        // 4
  virtual HResult AddFileProperties(unsigned packetSize) = 0;                            // 5
  virtual HResult CreateStream(int streamNumber, const AsfGuid* streamType,
                               const uint8_t* typeData, unsigned typeLength,
                               const uint8_t* errorData, unsigned errorLength) = 0;      // 6

 protected:
  ~IAsfDemuxHeader() = default;
};

// The host's environment: its log (may be null) and the recorder's file
// system (null: the C runtime's files). Both must outlive the demultiplexer.
struct AsfDemuxHost {
  IAsfLogSink* log = nullptr;
  IAsfFileSystem* fileSystem = nullptr;
  // Pause between the attempts to read the start of the header in pull mode.
  int headerRetrySleepMs = 50;
  // Called on the packet loop's thread when a stream has no lent buffer left
  // and the loop is about to wait for one (the lender may have free buffers
  // it has not lent yet); optional. No lock of the demultiplexer is held.
  void (*bufferWanted)(void* context, unsigned streamNumber) = nullptr;
  void* bufferWantedContext = nullptr;
  // The most entries of a recording's index (the fuzz targets keep it
  // small: a filled index costs megabytes a run).
  size_t recordingIndexLimit = kRecordingIndexLimit;
};

class CAsfDemux final : public IAsfDemux, public IAsfDemuxHeader {
 public:
  explicit CAsfDemux(const AsfDemuxHost& host = AsfDemuxHost());
  ~CAsfDemux();
  CAsfDemux(const CAsfDemux&) = delete;
  CAsfDemux& operator=(const CAsfDemux&) = delete;

  // IAsfDemux. The callback and source are not owned; they must stay valid
  // until Close.
  HResult Open(IAsfDemuxCallback* callback, IAsfByteSource* source) override;
  HResult Close() override;
  HResult ProcessStreamData(int limit) override;
  HResult GetStreamInfo(AsfStreamDescription* out, unsigned streamNumber) override;
  unsigned GetStreamCount() override;
  int GetNextStreamNumber() override;
  HResult PushData(const uint8_t* data, unsigned length) override;
  HResult GetHeaderObject(unsigned index, uint8_t* buffer, unsigned* size) override;
  HResult GetHeaderObjectByType(int typeCode, uint8_t* buffer, unsigned* size,
                                int ordinal) override;
  HResult AddSampleBuffer(unsigned streamNumber, IAsfSample* sample) override;
  HResult ReleaseStreamBuffers(unsigned streamNumber) override;
  HResult Abort() override;
  unsigned GetPacketSize() override;
  unsigned GetMaxBitrate() override;
  unsigned GetPacketCount() override;
  HResult SetBufferLevel(unsigned targetMs, unsigned currentMs) override;
  unsigned GetBufferLevel() override;
  HResult ResetTimestamps() override;
  HResult SetDumpFileName(const wchar_t* name) override;
  HResult EnableDump(int enable) override;
  // Accepts 0 bytes (no deciphering) or 16 bytes; any other length is
  // refused with kInvalidArg and the key is unchanged.
  HResult SetKey(const uint8_t* key, unsigned length) override;

  // IAsfDemuxHeader.
  HResult BeginHeader(bool begin) override;
  HResult AddHeaderObject(int typeCode, const uint8_t* bytes, unsigned length,
                          int index) override;
  HResult AddFileProperties(unsigned packetSize) override;
  HResult CreateStream(int streamNumber, const AsfGuid* streamType, const uint8_t* typeData,
                       unsigned typeLength, const uint8_t* errorData,
                       unsigned errorLength) override;

  // The presentation time (microseconds, as the payloads carry it) of the
  // last audio or video payload read, delivered or not; -1 when none was
  // read since the stream's header. How far the stream has come while its
  // objects are not delivered. Read by the packet loop's caller between
  // calls.
  int64_t LastPresentationUs() const { return lastPresentationUs_.load(); }

  // For tests and diagnostics.
  bool Initialised() const { return initialised_; }
  bool Live() const { return live_; }
  uint32_t HeaderLength() const { return headerLength_; }
  const AsfRecorder& Recorder() const { return recorder_; }
  unsigned KeyLength() const;
  // True when the key field holds only zero bytes (after Close).
  bool KeyIsZero() const;

 private:
  struct StreamState {
    uint32_t kind = kStreamOther;
    AsfStreamDescription description;
    StreamProperties properties;
    // Assembly of the current media object.
    ComPtr<IAsfSample> sample;
    bool largeSample = false;
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t assembled = 0;
    uint32_t objectSize = 0;
    int64_t presentationUs = -1;
    bool keyFrame = false;
    bool shortageLogged = false;
    int64_t baseTime = -1;  // microseconds

    // Forgets the object being assembled and its sample.
    void ClearAssembly() {
      sample = nullptr;
      largeSample = false;
      data = nullptr;
      capacity = 0;
      assembled = 0;
      objectSize = 0;
      presentationUs = -1;
    }
  };

  // The lent buffers of every stream and the abort signal that ends waits.
  class BufferQueues {
   public:
    HResult Push(unsigned stream, ComPtr<IAsfSample> sample);
    bool Exists(unsigned stream);
    // The next buffer of the stream; waits while none is lent, until Abort.
    // With no buffer there, wanted (when given) is called before the wait.
    ComPtr<IAsfSample> PopWait(unsigned stream, void (*wanted)(void*, unsigned) = nullptr,
                               void* context = nullptr);
    void ReleaseStream(unsigned stream);
    void ReleaseAll();
    void SetAborted(bool aborted);

   private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool aborted_ = false;
    bool used_ = false;  // some queue was created since the last ReleaseAll
    bool exists_[kStreamSlots] = {};
    // Made when a stream is first lent a buffer (or taken from spare_).
    using Queue = std::deque<ComPtr<IAsfSample>>;
    std::unique_ptr<Queue> queues_[kStreamSlots];
    // Released queues, emptied, for the next streams lent buffers: a
    // demultiplexer is closed and reopened often, and its queues made anew
    // each time were a good part of the cost of a short stream.
    std::vector<std::unique_ptr<Queue>> spare_;
    // Empties the taken queues outside the lock (their samples' owners may
    // call back), then keeps them in spare_.
    void Recycle(std::unique_ptr<Queue>* taken, unsigned count);
  };

  using Lock = std::unique_lock<std::recursive_mutex>;
  // Takes the lock; false (with kBusy) while a header build is open.
  bool LockForCall(Lock* lock);

  HResult Initialise(bool fromStream);
  void End(bool freeHeaderRecords);
  HResult ReadData(uint8_t* dst, uint32_t n);
  HResult PeekData(uint8_t* dst, uint32_t n);
  // ReadData or PeekData of header bytes; in pull mode a short read is
  // waited out (see Initialise).
  HResult ReadHeaderBytes(uint8_t* dst, uint32_t n, bool peek);
  HResult Demux();
  HResult DemuxPacket();
  HResult HandleNewHeader(uint32_t at);
  ComPtr<IAsfSample> ObtainSample(unsigned sn, uint32_t size, bool* large);
  void AssemblePayload(unsigned sn, StreamState& st, bool keyFrame, uint8_t number,
                       const uint8_t* data, uint32_t length, uint32_t offset, uint32_t objectSize,
                       int64_t ptUs, bool drop, bool completeOnAppend);
  void ReturnSample(unsigned sn, StreamState& st);
  void Deliver(unsigned sn, StreamState& st);
  void ApplyPendingRequests();
  void ApplyReset();
  HResult ApplyDump();
  int64_t PresentationUs(uint32_t ms) const;
  void ZeroKey();

  AsfLog log_;
  const int headerRetrySleepMs_;
  void (*const bufferWanted_)(void*, unsigned);
  void* const bufferWantedContext_;
  std::recursive_mutex lock_;
  bool buildOpen_ = false;

  IAsfDemuxCallback* callback_ = nullptr;
  // The same, for SetBufferLevel, which runs without the lock.
  std::atomic<IAsfDemuxCallback*> levelCallback_{nullptr};
  IAsfByteSource* source_ = nullptr;
  bool initialised_ = false;

  std::vector<HeaderRecord> records_;
  FileProperties fileProperties_{};
  uint32_t packetSize_ = 0;
  std::atomic<uint32_t> publishedPacketSize_{0};
  std::atomic<uint32_t> publishedMaxBitrate_{0};
  std::unique_ptr<StreamState> streams_[kStreamSlots];
  // The slots of streams_ a header filled, in increasing order (a header
  // gives at most kMaxStreamProperties): End and Initialise walk these, not
  // every slot.
  uint8_t filled_[kMaxStreamProperties] = {};
  unsigned filledCount_ = 0;
  unsigned streamCount_ = 0;
  int lastStreamReturned_ = -1;
  bool hasVideo_ = false;
  bool videoStreams_[kStreamSlots] = {};
  uint8_t lastObjectNumber_[kStreamSlots] = {};
  bool discontinuity_[kStreamSlots] = {};
  std::atomic<bool> pendingRelease_[kStreamSlots];
  std::atomic<bool> anyPendingRelease_{false};
  BufferQueues queues_;

  CircularBuffer ring_;
  std::vector<uint8_t> headerBuffer_;
  std::vector<uint8_t> packetBuffer_;
  uint32_t headerLength_ = 0;
  // Packets left in the Data Object; -1 when its end is not known (a live
  // stream, or a header built from supplied objects).
  int64_t packetsLeft_ = -1;
  bool live_ = false;
  int64_t sharedBase_ = -1;
  AsfPacketInfo packet_;

  std::atomic<uint32_t> threshold_{5000};
  std::atomic<uint32_t> bufferLevel_{0};
  std::atomic<uint32_t> packetCount_{0};
  std::atomic<int64_t> lastPresentationUs_{-1};
  std::atomic<bool> resetRequested_{false};

  mutable std::mutex keyLock_;
  unsigned keyLength_ = 0;
  TeaKey key_{};

  std::mutex nameLock_;
  std::wstring dumpFileName_;
  AsfRecorder recorder_;
  int dumpEnabled_ = 0;
};

}  // namespace ox::asf
