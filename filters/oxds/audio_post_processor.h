// CAudioPostProcessor ("Ostrel Media APP"): a copying audio transform that
// plays 16-bit PCM at rates 0.5 to 2 without changing the pitch (through
// the VXST time-stretch engine), shifts the time stamps by the time the
// stretching added, applies an integer gain and reports every output buffer
// to the host.
#pragma once

#include <atomic>

#include "common/media/oxds_interfaces.h"
#include "filters/oxds/vxst/vxst.h"
#include "framework/dshow/transform_filter.h"
#include "framework/handle/handle.h"

namespace ox::oxds {

class CAudioPostProcessor final
    : public ComObject<CAudioPostProcessor, dshow::CTransformFilter, IAudioPostProcess> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CAudioPostProcessor, IBaseFilter>(IID_IBaseFilter),
      QiEntryOf<CAudioPostProcessor, IBaseFilter>(IID_IMediaFilter),
      QiEntryOf<CAudioPostProcessor, IBaseFilter>(IID_IPersist),
      QiEntryOf<CAudioPostProcessor, IAudioPostProcess>(IID_IAudioPostProcess),
  };

  static constexpr long kBufferSize = 196000;

  CAudioPostProcessor();

  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;

  // IAudioPostProcess
  HRESULT STDMETHODCALLTYPE SetRate(double rate, REFERENCE_TIME* timeShiftOut) override;
  HRESULT STDMETHODCALLTYPE SetCallback(IAudioPostProcessCallback* callback) override;
  HRESULT STDMETHODCALLTYPE SetClockTime(REFERENCE_TIME time) override;
  HRESULT STDMETHODCALLTYPE SetSyncEvent(HANDLE event) override;
  HRESULT STDMETHODCALLTYPE SetGain(int factor) override;

  // Transform hooks
  HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) override;
  HRESULT GetOutputType(int position, AM_MEDIA_TYPE* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const AM_MEDIA_TYPE* mt) override;
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* peer) override;
  void BreakConnect(PIN_DIRECTION dir) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT EndFlush() override;

 private:
  ~CAudioPostProcessor() override;
  void DestroyEngine();
  HRESULT TransformLocked(IMediaSample* in, IMediaSample* out);

  dshow::CritSec lock_;  // slot 3, slot 4 and the transform
  WAVEFORMATEX format_{};
  double rate_ = 1.0;
  REFERENCE_TIME timeShift_ = 0;
  ComPtr<IAudioPostProcessCallback> callback_;
  std::atomic<REFERENCE_TIME> clockTime_{0};
  std::atomic<HANDLE> hostEvent_{nullptr};
  UniqueHandle ownEvent_;
  std::atomic<int> gain_{1};
  vxst::IVXST* engine_ = nullptr;
};

}  // namespace ox::oxds
