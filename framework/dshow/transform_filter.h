// Transform filters: one input pin "Input", one output pin "Output".
//
// A copying transform gets a buffer from the output allocator for every
// input sample (times, sync point, preroll and discontinuity copied) and
// calls Transform(in, out). An in-place transform calls Transform(sample)
// on the received sample itself and delivers that sample downstream.
// The output pin passes position requests (IMediaSeeking) upstream.
#pragma once

#include "framework/dshow/dshow_base.h"

namespace ox::dshow {

class CTransformFilter;

class CTransformInputPin final : public CBaseInputPin {
 public:
  CTransformInputPin(CTransformFilter* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT CompleteConnect(IPin* peer) override;
  void BreakConnect() override;
  HRESULT OnReceive(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;
  HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CTransformFilter* owner_;
};

class CTransformOutputPin final : public CBaseOutputPin {
 public:
  static IUnknown* AsSeeking(void* self);
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CTransformOutputPin, IPin>(IID_IPin),
      {&IID_IMediaSeeking, &AsSeeking},
  };

  CTransformOutputPin(CTransformFilter* filter);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryInterfaceTable(this, kInterfaces, std::size(kInterfaces), iid, out);
  }
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT CompleteConnect(IPin* peer) override;
  void BreakConnect() override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;

 private:
  CTransformFilter* owner_;
  CPosPassThru seeking_;
};

// A transform's IBaseFilter; IUnknown is the concrete filter's ComObject
// (see dshow_base.h).
class CTransformFilter : public CBaseFilter {
 public:
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;

  int PinCount() override { return 2; }
  CBasePin* GetPin(int index) override;

  CTransformInputPin* Input() { return &input_; }
  CTransformOutputPin* Output() { return &output_; }

  // Hooks every transform provides.
  virtual HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) = 0;
  virtual HRESULT GetOutputType(int position, AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) = 0;
  // Copying transforms override the first, in-place ones the second. S_FALSE
  // drops the sample (nothing delivered) without failing the stream.
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) { return E_UNEXPECTED; }
  virtual HRESULT Transform(IMediaSample* sample) { return E_UNEXPECTED; }

  // Optional hooks.
  virtual HRESULT SetMediaType(PIN_DIRECTION dir, const AM_MEDIA_TYPE* mt) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* peer) { return S_OK; }
  virtual void BreakConnect(PIN_DIRECTION dir) {}
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT EndOfStream() { return output_.DeliverEndOfStream(); }
  virtual HRESULT BeginFlush() { return output_.DeliverBeginFlush(); }
  virtual HRESULT EndFlush() { return output_.DeliverEndFlush(); }
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return output_.DeliverNewSegment(start, stop, rate);
  }

  // The input pin's receive path (under the streaming lock).
  HRESULT Receive(IMediaSample* sample);

 protected:
  CTransformFilter(const CLSID& clsid, bool inPlace);
  ~CTransformFilter() override = default;

  bool inPlace_;
  CritSec streamLock_;
  CTransformInputPin input_;
  CTransformOutputPin output_;
};

}  // namespace ox::dshow
