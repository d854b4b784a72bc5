// The message object of the box protocol library and the payload cipher
// applied by the control connection.
#pragma once

#include "framework/com/com.h"
#include "protocol/oxil.h"

namespace ox {

// IOXIL_Message over one owned buffer; QueryInterface answers IUnknown only.
class COXIL_Message : public ComObject<COXIL_Message, IOXIL_Message> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COXIL_Message, IOXIL_Message>(IID_IUnknown),
  };

  HRESULT STDMETHODCALLTYPE CopyFrom(const BYTE* raw) override;
  HRESULT STDMETHODCALLTYPE Allocate(UINT totalSize) override;
  MessageHeader* STDMETHODCALLTYPE Header() override;
  BYTE* STDMETHODCALLTYPE Buffer() override;
  UINT STDMETHODCALLTYPE TotalSize() override;

 protected:
  ~COXIL_Message() override = default;

 private:
  MessageFrame frame_;
};

// Enciphers the payload in place with the current cipher key and sets bit
// 29. Length 0: S_OK, nothing changed. A length that is not a multiple of 8,
// or larger than the buffer: E_INVALIDARG, nothing changed. Bit 29 is not
// looked at first. E_POINTER for null.
HRESULT EncryptPayload(IOXIL_Message* message);
// Bit 29 clear or length 0: S_OK, nothing changed. A length that is not a
// multiple of 8: E_INVALIDARG. Otherwise deciphers in place and clears bit
// 29 (bits 28, 30, 31 kept).
HRESULT DecryptPayload(IOXIL_Message* message);

}  // namespace ox
