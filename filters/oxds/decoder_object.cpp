/*
 * Stands between the media object base and a concrete decoder: each call first tests for the core,
 * then gets a fixed answer or goes on to the decoder's own hook. The only state kept here is the
 * pending-output flag, which the decoder sets when input yields a picture and clears when the
 * picture is fetched or flushed. It makes input and output take turns.
 */
#include "filters/oxds/decoder_object.h"

namespace ox::oxds {

HRESULT CDecoderObject::InternalGetInputStreamInfo(DWORD* flags) {
  if (!HasCore()) return E_FAIL;
  *flags = 0;
  return S_OK;
}

HRESULT CDecoderObject::InternalGetOutputStreamInfo(DWORD* flags) {
  if (!HasCore()) return E_FAIL;
  return DecoderGetOutputStreamInfo(flags);
}

HRESULT CDecoderObject::InternalGetInputType(DWORD, DMO_MEDIA_TYPE*) {
  if (!HasCore()) return E_FAIL;
  return DMO_E_NO_MORE_ITEMS;
}

HRESULT CDecoderObject::InternalGetOutputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) {
  if (!HasCore()) return E_FAIL;
  return DecoderGetOutputType(typeIndex, mt);
}

HRESULT CDecoderObject::InternalCheckInputType(const DMO_MEDIA_TYPE* mt) {
  if (!HasCore()) return E_FAIL;
  return DecoderCheckInputType(mt);
}

HRESULT CDecoderObject::InternalCheckOutputType(const DMO_MEDIA_TYPE* mt) {
  if (!HasCore()) return E_FAIL;
  return DecoderCheckOutputType(mt);
}

HRESULT CDecoderObject::InternalGetInputSizeInfo(DWORD* size, DWORD* lookahead,
                                                 DWORD* alignment) {
  if (!HasCore()) return E_FAIL;
  *size = 1;
  *lookahead = 0;
  *alignment = 1;
  return S_OK;
}

HRESULT CDecoderObject::InternalGetOutputSizeInfo(DWORD* size, DWORD* alignment) {
  if (!HasCore()) return E_FAIL;
  return DecoderGetOutputSizeInfo(size, alignment);
}

HRESULT CDecoderObject::InternalFlush() {
  if (!HasCore()) return E_FAIL;
  // In CH264DecoderDMO this zeroes the picture buffers but keeps them allocated, so streaming can
  // go on without a new allocation.
  Reset();
  return S_OK;
}

// Output still waiting is lost here too, so a caller that wants it must fetch it before reporting
// the discontinuity.
HRESULT CDecoderObject::InternalDiscontinuity() { return InternalFlush(); }

HRESULT CDecoderObject::InternalAllocateStreamingResources() {
  if (!HasCore()) return E_FAIL;
  return DecoderAllocateStreamingResources();
}

HRESULT CDecoderObject::InternalFreeStreamingResources() {
  if (!HasCore()) return E_FAIL;
  return DecoderFreeStreamingResources();
}

HRESULT CDecoderObject::InternalAcceptingInput() {
  if (!HasCore()) return E_FAIL;
  // S_FALSE is a success code meaning "not now": the caller has to fetch the output first.
  return outputPending_ ? S_FALSE : S_OK;
}

HRESULT CDecoderObject::InternalProcessInput(IMediaBuffer* buffer, DWORD flags,
                                             REFERENCE_TIME time, REFERENCE_TIME length) {
  if (!HasCore()) return E_FAIL;
  return DecoderProcessInput(buffer, flags, time, length);
}

HRESULT CDecoderObject::InternalProcessOutput(DWORD flags, DMO_OUTPUT_DATA_BUFFER* buffer,
                                              DWORD* status) {
  if (!HasCore()) return E_FAIL;
  return DecoderProcessOutput(flags, buffer, status);
}

}  // namespace ox::oxds
