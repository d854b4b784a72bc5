// CVideoPostProcessor ("Ostrel Media VPP"): an in-place video transform that
// measures the frame rate, re-stamps every frame with a host-steered
// correction and, away from rate 1.0, holds frames until the host's audio
// clock has caught up.
#pragma once

#include <atomic>

#include "common/media/oxds_interfaces.h"
#include "filters/oxds/post_math.h"
#include "framework/dshow/transform_filter.h"

namespace ox::oxds {

class CVideoPostProcessor final
    : public ComObject<CVideoPostProcessor, dshow::CTransformFilter, IVideoPostProcess> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CVideoPostProcessor, IBaseFilter>(IID_IBaseFilter),
      QiEntryOf<CVideoPostProcessor, IBaseFilter>(IID_IMediaFilter),
      QiEntryOf<CVideoPostProcessor, IBaseFilter>(IID_IPersist),
      QiEntryOf<CVideoPostProcessor, IVideoPostProcess>(IID_IVideoPostProcess),
  };

  CVideoPostProcessor();

  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

  // IVideoPostProcess
  HRESULT STDMETHODCALLTYPE SetValue(int value) override;
  HRESULT STDMETHODCALLTYPE GetFrameRate() override;
  UINT32 STDMETHODCALLTYPE GetPicturesDelivered() override { return delivered_.load(); }
  DWORD STDMETHODCALLTYPE GetFirstPictureTick() override { return firstPictureTick_.load(); }
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE SetRate(double rate, int targetCorrection,
                                    int targetCorrectionHigh) override;
  REFERENCE_TIME STDMETHODCALLTYPE SetClockTime(REFERENCE_TIME time) override;
  HRESULT STDMETHODCALLTYPE SetSyncEvent(HANDLE event) override;
  HRESULT STDMETHODCALLTYPE Reserved9() override { return S_OK; }

  // Transform hooks
  HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) override;
  HRESULT GetOutputType(int position, AM_MEDIA_TYPE* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Transform(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

  // The longest a frame waits for the clock when no sync event is set, and
  // the lead under which it may pass.
  static constexpr DWORD kMaxPaceMs = 2000;
  static constexpr LONGLONG kLeadMs = 50;

 private:
  ~CVideoPostProcessor() override = default;
  void StopWaiting();
  void Pace(REFERENCE_TIME start);

  std::atomic<int> value3_{0};
  std::atomic<uint32_t> frameRate100_{0};
  std::atomic<uint32_t> delivered_{0};
  std::atomic<DWORD> firstPictureTick_{0};
  DWORD frameWindowStart_ = 0;
  uint32_t frameCount_ = 0;
  RestampState restamp_;
  std::atomic<double> rate_{1.0};
  std::atomic<int> targetCorrection_{0};
  std::atomic<int> targetCorrectionHigh_{0};
  std::atomic<REFERENCE_TIME> clockTime_{0};
  std::atomic<HANDLE> syncEvent_{nullptr};
  std::atomic<bool> waitAllowed_{true};
  std::atomic<bool> flushing_{false};  // a begin-flush went downstream, its end not yet
  bool firstFramePassed_ = false;
  dshow::CritSec waitLock_;
};

}  // namespace ox::oxds
