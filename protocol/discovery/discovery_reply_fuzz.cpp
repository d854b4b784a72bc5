// Discovery replies of any size and content: only 124-byte replies with a
// header length of 92 are taken, and the record copies them whole.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/discovery/discovery_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox::discovery;
  if (!IsValidReply(data, size)) return 0;
  if (size != kReplySize) __builtin_trap();
  const uint8_t from[4] = {127, 0, 0, 2};
  const auto rec = BuildRecord(data, 0xFFFFFFFFu, 0x7F000002u, from, 0x7F000002u);
  if (memcmp(rec.data(), data, kReplySize) != 0 || memcmp(rec.data() + 132, from, 4) != 0) __builtin_trap();
  return 0;
}
