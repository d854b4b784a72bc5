// Feeds arbitrary bytes to every reader of box replies and to the
// capability-block queries: byte 0 picks the code, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/box/box_config.h"
#include "core/box/box_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox;
  static const uint32_t kCodes[] = {109, 111, 113, 115, 118, 129, 143, 134,
                                    172, 131, 146, 162, 188, 138, 101};
  if (size < 2) return 0;
  uint32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  bool lie = data[1] & 1;  // a header that claims more than was received
  RequestBuffer m(code, size - 2);
  std::vector<uint8_t> message(m.bytes().begin(), m.bytes().end());
  std::copy(data + 2, data + size, message.begin() + 32);
  if (lie) WriteU32(message, 16, 0x0FFFFFFF);

  BoxConfig config;
  if (code == 101)
    config.AddInputChannel(message);
  else
    config.LoadReply(message);
  if (code == 172) {
    uint8_t entry[28];
    for (int kind = 0; kind <= 12; ++kind) config.GetVideoModeEntry(kind, entry);
    for (int id = 0; id <= 17; ++id) config.HasCapability(id);
    config.GetExtendedCapability();
    config.SupportsVideoMode({3, 3, 8});
  }
  OXChannel channel;
  channel.FromBody(std::span<const uint8_t>(data, size));
  return 0;
}
