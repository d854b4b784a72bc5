/*
 * Records what arrives at a rendering filter's single input pin so that a test can examine it. The
 * pin writes samples and counters into the filter under the filter's lock, and the accessors take
 * the same lock and return copies, so they can be called while samples arrive. The end of the
 * stream also sets an event, which stays set until Clear.
 */
#include "filters/oxds/test_sink.h"

#include <evcode.h>

namespace ox::oxds::test {

class CTestSink::CPin final : public dshow::CBaseInputPin {
 public:
  // The plain pointer is enough: the filter owns this pin and outlives it.
  explicit CPin(CTestSink* sink) : CBaseInputPin(sink, L"In"), sink_(sink) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
    return mt->majortype == sink_->major_ ? S_OK : S_FALSE;
  }
  HRESULT OnReceive(IMediaSample* sample) override {
    SinkSample s;
    // The result is kept so that a sample without times can be told from one that starts at 0.
    s.timeResult = sample->GetTime(&s.start, &s.stop);
    s.sync = sample->IsSyncPoint() == S_OK;
    s.discontinuity = sample->IsDiscontinuity() == S_OK;
    s.length = static_cast<size_t>(sample->GetActualDataLength());
    if (sink_->keepBytes_) {
      BYTE* p = nullptr;
      sample->GetPointer(&p);
      // Copied, because the sample's buffer can be reused once it is released.
      s.bytes.assign(reinterpret_cast<const char*>(p), s.length);
    }
    dshow::AutoLock lock(sink_->lock_);
    sink_->samples_.push_back(std::move(s));
    return S_OK;
  }
  HRESULT OnEndOfStream() override {
    {
      // Counted before the event is set, so a thread woken by it finds the new count, and the lock
      // is already free by then.
      dshow::AutoLock lock(sink_->lock_);
      ++sink_->endOfStreams_;
    }
    SetEvent(sink_->end_);
    sink_->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
  }
  HRESULT OnBeginFlush() override {
    dshow::AutoLock lock(sink_->lock_);
    ++sink_->beginFlushes_;
    return S_OK;
  }
  HRESULT OnEndFlush() override {
    dshow::AutoLock lock(sink_->lock_);
    ++sink_->endFlushes_;
    return S_OK;
  }
  HRESULT OnNewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
    dshow::AutoLock lock(sink_->lock_);
    ++sink_->newSegments_;
    return S_OK;
  }

 private:
  CTestSink* sink_;
};

CTestSink::CTestSink(const GUID& major, bool keepBytes)
    : ComObject(GUID_NULL),
      major_(major),
      keepBytes_(keepBytes),
      end_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      pin_(std::make_unique<CPin>(this)) {}

// Defined here, where CPin is complete, as unique_ptr needs the full type to delete it.
CTestSink::~CTestSink() = default;

dshow::CBasePin* CTestSink::GetPin(int index) { return index == 0 ? pin_.get() : nullptr; }

std::vector<SinkSample> CTestSink::Samples() {
  dshow::AutoLock lock(lock_);
  return samples_;
}

int CTestSink::NewSegments() {
  dshow::AutoLock lock(lock_);
  return newSegments_;
}

int CTestSink::EndOfStreams() {
  dshow::AutoLock lock(lock_);
  return endOfStreams_;
}

int CTestSink::BeginFlushes() {
  dshow::AutoLock lock(lock_);
  return beginFlushes_;
}

int CTestSink::EndFlushes() {
  dshow::AutoLock lock(lock_);
  return endFlushes_;
}

size_t CTestSink::TotalBytes() {
  dshow::AutoLock lock(lock_);
  size_t n = 0;
  for (const SinkSample& s : samples_) n += s.length;
  return n;
}

void CTestSink::Clear() {
  dshow::AutoLock lock(lock_);
  samples_.clear();
  newSegments_ = endOfStreams_ = beginFlushes_ = endFlushes_ = 0;
  ResetEvent(end_);
}

}  // namespace ox::oxds::test
