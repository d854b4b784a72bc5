// A rendering test filter built on our base layer: one input pin "In" that
// accepts one major type, keeps every sample's times, flags and (optionally)
// bytes, and signals the end of the stream. It says it is a renderer, so the
// graph counts its EC_COMPLETE towards the graph's own.
#pragma once

#include <string>
#include <vector>

#include "framework/dshow/dshow_base.h"

namespace ox::oxds::test {

struct SinkSample {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timeResult = E_FAIL;
  bool sync = false, discontinuity = false;
  std::string bytes;
  size_t length = 0;
};

class CTestSink final : public dshow::CBaseFilter, public IAMFilterMiscFlags {
 public:
  CTestSink(const GUID& major, bool keepBytes);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return CBaseFilter::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return CBaseFilter::Release(); }
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int PinCount() override { return 1; }
  dshow::CBasePin* GetPin(int index) override;

  HANDLE EndEvent() const { return end_; }
  std::vector<SinkSample> Samples();
  int NewSegments();
  int EndOfStreams();
  int BeginFlushes();
  size_t TotalBytes();
  void Clear();

 private:
  class CPin;
  friend class CPin;
  ~CTestSink() override;

  GUID major_;
  bool keepBytes_;
  dshow::CritSec lock_;
  std::vector<SinkSample> samples_;
  int newSegments_ = 0;
  int endOfStreams_ = 0;
  int beginFlushes_ = 0;
  HANDLE end_;
  CPin* pin_;
};

}  // namespace ox::oxds::test
