// What the box's decoders share as media objects: one input and one output
// stream; input of any size, taken whole; no input types offered (the
// stream's own type is set on them); input accepted while no output waits;
// a discontinuity is handled as a flush. Every call fails with E_FAIL when
// the decoder core could not be made: the check is made here, once, before
// each of the decoder's own hooks (Decoder*, the Internal* hooks of the
// media object base it stands for).
#pragma once

#include "framework/dshow/media_object.h"

namespace ox::oxds {

class CDecoderObject : public dshow::CMediaObjectBase {
 protected:
  using CMediaObjectBase::CMediaObjectBase;

  // Whether the decoder core exists.
  virtual bool HasCore() const = 0;
  // Drops the input not decoded yet and the output waiting.
  virtual void Reset() = 0;

  // The decoder's hooks, called only while the core exists.
  virtual HRESULT DecoderGetOutputStreamInfo(DWORD* flags) = 0;
  virtual HRESULT DecoderGetOutputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) = 0;
  virtual HRESULT DecoderCheckInputType(const DMO_MEDIA_TYPE* mt) = 0;
  virtual HRESULT DecoderCheckOutputType(const DMO_MEDIA_TYPE* mt) = 0;
  virtual HRESULT DecoderGetOutputSizeInfo(DWORD* size, DWORD* alignment) = 0;
  virtual HRESULT DecoderAllocateStreamingResources() = 0;
  virtual HRESULT DecoderFreeStreamingResources() = 0;
  virtual HRESULT DecoderProcessInput(IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time,
                                      REFERENCE_TIME length) = 0;
  virtual HRESULT DecoderProcessOutput(DWORD flags, DMO_OUTPUT_DATA_BUFFER* buffer,
                                       DWORD* status) = 0;

  // An output buffer's worth of decoded data waits for ProcessOutput.
  bool outputPending_ = false;

 private:
  HRESULT InternalGetInputStreamInfo(DWORD* flags) final;
  HRESULT InternalGetOutputStreamInfo(DWORD* flags) final;
  HRESULT InternalGetInputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) final;
  HRESULT InternalGetOutputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) final;
  HRESULT InternalCheckInputType(const DMO_MEDIA_TYPE* mt) final;
  HRESULT InternalCheckOutputType(const DMO_MEDIA_TYPE* mt) final;
  HRESULT InternalGetInputSizeInfo(DWORD* size, DWORD* lookahead, DWORD* alignment) final;
  HRESULT InternalGetOutputSizeInfo(DWORD* size, DWORD* alignment) final;
  HRESULT InternalFlush() final;
  HRESULT InternalDiscontinuity() final;
  HRESULT InternalAllocateStreamingResources() final;
  HRESULT InternalFreeStreamingResources() final;
  HRESULT InternalAcceptingInput() final;
  HRESULT InternalProcessInput(IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time,
                               REFERENCE_TIME length) final;
  HRESULT InternalProcessOutput(DWORD flags, DMO_OUTPUT_DATA_BUFFER* buffer, DWORD* status) final;
};

}  // namespace ox::oxds
