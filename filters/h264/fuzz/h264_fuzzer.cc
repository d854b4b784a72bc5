// libFuzzer target for the H.264 core. The input is
//   byte 0: picture width in macroblocks - 1 (mod 64)
//   byte 1: picture height in macroblocks - 1 (mod 48)
//   byte 2: bit 0 output mode, bit 1 whether the size given to the core is
//           smaller than its maximum (then the maximum is 1024x768)
//   the rest: a byte stream, split into access units as the decoder object
//             would receive them (testing/stream_utils.h).
// The caller's pictures are heap buffers of exactly the size the core was
// given, so AddressSanitizer sees any access outside them.
//
// Every run starts from a core in the state creation leaves it in: the
// cores are kept from run to run (one for each maximum size and mode, a
// few at a time) and reset before each run. Creating one, its buffers
// allocated and faulted in anew, was as costly as decoding a run's
// pictures; a reset is what a new core would be, so a finding reproduces
// alone.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "filters/h264/h264_decoder.h"
#include "filters/h264/testing/stream_utils.h"

using namespace ox::h264;

namespace {

// A zeroed heap buffer of exactly size bytes, the same one as the last run's
// when the size is the same.
std::vector<uint8_t>& Picture(int which, size_t size) {
  static std::vector<uint8_t> pictures[2];
  std::vector<uint8_t>& p = pictures[which];
  if (p.size() != size) {
    std::vector<uint8_t>().swap(p);
    p.resize(size);
  } else {
    std::fill(p.begin(), p.end(), uint8_t{0});
  }
  return p;
}

// A core for pictures of at most width x height in mode, as if new.
H264DecHandle Core(uint16_t width, uint16_t height, uint32_t mode) {
  constexpr size_t kKept = 8;
  using Key = std::tuple<uint16_t, uint16_t, uint32_t>;
  // Never destroyed: the cores it holds stay reachable to the end.
  static auto& cores = *new std::map<Key, H264DecHandle>;
  const Key key{width, height, mode};
  if (auto found = cores.find(key); found != cores.end()) {
    H264DecReset(found->second);
    return found->second;
  }
  if (cores.size() >= kKept) {
    for (auto& [k, core] : cores) H264DecDestroy(core);
    cores.clear();
  }
  H264DecParams p;
  p.width = width;
  p.height = height;
  p.outputMode = mode;
  H264DecHandle core = H264DecCreate(p);
  if (core) cores.emplace(key, core);
  return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int w = 16 * (data[0] % 64 + 1), h = 16 * (data[1] % 48 + 1);
  const uint32_t mode = data[2] & 1;
  const bool largerMax = data[2] & 2;
  H264DecHandle core = Core(uint16_t(largerMax ? 1024 : w), uint16_t(largerMax ? 768 : h), mode);
  if (!core) return 0;
  H264DecParams p;
  p.width = uint16_t(w);
  p.height = uint16_t(h);
  p.outputMode = mode;
  H264DecSetSize(core, p);
  // The pictures are kept from run to run as well (made anew only when
  // their size changes) and cleared.
  std::vector<uint8_t>& cur = Picture(0, mode ? size_t(w) * h * 2 : size_t(w) * h * 3 / 2);
  std::vector<uint8_t>& ref = Picture(1, mode ? 0 : size_t(w) * h * 3 / 2);
  const std::string stream(reinterpret_cast<const char*>(data + 3), size - 3);
  for (const std::string& au : testing::SplitAccessUnits(stream)) {
    H264DecParams d;
    d.data = reinterpret_cast<const uint8_t*>(au.data());
    d.length = uint32_t(au.size());
    d.currentPicture = cur.data();
    d.referencePicture = mode ? nullptr : ref.data();
    d.outputMode = mode;
    const int r = H264DecDecode(core, d);
    if (r == kH264Ok && d.pictureReady && d.isReference && !mode) std::memcpy(ref.data(), cur.data(), ref.size());
  }
  return 0;
}
