/*
 * Puts COM methods, two C exports and the payload cipher on top of a message frame. The object's
 * methods forward to its frame_ and turn the frame's results into HRESULTs; both exports go
 * through CreateMessage, which creates an object and then fills it. The cipher functions see only
 * the interface: they pass over messages with nothing to do, check the length against the buffer,
 * and then cipher in place with the key that is current at that moment.
 */
#include "protocol/message/message.h"

#include <new>

#include "common/cipher/cipher_key.h"

namespace ox {
namespace {

HRESULT ToHresult(FrameResult r) {
  switch (r) {
    case FrameResult::kOk:
      return S_OK;
    case FrameResult::kInvalidArg:
      return E_INVALIDARG;
    case FrameResult::kOutOfMemory:
      return E_OUTOFMEMORY;
  }
  return E_FAIL;
}

// A whole message: 32 + length bytes, all inside the buffer.
MessageHeader* CheckedHeader(IOXIL_Message* message) {
  MessageHeader* h = message->Header();
  if (!h) return nullptr;
  // A header claiming 4096 payload bytes in a 48-byte buffer gives 4128 > 48 and is refused, so
  // the cipher is not run past the end.
  if (MSG_HEADER_SIZE + size_t(h->PayloadLength()) > message->TotalSize()) return nullptr;
  return h;
}

HRESULT ToHresult(PayloadCipherResult r) {
  return r == PayloadCipherResult::kBadLength ? E_INVALIDARG : S_OK;
}

// *out is written only after init has succeeded; on failure the smart pointer releases the new
// object and the caller's variable keeps its value.
template <class Init>
HRESULT CreateMessage(IOXIL_Message** out, Init init) {
  if (!out) return E_POINTER;
  COXIL_Message* m = new (std::nothrow) COXIL_Message();
  if (!m) return E_FAIL;
  ComPtr<COXIL_Message> message = ComPtr<COXIL_Message>::Adopt(m);
  HRESULT hr = init(message.Get());
  if (FAILED(hr)) return hr;
  *out = message.Detach();
  return S_OK;
}

}  // namespace

HRESULT COXIL_Message::CopyFrom(const BYTE* raw) { return ToHresult(frame_.CopyFrom(raw)); }

HRESULT COXIL_Message::Allocate(UINT totalSize) { return ToHresult(frame_.Allocate(totalSize)); }

MessageHeader* COXIL_Message::Header() { return frame_.Header(); }

BYTE* COXIL_Message::Buffer() { return frame_.Buffer(); }

UINT COXIL_Message::TotalSize() { return UINT(frame_.TotalSize()); }

HRESULT EncryptPayload(IOXIL_Message* message) {
  if (!message) return E_POINTER;
  MessageHeader* h = message->Header();
  if (!h || h->PayloadLength() == 0) return S_OK;
  if (!CheckedHeader(message)) return E_INVALIDARG;
  return ToHresult(EncipherPayload(h, CurrentCipherKey()));
}

HRESULT DecryptPayload(IOXIL_Message* message) {
  if (!message) return E_POINTER;
  MessageHeader* h = message->Header();
  if (!h || !h->HasFlag(MSG_FLAG_ENCRYPTED) || h->PayloadLength() == 0) return S_OK;
  if (!CheckedHeader(message)) return E_INVALIDARG;
  return ToHresult(DecipherPayload(h, CurrentCipherKey()));
}

}  // namespace ox

extern "C" HRESULT __cdecl OXIL_AllocateMessage(IOXIL_Message** out, UINT totalSize) {
  return ox::CreateMessage(out, [&](IOXIL_Message* m) { return m->Allocate(totalSize); });
}

extern "C" HRESULT __cdecl OXIL_CopyMessage(IOXIL_Message** out, const BYTE* raw) {
  return ox::CreateMessage(out, [&](IOXIL_Message* m) { return m->CopyFrom(raw); });
}
