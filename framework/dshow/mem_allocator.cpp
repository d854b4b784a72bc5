/*
 * Serves media samples from a fixed pool cut out of one VirtualAlloc block. Commit builds the
 * block with one CSample per buffer, GetBuffer pops a sample off free_ and takes a reference on
 * the allocator for it, and the sample's last Release runs Return, which pushes it back and drops
 * that reference. lock_ guards the pool's state; a sample's own properties have no lock. The block
 * goes once the pool is decommitted with every sample home, in Decommit or Return, whichever
 * completes that condition, and otherwise in the destructor.
 */
#include "framework/dshow/mem_allocator.h"

#include <algorithm>
#include <cstring>

namespace ox::dshow {

namespace {

// Sample property bits.
constexpr DWORD kSyncPoint = AM_SAMPLE_SPLICEPOINT;
constexpr DWORD kPreroll = AM_SAMPLE_PREROLL;
constexpr DWORD kDiscontinuity = AM_SAMPLE_DATADISCONTINUITY;
constexpr DWORD kTimeValid = AM_SAMPLE_TIMEVALID;
constexpr DWORD kStopValid = AM_SAMPLE_STOPVALID;
constexpr DWORD kMediaTimeValid = 0x10000;  // ours: not an AM_SAMPLE2 flag
// The bits that pass through the IMediaSample2 record. kMediaTimeValid is left out, so
// GetProperties does not report it and SetProperties cannot change it.
constexpr DWORD kSampleFlags =
    kSyncPoint | kPreroll | kDiscontinuity | kTimeValid | kStopValid | AM_SAMPLE_TYPECHANGED;

// An exclusive hold of an SRW lock for a scope.
class SrwHold {
 public:
  // SRW locks are not recursive: code inside a hold must not call a method that takes lock_ again.
  // FreeBlock therefore relies on its caller's hold.
  explicit SrwHold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~SrwHold() { ReleaseSRWLockExclusive(&lock_); }
  SrwHold(const SrwHold&) = delete;
  SrwHold& operator=(const SrwHold&) = delete;

 private:
  SRWLOCK& lock_;
};

}  // namespace

// One buffer of the pool. Its count is its own; at zero it goes home to its
// allocator instead of being deleted (the allocator owns it).
class CMemAllocator::CSample final : public IMediaSample2 {
 public:
  // refs_ stays zero until Prepare, and actual_ starts as the whole buffer.
  CSample(CMemAllocator* owner, BYTE* buffer, long size)
      : owner_(owner), buffer_(buffer), size_(size), actual_(size) {}
  ~CSample() { ClearType(); }
  CSample(const CSample&) = delete;
  CSample& operator=(const CSample&) = delete;

  // Handed out by GetBuffer: one reference, no properties.
  void Prepare() {
    // A plain store is enough: the sample has just left free_ under the lock, so nobody else holds
    // a reference to it.
    refs_.store(1, std::memory_order_relaxed);
    flags_ = 0;
    ClearType();
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaSample || iid == IID_IMediaSample2) {
      *out = static_cast<IMediaSample2*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The acquire/release order makes the other holders' writes visible to the thread that reaches
    // zero, before the sample is reused or freed.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Nothing of the sample is touched after it went home: the allocator
    // may free it there.
    if (left == 0) owner_->Return(this);
    return left;
  }

  // IMediaSample
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** out) override {
    if (!out) return E_POINTER;
    *out = buffer_;
    return S_OK;
  }
  long STDMETHODCALLTYPE GetSize() override { return size_; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    if (!start || !stop) return E_POINTER;
    if (!(flags_ & kTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // A start without a stop is still a success, but not S_OK: a start of 500 gives 500 and 501
    // with VFW_S_NO_STOP_TIME. Callers must compare the exact code to tell the cases apart.
    if (!(flags_ & kStopValid)) {
      *stop = start_ + 1;
      return VFW_S_NO_STOP_TIME;
    }
    *stop = stop_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    // Both bits are cleared first, so a null start removes the times altogether and a null stop
    // leaves only the start valid.
    flags_ &= ~(kTimeValid | kStopValid);
    if (!start) return S_OK;
    start_ = *start;
    flags_ |= kTimeValid;
    if (stop) {
      stop_ = *stop;
      flags_ |= kStopValid;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return Flag(kSyncPoint); }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL on) override { return SetFlag(kSyncPoint, on); }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return Flag(kPreroll); }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL on) override { return SetFlag(kPreroll, on); }
  long STDMETHODCALLTYPE GetActualDataLength() override { return actual_; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override {
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!type_) return S_FALSE;
    *out = CreateMediaType(type_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* mt) override {
    // The old type goes first, so a failed copy leaves the sample with no type and the changed
    // flag clear.
    ClearType();
    if (!mt) return S_OK;
    type_ = CreateMediaType(mt);
    if (!type_) return E_OUTOFMEMORY;
    flags_ |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return Flag(kDiscontinuity); }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL on) override {
    return SetFlag(kDiscontinuity, on);
  }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override {
    if (!start || !stop) return E_POINTER;
    if (!(flags_ & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override {
    if (!start || !stop) {
      flags_ &= ~kMediaTimeValid;
      return S_OK;
    }
    mediaStart_ = *start;
    mediaStop_ = *stop;
    flags_ |= kMediaTimeValid;
    return S_OK;
  }

  // IMediaSample2: the properties as one record; the buffer stays the pool's.
  HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* out) override {
    if (!out) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    props.cbData = sizeof(props);
    props.dwSampleFlags = flags_ & kSampleFlags;
    props.lActual = actual_;
    props.tStart = start_;
    props.tStop = stop_;
    props.dwStreamId = AM_STREAM_MEDIA;
    props.pMediaType = (flags_ & AM_SAMPLE_TYPECHANGED) ? type_ : nullptr;
    props.pbBuffer = buffer_;
    props.cbBuffer = size_;
    // A short record receives just the leading fields, although cbData still gives the full size.
    // With size 16 the caller gets cbData, dwTypeSpecificFlags, dwSampleFlags and lActual.
    std::memcpy(out, &props, std::min<size_t>(size, sizeof(props)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* in) override {
    if (!in) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    // The record must reach through pMediaType. The two buffer fields after it are optional and
    // ignored, since a sample cannot change its memory.
    if (size < offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)) return E_INVALIDARG;
    std::memcpy(&props, in, std::min<size_t>(size, sizeof(props)));
    // Checked before anything is changed, so a bad length leaves the sample as it was.
    if (props.lActual < 0 || props.lActual > size_) return VFW_E_BUFFER_OVERFLOW;
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
      HRESULT hr = SetMediaType(props.pMediaType);
      if (FAILED(hr)) return hr;
    } else {
      ClearType();
    }
    // Media times are not part of the record, so their valid bit is carried over while the other
    // flags are replaced.
    flags_ = (flags_ & kMediaTimeValid) | (props.dwSampleFlags & kSampleFlags);
    actual_ = props.lActual;
    start_ = props.tStart;
    stop_ = props.tStop;
    return S_OK;
  }

 private:
  HRESULT Flag(DWORD bit) const { return (flags_ & bit) ? S_OK : S_FALSE; }
  HRESULT SetFlag(DWORD bit, BOOL on) {
    flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
    return S_OK;
  }
  void ClearType() {
    if (type_) DeleteMediaType(type_);
    type_ = nullptr;
    flags_ &= ~AM_SAMPLE_TYPECHANGED;
  }

  // A raw pointer, because the allocator owns the sample. It stays valid while the sample is out
  // through the reference taken in GetBuffer.
  CMemAllocator* const owner_;
  BYTE* const buffer_;
  const long size_;
  std::atomic<ULONG> refs_{0};
  long actual_;
  DWORD flags_ = 0;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  LONGLONG mediaStart_ = 0, mediaStop_ = 0;
  AM_MEDIA_TYPE* type_ = nullptr;
};

// ---------------------------------------------------------------------------
CMemAllocator::CMemAllocator() = default;

CMemAllocator::~CMemAllocator() {
  // Every sample out holds a reference: all are home.
  std::vector<std::unique_ptr<CSample>> samples;
  void* block = nullptr;
  {
    SrwHold hold(lock_);
    FreeBlock(&samples, &block);
  }
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

// Moves the samples and the block out to the caller, who destroys them after leaving the lock.
// free_ must be emptied too, as it holds raw pointers into samples_.
void CMemAllocator::FreeBlock(std::vector<std::unique_ptr<CSample>>* samples, void** block) {
  samples->swap(samples_);
  free_.clear();
  *block = block_;
  block_ = nullptr;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                     ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  const long align = request->cbAlign;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
  // is refused.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
    return E_INVALIDARG;
  // Each buffer with its prefix starts on the alignment.
  const int64_t stride =
      (int64_t{request->cbBuffer} + request->cbPrefix + align - 1) / align * align;
  // The arithmetic is 64-bit, so neither the sum nor the product can overflow before these limits
  // are tested.
  if (stride > 0x7FFFFFFF || stride * request->cBuffers > (int64_t{1} << 40))
    return E_OUTOFMEMORY;
  SrwHold hold(lock_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // Without a block both lists are empty and the sizes match, so a new allocator passes.
  if (free_.size() != samples_.size()) return VFW_E_BUFFERS_OUTSTANDING;
  props_.cBuffers = request->cBuffers;
  // The rounding is given to the buffer: 1000 bytes with a prefix of 4 and an alignment of 16 make
  // a stride of 1008, so cbBuffer becomes 1004. Commit gets the same stride back by adding the
  // prefix.
  props_.cbBuffer = static_cast<long>(stride) - request->cbPrefix;
  props_.cbAlign = align;
  props_.cbPrefix = request->cbPrefix;
  *actual = props_;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  SrwHold hold(lock_);
  *props = props_;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  SrwHold hold(lock_);
  if (committed_) return S_OK;
  if (props_.cBuffers <= 0 || props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
  // A decommit whose samples are not all back yet kept the block.
  if (!block_) {
    const size_t stride = static_cast<size_t>(props_.cbBuffer) + props_.cbPrefix;
    BYTE* block = static_cast<BYTE*>(
        VirtualAlloc(nullptr, stride * props_.cBuffers, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!block) return E_OUTOFMEMORY;
    std::vector<std::unique_ptr<CSample>> samples;
    std::vector<CSample*> free;
    try {
      samples.reserve(props_.cBuffers);
      // This capacity moves into free_ with the swap below. At most cBuffers samples can be home,
      // so the push_back in Return does not have to allocate.
      free.reserve(props_.cBuffers);
      for (long i = 0; i < props_.cBuffers; ++i) {
        samples.push_back(
            std::make_unique<CSample>(this, block + i * stride + props_.cbPrefix, props_.cbBuffer));
      }
    } catch (const std::bad_alloc&) {
      VirtualFree(block, 0, MEM_RELEASE);
      return E_OUTOFMEMORY;
    }
    // The first buffer on top: taken first.
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) free.push_back(it->get());
    // The members change only after everything that can fail has succeeded, so a failed Commit
    // leaves the pool as it was.
    samples_.swap(samples);
    free_.swap(free);
    block_ = block;
  }
  committed_ = true;
  return S_OK;
}

HRESULT CMemAllocator::Decommit() {
  // Declared outside the lock's scope so that the samples are destroyed after the lock is
  // released.
  std::vector<std::unique_ptr<CSample>> samples;
  void* block = nullptr;
  {
    SrwHold hold(lock_);
    if (!committed_) return S_OK;
    committed_ = false;
    // With samples still out the block stays, and the last Return frees it.
    if (free_.size() == samples_.size()) FreeBlock(&samples, &block);
  }
  // Every waiting GetBuffer fails now.
  WakeAllConditionVariable(&returned_);
  if (block) VirtualFree(block, 0, MEM_RELEASE);
  return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** out, REFERENCE_TIME*, REFERENCE_TIME*,
                                 DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CSample* sample = nullptr;
  {
    SrwHold hold(lock_);
    // The conditions are tested again after each wake: a wake can be spurious, another caller may
    // have taken the sample, or the pool may have been decommitted.
    for (;;) {
      if (!committed_) return VFW_E_NOT_COMMITTED;
      if (!free_.empty()) break;
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      ++waiters_;
      // Gives up lock_ while asleep and holds it again on return, so waiters_ changes only under
      // the lock.
      SleepConditionVariableSRW(&returned_, &lock_, INFINITE, 0);
      --waiters_;
    }
    sample = free_.back();
    free_.pop_back();
  }
  // The sample holds its allocator while it is out.
  AddRef();
  sample->Prepare();
  *out = sample;
  return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // Samples come home through their own Release; a foreign one is refused.
  SrwHold hold(lock_);
  // Only the address is compared, so a foreign sample is never dereferenced. The call leaves the
  // reference count alone.
  for (const std::unique_ptr<CSample>& own : samples_)
    if (static_cast<IMediaSample*>(own.get()) == sample) return S_OK;
  return E_INVALIDARG;
}

void CMemAllocator::Return(CSample* sample) {
  std::vector<std::unique_ptr<CSample>> samples;
  void* block = nullptr;
  bool wake;
  {
    SrwHold hold(lock_);
    free_.push_back(sample);
    wake = waiters_ > 0;
    // The last sample home after a Decommit finishes it. If a Commit came in between, committed_
    // is set again and the pool lives on.
    if (!committed_ && free_.size() == samples_.size()) FreeBlock(&samples, &block);
  }
  if (wake) WakeConditionVariable(&returned_);
  samples.clear();
  if (block) VirtualFree(block, 0, MEM_RELEASE);
  // Must come last: this drops the reference taken in GetBuffer and may delete the allocator, so
  // no member may be used afterwards.
  Release();
}

// samples_ lists the whole pool and free_ the part at home, so 8 samples with 5 free give 3.
long CMemAllocator::Outstanding() {
  SrwHold hold(lock_);
  return static_cast<long>(samples_.size() - free_.size());
}

}  // namespace ox::dshow
