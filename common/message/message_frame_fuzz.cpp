// Feeds arbitrary bytes to the message copy: a complete message is copied,
// enciphered and deciphered, and must come back as it was.
#include <cstring>

#include "common/message/message_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t total = ox::CompleteMessageSize(data, size);
  if (total == 0) return 0;
  ox::MessageFrame frame;
  if (frame.CopyFrom(data) != ox::FrameResult::kOk) return 0;
  if (frame.TotalSize() != total || std::memcmp(frame.Buffer(), data, total) != 0) {
    __builtin_trap();
  }
  const ox::TeaKey key = ox::TeaKeyFromBytes(ox::kDefaultTeaKeyBytes);
  frame.Header()->ClearFlag(MSG_FLAG_ENCRYPTED);
  uint32_t flags = frame.Header()->Flags();
  if (frame.Encipher(key) == ox::PayloadCipherResult::kDone) {
    if (frame.Decipher(key) != ox::PayloadCipherResult::kDone) __builtin_trap();
    if (frame.Header()->Flags() != flags) __builtin_trap();
    if (std::memcmp(frame.Buffer() + 32, data + 32, total - 32) != 0) __builtin_trap();
  }
  return 0;
}
