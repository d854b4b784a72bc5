// The filterbank of the AAC-LC core (internal interface): synthesis of one
// channel's frame and the 16-bit output. Two builds of the same code exist on
// x86-64 (baseline SSE2 and AVX2), chosen once per process by the CPU; both
// give identical samples (the same IEEE operations, no FMA contraction).
#pragma once

#include <cstdint>

namespace ox::aac {

struct FbWork {
  alignas(64) double fftRe[512];
  alignas(64) double fftIm[512];
  alignas(64) double imdct[2048];
  alignas(64) double shortBuf[1152];
};

struct FilterbankOps {
  // IMDCT of coefs (1024 values: one long window, or eight short ones window
  // after window), windowing by window_sequence with the previous and current
  // window shapes, overlap-add with *overlap (updated) into out (1024).
  void (*synthesize)(FbWork& w, const double* coefs, double* overlap, int windowSequence, int windowShape,
                     int prevShape, double* out);
  // Clip to -32768..32767 and truncate toward zero: 1024 values, mono or
  // interleaved stereo.
  void (*writePcm)(const double* a, int16_t* dst);
  void (*writePcmStereo)(const double* a, const double* b, int16_t* dst);
  // IMDCT of m (1024 or 128) coefficients into 2m samples, scaled by 1/m
  // (for the tests, which check it against a direct transform).
  void (*imdct)(FbWork& w, const double* coefs, int m, double* out);
  // M/S stereo over n values: l = m + s, r = m - s (l holds m, r holds s).
  void (*midSide)(double* l, double* r, int n);
  const char* name;
};

// The variant for this CPU ("avx2" or "baseline"); OX_AAC_FILTERBANK=baseline
// in the environment forces the baseline (tests compare the two).
const FilterbankOps& SelectFilterbank();
const FilterbankOps& BaselineFilterbank();

// Makes a decoder use the given variant (for tests).
struct AacDecContext;
void AacDecUseFilterbank(AacDecContext* ctx, const FilterbankOps& ops);
const FilterbankOps& AacDecFilterbank(const AacDecContext* ctx);

}  // namespace ox::aac
