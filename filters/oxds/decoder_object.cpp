#include "filters/oxds/decoder_object.h"

namespace ox::oxds {

HRESULT CDecoderObject::InternalGetInputStreamInfo(DWORD* flags) {
  if (!HasCore()) return E_FAIL;
  *flags = 0;
  return S_OK;
}

HRESULT CDecoderObject::InternalGetInputType(DWORD, DMO_MEDIA_TYPE*) {
  if (!HasCore()) return E_FAIL;
  return DMO_E_NO_MORE_ITEMS;
}

HRESULT CDecoderObject::InternalGetInputSizeInfo(DWORD* size, DWORD* lookahead,
                                                 DWORD* alignment) {
  if (!HasCore()) return E_FAIL;
  *size = 1;
  *lookahead = 0;
  *alignment = 1;
  return S_OK;
}

HRESULT CDecoderObject::InternalFlush() {
  if (!HasCore()) return E_FAIL;
  Reset();
  return S_OK;
}

HRESULT CDecoderObject::InternalDiscontinuity() { return InternalFlush(); }

HRESULT CDecoderObject::InternalAcceptingInput() {
  if (!HasCore()) return E_FAIL;
  return outputPending_ ? S_FALSE : S_OK;
}

}  // namespace ox::oxds
