// The arithmetic of the post-processors, apart from COM so that it builds
// and is tested in every tree: frame-rate measurement, the video time-stamp
// correction, the audio time shift and gain, and the PCM format rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::oxds {

// Frames per second x 100 from frameCount frames in elapsedMs milliseconds,
// rounded to whole frames; below 1 frame per second 0, above 30 then 3000.
uint32_t FrameRate100(uint32_t frameCount, uint32_t elapsedMs);

// The video post-processor's re-stamping state.
struct RestampState {
  int64_t correction = 0;     // added to every frame's start, 100-ns units
  int64_t previousStart = 0;  // the previous frame's start as received
};

// Moves the correction towards targetCorrection (at once at rate 1.0, only
// for differences above 100 ms otherwise), stretches it by the frame
// distance times (1 - rate) (0..10 ms per frame), and returns the frame's
// new start.
int64_t RestampFrame(RestampState& state, int64_t start, double rate, int32_t targetCorrection);

// Time added by stretching one audio buffer of [start, stop) from inBytes to
// outBytes (only growth counts).
int64_t StretchShift(uint32_t inBytes, uint32_t outBytes, int64_t start, int64_t stop);

// Multiplies count 16-bit samples by gain and limits them to 16 bits.
void ApplyGain(int16_t* samples, size_t count, int32_t gain);

// The audio post-processor's PCM rule: 16-bit samples, 1 to 8 channels, a
// sampling rate, and a block alignment of exactly channels x 2 bytes.
bool IsUsablePcm(uint16_t channels, uint32_t samplesPerSec, uint16_t blockAlign,
                 uint16_t bitsPerSample);

}  // namespace ox::oxds
