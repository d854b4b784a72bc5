// The clip cutter over arbitrary recordings: the first bytes choose the
// range, the rest is the source file. A second pass rewrites the input as
// one packet of its own size.
#include <cstdint>
#include <vector>

#include "core/playback/cutter/asf_clip_cutter.h"
#include "core/playback/cutter/clip_memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox::playback;
  if (size < 4) return 0;
  const uint32_t startMs = uint32_t(data[0]) * 500;
  const uint32_t endMs = data[1] == 0 ? 0 : startMs + uint32_t(data[1]) * 250;
  {
    MemoryClipFile source(std::vector<uint8_t>(data + 4, data + size));
    MemoryClipFile destination({}, size_t(data[2]) << 10 | data[3]);
    uint32_t leadIn = 0;
    CutAsfClip(source, destination, startMs, endMs, &leadIn, nullptr);
  }
  if (size - 4 <= 8192) {
    std::vector<uint8_t> packet(data + 4, data + size);
    AsfCutState state;
    state.maxIndexEntries = 64;
    uint16_t duration = 0;
    RewriteAsfPacket(state, packet.data(), uint32_t(packet.size()), 0, &duration);
    RewriteAsfPacket(state, packet.data(), uint32_t(packet.size()), 1, &duration);
  }
  return 0;
}
