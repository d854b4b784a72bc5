// VXST: a tempo-changing, pitch-keeping time-stretch engine for interleaved
// 16-bit PCM (waveform-similarity overlap-add).
//
// The engine is an object whose operations are called through its table in
// this order of slots: 0 SetSampleRate, 1 PutSamples, 2 SetTempo,
// 3 SetChannels, 4 SetSetting, 5 ReceiveSamples, 6 Clear, 7 (unused),
// 8 Destroy. CreateVXST makes one; Destroy frees it.
//
// Tempo t plays the input t times as fast: n input frames become about n / t
// output frames of the same pitch. A tempo of exactly 1.0 passes frames
// through unchanged. Tempos are limited to 0.25 .. 4.
#pragma once

#include <cstdint>

namespace ox::vxst {

class IVXST {
 public:
  virtual void SetSampleRate(unsigned samplesPerSecond) = 0;
  virtual void PutSamples(const short* frames, unsigned frameCount) = 0;
  virtual void SetTempo(float tempo) = 0;
  virtual void SetChannels(unsigned channels) = 0;
  virtual void SetSetting(int id, int value) = 0;
  virtual unsigned ReceiveSamples(short* out, unsigned maxFrames) = 0;
  virtual void Clear() = 0;
  virtual void Reserved() = 0;
  virtual void Destroy() = 0;

 protected:
  ~IVXST() = default;
};

// Settings (SetSetting ids).
enum VxstSetting : int {
  // 1 (default): search the best overlap position; 0: fixed positions.
  kVxstSeekBestOverlap = 0,
  // Sequence length in milliseconds; 0 (default) chooses 40 ms.
  kVxstSequenceMs = 2,
};

// Makes an engine (44100 Hz, 2 channels, tempo 1.0). Returns non-zero and
// stores it in *out on success; 0 when out is null or memory runs out.
int CreateVXST(IVXST** out);

}  // namespace ox::vxst
