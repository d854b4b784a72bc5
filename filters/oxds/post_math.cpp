/*
 * Holds the post-processors' arithmetic as free functions without state of their own. Only
 * RestampFrame depends on earlier calls, through the state its caller passes in, so a stream needs
 * one state and its frames in order.
 */
#include "filters/oxds/post_math.h"

#include <algorithm>

namespace ox::oxds {

uint32_t FrameRate100(uint32_t frameCount, uint32_t elapsedMs) {
  if (elapsedMs == 0) return 0;
  double fps = static_cast<double>(frameCount) * 1000.0 / elapsedMs;
  uint32_t value = static_cast<uint32_t>(fps + 0.5) * 100;
  if (value < 100) return 0;
  return std::min<uint32_t>(value, 3000);
}

int64_t RestampFrame(RestampState& state, int64_t start, double rate, int32_t targetCorrection) {
  // The difference between the correction's low 32 bits and the target, in
  // 32-bit signed arithmetic.
  int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(state.correction) -
                                      static_cast<uint32_t>(targetCorrection));
  // Widened before negating, since the negative of the lowest 32-bit value does not fit 32 bits.
  int64_t magnitude = diff < 0 ? -static_cast<int64_t>(diff) : diff;
  if ((rate == 1.0 && diff != 0) || (rate != 1.0 && magnitude > 1000000))
    state.correction -= diff;
  // A 10 ms frame at rate 0.5 gives 100000 * 0.5 = 50000, which is added. A 40 ms frame gives
  // 200000, which is dropped entirely, not cut to the limit.
  double adj = static_cast<double>(start - state.previousStart) * (1.0 - rate);
  if (adj >= 0.0 && adj <= 100000.0) state.correction += static_cast<int64_t>(adj);
  state.previousStart = start;
  return start + state.correction;
}

int64_t StretchShift(uint32_t inBytes, uint32_t outBytes, int64_t start, int64_t stop) {
  if (inBytes == 0) return 0;
  double stretch = (static_cast<double>(outBytes) - static_cast<double>(inBytes)) / inBytes;
  if (!(stretch > 0.0)) return 0;
  return static_cast<int64_t>(stretch * static_cast<double>(stop - start));
}

void ApplyGain(int16_t* samples, size_t count, int32_t gain) {
  if (gain == 1) return;  // unity: every sample stays as it is
  for (size_t i = 0; i < count; ++i) {
    // The product is formed in 64 bits and limited before it is narrowed, so a large gain
    // saturates instead of changing sign.
    int64_t v = static_cast<int64_t>(samples[i]) * gain;
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
  }
}

bool IsUsablePcm(uint16_t channels, uint32_t samplesPerSec, uint16_t blockAlign,
                 uint16_t bitsPerSample) {
  return bitsPerSample == 16 && channels >= 1 && channels <= 8 && samplesPerSec != 0 &&
         blockAlign == channels * 2;
}

}  // namespace ox::oxds
