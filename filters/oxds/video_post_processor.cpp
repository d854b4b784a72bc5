#include "filters/oxds/video_post_processor.h"

#include <algorithm>
#include <new>

namespace ox::oxds {

using dshow::AutoLock;

CVideoPostProcessor::CVideoPostProcessor()
    : ComObject(CLSID_VideoPostProcessor, /*inPlace=*/true) {}

void CVideoPostProcessor::StopWaiting() {
  waitAllowed_ = false;
  AutoLock lock(waitLock_);
}

HRESULT CVideoPostProcessor::Stop() {
  StopWaiting();
  firstFramePassed_ = false;
  return CTransformFilter::Stop();
}

HRESULT CVideoPostProcessor::Pause() {
  StopWaiting();
  // A start from stopped begins a new run of pictures.
  if (IsStopped()) firstPictureTick_ = 0;
  return CTransformFilter::Pause();
}

HRESULT CVideoPostProcessor::Run(REFERENCE_TIME start) {
  waitAllowed_ = true;
  return CTransformFilter::Run(start);
}

HRESULT CVideoPostProcessor::SetValue(int value) {
  value3_ = value;
  return S_OK;
}

HRESULT CVideoPostProcessor::GetFrameRate() { return static_cast<HRESULT>(frameRate100_.load()); }

HRESULT CVideoPostProcessor::EndFlush() {
  waitAllowed_ = true;
  // The host calls this on every stop, with no flush begun. An end-flush
  // with no begin-flush before it is no flush to a renderer: it waits for
  // the renderer's streaming lock, which a renderer holding a frame while
  // it pauses keeps until the graph runs, so a stop in the middle of a
  // graph's pause-to-run never ended. Only a begun flush is ended.
  if (!flushing_.exchange(false)) return S_OK;
  return output_.DeliverEndFlush();
}

HRESULT CVideoPostProcessor::SetRate(double rate, int targetCorrection, int targetCorrectionHigh) {
  rate_ = rate;
  targetCorrection_ = targetCorrection;
  targetCorrectionHigh_ = targetCorrectionHigh;
  return S_OK;
}

REFERENCE_TIME CVideoPostProcessor::SetClockTime(REFERENCE_TIME time) {
  clockTime_ = time;
  return time;
}

HRESULT CVideoPostProcessor::SetSyncEvent(HANDLE event) {
  syncEvent_ = event;
  return S_OK;
}

HRESULT CVideoPostProcessor::CheckInputType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  return mt->formattype == FORMAT_VideoInfo ? S_OK : E_INVALIDARG;
}

HRESULT CVideoPostProcessor::CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) {
  if (!in || !out) return E_POINTER;
  // Samples pass through unchanged: the output keeps the input's format.
  if (out->majortype != in->majortype || out->subtype != in->subtype ||
      out->formattype != FORMAT_VideoInfo)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CVideoPostProcessor::GetOutputType(int position, AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (!input_.IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return dshow::CopyMediaType(mt, &input_.MediaType());
}

HRESULT CVideoPostProcessor::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  if (!alloc || !request) return E_POINTER;
  // Frames are delivered in the upstream buffers; this allocator only
  // serves the connection.
  ALLOCATOR_PROPERTIES want = *request;
  if (want.cBuffers < 1) want.cBuffers = 1;
  if (want.cbBuffer < 1) want.cbBuffer = static_cast<long>(std::max<ULONG>(input_.MediaType().lSampleSize, 1));
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(&want, &actual);
}

HRESULT CVideoPostProcessor::EndOfStream() {
  StopWaiting();
  return output_.DeliverEndOfStream();
}

HRESULT CVideoPostProcessor::BeginFlush() {
  StopWaiting();
  flushing_ = true;
  return output_.DeliverBeginFlush();
}

void CVideoPostProcessor::Pace(REFERENCE_TIME start) {
  HANDLE event = syncEvent_.load();
  if (event) {
    // The host's position thread answers the event with new clock times; a
    // clock that stops moving ends the wait after five polls.
    REFERENCE_TIME last = clockTime_.load();
    SetEvent(event);
    int stalls = 0;
    while (waitAllowed_ && stalls < 5) {
      REFERENCE_TIME now = clockTime_.load();
      if ((start - now) / 10000 < kLeadMs) break;
      Sleep(5);
      REFERENCE_TIME after = clockTime_.load();
      stalls = (after == last) ? stalls + 1 : 0;
      last = after;
    }
    ResetEvent(event);
    return;
  }
  // Without an event: the graph's stream time (reference clock minus the run
  // start), polled every millisecond, and never longer than kMaxPaceMs.
  ComPtr<IReferenceClock> clock;
  GetSyncSource(clock.Put());
  if (!clock) return;
  DWORD begin = GetTickCount();
  while (waitAllowed_ && GetTickCount() - begin < kMaxPaceMs) {
    REFERENCE_TIME now = 0;
    if (FAILED(clock->GetTime(&now))) break;
    if ((start - (now - StreamStart())) / 10000 < kLeadMs) break;
    Sleep(1);
  }
}

HRESULT CVideoPostProcessor::Transform(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    output_.CBasePin::SetMediaType(changed);
    dshow::DeleteMediaType(changed);
  }

  DWORD t = GetTickCount();
  if (frameWindowStart_ == 0) frameWindowStart_ = t;
  ++frameCount_;
  if (t - frameWindowStart_ > 2000) {
    frameRate100_ = FrameRate100(frameCount_, t - frameWindowStart_);
    frameCount_ = 0;
    frameWindowStart_ = t;
  }

  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) return S_OK;  // no times: nothing to do
  double rate = rate_.load();
  REFERENCE_TIME newStart = RestampFrame(restamp_, start, rate, targetCorrection_.load());
  REFERENCE_TIME newStop = newStart + 10000;
  sample->SetTime(&newStart, &newStop);

  if (rate != 1.0) {
    if (!firstFramePassed_) {
      firstFramePassed_ = true;
    } else {
      AutoLock lock(waitLock_);
      Pace(newStart);
    }
  }
  firstFramePassed_ = true;
  if (firstPictureTick_.load() == 0) firstPictureTick_ = GetTickCount() | 1;  // 0 means none
  delivered_.fetch_add(1);
  return S_OK;
}

}  // namespace ox::oxds
