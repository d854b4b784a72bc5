// CAsfReaderFilter: the DirectShow source filter that turns the box's ASF
// stream (an ISequentialStream of raw ASF bytes) into compressed video and
// audio samples on the output pins "V_Out" and "A_Out".
//
// Threads: the host's threads call IKvAsfReader; the graph's thread changes
// the state; a worker thread pulls the source through the demultiplexer,
// which hands finished samples back (IAsfDemuxCallback) to be queued on the
// pins; each pin has a delivery thread that sends its queue downstream.
// Start order: the video pin's thread start, then the audio pin's, then the
// worker's streaming, fixed through the filter's events.
// No thread polls: the worker blocks in the source's read or for a lent
// buffer; a pin's thread sleeps until a sample is queued, a buffer is
// wanted, a stop or the worker's end, and after 10 ms without work runs its
// idle step once (buffering, the end of the source) and then sleeps until
// one of those or a change its idle step answers (the buffering bit
// cleared, the source's end).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "filters/asf/asf_demux.h"
#include "common/media/oxds_interfaces.h"
#include "framework/dshow/dshow_base.h"
#include "framework/handle/handle.h"

namespace ox::oxds {

class CAsfReaderFilter;

// A first-in-first-out queue of media samples shared by one producer and
// one consumer. Push wakes a consumer in PopWait; stopEvent (optional, owned
// by the creator) ends a wait.
class CSampleQueue {
 public:
  explicit CSampleQueue(HANDLE stopEvent = nullptr);
  ~CSampleQueue();
  CSampleQueue(const CSampleQueue&) = delete;
  CSampleQueue& operator=(const CSampleQueue&) = delete;

  void Push(ComPtr<IMediaSample> item);
  ComPtr<IMediaSample> Pop();
  ComPtr<IMediaSample> PopWait(bool wait);
  size_t Count();
  void ReleaseAll();

 private:
  dshow::CritSec lock_;
  std::deque<ComPtr<IMediaSample>> items_;
  UniqueHandle ready_;
  HANDLE stop_;
  bool waiting_ = false;  // a consumer found the queue empty (under lock_)
};

// Base of both output pins: a source-stream pin whose thread delivers the
// samples the demultiplexer filled.
class CAsfOutputPin : public dshow::CBaseOutputPin {
 public:
  CAsfOutputPin(CAsfReaderFilter* filter, const wchar_t* name, bool video);
  ~CAsfOutputPin() override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Builds the stream type from the stream's description.
  HRESULT SetStreamFormat(const asf::AsfStreamDescription& description);
  void SetStreamNumber(unsigned number) { streamNumber_ = number; }
  unsigned StreamNumber() const { return streamNumber_; }
  bool IsVideo() const { return video_; }
  const AM_MEDIA_TYPE& StreamType() const { return streamType_; }

  // The filter queues a sample.
  void Enqueue(ComPtr<IMediaSample> sample);
  // Wakes the thread for another turn (it lends what is free, then waits
  // again): a stop, the worker's end, a flush's returned buffers.
  void Wake();
  // The demultiplexer waits for a buffer of this pin's stream: lend, and
  // keep looking every idle period until one could be lent.
  void BufferWanted();
  // Something the idle step answers changed: a thread that ran its idle
  // step and sleeps runs it again after the idle period.
  void Rearm();
  // Lends every free buffer of the pin's allocator to the demultiplexer;
  // the count lent.
  size_t Lend();
  // Empties the queue (flush).
  void Drain();
  size_t Queued();

  static constexpr long kVideoBufferSize = 0xC000;
  static constexpr long kVideoBuffers = 510;
  static constexpr long kAudioBuffers = 300;
  // A thread without work this long runs its idle step.
  static constexpr DWORD kIdleMs = 10;

 private:
  static DWORD WINAPI ThreadProc(void* self);
  void ThreadMain();
  void ThreadStart();
  void DeliverBatch();
  enum class WaitResult { kWork, kTimeout, kStop };
  // Sleeps until work (a queued sample while streaming), a wake, a stop or
  // the time-out (INFINITE for none).
  WaitResult WaitForWork(DWORD timeoutMs);

  CAsfReaderFilter* reader_;
  const bool video_;
  AM_MEDIA_TYPE streamType_{};
  unsigned streamNumber_;
  long sampleSize_ = 8192;  // audio
  // The delivery thread's sleep; the flags under wakeLock_.
  SRWLOCK wakeLock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE wakeCv_ = CONDITION_VARIABLE_INIT;
  bool sleeping_ = false;  // the thread sleeps on wakeCv_
  bool pending_ = false;   // a wake came since the thread last looked
  bool idle_ = false;      // the idle step ran since the last work
  bool stop_ = false;
  std::atomic<bool> bufferWanted_{false};
  UniqueHandle stopThread_;
  UniqueHandle started_;
  UniqueHandle thread_;
  std::unique_ptr<CSampleQueue> queue_;
  dshow::CritSec queueLock_;
  uint32_t rateWindowStartMs_ = 0;
  uint64_t rateWindowBytes_ = 0;
};

class CAsfReaderFilter final
    : public ComObject<CAsfReaderFilter, dshow::CBaseFilter, IKvAsfReader, IFileSourceFilter,
                       IPersistStream, IAMFilterMiscFlags>,
      private asf::IAsfDemuxCallback {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CAsfReaderFilter, IBaseFilter>(IID_IBaseFilter),
      QiEntryOf<CAsfReaderFilter, IBaseFilter>(IID_IMediaFilter),
      QiEntryOf<CAsfReaderFilter, IBaseFilter>(IID_IPersist),
      QiEntryOf<CAsfReaderFilter, IKvAsfReader>(IID_IKvAsfReader),
      QiEntryOf<CAsfReaderFilter, IFileSourceFilter>(IID_IFileSourceFilter),
      QiEntryOf<CAsfReaderFilter, IPersistStream>(IID_IPersistStream),
      QiEntryOf<CAsfReaderFilter, IAMFilterMiscFlags>(IID_IAMFilterMiscFlags),
  };

  CAsfReaderFilter();

  // IMediaFilter / IBaseFilter
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    return CBaseFilter::GetClassID(clsid);
  }
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  int PinCount() override;
  dshow::CBasePin* GetPin(int index) override;

  // IKvAsfReader
  HRESULT STDMETHODCALLTYPE Open(const wchar_t* name, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE CreatePins(BOOL* hasVideo, BOOL* hasAudio) override;
  HRESULT STDMETHODCALLTYPE SetSource(ISequentialStream* source,
                                      IKvAsfReaderCallback* callback) override;
  HRESULT STDMETHODCALLTYPE GetPacketSize(UINT32* out) override;
  HRESULT STDMETHODCALLTYPE GetMaxBitrate() override;
  HRESULT STDMETHODCALLTYPE SetFlushOnRun(BYTE flag) override;
  HRESULT STDMETHODCALLTYPE Flush(BYTE begin) override;
  HRESULT STDMETHODCALLTYPE GetStatistics(ReaderStatistics* out) override;
  HRESULT STDMETHODCALLTYPE SetBufferTarget(UINT32 ms) override;
  HRESULT STDMETHODCALLTYPE SetFillReporting(BYTE enable) override;
  HRESULT STDMETHODCALLTYPE SetLogSink(IDebugLog* log) override;
  HRESULT STDMETHODCALLTYPE SetRateParameters(double rate, int a, int b) override;
  HRESULT STDMETHODCALLTYPE SetBufferingBypass(int value) override;
  HRESULT STDMETHODCALLTYPE Reserved17() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueuePositionRequest(IPositionRequest* request) override;
  HRESULT STDMETHODCALLTYPE GetPosition(REFERENCE_TIME* out) override;
  HRESULT STDMETHODCALLTYPE SetDumpFileName(const wchar_t* name) override;
  HRESULT STDMETHODCALLTYPE EnableDump(int enable) override;
  HRESULT STDMETHODCALLTYPE GetVideoFormat(BITMAPINFOHEADER* out) override;
  HRESULT STDMETHODCALLTYPE GetAudioFormat(WAVEFORMATEX* out) override;
  HRESULT STDMETHODCALLTYPE SetKey(const BYTE* key, UINT32 length) override;

  // IFileSourceFilter
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;

  // IPersistStream
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

  // IAMFilterMiscFlags
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  // The persisted name's limit in characters.
  static constexpr size_t kMaxNameChars = 260;
  // The largest media object a sample can take (the large pool's buffers).
  static constexpr uint32_t kLargestObject = 0x120000;
  // A run of refusals: media objects refused for their size with no sample
  // delivered since the first of them. The stream ends (kReaderObjectsRefused,
  // or kReaderObjectsRefusedLater when it had delivered samples before)
  // once a run holds at least kRefusedRunObjects refused objects and the
  // stream has moved on kRefusedRunMs of presentation time since its first
  // one. The time is the stream's, not the clock's: after a refused picture
  // the pictures up to the next key frame are dropped without being
  // refused, and a video-only stream (one key frame a second) then refuses
  // one object a second; a slow or stalled source does not count. Any
  // delivered sample (sound or picture) ends the run: a damaged packet among
  // good ones never ends a stream.
  static constexpr uint32_t kRefusedRunObjects = 2;
  static constexpr uint32_t kRefusedRunMs = 2000;

 private:
  friend class CAsfOutputPin;
  ~CAsfReaderFilter() override;

  // IAsfDemuxCallback (worker thread)
  asf::HResult DeliverSample(unsigned streamNumber, ComPtr<asf::IAsfSample> sample,
                             int reserved) override;
  asf::HResult OnStatus(asf::HResult code) override;
  asf::HResult OnHeader() override;
  asf::HResult SetBuffering(asf::HResult status, int buffering) override;
  asf::HResult OnStreamBase(int64_t base) override;
  asf::HResult GetLargeSample(ComPtr<asf::IAsfSample>* out, unsigned size) override;

  // Open without the state check (streaming start, CreatePins).
  HRESULT OpenDemux();
  // Close without forgetting the key.
  void Teardown();

  // Streaming.
  void StreamingStart();
  static DWORD WINAPI WorkerProc(void* self);
  void WorkerMain();
  void RequestStop();
  void WaitWorkerIdle();
  // workerIdle_ and its mirror the pins read without a wait; the pins wake
  // when the worker ends.
  void SetWorkerIdle(bool idle);
  bool WorkerIdle() const { return workerIdleFlag_; }
  void WakePins();
  void RearmPins();
  // The end of the source: the worker marks it and sleeps until a pin's
  // idle step clears it once the queues are empty.
  void MarkSourceEnded();
  void ClearSourceEnded();
  static void OnBufferWanted(void* self, unsigned streamNumber);
  // A media object no sample can take (GetLargeSample): counted in the run
  // of refusals until a sample is delivered.
  void OnObjectRefused(unsigned size);
  // After each packet: whether the run of refusals has lasted the wait (and
  // the worker is to end the stream); logs the cause once.
  bool RefusedRunEnds();
  void StopPinThreads();
  HRESULT ApplyDump();
  HRESULT CreatePools();
  void ReleasePools();
  int FillPercent() const;
  void ReportFill();
  void SetBufferingBit(bool on);
  bool BypassHolds() const { return fillReporting_ && bufferingBypass_ != 0; }
  void StartBuffering();  // pin time-out
  void EndBuffering();    // Run, no free buffer for the demultiplexer
  void CompletePositionRequests();
  void AbortPositionRequests();
  void Notify(int type, int value);
  void Status(HRESULT code);
  bool QueuesEmpty() const {
    return (!videoPin_ || videoPin_->Queued() == 0) && (!audioPin_ || audioPin_->Queued() == 0);
  }
  bool ConnectedVideo() const { return videoPin_ && videoPin_->IsConnected(); }
  bool ConnectedAudio() const { return audioPin_ && audioPin_->IsConnected(); }
  CAsfOutputPin* ClockPin() const { return audioPin_ ? audioPin_ : videoPin_; }

  // Samples the demultiplexer sees are IMediaSamples of ours behind this.
  class CSampleAdapter;
  ComPtr<asf::IAsfSample> Wrap(IMediaSample* sample);

  class CSourceAdapter final : public asf::IAsfByteSource {
   public:
    explicit CSourceAdapter(CAsfReaderFilter* f) : filter_(f) {}
    asf::HResult Read(void* buffer, uint32_t size, uint32_t* read) override;

   private:
    CAsfReaderFilter* filter_;
  };

  std::wstring fileName_;
  bool dirty_ = false;
  CAsfOutputPin* videoPin_ = nullptr;
  CAsfOutputPin* audioPin_ = nullptr;
  std::vector<std::unique_ptr<CAsfOutputPin>> pins_;  // every pin ever made
  std::unique_ptr<asf::CAsfDemux> demux_;
  CSourceAdapter sourceAdapter_{this};
  dshow::CritSec sourceLock_;
  ComPtr<ISequentialStream> source_;
  ComPtr<IKvAsfReaderCallback> callback_;
  dshow::CritSec callbackLock_;
  unsigned streamCount_ = 0;
  uint32_t packetSize_ = 0;
  uint32_t maxBitrate_ = 0;
  std::vector<uint8_t> savedFileProperties_;
  std::vector<uint8_t> savedStreamProperties_[2];
  bool pinsCreated_ = false;
  bool flushOnRun_ = false;
  std::atomic<bool> sourceEnded_{false};
  std::atomic<bool> newHeader_{false};  // a new header was found in the data
  // Since the streaming started, a sample was delivered. The run of
  // refusals (the worker's alone, reset by StreamingStart before the worker
  // starts): the objects refused since the last delivered sample, the size
  // of the last one, and the earliest presentation time (microseconds) the
  // stream had while the run lasted, -1 before the first packet after its
  // start.
  std::atomic<bool> sampleDelivered_{false};
  uint32_t refusedInRun_ = 0;
  uint32_t lastRefusedSize_ = 0;
  int64_t refusedRunStartUs_ = -1;
  UniqueHandle videoStarted_;
  UniqueHandle audioStarted_;
  UniqueHandle audioMayStart_;
  UniqueHandle workerIdle_;
  std::atomic<bool> workerIdleFlag_{true};
  UniqueHandle sourceDrained_;  // auto-reset: a pin cleared sourceEnded
  UniqueHandle stopEvent_;  // set with stopRequested: ends every wait of the streaming
  std::atomic<bool> stopRequested_{false};
  UniqueHandle worker_;
  std::atomic<uint32_t> bufferTargetMs_{0};
  std::atomic<uint32_t> readerFlags_{0};
  std::atomic<bool> bufferingLatched_{false};
  // The demultiplexer asked for a buffer of the clock stream after it had
  // filled every one the pin lent: the reader holds all its pool allows. The
  // next fill report says the buffer is full.
  std::atomic<bool> clockPoolExhausted_{false};
  std::atomic<bool> fillReporting_{false};
  std::atomic<int> bufferingBypass_{0};
  double rate_ = 1.0;
  int rateA_ = 0, rateB_ = 0;
  std::atomic<int64_t> lastDeliveredStart_{0};
  std::atomic<int64_t> latestReceivedStart_{0};
  std::atomic<int64_t> streamBase_{0};
  std::atomic<int64_t> position_{0};
  // Statistics (worker thread; read under the state lock).
  std::atomic<uint32_t> firstVideoMs_{0}, lastVideoMs_{0};
  std::atomic<uint64_t> videoBytes_{0};
  std::atomic<uint32_t> videoBitrate_{0};
  std::atomic<uint32_t> firstAudioMs_{0}, lastAudioMs_{0};
  std::atomic<uint64_t> audioBytes_{0};
  std::atomic<uint32_t> audioBitrate_{0};
  std::atomic<uint32_t> keyFrameIntervalMs_{0}, lastKeyFrameMs_{0};
  std::atomic<uint32_t> frameRate100_{0}, frameWindowStartMs_{0}, frameCount_{0};
  std::wstring dumpFileName_;
  int dumpEnabled_ = 0;
  BYTE key_[16] = {};
  UINT32 keyLength_ = 0;
  ComPtr<IMemAllocator> pools_[3];
  dshow::CritSec requestLock_;
  std::deque<ComPtr<IPositionRequest>> requests_;
};

}  // namespace ox::oxds
