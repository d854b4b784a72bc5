/*
 * Sizes a raw message from its header, keeps a copy in one owned buffer and runs TEA over its
 * payload in place. Received bytes go through CompleteMessageSize before CopyFrom, which has no
 * byte count to check against. The frame's cipher methods compare the header's length with the
 * buffer, then hand over to the free functions, which see just the header and rely on its length.
 */
#include "common/message/message_header.h"

#include <cstring>
#include <new>

namespace ox {
namespace {

// Built from single bytes, so p needs no alignment. Bytes 10 00 00 20 (hex) give 0x20000010.
uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

size_t MessageTotalSize(const uint8_t* raw) {
  return MSG_HEADER_SIZE + (LoadLe32(raw + 16) & MSG_LENGTH_MASK);
}

size_t CompleteMessageSize(const uint8_t* raw, size_t available) {
  if (!raw || available < MSG_HEADER_SIZE) return 0;
  size_t total = MessageTotalSize(raw);
  return total <= available ? total : 0;
}

void MessageFrame::Free() {
  data_.reset();
  capacity_ = 0;
}

FrameResult MessageFrame::Allocate(size_t totalSize) {
  Free();
  // The lower bound is tested first, because the subtraction would wrap round for a size below 32.
  if (totalSize < MSG_HEADER_SIZE || totalSize - MSG_HEADER_SIZE > MSG_LENGTH_MASK) {
    return FrameResult::kInvalidArg;
  }
  uint8_t* p = new (std::nothrow) uint8_t[totalSize];
  if (!p) return FrameResult::kOutOfMemory;
  std::memset(p, 0, totalSize);
  data_.reset(p);
  capacity_ = totalSize;
  Header()->marker = MSG_MARKER;
  Header()->lengthAndFlags = uint32_t(totalSize - MSG_HEADER_SIZE);
  return FrameResult::kOk;
}

// The source must not lie in this frame's own buffer, which Allocate frees before the copy.
FrameResult MessageFrame::CopyFrom(const uint8_t* raw) {
  if (!raw) {
    Free();
    return FrameResult::kInvalidArg;
  }
  size_t total = MessageTotalSize(raw);
  FrameResult r = Allocate(total);
  if (r != FrameResult::kOk) return r;
  std::memcpy(data_.get(), raw, total);
  return FrameResult::kOk;
}

size_t MessageFrame::TotalSize() const {
  if (!data_) return 0;
  size_t total = MSG_HEADER_SIZE + size_t(Header()->PayloadLength());
  return total <= capacity_ ? total : capacity_;
}

PayloadCipherResult MessageFrame::Encipher(const TeaKey& key) {
  if (!data_) return PayloadCipherResult::kUnchanged;
  if (MSG_HEADER_SIZE + size_t(Header()->PayloadLength()) > capacity_) {
    return PayloadCipherResult::kBadLength;
  }
  return EncipherPayload(Header(), key);
}

PayloadCipherResult MessageFrame::Decipher(const TeaKey& key) {
  if (!data_) return PayloadCipherResult::kUnchanged;
  // Without the flag the length does not matter: DecipherPayload then returns before touching the
  // payload.
  if (Header()->HasFlag(MSG_FLAG_ENCRYPTED) &&
      MSG_HEADER_SIZE + size_t(Header()->PayloadLength()) > capacity_) {
    return PayloadCipherResult::kBadLength;
  }
  return DecipherPayload(Header(), key);
}

PayloadCipherResult EncipherPayload(MessageHeader* m, const TeaKey& key) {
  uint32_t len = m->PayloadLength();
  if (len == 0) return PayloadCipherResult::kUnchanged;
  if (len % 8 != 0) return PayloadCipherResult::kBadLength;
  TeaEncipher(m->Payload(), len, key);
  m->SetFlag(MSG_FLAG_ENCRYPTED);
  return PayloadCipherResult::kDone;
}

PayloadCipherResult DecipherPayload(MessageHeader* m, const TeaKey& key) {
  uint32_t len = m->PayloadLength();
  if (!m->HasFlag(MSG_FLAG_ENCRYPTED) || len == 0) return PayloadCipherResult::kUnchanged;
  if (len % 8 != 0) return PayloadCipherResult::kBadLength;
  TeaDecipher(m->Payload(), len, key);
  m->ClearFlag(MSG_FLAG_ENCRYPTED);
  return PayloadCipherResult::kDone;
}

}  // namespace ox
