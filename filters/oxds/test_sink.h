// A rendering test filter built on our base layer: one input pin "In" that
// accepts one major type, keeps every sample's times, flags and (optionally)
// bytes, and signals the end of the stream. It says it is a renderer, so the
// graph counts its EC_COMPLETE towards the graph's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/dshow/dshow_base.h"
#include "framework/handle/handle.h"

namespace ox::oxds::test {

struct SinkSample {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timeResult = E_FAIL;
  bool sync = false, discontinuity = false;
  std::string bytes;
  size_t length = 0;
};

class CTestSink final : public ComObject<CTestSink, dshow::CBaseFilter, IAMFilterMiscFlags> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CTestSink, IBaseFilter>(IID_IBaseFilter),
      QiEntryOf<CTestSink, IBaseFilter>(IID_IMediaFilter),
      QiEntryOf<CTestSink, IBaseFilter>(IID_IPersist),
      QiEntryOf<CTestSink, IAMFilterMiscFlags>(IID_IAMFilterMiscFlags),
  };

  CTestSink(const GUID& major, bool keepBytes);

  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int PinCount() override { return 1; }
  dshow::CBasePin* GetPin(int index) override;

  HANDLE EndEvent() const { return end_; }
  std::vector<SinkSample> Samples();
  int NewSegments();
  int EndOfStreams();
  int BeginFlushes();
  int EndFlushes();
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
  int endFlushes_ = 0;
  UniqueHandle end_;
  std::unique_ptr<CPin> pin_;
};

}  // namespace ox::oxds::test
