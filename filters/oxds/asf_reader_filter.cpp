#include "filters/oxds/asf_reader_filter.h"

#include <windows.h>
#include <dshow.h>

#include <dvdmedia.h>
#include <mmreg.h>
#include <strsafe.h>
#include <uuids.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "filters/oxds/oxds_log.h"
#include "framework/dshow/mem_allocator.h"
#include "filters/oxds/reader_math.h"

namespace ox::oxds {

using dshow::AutoLock;

namespace {

constexpr const char* kTag = "VXSRC";
constexpr int kHeaderFileProperties = 5;
constexpr int kHeaderStreamProperties = 6;
constexpr HRESULT kPinsNotAudioVideo = static_cast<HRESULT>(0xD9310006);

}  // namespace

// An IMediaSample of ours as the demultiplexer sees it. Holds one reference
// to the media sample; its own count is separate.
class CAsfReaderFilter::CSampleAdapter final : public RefCounted<asf::IAsfSample> {
 public:
  explicit CSampleAdapter(IMediaSample* sample) : sample_(RetainCom(sample)) {}
  uint8_t* Buffer() override {
    BYTE* p = nullptr;
    sample_->GetPointer(&p);
    return p;
  }
  uint32_t Capacity() override { return static_cast<uint32_t>(std::max<long>(sample_->GetSize(), 0)); }
  void SetActualDataLength(uint32_t length) override {
    sample_->SetActualDataLength(static_cast<long>(std::min<uint32_t>(length, Capacity())));
  }
  void SetTime(int64_t start, int64_t stop) override {
    REFERENCE_TIME s = start, e = stop;
    sample_->SetTime(&s, &e);
  }
  void SetSyncPoint(bool sync) override { sample_->SetSyncPoint(sync); }
  void SetDiscontinuity(bool d) override { sample_->SetDiscontinuity(d); }
  const ComPtr<IMediaSample>& Sample() const { return sample_; }

 private:
  ~CSampleAdapter() override = default;
  ComPtr<IMediaSample> sample_;
};

ComPtr<asf::IAsfSample> CAsfReaderFilter::Wrap(IMediaSample* sample) {
  return try_make_com<CSampleAdapter>(sample);
}

asf::HResult CAsfReaderFilter::CSourceAdapter::Read(void* buffer, uint32_t size, uint32_t* read) {
  if (read) *read = 0;
  ComPtr<ISequentialStream> source;
  {
    AutoLock lock(filter_->sourceLock_);
    source = filter_->source_;
  }
  if (!source) return E_FAIL;
  ULONG got = 0;
  HRESULT hr = source->Read(buffer, size, &got);
  if (read) *read = std::min<ULONG>(got, size);
  return hr;
}

// ---------------------------------------------------------------------------
CAsfReaderFilter::CAsfReaderFilter()
    : ComObject(CLSID_AsfReaderFilter),
      videoStarted_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      audioStarted_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      audioMayStart_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      workerIdle_(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      sourceDrained_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CAsfReaderFilter::~CAsfReaderFilter() {
  Close();
  if (worker_) WaitForSingleObject(worker_, INFINITE);
  pins_.clear();
  AbortPositionRequests();
  ReleasePools();
  SecureZeroMemory(key_, sizeof(key_));
}

int CAsfReaderFilter::PinCount() { return (videoPin_ ? 1 : 0) + (audioPin_ ? 1 : 0); }

dshow::CBasePin* CAsfReaderFilter::GetPin(int index) {
  if (index == 0) return videoPin_ ? videoPin_ : audioPin_;
  if (index == 1 && videoPin_) return audioPin_;
  return nullptr;
}

void CAsfReaderFilter::Notify(int type, int value) {
  AutoLock lock(callbackLock_);
  if (callback_) callback_->OnReaderRequest(type, value);
}

void CAsfReaderFilter::Status(HRESULT code) {
  AutoLock lock(callbackLock_);
  if (callback_) callback_->OnReaderStatus(code);
}

// ---------------------------------------------------------------------------
// Control interface.

HRESULT CAsfReaderFilter::Open(const wchar_t*, const AM_MEDIA_TYPE*) {
  // A new demultiplexer replaces the one the worker and the pins' threads
  // use while the graph is paused or running: only a stopped filter opens.
  AutoLock lock(filterLock_);
  if (!IsStopped()) {
    LogPrint(kTag, "Open refused: stop the graph first\n");
    return VFW_E_NOT_STOPPED;
  }
  return OpenDemux();
}

HRESULT CAsfReaderFilter::OpenDemux() {
  LogPrint(kTag, "Open\n");
  LogIndentScope indent;
  stopRequested_ = false;
  ResetEvent(stopEvent_);
  asf::AsfDemuxHost host;
  host.log = DemuxLogSink();
  host.bufferWanted = &CAsfReaderFilter::OnBufferWanted;
  host.bufferWantedContext = this;
  if (demux_) demux_->Close();
  demux_.reset(new (std::nothrow) asf::CAsfDemux(host));
  if (!demux_) return E_OUTOFMEMORY;
  ApplyDump();
  demux_->SetKey(key_, keyLength_);
  HRESULT hr = demux_->Open(static_cast<asf::IAsfDemuxCallback*>(this), &sourceAdapter_);
  if (hr != asf::kOpenFailed) return hr;
  if (!pinsCreated_) {
    LogPrint(kTag, "Open failed: no header\n");
    // The key stays for the next Open (only Close forgets it).
    Teardown();
    return E_FAIL;
  }
  // A reopened stream that starts without a header: the saved header objects
  // describe it.
  asf::IAsfDemuxHeader* header = demux_.get();
  hr = header->BeginHeader(true);
  if (FAILED(hr)) return hr;
  header->AddHeaderObject(kHeaderFileProperties, savedFileProperties_.data(),
                          static_cast<unsigned>(savedFileProperties_.size()), 0);
  for (unsigned i = 0; i < std::min(streamCount_, 2u); ++i) {
    if (savedStreamProperties_[i].empty()) continue;
    header->AddHeaderObject(kHeaderStreamProperties, savedStreamProperties_[i].data(),
                            static_cast<unsigned>(savedStreamProperties_[i].size()),
                            static_cast<int>(i));
  }
  header->BeginHeader(false);
  return S_OK;
}

void CAsfReaderFilter::RequestStop() {
  stopRequested_ = true;
  SetEvent(stopEvent_);
  if (demux_) demux_->Abort();
}

void CAsfReaderFilter::SetWorkerIdle(bool idle) {
  workerIdleFlag_ = idle;
  if (idle) {
    WakePins();
    SetEvent(workerIdle_);
  } else {
    ResetEvent(workerIdle_);
  }
}

void CAsfReaderFilter::WakePins() {
  for (CAsfOutputPin* pin : {videoPin_, audioPin_})
    if (pin) pin->Wake();
}

void CAsfReaderFilter::RearmPins() {
  for (CAsfOutputPin* pin : {videoPin_, audioPin_})
    if (pin) pin->Rearm();
}

void CAsfReaderFilter::MarkSourceEnded() {
  sourceEnded_ = true;
  RearmPins();
}

void CAsfReaderFilter::ClearSourceEnded() {
  if (sourceEnded_.exchange(false)) SetEvent(sourceDrained_);
}

// On the worker, before it waits for a buffer of the stream. Buffers that
// came back from downstream go to the demultiplexer at once. With none free
// every buffer of the stream holds a sample not yet played: the reader has
// taken in all it can, and buffering ends as when a large-sample pool runs
// dry. Waiting on for the demultiplexer's level would wait for ever while
// the graph stays paused for the buffering (a 48 kHz stream's audio buffers
// hold about 6.4 s, less than a precharge of 5 s and its margin).
void CAsfReaderFilter::OnBufferWanted(void* self, unsigned streamNumber) {
  auto* f = static_cast<CAsfReaderFilter*>(self);
  for (CAsfOutputPin* pin : {f->videoPin_, f->audioPin_}) {
    if (!pin || pin->StreamNumber() != streamNumber) continue;
    // A stream that runs out of lent buffers has every buffer queued or
    // delivered since its pin last lent: the reader holds all it can, and
    // its next fill report on the clock stream says so.
    if (pin == f->ClockPin()) f->clockPoolExhausted_ = true;
    if (pin->Lend() > 0) return;
    if (!f->stopRequested_) f->EndBuffering();
    pin->BufferWanted();
  }
}

void CAsfReaderFilter::WaitWorkerIdle() {
  // The worker leaves its loop at the next packet once stop is requested
  // (the demultiplexer's waits end with Abort).
  WaitForSingleObject(workerIdle_, INFINITE);
}

void CAsfReaderFilter::StopPinThreads() {
  if (videoPin_) videoPin_->Inactive();
  if (audioPin_) audioPin_->Inactive();
}

HRESULT CAsfReaderFilter::Close() {
  LogPrint(kTag, "Close\n");
  LogIndentScope indent;
  Teardown();
  // The key is not kept past the stream it was given for.
  SecureZeroMemory(key_, sizeof(key_));
  keyLength_ = 0;
  return S_OK;
}

void CAsfReaderFilter::Teardown() {
  RequestStop();
  WaitWorkerIdle();
  StopPinThreads();
  if (demux_) {
    demux_->Close();
    demux_.reset();
  }
  {
    AutoLock lock(filterLock_);
    if (videoPin_ || audioPin_) IncrementPinVersion();
    videoPin_ = nullptr;
    audioPin_ = nullptr;
  }
}

HRESULT CAsfReaderFilter::CreatePools() {
  static constexpr struct {
    long count, size;
  } kPools[3] = {{64, 0x20000}, {32, 0x40000}, {2, kLargestObject}};
  for (int i = 0; i < 3; ++i) {
    if (pools_[i]) continue;
    pools_[i] = try_make_com<dshow::CMemAllocator>();
    if (!pools_[i]) return E_OUTOFMEMORY;
    ALLOCATOR_PROPERTIES want{kPools[i].count, kPools[i].size, 1, 0}, actual{};
    HRESULT hr = pools_[i]->SetProperties(&want, &actual);
    if (FAILED(hr)) {
      pools_[i] = nullptr;
      return hr;
    }
    pools_[i]->Commit();
  }
  return S_OK;
}

void CAsfReaderFilter::ReleasePools() {
  for (ComPtr<IMemAllocator>& pool : pools_) {
    if (!pool) continue;
    pool->Decommit();
    pool = nullptr;
  }
}

HRESULT CAsfReaderFilter::CreatePins(BOOL* hasVideo, BOOL* hasAudio) {
  LogPrint(kTag, "CreatePins\n");
  LogIndentScope indent;
  AutoLock lock(filterLock_);
  if ((videoPin_ && videoPin_->IsConnected()) || (audioPin_ && audioPin_->IsConnected())) {
    LogPrint(kTag, "Disconnect pins before creating them again\n");
    return E_FAIL;
  }
  if (videoPin_ || audioPin_) IncrementPinVersion();
  videoPin_ = nullptr;
  audioPin_ = nullptr;
  if (!demux_) {
    HRESULT hr = OpenDemux();
    if (FAILED(hr)) return hr;
  }
  streamCount_ = demux_->GetStreamCount();
  HRESULT result = S_OK;
  for (unsigned i = 0; i < streamCount_; ++i) {
    int number = demux_->GetNextStreamNumber();
    asf::AsfStreamDescription description;
    result |= demux_->GetStreamInfo(&description, static_cast<unsigned>(number));
    if (FAILED(result)) break;
    if (description.kind == asf::kStreamAudio && !audioPin_) {
      auto pin = std::make_unique<CAsfOutputPin>(this, L"A_Out", false);
      pin->SetStreamNumber(static_cast<unsigned>(number));
      result |= pin->SetStreamFormat(description);
      audioPin_ = pin.get();
      pins_.push_back(std::move(pin));
      // Audio objects larger than the lent buffers (several frames in one
      // object) need the large samples as much as video does.
      result |= CreatePools();
    } else if (description.kind == asf::kStreamVideo && !videoPin_) {
      auto pin = std::make_unique<CAsfOutputPin>(this, L"V_Out", true);
      pin->SetStreamNumber(static_cast<unsigned>(number));
      result |= pin->SetStreamFormat(description);
      videoPin_ = pin.get();
      pins_.push_back(std::move(pin));
      result |= CreatePools();
    }
    if (FAILED(result)) break;
  }
  if (SUCCEEDED(result)) {
    packetSize_ = demux_->GetPacketSize();
    maxBitrate_ = demux_->GetMaxBitrate();
    auto save = [&](int type, int ordinal, std::vector<uint8_t>& to) {
      unsigned size = 0;
      to.clear();
      if (FAILED(demux_->GetHeaderObjectByType(type, nullptr, &size, ordinal)) || size == 0)
        return;
      to.resize(size);
      if (FAILED(demux_->GetHeaderObjectByType(type, to.data(), &size, ordinal)))
        to.clear();
      else
        to.resize(std::min<size_t>(size, to.size()));
    };
    save(kHeaderFileProperties, 0, savedFileProperties_);
    save(kHeaderStreamProperties, 0, savedStreamProperties_[0]);
    save(kHeaderStreamProperties, 1, savedStreamProperties_[1]);
    pinsCreated_ = true;
  }
  if (hasVideo) *hasVideo = videoPin_ != nullptr;
  if (hasAudio) *hasAudio = audioPin_ != nullptr;
  if (videoPin_ || audioPin_) IncrementPinVersion();
  return result;
}

HRESULT CAsfReaderFilter::SetSource(ISequentialStream* source, IKvAsfReaderCallback* callback) {
  // The old ones are released outside the locks, when these go.
  ComPtr<ISequentialStream> oldSource = RetainCom(source);
  ComPtr<IKvAsfReaderCallback> oldCallback = RetainCom(callback);
  {
    AutoLock lock(sourceLock_);
    std::swap(source_, oldSource);
  }
  {
    AutoLock lock(callbackLock_);
    std::swap(callback_, oldCallback);
  }
  return S_OK;
}

HRESULT CAsfReaderFilter::GetPacketSize(UINT32* out) {
  if (out) *out = packetSize_;
  return S_OK;
}

HRESULT CAsfReaderFilter::GetMaxBitrate() { return static_cast<HRESULT>(maxBitrate_); }

HRESULT CAsfReaderFilter::SetFlushOnRun(BYTE flag) {
  flushOnRun_ = flag != 0;
  return S_OK;
}

HRESULT CAsfReaderFilter::Flush(BYTE begin) {
  if (begin) {
    AbortPositionRequests();
    for (CAsfOutputPin* pin : {videoPin_, audioPin_}) {
      if (!pin) continue;
      if (pin->IsConnected()) pin->DeliverBeginFlush();
      pin->Drain();
      pin->Wake();  // the drained buffers are free to lend again
    }
    lastDeliveredStart_ = latestReceivedStart_.load();
    clockPoolExhausted_ = false;
  } else {
    for (CAsfOutputPin* pin : {videoPin_, audioPin_})
      if (pin && pin->IsConnected()) pin->DeliverEndFlush();
    flushOnRun_ = false;
  }
  return S_OK;
}

HRESULT CAsfReaderFilter::GetStatistics(ReaderStatistics* out) {
  AutoLock lock(filterLock_);
  if (IsStopped()) return S_FALSE;
  if (!out) return E_POINTER;
  if (videoPin_) {
    uint32_t first = firstVideoMs_, last = lastVideoMs_;
    if (last > first && last - first > 5000) {
      videoBitrate_ = VideoBitrate(videoBytes_, last - first);
      firstVideoMs_ = 0;
      lastVideoMs_ = 0;
      videoBytes_ = 0;
    }
  }
  if (audioPin_) {
    uint32_t first = firstAudioMs_, last = lastAudioMs_;
    if (last > first && last - first > 2000) {
      audioBitrate_ = AudioBitrate(audioBytes_, last - first);
      firstAudioMs_ = 0;
      lastAudioMs_ = 0;
      audioBytes_ = 0;
    }
  }
  out->keyFrameIntervalMs = keyFrameIntervalMs_;
  out->packetsDemuxed = demux_ ? demux_->GetPacketCount() : 0;
  out->maxBitrate = maxBitrate_;
  out->frameRate100 = frameRate100_;
  out->bufferedMs = static_cast<UINT32>((latestReceivedStart_ - lastDeliveredStart_) / 10000);
  out->videoBitrate = videoBitrate_;
  out->audioBitrate = audioBitrate_;
  int64_t positionMs = lastDeliveredStart_ / 10000;
  out->positionMsLow = static_cast<UINT32>(static_cast<uint64_t>(positionMs));
  out->positionMsHigh = static_cast<UINT32>(static_cast<uint64_t>(positionMs) >> 32);
  return S_OK;
}

HRESULT CAsfReaderFilter::SetBufferTarget(UINT32 ms) {
  AutoLock lock(filterLock_);
  bufferTargetMs_ = ms;
  if (!demux_) return E_FAIL;
  if (!BypassHolds()) {
    int64_t buffered = (latestReceivedStart_ - lastDeliveredStart_) / 10000;
    demux_->SetBufferLevel(ms, static_cast<unsigned>(std::max<int64_t>(buffered, 0)));
  }
  return S_OK;
}

HRESULT CAsfReaderFilter::SetFillReporting(BYTE enable) {
  fillReporting_ = enable != 0;
  return S_OK;
}

HRESULT CAsfReaderFilter::SetLogSink(IDebugLog* log) {
  SetModuleLog(log);
  return S_OK;
}

HRESULT CAsfReaderFilter::SetRateParameters(double rate, int a, int b) {
  rate_ = rate;
  rateA_ = a;
  rateB_ = b;
  return S_OK;
}

HRESULT CAsfReaderFilter::SetBufferingBypass(int value) {
  bufferingBypass_ = value;
  return S_OK;
}

HRESULT CAsfReaderFilter::QueuePositionRequest(IPositionRequest* request) {
  if (!request) return E_INVALIDARG;
  AutoLock lock(requestLock_);
  requests_.push_back(RetainCom(request));
  return S_OK;
}

HRESULT CAsfReaderFilter::GetPosition(REFERENCE_TIME* out) {
  if (!out) return E_INVALIDARG;
  *out = position_;
  return S_OK;
}

HRESULT CAsfReaderFilter::SetDumpFileName(const wchar_t* name) {
  try {
    dumpFileName_ = name ? name : L"";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CAsfReaderFilter::EnableDump(int enable) {
  dumpEnabled_ = enable;
  return ApplyDump();
}

HRESULT CAsfReaderFilter::ApplyDump() {
  if (dumpFileName_.empty()) return asf::kNoDumpFileName;
  if (!demux_) return S_OK;
  return demux_->SetDumpFileName(dumpFileName_.c_str()) | demux_->EnableDump(dumpEnabled_);
}

HRESULT CAsfReaderFilter::GetVideoFormat(BITMAPINFOHEADER* out) {
  if (!videoPin_) return E_FAIL;
  if (!out) return E_POINTER;
  AutoLock lock(filterLock_);
  const AM_MEDIA_TYPE& mt = videoPin_->StreamType();
  if (!mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return E_FAIL;
  std::memcpy(out, &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader, 40);
  return S_OK;
}

HRESULT CAsfReaderFilter::GetAudioFormat(WAVEFORMATEX* out) {
  if (!audioPin_) return E_FAIL;
  if (!out) return E_POINTER;
  AutoLock lock(filterLock_);
  return dshow::CopyWaveFormat(audioPin_->StreamType(), out) ? S_OK : E_FAIL;
}

HRESULT CAsfReaderFilter::SetKey(const BYTE* key, UINT32 length) {
  // 0 bytes: no deciphering; 16 bytes: the stream key. Never logged.
  if (length != 0 && length != sizeof(key_)) return E_INVALIDARG;
  if (length && !key) return E_POINTER;
  SecureZeroMemory(key_, sizeof(key_));
  if (length) std::memcpy(key_, key, length);
  keyLength_ = length;
  if (demux_) return demux_->SetKey(key_, keyLength_);
  return S_OK;
}

// ---------------------------------------------------------------------------
// IFileSourceFilter and IPersistStream: the name is only stored.

HRESULT CAsfReaderFilter::Load(LPCOLESTR name, const AM_MEDIA_TYPE* type) {
  if (!name) return E_POINTER;
  try {
    fileName_ = name;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  dirty_ = true;
  return Open(name, type);
}

HRESULT CAsfReaderFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) {
  if (!name) return E_POINTER;
  size_t bytes = (fileName_.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  std::memcpy(*name, fileName_.c_str(), bytes);
  if (type) *type = AM_MEDIA_TYPE{};
  return S_OK;
}

HRESULT CAsfReaderFilter::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT CAsfReaderFilter::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  // The byte length as 12 UTF-16 characters ("%011d "), then the characters.
  wchar_t digits[13] = {};
  ULONG got = 0;
  HRESULT hr = stream->Read(digits, 12 * sizeof(wchar_t), &got);
  if (FAILED(hr)) return hr;
  if (got != 12 * sizeof(wchar_t)) return E_FAIL;
  long long bytes = 0;
  for (int i = 0; i < 11; ++i) {
    if (digits[i] == L' ') continue;
    if (digits[i] < L'0' || digits[i] > L'9') return E_FAIL;
    bytes = bytes * 10 + (digits[i] - L'0');
  }
  // Bounded by the largest name the stream may hold, whole characters only.
  if (bytes < 0 || bytes > static_cast<long long>(kMaxNameChars * sizeof(wchar_t)) ||
      bytes % sizeof(wchar_t) != 0)
    return E_FAIL;
  std::wstring name(static_cast<size_t>(bytes) / sizeof(wchar_t), L'\0');
  if (bytes) {
    hr = stream->Read(name.data(), static_cast<ULONG>(bytes), &got);
    if (FAILED(hr)) return hr;
    if (got != static_cast<ULONG>(bytes)) return E_FAIL;
  }
  // Terminated at the first NUL, like a C string.
  name.resize(wcsnlen(name.c_str(), name.size()));
  fileName_ = std::move(name);
  dirty_ = false;
  return S_OK;
}

HRESULT CAsfReaderFilter::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  size_t chars = std::min(fileName_.size(), kMaxNameChars);
  unsigned bytes = static_cast<unsigned>(chars * sizeof(wchar_t));
  wchar_t digits[13];
  StringCchPrintfW(digits, 13, L"%011u ", bytes);
  HRESULT hr = stream->Write(digits, 12 * sizeof(wchar_t), nullptr);
  if (SUCCEEDED(hr) && bytes) hr = stream->Write(fileName_.c_str(), bytes, nullptr);
  if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
  return hr;
}

HRESULT CAsfReaderFilter::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = kMaxNameChars + 24;
  return S_OK;
}

// ---------------------------------------------------------------------------
// State changes.

HRESULT CAsfReaderFilter::Stop() {
  RequestStop();
  AbortPositionRequests();
  WaitWorkerIdle();
  return CBaseFilter::Stop();
}

HRESULT CAsfReaderFilter::Pause() { return CBaseFilter::Pause(); }

HRESULT CAsfReaderFilter::Run(REFERENCE_TIME start) {
  if (flushOnRun_) {
    Flush(TRUE);
    Flush(FALSE);
  }
  HRESULT hr = CBaseFilter::Run(start);
  EndBuffering();
  return hr;
}

// ---------------------------------------------------------------------------
// Streaming.

void CAsfReaderFilter::StreamingStart() {
  if (!demux_) OpenDemux();
  stopRequested_ = false;
  ResetEvent(stopEvent_);
  if (worker_) {
    WaitForSingleObject(worker_, INFINITE);
    worker_.Reset();
  }
  // The worker marks itself busy first; until then the pins must not take
  // the idle signal for the end of streaming.
  SetWorkerIdle(false);
  if (demux_) demux_->ResetTimestamps();
  rate_ = 1.0;
  rateA_ = rateB_ = 0;
  lastDeliveredStart_ = 0;
  latestReceivedStart_ = 0;
  firstVideoMs_ = lastVideoMs_ = 0;
  videoBytes_ = 0;
  videoBitrate_ = 0;
  firstAudioMs_ = lastAudioMs_ = 0;
  audioBytes_ = 0;
  audioBitrate_ = 0;
  keyFrameIntervalMs_ = lastKeyFrameMs_ = 0;
  frameRate100_ = frameWindowStartMs_ = frameCount_ = 0;
  position_ = 0;
  streamBase_ = 0;
  sourceEnded_ = false;
  bufferingLatched_ = false;
  clockPoolExhausted_ = false;
  sampleDelivered_ = false;
  refusedInRun_ = 0;
  lastRefusedSize_ = 0;
  refusedRunStartUs_ = -1;
  worker_.Reset(CreateThread(nullptr, 0, &CAsfReaderFilter::WorkerProc, this, 0, nullptr));
  if (!worker_) SetWorkerIdle(true);
}

DWORD WINAPI CAsfReaderFilter::WorkerProc(void* self) {
  static_cast<CAsfReaderFilter*>(self)->WorkerMain();
  return 0;
}

void CAsfReaderFilter::WorkerMain() {
  SetWorkerIdle(false);
  Status(kReaderStarted);
  if (ConnectedVideo()) {
    HANDLE handles[2] = {videoStarted_, stopEvent_};
    WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  }
  if (ConnectedAudio()) {
    HANDLE handles[2] = {audioStarted_, stopEvent_};
    WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  }
  HRESULT end = S_OK;
  while (!stopRequested_ && demux_) {
    // One packet per call; the next follows at once (a source without data
    // blocks in its read, a demultiplexer without lent buffers waits for
    // the pins to lend).
    HRESULT hr = demux_->ProcessStreamData(-1);
    // The stream's objects are refused and nothing of it plays.
    if (RefusedRunEnds()) {
      end = sampleDelivered_ ? kReaderObjectsRefusedLater : kReaderObjectsRefused;
      break;
    }
    // A short read of the source leaves part of a packet for the next call:
    // not an end of streaming. A source that answers without data has no
    // event to wait on: a short pause before asking again.
    if (hr == asf::kMoreData) {
      Sleep(1);
      continue;
    }
    // The packet step that found a new header and initialised from it ends
    // with E_FAIL; the stream goes on (a failed initialisation was reported
    // through OnStatus and ends it).
    if (hr == E_FAIL && newHeader_.exchange(false)) {
      Sleep(1);
      continue;
    }
    // The end of the Data Object ends a file as its source's end does.
    if (hr == asf::kEndOfData) hr = kReaderSourceEnded;
    if (FAILED(hr)) {
      end = hr;
      if (hr == kReaderSourceEnded) {
        // The pins lift their batch caps and clear the flag once drained.
        MarkSourceEnded();
        HANDLE handles[2] = {sourceDrained_, stopEvent_};
        while (sourceEnded_ && !stopRequested_)
          WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      }
      break;
    }
  }
  stopRequested_ = true;
  SetWorkerIdle(true);
  if (end == kReaderSourceEnded || end == kReaderObjectsRefused || end == kReaderObjectsRefusedLater)
    Status(end);
  else if (SUCCEEDED(end))
    Status(kReaderStopped);
}

int CAsfReaderFilter::FillPercent() const {
  return oxds::FillPercent(latestReceivedStart_, lastDeliveredStart_, bufferTargetMs_);
}

void CAsfReaderFilter::ReportFill() {
  if (!fillReporting_ || bufferTargetMs_ == 0) return;
  int percent = FillPercent();
  // A pool smaller than the target (300 audio frames of 21 ms hold 6.4 s)
  // caps the computed fill below 100; a reader that holds all it can is
  // full all the same.
  if (clockPoolExhausted_.exchange(false)) percent = std::max(percent, 100);
  if (percent >= 0) Notify(1, percent);
}

void CAsfReaderFilter::SetBufferingBit(bool on) {
  uint32_t before = readerFlags_.load();
  uint32_t after = on ? (before | 1u) : (before & ~1u);
  if (before == after) return;
  readerFlags_ = after;
  Notify(0, static_cast<int>(after));
  // An idle pin sets the bit again after its idle period.
  if (!on) RearmPins();
}

void CAsfReaderFilter::StartBuffering() {
  if (BypassHolds() || bufferTargetMs_ == 0) return;
  bufferingLatched_ = false;
  SetBufferingBit(true);
}

void CAsfReaderFilter::EndBuffering() {
  if (BypassHolds() || bufferTargetMs_ == 0) return;
  SetBufferingBit(false);
  bufferingLatched_ = true;
}

asf::HResult CAsfReaderFilter::SetBuffering(asf::HResult status, int buffering) {
  if (BypassHolds() || status != S_OK) return S_OK;
  if (bufferingLatched_) {
    if (buffering) return S_OK;
    bufferingLatched_ = false;
  }
  SetBufferingBit(buffering != 0);
  return S_OK;
}

asf::HResult CAsfReaderFilter::OnStatus(asf::HResult code) {
  if (code == asf::kStatusNewHeader) {
    newHeader_ = true;
    Status(kReaderNewHeader);
  } else if (code == kReaderSourceEnded) {
    MarkSourceEnded();
  } else if (code == asf::kMalformedPacket) {
    // The demultiplexer skipped the packet and goes on; the streams resume
    // with a discontinuity. Not a reason to end playback.
    LogPrint(kTag, "A malformed packet was skipped\n");
  } else {
    newHeader_ = false;
    NotifyEvent(EC_ERRORABORT, code, 0);
  }
  return S_OK;
}

asf::HResult CAsfReaderFilter::OnHeader() {
  // A header read from the stream (a new one in the middle of the data)
  // took back every buffer lent before it, and a stream without lent
  // buffers has its objects dropped: the pins lend again before the
  // demultiplexer reads on. (Outside streaming nothing is lent: the
  // allocators are not committed.)
  for (CAsfOutputPin* pin : {videoPin_, audioPin_})
    if (pin) pin->Lend();
  AutoLock lock(callbackLock_);
  if (callback_) callback_->OnReaderSignal();
  return S_OK;
}

asf::HResult CAsfReaderFilter::OnStreamBase(int64_t base) {
  int64_t zero = 0;
  streamBase_.compare_exchange_strong(zero, base);
  return S_OK;
}

asf::HResult CAsfReaderFilter::GetLargeSample(ComPtr<asf::IAsfSample>* out, unsigned size) {
  if (!out) return E_POINTER;
  IMemAllocator* pool = (size <= 0x20000   ? pools_[0]
                         : size <= 0x40000 ? pools_[1]
                                           : pools_[2])
                            .Get();
  if (!pool || size > kLargestObject) {
    OnObjectRefused(size);
    return S_OK;
  }
  ComPtr<IMediaSample> sample;
  if (FAILED(pool->GetBuffer(sample.Put(), nullptr, nullptr, AM_GBF_NOWAIT))) {
    EndBuffering();
    while (!stopRequested_) {
      Sleep(10);
      if (SUCCEEDED(pool->GetBuffer(sample.Put(), nullptr, nullptr, AM_GBF_NOWAIT))) break;
      sample = nullptr;
    }
  }
  if (!sample) return S_OK;
  *out = Wrap(sample.Get());
  return S_OK;
}

void CAsfReaderFilter::OnObjectRefused(unsigned size) {
  ++refusedInRun_;
  lastRefusedSize_ = size;
}

bool CAsfReaderFilter::RefusedRunEnds() {
  if (refusedInRun_ == 0 || !demux_) return false;
  const int64_t now = demux_->LastPresentationUs();
  if (now < 0) return false;
  // The earliest time: a new header in the data starts the times again.
  if (refusedRunStartUs_ < 0 || now < refusedRunStartUs_) refusedRunStartUs_ = now;
  const int64_t lastedMs = (now - refusedRunStartUs_) / 1000;
  if (refusedInRun_ < kRefusedRunObjects || lastedMs < kRefusedRunMs) return false;
  LogPrint(kTag,
           "No sample delivered for %u ms of the stream and %u media objects refused for their "
           "size (the last one %u bytes, a sample takes %u at most): %s\n",
           static_cast<unsigned>(lastedMs), static_cast<unsigned>(refusedInRun_),
           static_cast<unsigned>(lastRefusedSize_), static_cast<unsigned>(kLargestObject),
           sampleDelivered_ ? "the stream no longer plays; it ends"
                            : "nothing of the stream can play; it ends");
  return true;
}

asf::HResult CAsfReaderFilter::DeliverSample(unsigned streamNumber, ComPtr<asf::IAsfSample> lent,
                                             int) {
  if (!lent) return E_POINTER;
  sampleDelivered_ = true;
  refusedInRun_ = 0;
  refusedRunStartUs_ = -1;
  ComPtr<IMediaSample> sample = static_cast<CSampleAdapter*>(lent.Get())->Sample();
  lent = nullptr;

  if (!(readerFlags_ & 1u) && bufferTargetMs_ != 0 && demux_) {
    int percent = FillPercent();
    if (percent >= 0 && percent <= 9 && !BypassHolds()) {
      int64_t buffered = (latestReceivedStart_ - lastDeliveredStart_) / 10000;
      demux_->SetBufferLevel(bufferTargetMs_, static_cast<unsigned>(std::max<int64_t>(buffered, 0)));
    }
  }
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);
  const uint32_t length = static_cast<uint32_t>(std::max<long>(sample->GetActualDataLength(), 0));
  const uint32_t ms = static_cast<uint32_t>(stop / 10000);
  if (videoPin_ && streamNumber == videoPin_->StreamNumber()) {
    if (!audioPin_) latestReceivedStart_ = start;
    if (firstVideoMs_ == 0) firstVideoMs_ = ms;
    lastVideoMs_ = ms;
    if (videoBytes_ == 0)
      videoBytes_ = 1;
    else
      videoBytes_ += length;
    if (frameWindowStartMs_ == 0) frameWindowStartMs_ = ms;
    ++frameCount_;
    if (ms > frameWindowStartMs_ && ms - frameWindowStartMs_ > 2000) {
      frameRate100_ = FrameRate100Over(frameCount_, ms - frameWindowStartMs_);
      frameWindowStartMs_ = ms;
      frameCount_ = 0;
    }
    if (sample->IsSyncPoint() == S_OK) {
      if (lastKeyFrameMs_ != 0) keyFrameIntervalMs_ = ms - lastKeyFrameMs_;
      lastKeyFrameMs_ = ms;
    }
    videoPin_->Enqueue(std::move(sample));
  } else if (audioPin_ && streamNumber == audioPin_->StreamNumber()) {
    latestReceivedStart_ = start;
    if (firstAudioMs_ == 0) firstAudioMs_ = ms;
    lastAudioMs_ = ms;
    if (audioBytes_ == 0)
      audioBytes_ = 1;
    else
      audioBytes_ += length;
    audioPin_->Enqueue(std::move(sample));
  }
  return S_OK;
}

void CAsfReaderFilter::CompletePositionRequests() {
  const int64_t position = position_;
  for (;;) {
    ComPtr<IPositionRequest> request;
    {
      AutoLock lock(requestLock_);
      if (requests_.empty()) return;
      REFERENCE_TIME time = 0;
      requests_.front()->GetTime(&time);
      if (time > position) return;
      request = std::move(requests_.front());
      requests_.pop_front();
    }
    request->Complete(S_OK);
  }
}

void CAsfReaderFilter::AbortPositionRequests() {
  std::deque<ComPtr<IPositionRequest>> requests;
  {
    AutoLock lock(requestLock_);
    requests.swap(requests_);
  }
  for (const ComPtr<IPositionRequest>& request : requests) request->Complete(E_ABORT);
}

}  // namespace ox::oxds
