/*
 * Stretches 16-bit PCM in time between the input and the output pin and moves the time stamps to
 * match. Connecting the input creates the engine; the later buffer negotiation hands it the stored
 * input format and rate. For each buffer, samples go into the engine, whatever is ready comes out,
 * and then the stamps, the gain and last the host callback follow. One lock guards the engine,
 * format, rate and shift, while the clock time, sync event and gain are atomics the host can set
 * during a transform.
 */
#include "filters/oxds/audio_post_processor.h"

#include <windows.h>
#include <dshow.h>

#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "filters/oxds/post_math.h"

namespace ox::oxds {

using dshow::AutoLock;

namespace {

// The fields of a WAVEFORMATEX format block (16 bytes suffice for PCM).
constexpr ULONG kLeastWaveFormat = sizeof(PCMWAVEFORMAT);

}  // namespace

CAudioPostProcessor::CAudioPostProcessor()
    : ComObject(CLSID_AudioPostProcessor, /*inPlace=*/false),
      ownEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CAudioPostProcessor::~CAudioPostProcessor() {
  DestroyEngine();
}

void CAudioPostProcessor::DestroyEngine() {
  // The lock keeps the engine from vanishing under a running Transform; the null check lets
  // BreakConnect and the destructor both come here.
  AutoLock lock(lock_);
  if (engine_) {
    engine_->Destroy();
    engine_ = nullptr;
  }
}

HRESULT CAudioPostProcessor::Stop() {
  // The base stops before lock_ is taken, and the reset below runs even if it fails. The host has
  // to set its rate again after a stop.
  HRESULT hr = CTransformFilter::Stop();
  AutoLock lock(lock_);
  rate_ = 1.0;
  timeShift_ = 0;
  if (engine_) {
    engine_->Clear();
    // The rate field and the engine's tempo stay in step.
    engine_->SetTempo(1.0f);
  }
  return hr;
}

HRESULT CAudioPostProcessor::SetRate(double rate, REFERENCE_TIME* timeShiftOut) {
  AutoLock lock(lock_);
  if (!(rate >= 0.5)) rate = 0.5;  // also NaN
  if (rate > 2.0) rate = 2.0;
  rate_ = rate;
  // Without an engine the rate is only stored; DecideBufferSize passes it on later.
  if (engine_) engine_->SetTempo(static_cast<float>(rate));
  if (timeShiftOut) *timeShiftOut = timeShift_;
  return S_OK;
}

HRESULT CAudioPostProcessor::SetCallback(IAudioPostProcessCallback* callback) {
  AutoLock lock(lock_);
  callback_ = RetainCom(callback);
  return S_OK;
}

HRESULT CAudioPostProcessor::SetClockTime(REFERENCE_TIME time) {
  clockTime_ = time;
  // Wakes a Transform waiting for the new time. It holds lock_ while it waits, so taking lock_
  // here would stall this call until that wait ends.
  if (ownEvent_) PulseEvent(ownEvent_);
  return S_OK;
}

HRESULT CAudioPostProcessor::SetSyncEvent(HANDLE event) {
  // Only the handle is stored, so it stays the host's to close. Null turns off the wait in
  // Transform.
  hostEvent_ = event;
  return S_OK;
}

HRESULT CAudioPostProcessor::SetGain(int factor) {
  gain_ = factor;
  return S_OK;
}

HRESULT CAudioPostProcessor::CheckInputType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (mt->formattype != FORMAT_WaveFormatEx) return E_INVALIDARG;
  if (mt->subtype != MEDIASUBTYPE_PCM) return E_FAIL;
  WAVEFORMATEX wf;
  if (!dshow::CopyWaveFormat(*mt, &wf, kLeastWaveFormat)) return E_INVALIDARG;
  // The engine and the gain work on whole frames of 16-bit samples.
  if (!IsUsablePcm(wf.nChannels, wf.nSamplesPerSec, wf.nBlockAlign, wf.wBitsPerSample))
    return E_FAIL;
  return S_OK;
}

HRESULT CAudioPostProcessor::CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) {
  if (!in || !out) return E_POINTER;
  HRESULT hr = CheckInputType(in);
  if (FAILED(hr)) return hr;
  if (out->formattype != FORMAT_WaveFormatEx) return E_INVALIDARG;
  if (out->subtype != MEDIASUBTYPE_PCM) return E_FAIL;
  return S_OK;
}

HRESULT CAudioPostProcessor::GetOutputType(int position, AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (!input_.IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // The input type is offered unchanged: stretching alters the number of frames, not their format.
  return dshow::CopyMediaType(mt, &input_.MediaType());
}

HRESULT CAudioPostProcessor::SetMediaType(PIN_DIRECTION dir, const AM_MEDIA_TYPE* mt) {
  if (dir == PINDIR_INPUT) {
    AutoLock lock(lock_);
    dshow::CopyWaveFormat(*mt, &format_, kLeastWaveFormat);
  }
  return S_OK;
}

HRESULT CAudioPostProcessor::CompleteConnect(PIN_DIRECTION dir, IPin*) {
  if (dir != PINDIR_INPUT) return S_OK;
  AutoLock lock(lock_);
  // An engine left from an earlier connection is destroyed first, or its pointer would be lost.
  if (engine_) {
    engine_->Destroy();
    engine_ = nullptr;
  }
  if (!vxst::CreateVXST(&engine_) || !engine_) {
    engine_ = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

void CAudioPostProcessor::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) DestroyEngine();
}

HRESULT CAudioPostProcessor::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  if (!alloc || !request) return E_POINTER;
  if (!input_.IsConnected()) return E_UNEXPECTED;
  request->cBuffers = 1;
  request->cbBuffer = kBufferSize;
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than requested. 196000 bytes hold 49000 frames of 16-bit stereo.
  if (actual.cBuffers < 1 || actual.cbBuffer < kBufferSize) return E_FAIL;
  AutoLock lock(lock_);
  if (engine_) {
    engine_->SetSampleRate(format_.nSamplesPerSec);
    engine_->SetChannels(format_.nChannels);
    engine_->SetTempo(static_cast<float>(rate_));
    engine_->SetSetting(vxst::kVxstSequenceMs, 0);
    engine_->SetSetting(vxst::kVxstSeekBestOverlap, 1);
  }
  return S_OK;
}

HRESULT CAudioPostProcessor::EndFlush() {
  {
    AutoLock lock(lock_);
    // Drops samples from before the flush. The time shift is kept, unlike in Stop, and the inner
    // block frees lock_ before the call downstream.
    if (engine_) engine_->Clear();
  }
  return output_.DeliverEndFlush();
}

HRESULT CAudioPostProcessor::Transform(IMediaSample* in, IMediaSample* out) {
  if (!in || !out) return E_POINTER;
  AutoLock lock(lock_);
  HRESULT hr = TransformLocked(in, out);
  if (FAILED(hr)) return hr;
  if (callback_) {
    HANDLE host = hostEvent_.load();
    if (host && ownEvent_) {
      PulseEvent(host);
      // Gives the host up to 10 ms to answer with SetClockTime, so that the clock time read below
      // is fresh.
      WaitForSingleObject(ownEvent_, 10);
    }
    REFERENCE_TIME start = 0, stop = 0;
    out->GetTime(&start, &stop);
    BYTE* data = nullptr;
    out->GetPointer(&data);
    const auto* format =
        reinterpret_cast<const WAVEFORMATEX*>(output_.MediaType().pbFormat);
    // Stamps are in 100 ns units, so dividing by 10000 gives milliseconds: start 5000000 against
    // clock 4800000 reports 20, a buffer 20 ms ahead.
    callback_->OnAudioTime(format, data, out->GetActualDataLength(),
                           static_cast<long>((start - clockTime_.load()) / 10000));
  }
  return hr;
}

HRESULT CAudioPostProcessor::TransformLocked(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  HRESULT hr = in->GetPointer(&src);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&dst);
  if (FAILED(hr)) return hr;
  const uint32_t block = format_.nBlockAlign;
  const uint32_t channels = format_.nChannels;
  if (block == 0 || channels == 0) return E_UNEXPECTED;
  const uint32_t inBytes = static_cast<uint32_t>(std::max<long>(in->GetActualDataLength(), 0));
  if (engine_) engine_->PutSamples(reinterpret_cast<const short*>(src), inBytes / block);

  // Never more than the output buffer holds (what does not fit stays in
  // the engine for the next buffer).
  const uint32_t capacity =
      static_cast<uint32_t>(std::min<long>(std::max<long>(out->GetSize(), 0), kBufferSize));
  uint32_t maxFrames = capacity / block;
  uint32_t framesOut = 0;
  short* at = reinterpret_cast<short*>(dst);
  while (engine_ && maxFrames > 0) {
    unsigned n = engine_->ReceiveSamples(at, maxFrames);
    if (n == 0) break;
    // The engine counts frames but the pointer steps in samples: 1000 stereo frames advance it by
    // 2000 and make 4000 bytes.
    at += static_cast<size_t>(n) * channels;
    framesOut += n;
    maxFrames -= n;
  }
  const uint32_t outBytes = framesOut * channels * 2;

  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timeHr = in->GetTime(&start, &stop);
  // Decoders that stamp only the start (the DMO wrapper without a time
  // length): the buffer's own duration gives its stop.
  if (timeHr == VFW_S_NO_STOP_TIME && format_.nAvgBytesPerSec) {
    // Widened to 64 bits before multiplying, since 430 bytes times 10000000 already exceeds 32
    // bits. For example, 17640 bytes at 176400 per second last 1000000 units, or 0.1 s.
    stop = start + static_cast<REFERENCE_TIME>(inBytes) * 10000000 / format_.nAvgBytesPerSec;
    timeHr = S_OK;
  }
  if (timeHr == S_OK && inBytes > 0) {
    // The start moves by the shift before this buffer, the stop by the shift including it. If a
    // buffer of 0 to 20 ms adds 10 ms, it leaves as 0 to 30, and the next one, from 20, starts at
    // 30.
    REFERENCE_TIME before = timeShift_;
    timeShift_ += StretchShift(inBytes, outBytes, start, stop);
    REFERENCE_TIME newStart = start + before;
    REFERENCE_TIME newStop = stop + timeShift_;
    out->SetTime(&newStart, &newStop);
  }
  out->SetActualDataLength(static_cast<long>(outBytes));
  // The gain is read once, so a change never splits a buffer, and the callback gets the amplified
  // samples.
  ApplyGain(reinterpret_cast<int16_t*>(dst), outBytes / 2, gain_.load());
  return S_OK;
}

}  // namespace ox::oxds
