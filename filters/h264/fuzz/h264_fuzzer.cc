// libFuzzer target for the H.264 core. The input is
//   byte 0: picture width in macroblocks - 1 (mod 64)
//   byte 1: picture height in macroblocks - 1 (mod 48)
//   byte 2: bit 0 output mode, bit 1 whether the size given to the core is
//           smaller than its maximum (then the maximum is 1024x768)
//   the rest: a byte stream, split into access units as the decoder object
//             would receive them (testing/stream_utils.h).
// The caller's pictures hold exactly the size the core was given: what lies
// past it in their buffers is poisoned, so AddressSanitizer sees any access
// outside them.
//
// Every run starts from a core in the state creation leaves it in: the
// cores are kept from run to run (one for each maximum size and mode, as
// many as 128 MiB of allocations hold, the ones used longest ago dropped
// for a new one) and reset before each run. Creating one, its buffers
// allocated and faulted in anew, was as costly as decoding a run's
// pictures; a reset is what a new core would be, so a finding reproduces
// alone. With eight cores kept, making and freeing them was a quarter of
// the time: the corpus holds over a hundred sizes and modes, and libFuzzer
// goes from input to input among them. Runs that use a kept core allocate
// and free alike (the picture buffers are made once), so libFuzzer's leak
// check runs an input twice only when it made a core and dropped fewer
// allocations than that.
//
// Each access unit is handed over in a buffer kept from run to run whose
// bytes past the unit are poisoned, as an allocation of the unit's size
// would be: AddressSanitizer sees any read past its end (the units were
// strings made for each run, and their allocations were a tenth of it).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "filters/h264/h264_decoder.h"
#include "filters/h264/testing/stream_utils.h"

using namespace ox::h264;

namespace {

// The largest pictures the input can ask for: 64 x 48 macroblocks.
constexpr size_t kMaxPicture = size_t(1024) * 768 * 2;

// A picture of size bytes, zero, at the start of a buffer kept from run to
// run: the rest of the buffer is poisoned. Only the bytes the last run could
// have written are cleared.
class Picture {
 public:
  Picture() : buffer_(new uint8_t[kMaxPicture]()) { ASAN_POISON_MEMORY_REGION(buffer_, kMaxPicture); }
  uint8_t* Take(size_t size) {
    // The part the last run was given is open and may have been written.
    std::memset(buffer_, 0, size_);
    // Only the shadow between the two sizes changes.
    if (size > size_) {
      ASAN_UNPOISON_MEMORY_REGION(buffer_ + size_, size - size_);
    } else {
      ASAN_POISON_MEMORY_REGION(buffer_ + size, size_ - size);
    }
    size_ = size;
    return buffer_;
  }

 private:
  uint8_t* buffer_;  // never freed: kept to the end
  size_t size_ = 0;  // bytes open at the start
};

// The bytes of one access unit at the start of a buffer kept from run to
// run; the rest of the buffer is poisoned.
class Unit {
 public:
  const uint8_t* Take(const char* bytes, size_t size) {
    if (size > capacity_) {
      // The last one is never freed: it stays reachable to the end.
      delete[] buffer_;
      capacity_ = std::max(size, 2 * capacity_);
      buffer_ = new uint8_t[capacity_];
      ASAN_POISON_MEMORY_REGION(buffer_, capacity_);
      size_ = 0;
    }
    if (size > size_) {
      ASAN_UNPOISON_MEMORY_REGION(buffer_ + size_, size - size_);
    } else {
      ASAN_POISON_MEMORY_REGION(buffer_ + size, size_ - size);
    }
    size_ = size;
    std::memcpy(buffer_, bytes, size);
    return buffer_;
  }

 private:
  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;  // bytes open at the start
};

// A core for pictures of at most width x height in mode, as if new.
H264DecHandle Core(uint16_t width, uint16_t height, uint32_t mode) {
  // Bytes the kept cores may have allocated; the most a core allocates is
  // about 4 MiB (the largest pictures in mode 1), most far less.
  constexpr size_t kKeptBytes = size_t(128) << 20;
  // Room for the list: each core allocates more than 4 KiB.
  constexpr size_t kMaxKept = kKeptBytes / 4096;
  using Key = std::tuple<uint16_t, uint16_t, uint32_t>;
  struct Kept {
    Key key;
    H264DecHandle core;
  };
  // Most recently used first. Never destroyed: the cores it holds stay
  // reachable to the end. Its room is made once, so that keeping one more
  // core allocates nothing more.
  static auto& cores = *[] {
    auto* v = new std::vector<Kept>;
    v->reserve(kMaxKept);
    return v;
  }();
  static size_t keptBytes = 0;
  const Key key{width, height, mode};
  for (size_t i = 0; i < cores.size(); ++i) {
    if (cores[i].key != key) continue;
    std::rotate(cores.begin(), cores.begin() + ptrdiff_t(i), cores.begin() + ptrdiff_t(i) + 1);
    H264DecReset(cores[0].core);
    return cores[0].core;
  }
  H264DecParams p;
  p.width = width;
  p.height = height;
  p.outputMode = mode;
  H264DecHandle core = H264DecCreate(p);
  if (!core) return nullptr;
  const size_t bytes = H264DecMemoryUsage(core);
  while (!cores.empty() && (keptBytes + bytes > kKeptBytes || cores.size() == kMaxKept)) {
    keptBytes -= H264DecMemoryUsage(cores.back().core);
    H264DecDestroy(cores.back().core);
    cores.pop_back();
  }
  cores.insert(cores.begin(), Kept{key, core});
  keptBytes += bytes;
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
  static Picture pictures[2];
  uint8_t* cur = pictures[0].Take(mode ? size_t(w) * h * 2 : size_t(w) * h * 3 / 2);
  uint8_t* ref = mode ? nullptr : pictures[1].Take(size_t(w) * h * 3 / 2);
  static testing::AccessUnits& aus = *new testing::AccessUnits;
  static Unit unit;
  testing::SplitAccessUnits(data + 3, size - 3, &aus);
  size_t begin = 0;
  for (const size_t end : aus.ends) {
    H264DecParams d;
    d.data = unit.Take(aus.bytes.data() + begin, end - begin);
    d.length = uint32_t(end - begin);
    begin = end;
    d.currentPicture = cur;
    d.referencePicture = ref;
    d.outputMode = mode;
    const int r = H264DecDecode(core, d);
    if (r == kH264Ok && d.pictureReady && d.isReference && !mode) std::memcpy(ref, cur, size_t(w) * h * 3 / 2);
  }
  return 0;
}
