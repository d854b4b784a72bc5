// What the box's decoders share as media objects: one input and one output
// stream; input of any size, taken whole; no input types offered (the
// stream's own type is set on them); input accepted while no output waits;
// a discontinuity is handled as a flush. Every call fails with E_FAIL when
// the decoder core could not be made.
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

  HRESULT InternalGetInputStreamInfo(DWORD* flags) override;
  HRESULT InternalGetInputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) override;
  HRESULT InternalGetInputSizeInfo(DWORD* size, DWORD* lookahead, DWORD* alignment) override;
  HRESULT InternalFlush() override;
  HRESULT InternalDiscontinuity() override;
  HRESULT InternalAcceptingInput() override;

  // An output buffer's worth of decoded data waits for ProcessOutput.
  bool outputPending_ = false;
};

}  // namespace ox::oxds
