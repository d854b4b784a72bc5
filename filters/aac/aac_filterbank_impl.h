// The filterbank of the AAC-LC core (internal): IMDCT through a
// quarter-length complex FFT, the windows, block switching, overlap-add and
// the 16-bit output. Included by aac_filterbank.cpp (baseline x86-64 / any
// target) and aac_filterbank_avx2.cpp (the same code compiled for AVX2), with
// OX_AAC_FB_NS naming the namespace. Both compile to the same IEEE
// operations, only wider (the AVX2 build gets no -mfma, so nothing is fused),
// and give identical samples.
#ifndef OX_AAC_FB_NS
#error "define OX_AAC_FB_NS before including aac_filterbank_impl.h"
#endif

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "filters/aac/aac_filterbank.h"
#include "filters/aac/aac_tables_data.h"

namespace ox::aac::OX_AAC_FB_NS {
namespace {

namespace T = tables;
constexpr int kFrame = 1024;
enum { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };

// In-place split-radix FFT (decimation in time) of N points whose input is
// in split-radix order (kFftPos*): the first half holds the even inputs,
// the third and fourth quarters the inputs 4k+1 and 4k+3, each part in the
// same order recursively. The transforms of the three parts combine as
//   X[k] = E[k] + (W^k O1[k] + W^3k O3[k]),   X[k + N/2] = E[k] - (...),
//   X[k + N/4] = E[k + N/4] - i (W^k O1[k] - W^3k O3[k]),   X[k + 3N/4] = ... + i (...)
// with W = exp(-2 pi i / N); the loop over k runs on whole vectors from
// N = 16 up.
template <int N>
struct Fft {
  static void Run(double* __restrict re, double* __restrict im) {
    Fft<N / 2>::Run(re, im);
    Fft<N / 4>::Run(re + N / 2, im + N / 2);
    Fft<N / 4>::Run(re + 3 * N / 4, im + 3 * N / 4);
    constexpr int Q = N / 4;
    const double* __restrict c1 = T::kFftW1Cos + (Q - 2);
    const double* __restrict s1 = T::kFftW1Sin + (Q - 2);
    const double* __restrict c3 = T::kFftW3Cos + (Q - 2);
    const double* __restrict s3 = T::kFftW3Sin + (Q - 2);
    double* __restrict ar = re;
    double* __restrict ai = im;
    double* __restrict br = re + Q;
    double* __restrict bi = im + Q;
    double* __restrict cr = re + 2 * Q;
    double* __restrict ci = im + 2 * Q;
    double* __restrict dr = re + 3 * Q;
    double* __restrict di = im + 3 * Q;
    for (int k = 0; k < Q; ++k) {
      const double t1r = cr[k] * c1[k] - ci[k] * s1[k], t1i = cr[k] * s1[k] + ci[k] * c1[k];
      const double t3r = dr[k] * c3[k] - di[k] * s3[k], t3i = dr[k] * s3[k] + di[k] * c3[k];
      const double sr = t1r + t3r, si = t1i + t3i;
      const double er = t1r - t3r, ei = t1i - t3i;
      const double a0r = ar[k], a0i = ai[k], b0r = br[k], b0i = bi[k];
      ar[k] = a0r + sr;
      ai[k] = a0i + si;
      cr[k] = a0r - sr;
      ci[k] = a0i - si;
      // -i e = (ei, -er); +i e = (-ei, er)
      br[k] = b0r + ei;
      bi[k] = b0i - er;
      dr[k] = b0r - ei;
      di[k] = b0i + er;
    }
  }
};

template <>
struct Fft<2> {
  static void Run(double* __restrict re, double* __restrict im) {
    const double r0 = re[0], i0 = im[0];
    re[0] = r0 + re[1];
    im[0] = i0 + im[1];
    re[1] = r0 - re[1];
    im[1] = i0 - im[1];
  }
};

template <>
struct Fft<4> {
  // Buffer: z0, z2, z1, z3.
  static void Run(double* __restrict re, double* __restrict im) {
    const double e0r = re[0] + re[1], e0i = im[0] + im[1];
    const double e1r = re[0] - re[1], e1i = im[0] - im[1];
    const double sr = re[2] + re[3], si = im[2] + im[3];
    const double dr = re[2] - re[3], di = im[2] - im[3];
    re[0] = e0r + sr;
    im[0] = e0i + si;
    re[2] = e0r - sr;
    im[2] = e0i - si;
    re[1] = e1r + di;
    im[1] = e1i - dr;
    re[3] = e1r - di;
    im[3] = e1i + dr;
  }
};

// IMDCT of M = 1024 or 128 coefficients into 2M samples (scaled by 2/N).
void Imdct(FbWork& c, const double* __restrict X, int M, double* __restrict x) {
  const int Q = M / 2;
  const bool isLong = M == kFrame;
  const double* pc = isLong ? T::kPreCosLong : T::kPreCosShort;
  const double* ps = isLong ? T::kPreSinLong : T::kPreSinShort;
  const double* qc = isLong ? T::kPostCosLong : T::kPostCosShort;
  const double* qs = isLong ? T::kPostSinLong : T::kPostSinShort;
  const uint16_t* pos = isLong ? T::kFftPosLong : T::kFftPosShort;
  double* __restrict re = c.fftRe;
  double* __restrict im = c.fftIm;
  for (int k = 0; k < Q; ++k) {
    const double a = X[2 * k], b = X[M - 1 - 2 * k];
    const int r = pos[k];
    re[r] = a * pc[k] - b * ps[k];
    im[r] = a * ps[k] + b * pc[k];
  }
  if (isLong) {
    Fft<512>::Run(re, im);
  } else {
    Fft<64>::Run(re, im);
  }
  // y = x + M/2 (the middle half): y[2j] = Re w[j], y[M-1-2j] = Im w[j].
  double* __restrict y = x + M / 2;
  for (int j = 0; j < Q; ++j) {
    const double wr = re[j] * qc[j] - im[j] * qs[j];
    const double wi = re[j] * qs[j] + im[j] * qc[j];
    y[2 * j] = wr;
    y[M - 1 - 2 * j] = wi;
  }
  const int half = M / 2;
  for (int n = 0; n < half; ++n) x[n] = -y[half - 1 - n];
  for (int n = 3 * half; n < 2 * M; ++n) x[n] = y[5 * half - 1 - n];
}

void Synthesize(FbWork& c, const double* __restrict coefs, double* __restrict ov, int windowSequence,
                int windowShape, int prevShape, double* __restrict out) {
  const double* longPrev = prevShape ? T::kKbdLong : T::kSineLong;
  const double* longCur = windowShape ? T::kKbdLong : T::kSineLong;
  const double* shortPrev = prevShape ? T::kKbdShort : T::kSineShort;
  const double* shortCur = windowShape ? T::kKbdShort : T::kSineShort;
  double* __restrict x = c.imdct;

  switch (windowSequence) {
    case kOnlyLong:
    case kLongStart:
      Imdct(c, coefs, kFrame, x);
      for (int n = 0; n < kFrame; ++n) out[n] = ov[n] + x[n] * longPrev[n];
      if (windowSequence == kOnlyLong) {
        for (int n = 0; n < kFrame; ++n) ov[n] = x[kFrame + n] * longCur[kFrame - 1 - n];
      } else {
        for (int n = 0; n < 448; ++n) ov[n] = x[kFrame + n];
        for (int n = 0; n < 128; ++n) ov[448 + n] = x[kFrame + 448 + n] * shortCur[127 - n];
        for (int n = 576; n < kFrame; ++n) ov[n] = 0.0;
      }
      break;
    case kLongStop:
      Imdct(c, coefs, kFrame, x);
      for (int n = 0; n < 448; ++n) out[n] = ov[n];
      for (int n = 0; n < 128; ++n) out[448 + n] = ov[448 + n] + x[448 + n] * shortPrev[n];
      for (int n = 576; n < kFrame; ++n) out[n] = ov[n] + x[n];
      for (int n = 0; n < kFrame; ++n) ov[n] = x[kFrame + n] * longCur[kFrame - 1 - n];
      break;
    case kEightShort: {
      // s[t] holds frame position 448 + t, t < 1152 (eight windows of 256
      // samples, 128 apart).
      double* __restrict s = c.shortBuf;
      for (int t = 0; t < 1152; ++t) s[t] = 0.0;
      for (int w = 0; w < 8; ++w) {
        Imdct(c, coefs + 128 * w, 128, x);
        const double* rise = w == 0 ? shortPrev : shortCur;
        double* __restrict d = s + 128 * w;
        for (int n = 0; n < 128; ++n) d[n] += x[n] * rise[n];
        for (int n = 0; n < 128; ++n) d[128 + n] += x[128 + n] * shortCur[127 - n];
      }
      for (int n = 0; n < 448; ++n) out[n] = ov[n];
      for (int t = 0; t < 576; ++t) out[448 + t] = ov[448 + t] + s[t];
      for (int t = 0; t < 576; ++t) ov[t] = s[576 + t];
      for (int n = 576; n < kFrame; ++n) ov[n] = 0.0;
      break;
    }
    default:
      break;
  }
}

// Clip to the 16-bit range, then truncate toward zero.
// NaN cannot arise from valid arithmetic here; it would map to -32768.
inline int16_t ToPcm(double v) {
  v = v > -32768.0 ? v : -32768.0;
  v = v < 32767.0 ? v : 32767.0;
  return int16_t(int(v));
}

#if defined(__SSE2__)
// Four values clipped as ToPcm does (maxpd/minpd return their second operand
// when either is NaN, as the comparisons above do) and truncated to int32.
inline __m128i ToPcm4(const double* p) {
#if defined(__AVX2__)
  __m256d v = _mm256_loadu_pd(p);
  v = _mm256_max_pd(v, _mm256_set1_pd(-32768.0));
  v = _mm256_min_pd(v, _mm256_set1_pd(32767.0));
  return _mm256_cvttpd_epi32(v);
#else
  const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
  __m128d v0 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(p), lo), hi);
  __m128d v1 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(p + 2), lo), hi);
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v0), _mm_cvttpd_epi32(v1));
#endif
}
#endif

void WritePcm(const double* __restrict a, int16_t* __restrict dst) {
#if defined(__SSE2__)
  for (int n = 0; n < kFrame; n += 8) {
    const __m128i v = _mm_packs_epi32(ToPcm4(a + n), ToPcm4(a + n + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), v);
  }
#else
  for (int n = 0; n < kFrame; ++n) dst[n] = ToPcm(a[n]);
#endif
}

void WritePcmStereo(const double* __restrict a, const double* __restrict b, int16_t* __restrict dst) {
#if defined(__SSE2__)
  for (int n = 0; n < kFrame; n += 4) {
    const __m128i l = ToPcm4(a + n), r = ToPcm4(b + n);
    const __m128i v = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * n), v);
  }
#else
  for (int n = 0; n < kFrame; ++n) {
    dst[2 * n] = ToPcm(a[n]);
    dst[2 * n + 1] = ToPcm(b[n]);
  }
#endif
}

}  // namespace

void SynthesizeImpl(FbWork& w, const double* coefs, double* overlap, int windowSequence, int windowShape,
                    int prevShape, double* out) {
  Synthesize(w, coefs, overlap, windowSequence, windowShape, prevShape, out);
}
void WritePcmImpl(const double* a, int16_t* dst) { WritePcm(a, dst); }
void WritePcmStereoImpl(const double* a, const double* b, int16_t* dst) { WritePcmStereo(a, b, dst); }
void ImdctImpl(FbWork& w, const double* coefs, int m, double* out) { Imdct(w, coefs, m, out); }

}  // namespace ox::aac::OX_AAC_FB_NS
