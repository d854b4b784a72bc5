// Base of our DirectX Media Objects with one input and one output stream.
//
// The public IMediaObject methods check their arguments (stream index,
// pointers, flags), take the object's lock, keep the type and streaming
// state (types set, flushed, resources allocated) and then call the
// object's Internal* hooks. The object also answers IPersistStream with a
// stub (nothing persisted) and IMarshal through an aggregated free-threaded
// marshaler. It can itself be aggregated (the DMO wrapper filter does so):
// it is a ComAggregate, whose Inner() is the non-delegating unknown.
#pragma once

#include <windows.h>
#include <mediaerr.h>
#include <mediaobj.h>
#include <objidl.h>

#include "framework/com/com.h"
#include "framework/dshow/dshow_base.h"

namespace ox::dshow {

// Output stream flags of GetOutputStreamInfo (not in every SDK's headers).
inline constexpr DWORD kDmoOutputWholeSamples = 0x1;
inline constexpr DWORD kDmoOutputSingleSamplePerBuffer = 0x2;
inline constexpr DWORD kDmoOutputFixedSampleSize = 0x4;

class CMediaObjectBase : public ComAggregate<CMediaObjectBase, IMediaObject, IPersistStream> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CMediaObjectBase, IMediaObject>(IID_IMediaObject),
      QiEntryOf<CMediaObjectBase, IPersistStream>(IID_IPersistStream),
      QiEntryOf<CMediaObjectBase, IPersistStream>(IID_IPersist),
  };

  CMediaObjectBase(const CLSID& clsid, IUnknown* outer);

  // Completes construction (the marshaler); the result is the object's
  // construction result.
  HRESULT Init();

  // IMediaObject
  HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) override;
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD index, DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD index, DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE GetInputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE GetOutputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD index, const DMO_MEDIA_TYPE* mt, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD index, const DMO_MEDIA_TYPE* mt, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD index, DMO_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD index, DMO_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE GetInputSizeInfo(DWORD index, DWORD* size, DWORD* lookahead,
                                             DWORD* alignment) override;
  HRESULT STDMETHODCALLTYPE GetOutputSizeInfo(DWORD index, DWORD* size, DWORD* alignment) override;
  HRESULT STDMETHODCALLTYPE GetInputMaxLatency(DWORD index, REFERENCE_TIME* latency) override;
  HRESULT STDMETHODCALLTYPE SetInputMaxLatency(DWORD index, REFERENCE_TIME latency) override;
  HRESULT STDMETHODCALLTYPE Flush() override;
  HRESULT STDMETHODCALLTYPE Discontinuity(DWORD index) override;
  HRESULT STDMETHODCALLTYPE AllocateStreamingResources() override;
  HRESULT STDMETHODCALLTYPE FreeStreamingResources() override;
  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD index, DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD index, IMediaBuffer* buffer, DWORD flags,
                                         REFERENCE_TIME time, REFERENCE_TIME length) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count,
                                          DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE Lock(LONG lock) override;

  // IPersistStream (a stub: nothing is persisted)
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

 protected:
  ~CMediaObjectBase() override;

  // The inner unknown's answers: IMarshal is the marshaler's.
  HRESULT InnerQueryInterface(REFIID iid, void** out) override;

  // Hooks, called under the lock after the argument checks.
  virtual HRESULT InternalGetInputStreamInfo(DWORD* flags) = 0;
  virtual HRESULT InternalGetOutputStreamInfo(DWORD* flags) = 0;
  virtual HRESULT InternalGetInputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) = 0;
  virtual HRESULT InternalGetOutputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) = 0;
  virtual HRESULT InternalCheckInputType(const DMO_MEDIA_TYPE* mt) = 0;
  virtual HRESULT InternalCheckOutputType(const DMO_MEDIA_TYPE* mt) = 0;
  virtual HRESULT InternalGetInputSizeInfo(DWORD* size, DWORD* lookahead, DWORD* alignment) = 0;
  virtual HRESULT InternalGetOutputSizeInfo(DWORD* size, DWORD* alignment) = 0;
  virtual HRESULT InternalFlush() = 0;
  virtual HRESULT InternalDiscontinuity() = 0;
  virtual HRESULT InternalAllocateStreamingResources() = 0;
  virtual HRESULT InternalFreeStreamingResources() = 0;
  // S_OK when input is accepted now (no output pending).
  virtual HRESULT InternalAcceptingInput() = 0;
  virtual HRESULT InternalProcessInput(IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time,
                                       REFERENCE_TIME length) = 0;
  // buffer may be null (DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER).
  virtual HRESULT InternalProcessOutput(DWORD flags, DMO_OUTPUT_DATA_BUFFER* buffer,
                                        DWORD* status) = 0;

  bool InputTypeSet() const { return inputSet_; }
  bool OutputTypeSet() const { return outputSet_; }
  const DMO_MEDIA_TYPE& InputType() const { return inputType_; }
  const DMO_MEDIA_TYPE& OutputType() const { return outputType_; }
  bool TypesSet() const { return inputSet_ && outputSet_; }
  // For a hook's type check once the input type is set: whether mt is that
  // type (the same fields and format block).
  bool IsCurrentInputType(const DMO_MEDIA_TYPE* mt) const;

 private:
  using TypeCheck = HRESULT (CMediaObjectBase::*)(const DMO_MEDIA_TYPE* mt);

  HRESULT EnsureResources();
  void FreeResourcesLocked();
  // SetInputType/SetOutputType on one stream's type, under the lock.
  HRESULT SetTypeLocked(const DMO_MEDIA_TYPE* mt, DWORD flags, TypeCheck check,
                        DMO_MEDIA_TYPE& type, bool& set);

  CLSID clsid_;
  ComPtr<IUnknown> marshaler_;
  ModuleObject counted_;
  CritSec lock_;
  DMO_MEDIA_TYPE inputType_{};
  DMO_MEDIA_TYPE outputType_{};
  bool inputSet_ = false;
  bool outputSet_ = false;
  bool flushed_ = true;
  bool resourcesAllocated_ = false;
  bool dirty_ = false;
};

// Creates a media object of class T (constructed from the controlling
// unknown) and completes it; the result is its non-delegating unknown, or
// null with the failure in *hr.
template <class T>
ComPtr<IUnknown> CreateMediaObject(IUnknown* outer, HRESULT* hr) {
  T* object = nullptr;
  ComPtr<IUnknown> inner = try_make_aggregate<T>(&object, outer);
  if (!inner) {
    *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  *hr = object->Init();
  if (FAILED(*hr)) return nullptr;
  return inner;
}

}  // namespace ox::dshow
