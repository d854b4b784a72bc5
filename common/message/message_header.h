// The 32-byte header of every control message, and the framing rules that
// need no operating system: sizes, the length/flags word, the payload cipher
// over a message held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/cipher/tea.h"

// The length/flags word: bits 0-27 payload length, bit 28 set on keep-alive
// and logout messages, bit 29 enciphered payload, bits 30-31 kept as given.
#define MSG_LENGTH_MASK 0x0FFFFFFFu
#define MSG_FLAG_CONTROL 0x10000000u
#define MSG_FLAG_ENCRYPTED 0x20000000u
#define MSG_MARKER 0x0101u
#define MSG_HEADER_SIZE 32u

// All fields little-endian (the byte order of every machine the program
// runs on).
struct MessageHeader {
  uint16_t marker;
  uint16_t session;
  uint32_t code;
  uint32_t sequence;
  uint32_t status;
  uint32_t lengthAndFlags;
  uint8_t reserved[12];

  uint32_t PayloadLength() const { return lengthAndFlags & MSG_LENGTH_MASK; }
  // Keeps the flag bits; a length above 28 bits is cut to its low 28 bits.
  void SetPayloadLength(uint32_t length) {
    lengthAndFlags = (lengthAndFlags & ~MSG_LENGTH_MASK) | (length & MSG_LENGTH_MASK);
  }
  uint32_t Flags() const { return lengthAndFlags & ~MSG_LENGTH_MASK; }
  bool HasFlag(uint32_t flag) const { return (lengthAndFlags & flag) != 0; }
  // Flag changes never touch the length bits.
  void SetFlag(uint32_t flag) { lengthAndFlags |= flag & ~MSG_LENGTH_MASK; }
  void ClearFlag(uint32_t flag) { lengthAndFlags &= ~(flag & ~MSG_LENGTH_MASK); }
  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this) + MSG_HEADER_SIZE; }
};

static_assert(sizeof(MessageHeader) == 32);
static_assert(offsetof(MessageHeader, session) == 2);
static_assert(offsetof(MessageHeader, code) == 4);
static_assert(offsetof(MessageHeader, sequence) == 8);
static_assert(offsetof(MessageHeader, status) == 12);
static_assert(offsetof(MessageHeader, lengthAndFlags) == 16);
static_assert(offsetof(MessageHeader, reserved) == 20);

namespace ox {

// The total size (header plus payload) a raw message announces in its
// header: 32 + the low 28 bits of the length/flags word at offset 16.
size_t MessageTotalSize(const uint8_t* raw);

// The same, but only when `available` bytes hold the whole message; 0 when
// they do not (too short for the header or for the announced payload).
size_t CompleteMessageSize(const uint8_t* raw, size_t available);

enum class FrameResult { kOk, kInvalidArg, kOutOfMemory };
enum class PayloadCipherResult { kDone, kUnchanged, kBadLength };

// One message in one owned buffer (header and payload contiguous), the
// storage of the message object.
class MessageFrame {
 public:
  // A zero-filled buffer of totalSize bytes with the marker and the length
  // totalSize - 32 (flags 0). The old buffer is freed first, whatever the
  // result. totalSize below 32 (or above what 28 length bits hold) is
  // kInvalidArg.
  FrameResult Allocate(size_t totalSize);
  // Copies a whole message whose size comes from its own header; `raw` must
  // hold that many bytes.
  FrameResult CopyFrom(const uint8_t* raw);

  MessageHeader* Header() const { return reinterpret_cast<MessageHeader*>(data_.get()); }
  uint8_t* Buffer() const { return data_.get(); }
  // 32 + the header's current length; 0 without a buffer. A length that a
  // caller raised beyond the buffer is not believed: the buffer's size then.
  size_t TotalSize() const;
  void Free();

  // The payload cipher on this buffer (see EncipherPayload below); a header
  // length beyond the buffer is kBadLength and changes nothing.
  PayloadCipherResult Encipher(const TeaKey& key);
  PayloadCipherResult Decipher(const TeaKey& key);

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

// Enciphers every 8-byte block of the payload in place and sets bit 29.
// Length 0: unchanged. A length that is not a multiple of 8: kBadLength,
// unchanged. Bit 29 is not looked at first.
PayloadCipherResult EncipherPayload(MessageHeader* message, const TeaKey& key);
// Bit 29 clear or length 0: unchanged. A length that is not a multiple of 8:
// kBadLength, unchanged. Otherwise deciphers in place and clears bit 29 only.
PayloadCipherResult DecipherPayload(MessageHeader* message, const TeaKey& key);

}  // namespace ox
