// Base64: every input encodes and decodes back to itself; arbitrary text
// decodes without overrunning the room it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/proxy/proxy_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox::proxy;
  if (size == 0 || size > 4096) return 0;
  std::vector<char> code((size - 1) / 3 * 4 + 4);
  uint32_t n = uint32_t(code.size());
  if (Base64Encode(data, uint32_t(size), code.data(), &n) != ox::kS_OK || n != code.size())
    __builtin_trap();
  std::vector<uint8_t> back(n / 4 * 3);
  uint32_t m = uint32_t(back.size());
  if (Base64Decode(code.data(), n, back.data(), &m) != ox::kS_OK || m != size ||
      memcmp(back.data(), data, size) != 0)
    __builtin_trap();
  const uint32_t len = uint32_t(size) & ~3u;
  std::vector<uint8_t> out(len / 4 * 3);
  uint32_t k = uint32_t(out.size());
  Base64Decode(reinterpret_cast<const char*>(data), len, out.data(), &k);
  return 0;
}
