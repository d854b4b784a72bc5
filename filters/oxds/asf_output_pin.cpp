// The reader's output pins, their sample queues and delivery threads.
#include <windows.h>
#include <dshow.h>

#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>

#include "filters/oxds/asf_reader_filter.h"
#include "filters/oxds/oxds_log.h"

namespace ox::oxds {

using dshow::AutoLock;

// ---------------------------------------------------------------------------
CSampleQueue::CSampleQueue(HANDLE stopEvent)
    : ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), stop_(stopEvent) {}

CSampleQueue::~CSampleQueue() { ReleaseAll(); }

void CSampleQueue::Push(ComPtr<IMediaSample> item) {
  AutoLock lock(lock_);
  items_.push_back(std::move(item));
  // Only a consumer that found the queue empty needs waking: a queue whose
  // consumer polls (the pins') costs no event call per sample.
  if (waiting_) {
    waiting_ = false;
    SetEvent(ready_);
  }
}

ComPtr<IMediaSample> CSampleQueue::Pop() {
  AutoLock lock(lock_);
  if (items_.empty()) return nullptr;
  ComPtr<IMediaSample> item = std::move(items_.front());
  items_.pop_front();
  return item;
}

ComPtr<IMediaSample> CSampleQueue::PopWait(bool wait) {
  for (;;) {
    {
      AutoLock lock(lock_);
      if (!items_.empty()) {
        ComPtr<IMediaSample> item = std::move(items_.front());
        items_.pop_front();
        return item;
      }
      if (!wait) return nullptr;
      waiting_ = true;
    }
    // The ready event is auto-reset and set by the first push after the
    // empty check above, so a push between that check and this wait is not
    // lost.
    HANDLE handles[2] = {ready_, stop_};
    DWORD r = WaitForMultipleObjects(stop_ ? 2 : 1, handles, FALSE, INFINITE);
    if (r != WAIT_OBJECT_0) return nullptr;
  }
}

size_t CSampleQueue::Count() {
  AutoLock lock(lock_);
  return items_.size();
}

// The samples are released outside the lock (to their allocators).
void CSampleQueue::ReleaseAll() {
  std::deque<ComPtr<IMediaSample>> items;
  AutoLock lock(lock_);
  items.swap(items_);
}

// ---------------------------------------------------------------------------
CAsfOutputPin::CAsfOutputPin(CAsfReaderFilter* filter, const wchar_t* name, bool video)
    : CBaseOutputPin(filter, name),
      reader_(filter),
      video_(video),
      streamNumber_(video ? 2 : 1),
      stopThread_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      started_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CAsfOutputPin::~CAsfOutputPin() {
  Inactive();
  dshow::FreeMediaType(streamType_);
  queue_.reset();
}

HRESULT CAsfOutputPin::SetStreamFormat(const asf::AsfStreamDescription& d) {
  AutoLock lock(reader_->FilterLock());
  AM_MEDIA_TYPE mt{};
  if (video_) {
    const asf::AsfBitmapInfoHeader& bih = d.video;
    const uint32_t biSize = std::max<uint32_t>(bih.biSize, 40);
    // Bytes past the first 40 come from the extra format data (as far as it
    // reaches; the rest stays zero).
    const size_t formatSize = static_cast<size_t>(biSize) + 48;
    if (biSize > 65536) return E_INVALIDARG;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = dshow::FourccSubtype(bih.biCompression);
    mt.formattype = FORMAT_VideoInfo;
    mt.bTemporalCompression = TRUE;
    mt.bFixedSizeSamples = FALSE;
    mt.lSampleSize = 0;
    BYTE* block = dshow::AllocFormat(mt, static_cast<ULONG>(formatSize));
    if (!block) return E_OUTOFMEMORY;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
    vih->rcSource = RECT{0, 0, bih.biWidth, bih.biHeight};
    vih->rcTarget = vih->rcSource;
    vih->dwBitRate = 150000;
    vih->dwBitErrorRate = 0;
    vih->AvgTimePerFrame = 666667;
    std::memcpy(&vih->bmiHeader, &bih, sizeof(BITMAPINFOHEADER));
    vih->bmiHeader.biSizeImage =
        static_cast<DWORD>(bih.biBitCount / 8 * static_cast<int64_t>(bih.biHeight) * bih.biWidth);
    size_t extra = std::min<size_t>(biSize - 40, d.extra.size());
    if (extra) std::memcpy(block + 48 + 40, d.extra.data(), extra);
  } else {
    const asf::AsfWaveFormatEx& wf = d.audio;
    const size_t extra = std::min<size_t>(wf.cbSize, d.extra.size());
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = dshow::FourccSubtype(wf.wFormatTag);
    mt.formattype = FORMAT_WaveFormatEx;
    mt.bTemporalCompression = FALSE;
    BYTE* block = dshow::AllocFormat(mt, static_cast<ULONG>(18 + wf.cbSize));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, &wf, 18);
    if (extra) std::memcpy(block + 18, d.extra.data(), extra);
    sampleSize_ = wf.wFormatTag == kWaveFormatBoxAac ? 1536 : wf.nBlockAlign;
    mt.lSampleSize = static_cast<ULONG>(sampleSize_);
    mt.bFixedSizeSamples = TRUE;
  }
  dshow::FreeMediaType(streamType_);
  streamType_ = mt;
  return S_OK;
}

HRESULT CAsfOutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (video_) {
    if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo ||
        mt->subtype != streamType_.subtype)
      return VFW_E_INVALIDMEDIATYPE;
    return S_OK;
  }
  if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx ||
      mt->subtype != streamType_.subtype)
    return E_INVALIDARG;
  return S_OK;
}

HRESULT CAsfOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  AutoLock lock(reader_->FilterLock());
  return dshow::CopyMediaType(mt, &streamType_);
}

HRESULT CAsfOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  if (!alloc || !request) return E_POINTER;
  long size;
  if (video_) {
    request->cBuffers = kVideoBuffers;
    size = kVideoBufferSize;
  } else {
    // The next multiple of 8 above the sample size.
    size = sampleSize_ + 8 - (sampleSize_ % 8);
    if (size <= 0) return E_FAIL;
    request->cBuffers = kAudioBuffers;
  }
  request->cbBuffer = size;
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cbBuffer < size) return E_FAIL;
  return S_OK;
}

void CAsfOutputPin::Enqueue(ComPtr<IMediaSample> sample) {
  {
    AutoLock lock(queueLock_);
    if (!queue_) return;
    queue_->Push(std::move(sample));
  }
  // The thread looks at the queue before it sleeps (under wakeLock_), so
  // only a sleeping thread needs the signal: a busy one costs nothing.
  AcquireSRWLockExclusive(&wakeLock_);
  const bool sleeping = sleeping_;
  ReleaseSRWLockExclusive(&wakeLock_);
  if (sleeping) WakeConditionVariable(&wakeCv_);
}

void CAsfOutputPin::Wake() {
  AcquireSRWLockExclusive(&wakeLock_);
  pending_ = true;
  const bool sleeping = sleeping_;
  ReleaseSRWLockExclusive(&wakeLock_);
  if (sleeping) WakeConditionVariable(&wakeCv_);
}

void CAsfOutputPin::BufferWanted() {
  bufferWanted_ = true;
  Wake();
}

void CAsfOutputPin::Rearm() {
  AcquireSRWLockExclusive(&wakeLock_);
  bool sleeping = false;
  if (idle_) {
    pending_ = true;
    sleeping = sleeping_;
  }
  ReleaseSRWLockExclusive(&wakeLock_);
  if (sleeping) WakeConditionVariable(&wakeCv_);
}

CAsfOutputPin::WaitResult CAsfOutputPin::WaitForWork(DWORD timeoutMs) {
  CAsfReaderFilter* f = reader_;
  const DWORD start = GetTickCount();
  AcquireSRWLockExclusive(&wakeLock_);
  WaitResult result = WaitResult::kWork;
  for (;;) {
    if (stop_) {
      result = WaitResult::kStop;
      break;
    }
    // Queued samples count as work while streaming; after a stop request
    // they wait for the worker's end (a wake), which releases them.
    if (pending_ || (Queued() > 0 && !f->stopRequested_) || f->WorkerIdle()) break;
    DWORD left = INFINITE;
    if (timeoutMs != INFINITE) {
      const DWORD spent = GetTickCount() - start;
      if (spent >= timeoutMs) {
        result = WaitResult::kTimeout;
        break;
      }
      left = timeoutMs - spent;
    }
    sleeping_ = true;
    SleepConditionVariableSRW(&wakeCv_, &wakeLock_, left, 0);
    sleeping_ = false;
  }
  pending_ = false;
  // Anything but an idle period ends the idle state: the next idle period
  // runs the idle step again.
  if (result != WaitResult::kTimeout) idle_ = false;
  else idle_ = true;
  ReleaseSRWLockExclusive(&wakeLock_);
  return result;
}

size_t CAsfOutputPin::Lend() {
  asf::CAsfDemux* demux = reader_->demux_.get();
  if (!demux) return 0;
  size_t count = 0;
  // Every buffer the allocator has free goes to the demultiplexer. The
  // allocator itself keeps the count: buffers come back to it after delivery,
  // after a flush and when the demultiplexer drops what it held (a new
  // header), so none is lost to a count kept beside it.
  while (IsConnected()) {
    ComPtr<IMediaSample> sample;
    if (FAILED(GetDeliveryBuffer(sample.Put(), nullptr, nullptr, AM_GBF_NOWAIT)) || !sample) break;
    ComPtr<asf::IAsfSample> lent = reader_->Wrap(sample.Get());
    if (!lent) break;
    demux->AddSampleBuffer(streamNumber_, lent.Get());
    ++count;
  }
  return count;
}

size_t CAsfOutputPin::Queued() {
  AutoLock lock(queueLock_);
  return queue_ ? queue_->Count() : 0;
}

void CAsfOutputPin::Drain() {
  if (!IsConnected()) return;
  AutoLock lock(queueLock_);
  if (!queue_) return;
  while (queue_->Pop()) {
  }
}

HRESULT CAsfOutputPin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  AcquireSRWLockExclusive(&wakeLock_);
  stop_ = false;
  pending_ = false;
  idle_ = false;
  ReleaseSRWLockExclusive(&wakeLock_);
  bufferWanted_ = false;
  ResetEvent(stopThread_);
  ResetEvent(started_);
  thread_.Reset(CreateThread(nullptr, 0, &CAsfOutputPin::ThreadProc, this, 0, nullptr));
  if (!thread_) return HRESULT_FROM_WIN32(GetLastError());
  // The thread's start runs before the pause completes (it orders the
  // pins and the worker); a thread that ends early also ends the wait.
  HANDLE handles[2] = {started_, thread_};
  WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  return S_OK;
}

HRESULT CAsfOutputPin::Inactive() {
  if (thread_) {
    AcquireSRWLockExclusive(&wakeLock_);
    stop_ = true;
    ReleaseSRWLockExclusive(&wakeLock_);
    WakeConditionVariable(&wakeCv_);
    SetEvent(stopThread_);
    WaitForSingleObject(thread_, INFINITE);
    thread_.Reset();
  }
  return CBaseOutputPin::Inactive();
}

DWORD WINAPI CAsfOutputPin::ThreadProc(void* self) {
  static_cast<CAsfOutputPin*>(self)->ThreadMain();
  return 0;
}

void CAsfOutputPin::ThreadStart() {
  CAsfReaderFilter* f = reader_;
  if (video_) {
    f->StreamingStart();
    rateWindowStartMs_ = 0;
    rateWindowBytes_ = 0;
    {
      AutoLock lock(queueLock_);
      if (!queue_) queue_ = std::make_unique<CSampleQueue>();
    }
    Lend();
    SetEvent(f->videoStarted_);
    SetEvent(f->audioMayStart_);
  } else {
    if (f->ConnectedVideo()) {
      // The video pin starts the streaming; a stop ends the wait as well.
      HANDLE handles[2] = {f->audioMayStart_, stopThread_};
      WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    } else {
      f->StreamingStart();
    }
    Lend();
    {
      AutoLock lock(queueLock_);
      if (!queue_) queue_ = std::make_unique<CSampleQueue>();
    }
    SetEvent(f->audioStarted_);
  }
}

void CAsfOutputPin::ThreadMain() {
  CAsfReaderFilter* f = reader_;
  ThreadStart();
  SetEvent(started_);
  bool idle = false;
  for (;;) {
    // A buffer the demultiplexer waits for, once lent, ends the want.
    if (Lend() > 0) bufferWanted_ = false;
    if (!video_ && f->ConnectedVideo()) f->videoPin_->Lend();
    // After the idle step the thread sleeps until something happens. It
    // looks again every idle period while the demultiplexer waits for a
    // buffer none could be lent for, and while the source's end waits for
    // the other pin's queue to empty.
    const bool sleep = idle && !bufferWanted_ && !f->sourceEnded_;
    const WaitResult r = WaitForWork(sleep ? INFINITE : kIdleMs);
    if (r == WaitResult::kStop) break;
    idle = false;
    // Queued samples go out before the end of the worker is noticed.
    if (Queued() > 0 && !f->stopRequested_) {
      DeliverBatch();
    } else if (r == WaitResult::kTimeout) {
      // The idle step. The end of the source is reported once every queue
      // is empty, so no sample still queued on the other pin is cut off.
      idle = true;
      if (video_) {
        if (f->QueuesEmpty()) f->ClearSourceEnded();
        if (!f->audioPin_) f->StartBuffering();
      } else {
        if (!f->videoPin_ && f->QueuesEmpty()) f->ClearSourceEnded();
        f->StartBuffering();
      }
    } else if (f->WorkerIdle()) {
      break;
    }
    // Otherwise a wake: lend and wait again.
  }
  HANDLE ends[2] = {f->workerIdle_, stopThread_};
  WaitForMultipleObjects(2, ends, FALSE, INFINITE);
  if (asf::CAsfDemux* demux = f->demux_.get()) demux->ReleaseStreamBuffers(streamNumber_);
  {
    AutoLock lock(queueLock_);
    queue_.reset();
  }
  DeliverEndOfStream();
}

void CAsfOutputPin::DeliverBatch() {
  CAsfReaderFilter* f = reader_;
  size_t n;
  {
    AutoLock lock(queueLock_);
    if (!queue_) return;
    n = queue_->Count();
  }
  if (!f->sourceEnded_) n = std::min<size_t>(n, video_ ? 210 : 20);
  const bool clockStream = !video_ || !f->audioPin_;
  const bool drivesPosition = video_ || !f->videoPin_;
  for (size_t i = 0; i < n && !f->stopRequested_; ++i) {
    ComPtr<IMediaSample> sample;
    {
      AutoLock lock(queueLock_);
      if (!queue_) return;
      sample = queue_->Pop();
    }
    if (!sample) break;
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    if (clockStream) f->lastDeliveredStart_ = start;
    if (sample->IsDiscontinuity() == S_OK) DeliverNewSegment(start, 0, 1.0);
    if (video_) {
      uint32_t ms = static_cast<uint32_t>(stop / 10000);
      if (rateWindowStartMs_ == 0) rateWindowStartMs_ = ms;
      rateWindowBytes_ += static_cast<uint32_t>(std::max<long>(sample->GetActualDataLength(), 0));
      if (ms - rateWindowStartMs_ > 2000 && ms > rateWindowStartMs_) {
        uint64_t bps = rateWindowBytes_ * 8 / (ms - rateWindowStartMs_) * 1000;
        f->Notify(2, static_cast<int>(std::min<uint64_t>(bps, 0x7FFFFFFF)));
        rateWindowStartMs_ = ms;
        rateWindowBytes_ = 0;
      }
    }
    if (clockStream) f->ReportFill();
    Deliver(sample.Get());
    sample = nullptr;
    if (drivesPosition) {
      f->position_ = start + f->streamBase_.load();
      f->CompletePositionRequests();
    }
  }
  // A capped batch leaves samples behind: the thread's next wait finds
  // them and comes back at once.
}

}  // namespace ox::oxds
