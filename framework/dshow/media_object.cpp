/*
 * Base for a DirectX Media Object with one input and one output stream: it checks arguments and
 * state, then hands the real work to Internal* hooks. Calls that touch the types, resources or
 * flush state run under lock_, so the hooks they call run with it held. Both types must be set
 * before data flows. Streaming resources are allocated on demand by the first ProcessInput or
 * ProcessOutput, or earlier by AllocateStreamingResources, and are dropped when either type
 * changes.
 */
#include "framework/dshow/media_object.h"

#include <cstring>

namespace ox::dshow {

namespace {
// The casts rely on DMO_MEDIA_TYPE and AM_MEDIA_TYPE having the same layout, which lets the shared
// media-type helpers serve both.
inline AM_MEDIA_TYPE* Am(DMO_MEDIA_TYPE* mt) { return reinterpret_cast<AM_MEDIA_TYPE*>(mt); }
inline const AM_MEDIA_TYPE* Am(const DMO_MEDIA_TYPE* mt) {
  return reinterpret_cast<const AM_MEDIA_TYPE*>(mt);
}
}  // namespace

CMediaObjectBase::CMediaObjectBase(const CLSID& clsid, IUnknown* outer)
    : ComAggregate(outer), clsid_(clsid) {}

// Kept out of the constructor because it can fail and has to return an HRESULT. The marshaler is
// aggregated on Outer(), so it shares the identity of the whole object.
HRESULT CMediaObjectBase::Init() {
  return CoCreateFreeThreadedMarshaler(Outer(), marshaler_.Put());
}

// Frees just the format blocks. The derived part is already destroyed here, so
// InternalFreeStreamingResources can no longer be called.
CMediaObjectBase::~CMediaObjectBase() {
  if (inputSet_) FreeMediaType(*Am(&inputType_));
  if (outputSet_) FreeMediaType(*Am(&outputType_));
}

HRESULT CMediaObjectBase::InnerQueryInterface(REFIID iid, void** out) {
  // Without a marshaler, or with a null out, the request falls through to the base.
  if (out && iid == IID_IMarshal && marshaler_) return marshaler_->QueryInterface(iid, out);
  return ComAggregate::InnerQueryInterface(iid, out);
}

HRESULT CMediaObjectBase::GetStreamCount(DWORD* inputs, DWORD* outputs) {
  if (!inputs || !outputs) return E_POINTER;
  *inputs = 1;
  *outputs = 1;
  return S_OK;
}

HRESULT CMediaObjectBase::GetInputStreamInfo(DWORD index, DWORD* flags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!flags) return E_POINTER;
  AutoLock lock(lock_);
  return InternalGetInputStreamInfo(flags);
}

HRESULT CMediaObjectBase::GetOutputStreamInfo(DWORD index, DWORD* flags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!flags) return E_POINTER;
  AutoLock lock(lock_);
  return InternalGetOutputStreamInfo(flags);
}

// Neither typeIndex nor mt is checked here, so the hook must handle an index past its list and a
// null mt.
HRESULT CMediaObjectBase::GetInputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* mt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  AutoLock lock(lock_);
  return InternalGetInputType(typeIndex, mt);
}

HRESULT CMediaObjectBase::GetOutputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* mt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  AutoLock lock(lock_);
  return InternalGetOutputType(typeIndex, mt);
}

// mt must not be null. The temporal-compression and fixed-size flags are not compared, so types
// differing just there count as equal. With cbFormat 0 the format pointers are not looked at.
bool CMediaObjectBase::IsCurrentInputType(const DMO_MEDIA_TYPE* mt) const {
  const DMO_MEDIA_TYPE& cur = inputType_;
  return mt->majortype == cur.majortype && mt->subtype == cur.subtype &&
         mt->formattype == cur.formattype && mt->lSampleSize == cur.lSampleSize &&
         mt->cbFormat == cur.cbFormat &&
         (mt->cbFormat == 0 ||
          (mt->pbFormat && std::memcmp(mt->pbFormat, cur.pbFormat, mt->cbFormat) == 0));
}

// Requires lock_. The flag makes repeated calls harmless: the hook runs once per successful
// allocation.
void CMediaObjectBase::FreeResourcesLocked() {
  if (resourcesAllocated_) {
    InternalFreeStreamingResources();
    resourcesAllocated_ = false;
  }
}

HRESULT CMediaObjectBase::SetTypeLocked(const DMO_MEDIA_TYPE* mt, DWORD flags, TypeCheck check,
                                        DMO_MEDIA_TYPE& type, bool& set) {
  // Handled before the null check, since clearing needs no type. It also wins when both flags are
  // given: flags 3 clears the type and tests nothing.
  if (flags & DMO_SET_TYPEF_CLEAR) {
    FreeResourcesLocked();
    if (set) FreeMediaType(*Am(&type));
    type = DMO_MEDIA_TYPE{};
    set = false;
    return S_OK;
  }
  if (!mt) return E_POINTER;
  HRESULT hr = (this->*check)(mt);
  // Whatever failure the hook reports, the caller sees this one code.
  if (FAILED(hr)) return DMO_E_TYPE_NOT_ACCEPTED;
  if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
  // Resources may depend on the old type, so they go before it is replaced; the next
  // EnsureResources allocates them anew.
  FreeResourcesLocked();
  // Copying into a local first means a failed copy leaves the previous type set.
  DMO_MEDIA_TYPE copy{};
  hr = CopyMediaType(Am(&copy), Am(mt));
  if (FAILED(hr)) return hr;
  if (set) FreeMediaType(*Am(&type));
  // A plain assignment hands the format block over to the member, so the local copy must not be
  // freed.
  type = copy;
  set = true;
  return S_OK;
}

HRESULT CMediaObjectBase::SetInputType(DWORD index, const DMO_MEDIA_TYPE* mt, DWORD flags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (flags & ~(DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR)) return E_INVALIDARG;
  AutoLock lock(lock_);
  return SetTypeLocked(mt, flags, &CMediaObjectBase::InternalCheckInputType, inputType_, inputSet_);
}

HRESULT CMediaObjectBase::SetOutputType(DWORD index, const DMO_MEDIA_TYPE* mt, DWORD flags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (flags & ~(DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR)) return E_INVALIDARG;
  AutoLock lock(lock_);
  return SetTypeLocked(mt, flags, &CMediaObjectBase::InternalCheckOutputType, outputType_,
                       outputSet_);
}

HRESULT CMediaObjectBase::GetInputCurrentType(DWORD index, DMO_MEDIA_TYPE* mt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  if (!inputSet_) return DMO_E_TYPE_NOT_SET;
  // The caller receives its own copy of the format block and must free it.
  return CopyMediaType(Am(mt), Am(&inputType_));
}

HRESULT CMediaObjectBase::GetOutputCurrentType(DWORD index, DMO_MEDIA_TYPE* mt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  if (!outputSet_) return DMO_E_TYPE_NOT_SET;
  return CopyMediaType(Am(mt), Am(&outputType_));
}

HRESULT CMediaObjectBase::GetInputSizeInfo(DWORD index, DWORD* size, DWORD* lookahead,
                                           DWORD* alignment) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!size || !lookahead || !alignment) return E_POINTER;
  AutoLock lock(lock_);
  // Sizes need just this stream's type; the output type may still be unset.
  if (!inputSet_) return DMO_E_TYPE_NOT_SET;
  return InternalGetInputSizeInfo(size, lookahead, alignment);
}

HRESULT CMediaObjectBase::GetOutputSizeInfo(DWORD index, DWORD* size, DWORD* alignment) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!size || !alignment) return E_POINTER;
  AutoLock lock(lock_);
  if (!outputSet_) return DMO_E_TYPE_NOT_SET;
  return InternalGetOutputSizeInfo(size, alignment);
}

HRESULT CMediaObjectBase::GetInputMaxLatency(DWORD index, REFERENCE_TIME* latency) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!latency) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT CMediaObjectBase::SetInputMaxLatency(DWORD index, REFERENCE_TIME) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  return E_NOTIMPL;
}

HRESULT CMediaObjectBase::Flush() {
  AutoLock lock(lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  // A second flush with no ProcessInput in between does not reach the hook.
  if (flushed_) return S_OK;
  HRESULT hr = InternalFlush();
  flushed_ = true;
  return hr;
}

HRESULT CMediaObjectBase::Discontinuity(DWORD index) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  AutoLock lock(lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  // Compared with S_OK rather than tested with FAILED, because S_FALSE also means no input is
  // accepted.
  if (InternalAcceptingInput() != S_OK) return DMO_E_NOTACCEPTING;
  return InternalDiscontinuity();
}

// Call with lock_ held and both types set. A failed allocation leaves the flag false, so the next
// call tries again.
HRESULT CMediaObjectBase::EnsureResources() {
  if (resourcesAllocated_) return S_OK;
  HRESULT hr = InternalAllocateStreamingResources();
  if (SUCCEEDED(hr)) resourcesAllocated_ = true;
  return hr;
}

HRESULT CMediaObjectBase::AllocateStreamingResources() {
  AutoLock lock(lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  return EnsureResources();
}

HRESULT CMediaObjectBase::FreeStreamingResources() {
  AutoLock lock(lock_);
  FreeResourcesLocked();
  return S_OK;
}

// Types are not checked first, so InternalAcceptingInput must also work while none are set.
HRESULT CMediaObjectBase::GetInputStatus(DWORD index, DWORD* flags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!flags) return E_POINTER;
  AutoLock lock(lock_);
  *flags = InternalAcceptingInput() == S_OK ? DMO_INPUT_STATUSF_ACCEPT_DATA : 0;
  return S_OK;
}

HRESULT CMediaObjectBase::ProcessInput(DWORD index, IMediaBuffer* buffer, DWORD flags,
                                       REFERENCE_TIME time, REFERENCE_TIME length) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!buffer) return E_POINTER;
  if (flags & ~(DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME |
                DMO_INPUT_DATA_BUFFERF_TIMELENGTH))
    return E_INVALIDARG;
  AutoLock lock(lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  // This comes before EnsureResources, so the hook must be able to answer with no resources
  // allocated.
  if (InternalAcceptingInput() != S_OK) return DMO_E_NOTACCEPTING;
  HRESULT hr = EnsureResources();
  if (FAILED(hr)) return hr;
  // Cleared before the hook runs, so a Flush after failed input still reaches InternalFlush.
  flushed_ = false;
  return InternalProcessInput(buffer, flags, time, length);
}

HRESULT CMediaObjectBase::ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers,
                                        DWORD* status) {
  if (flags & ~DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER) return E_INVALIDARG;
  // One output stream means exactly one buffer entry.
  if (count != 1) return E_INVALIDARG;
  if (!buffers || !status) return E_POINTER;
  *status = 0;
  AutoLock lock(lock_);
  if (!TypesSet()) return DMO_E_TYPE_NOT_SET;
  HRESULT hr = EnsureResources();
  if (FAILED(hr)) return hr;
  // A null pBuffer is accepted only when the caller asks for output to be discarded; the hook must
  // then cope without a buffer.
  if (!buffers[0].pBuffer && !(flags & DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER))
    return E_POINTER;
  return InternalProcessOutput(flags, &buffers[0], status);
}

// Holds lock_ across calls until Lock(0). A critical section is re-entrant, so the owning thread
// can keep calling methods while others wait; the same thread must release it, once per
// acquisition.
HRESULT CMediaObjectBase::Lock(LONG lock) {
  if (lock)
    lock_.Lock();
  else
    lock_.Unlock();
  return S_OK;
}

HRESULT CMediaObjectBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT CMediaObjectBase::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

// Nothing is read from the stream; loading just resets the dirty flag.
HRESULT CMediaObjectBase::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  dirty_ = false;
  return S_OK;
}

// Nothing is written, and the dirty flag survives unless clearDirty is set.
HRESULT CMediaObjectBase::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT CMediaObjectBase::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = 24;
  return S_OK;
}

}  // namespace ox::dshow
