/*
 * Joins one input and one output pin into a filter that passes each received sample through
 * Transform and delivers the result. The pins hold little logic and forward type, connection and
 * streaming calls to the filter. Stop and Pause take filterLock_ and then streamLock_, while
 * Receive holds streamLock_ through transform and delivery, so streaming cannot start or stop in
 * the middle of a sample.
 */
#include "framework/dshow/transform_filter.h"

namespace ox::dshow {

CTransformInputPin::CTransformInputPin(CTransformFilter* filter)
    : CBaseInputPin(filter, L"Input"), owner_(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  return owner_->CheckInputType(mt);
}

HRESULT CTransformInputPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
  HRESULT hr = CBasePin::SetMediaType(mt);
  // The filter hears of a type only after the base pin has accepted it, and its own failure
  // becomes the result.
  return SUCCEEDED(hr) ? owner_->SetMediaType(PINDIR_INPUT, mt) : hr;
}

HRESULT CTransformInputPin::CompleteConnect(IPin* peer) {
  return owner_->CompleteConnect(PINDIR_INPUT, peer);
}

void CTransformInputPin::BreakConnect() { owner_->BreakConnect(PINDIR_INPUT); }

// No lock is taken here, because Receive takes streamLock_ itself.
HRESULT CTransformInputPin::OnReceive(IMediaSample* sample) { return owner_->Receive(sample); }

HRESULT CTransformInputPin::OnEndOfStream() { return owner_->EndOfStream(); }

HRESULT CTransformInputPin::OnBeginFlush() { return owner_->BeginFlush(); }

HRESULT CTransformInputPin::OnEndFlush() { return owner_->EndFlush(); }

HRESULT CTransformInputPin::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) {
  return owner_->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------------------
CTransformOutputPin::CTransformOutputPin(CTransformFilter* filter)
    : CBaseOutputPin(filter, L"Output"),
      owner_(filter),
      seeking_(static_cast<IPin*>(this), filter->Input()) {}

// self must have been made from a CTransformOutputPin pointer: a cast from void* does not adjust
// for base classes.
IUnknown* CTransformOutputPin::AsSeeking(void* self) {
  return &static_cast<CTransformOutputPin*>(self)->seeking_;
}

HRESULT CTransformOutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  // An output type is judged against the input's current type, so the input pin has to be
  // connected first.
  if (!owner_->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return owner_->CheckTransform(&owner_->Input()->MediaType(), mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
  return owner_->GetOutputType(position, mt);
}

HRESULT CTransformOutputPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
  HRESULT hr = CBasePin::SetMediaType(mt);
  return SUCCEEDED(hr) ? owner_->SetMediaType(PINDIR_OUTPUT, mt) : hr;
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* peer) {
  return owner_->CompleteConnect(PINDIR_OUTPUT, peer);
}

void CTransformOutputPin::BreakConnect() { owner_->BreakConnect(PINDIR_OUTPUT); }

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* alloc,
                                              ALLOCATOR_PROPERTIES* request) {
  return owner_->DecideBufferSize(alloc, request);
}

// ---------------------------------------------------------------------------
CTransformFilter::CTransformFilter(const CLSID& clsid, bool inPlace)
    : CBaseFilter(clsid), inPlace_(inPlace), input_(this), output_(this) {}

CBasePin* CTransformFilter::GetPin(int index) {
  if (index == 0) return &input_;
  if (index == 1) return &output_;
  return nullptr;
}

HRESULT CTransformFilter::Stop() {
  AutoLock lock(filterLock_);
  if (state_ == State_Stopped) return S_OK;
  // Pins first (a decommitted allocator releases a blocked GetBuffer), then
  // wait for the streaming thread to leave Receive.
  HRESULT hr = CBaseFilter::Stop();
  // Taking this lock before the base Stop could deadlock: Receive may hold it while waiting for an
  // output buffer.
  AutoLock stream(streamLock_);
  StopStreaming();
  return hr;
}

HRESULT CTransformFilter::Pause() {
  AutoLock lock(filterLock_);
  // Only leaving the stopped state starts streaming; a pause from running skips it. If
  // StartStreaming fails, the base Pause is not called.
  if (state_ == State_Stopped) {
    AutoLock stream(streamLock_);
    HRESULT hr = StartStreaming();
    if (FAILED(hr)) return hr;
  }
  return CBaseFilter::Pause();
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  AutoLock stream(streamLock_);
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (inPlace_) {
    HRESULT hr = Transform(sample);
    // S_FALSE from Transform means the sample is dropped: nothing is delivered and upstream still
    // sees success.
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    return output_.Deliver(sample);
  }
  ComPtr<IMediaSample> out;
  // Flags of 0 allow this call to block until a buffer is free.
  HRESULT hr = output_.GetDeliveryBuffer(out.Put(), nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME start, stop;
  HRESULT timeHr = sample->GetTime(&start, &stop);
  // The exact code matters, since VFW_S_NO_STOP_TIME is also a success but its stop value is made
  // up. Missing times are cleared explicitly, so the output buffer keeps no old ones.
  if (timeHr == S_OK) {
    out->SetTime(&start, &stop);
  } else if (timeHr == VFW_S_NO_STOP_TIME) {
    out->SetTime(&start, nullptr);
  } else {
    out->SetTime(nullptr, nullptr);
  }
  LONGLONG mstart, mstop;
  if (sample->GetMediaTime(&mstart, &mstop) == S_OK)
    out->SetMediaTime(&mstart, &mstop);
  else
    out->SetMediaTime(nullptr, nullptr);
  out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  out->SetPreroll(sample->IsPreroll() == S_OK);
  // The properties are copied before this call, so Transform can still override them on the output
  // sample.
  hr = Transform(sample, out.Get());
  if (hr == S_OK) {
    hr = output_.Deliver(out.Get());
  } else if (hr == S_FALSE) {
    hr = S_OK;
  }
  return hr;
}

}  // namespace ox::dshow
