// Message reassembly over arbitrary bytes and chunk sizes: every message it
// hands out is a complete header plus the payload length it announces, never
// over 512 bytes of payload.
#include <cstddef>
#include <cstdint>

#include "protocol/connection/control_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox::control;
  if (size == 0) return 0;
  const size_t chunk = size_t(data[0]) * 4 + 1;
  FrameAssembler fa;
  ClientState client;
  client.OnConnected();
  for (size_t off = 1; off < size; off += chunk) {
    const size_t len = size - off < chunk ? size - off : chunk;
    size_t pos = 0;
    while (pos < len) {
      size_t used = 0;
      const auto r = fa.Feed(data + off + pos, len - pos, &used);
      if (used > len - pos) __builtin_trap();
      pos += used;
      if (r == FrameAssembler::Result::kTooLarge) return 0;
      if (r == FrameAssembler::Result::kMessage) {
        const auto& m = fa.Message();
        if (m.size() < kHeaderSize || m.size() - kHeaderSize != ReadHeader(m.data()).Length() ||
            ReadHeader(m.data()).Length() > kMaxPayload)
          __builtin_trap();
        if (!client.LoggedIn()) client.OnLoginReply(m.data(), m.size(), 0);
      } else if (used == 0) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
