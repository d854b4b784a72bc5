// libFuzzer target for the AAC-LC core (build/fuzz, -DOX_FUZZ=ON, clang).
//
// Input: byte 0 chooses the configured rate (one of the 12 table rates, 7350
// or an unlisted one) and the ffmpeg intensity option; byte 1 the size of the
// output buffer (exactly that many int16 values on the heap, so a write past
// it trips AddressSanitizer); the rest is fed as frames until it is used up:
// each call starts where the last one's bytesConsumed ended. A refused frame
// that consumed nothing has no end to step over: the next call starts at the
// next ADTS sync word, the next place a frame can be found. (Trying it one
// byte on, then the next, decoded each input's rest as raw data blocks at
// every offset, most of a run's time spent on blocks mutations make anyway.)
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filters/aac/aac_decoder.h"

using namespace ox::aac;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kRates[14] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350,  44000};
  static const uint32_t kOutSizes[8] = {1024, 2048, 4096, 8192, 1023, 2047, 3072, 6144};
  AacDecContext* dec = AacDecCreate();
  if (!dec) return 0;
  AacDecSetMessageSink(dec, nullptr, nullptr);
  AacDecSetOptions(dec, (data[0] & 0x80) ? kAacOptFfmpegIntensitySign : 0);
  AacDecParams p;
  p.sampleRate = kRates[(data[0] & 0x7F) % 14];
  AacDecSetParams(dec, &p);
  const uint32_t outSize = kOutSizes[data[1] % 8];
  std::unique_ptr<int16_t[]> out(new int16_t[outSize]);
  size_t pos = 2;
  while (pos < size) {
    p.data = data + pos;
    p.length = uint32_t(size - pos);
    p.output = out.get();
    p.outputSize = outSize;
    const int r = AacDecDecode(dec, &p);
    if (r == 0 && (p.channels < 1 || p.channels > 2 || p.blocks < 1 || p.blocks > 4 ||
                   uint32_t(p.channels) * p.blocks * 1024 > outSize)) {
      __builtin_trap();
    }
    if (p.bytesConsumed > p.length) __builtin_trap();
    if (p.bytesConsumed) {
      pos += p.bytesConsumed;
      continue;
    }
    do {
      ++pos;
    } while (pos + 1 < size && !(data[pos] == 0xFF && (data[pos + 1] & 0xF0) == 0xF0));
    if (pos + 1 >= size) break;
  }
  AacDecDestroy(dec);
  return 0;
}
