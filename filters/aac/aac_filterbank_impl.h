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

#include "filters/aac/aac_filterbank.h"
#include "filters/aac/aac_tables_data.h"

namespace ox::aac::OX_AAC_FB_NS {
namespace {

namespace T = tables;
constexpr int kFrame = 1024;
enum { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };

// Two radix-2 stages (half-sizes h and 2h) over one block of 4h points.
// Stage h: (j, j+h) and (j+2h, j+3h) with W = w[j]; stage 2h: (j, j+2h) with
// V = v[j] and (j+h, j+3h) with -i V (kFft[2h-1+h+j] = -i kFft[2h-1+j]).
inline void FftPair(double* __restrict r0, double* __restrict i0, double* __restrict r1, double* __restrict i1,
                    double* __restrict r2, double* __restrict i2, double* __restrict r3, double* __restrict i3,
                    const double* __restrict wc, const double* __restrict ws, const double* __restrict vc,
                    const double* __restrict vs, int h) {
  for (int j = 0; j < h; ++j) {
    const double c = wc[j], s = ws[j];
    const double t1r = r1[j] * c - i1[j] * s, t1i = r1[j] * s + i1[j] * c;
    const double t3r = r3[j] * c - i3[j] * s, t3i = r3[j] * s + i3[j] * c;
    const double a0r = r0[j] + t1r, a0i = i0[j] + t1i;
    const double a1r = r0[j] - t1r, a1i = i0[j] - t1i;
    const double a2r = r2[j] + t3r, a2i = i2[j] + t3i;
    const double a3r = r2[j] - t3r, a3i = i2[j] - t3i;
    const double vcj = vc[j], vsj = vs[j];
    const double u2r = a2r * vcj - a2i * vsj, u2i = a2r * vsj + a2i * vcj;
    const double u3r = a3r * vcj - a3i * vsj, u3i = a3r * vsj + a3i * vcj;
    r0[j] = a0r + u2r;  // u3 * (-i) = (u3i, -u3r)
    i0[j] = a0i + u2i;
    r2[j] = a0r - u2r;
    i2[j] = a0i - u2i;
    r1[j] = a1r + u3i;
    i1[j] = a1i - u3r;
    r3[j] = a1r - u3i;
    i3[j] = a1i + u3r;
  }
}

// In-place radix-2 decimation-in-time FFT of n (64 or 512) points whose input
// is in bit-reversed order. The first two stages are one pass without
// twiddles; later stages go in pairs (half-sizes h and 2h in one pass over
// the data), and a last single stage when the count is odd. The twiddles are
// the stage-ordered radix-2 ones: stage h uses kFft*[h - 1 + j].
void Fft(double* __restrict re, double* __restrict im, int n) {
  for (int i = 0; i < n; i += 4) {
    const double a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
    const double a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
    const double a2r = re[i + 2] + re[i + 3], a2i = im[i + 2] + im[i + 3];
    const double a3r = re[i + 2] - re[i + 3], a3i = im[i + 2] - im[i + 3];
    re[i] = a0r + a2r;
    im[i] = a0i + a2i;
    re[i + 2] = a0r - a2r;
    im[i + 2] = a0i - a2i;
    // a3 * (-i) = (a3i, -a3r)
    re[i + 1] = a1r + a3i;
    im[i + 1] = a1i - a3r;
    re[i + 3] = a1r - a3i;
    im[i + 3] = a1i + a3r;
  }
  int h = 4;
  for (; 4 * h <= n; h *= 4) {
    const double* __restrict wc = T::kFftCos + (h - 1);
    const double* __restrict ws = T::kFftSin + (h - 1);
    const double* __restrict vc = T::kFftCos + (2 * h - 1);
    const double* __restrict vs = T::kFftSin + (2 * h - 1);
    for (int base = 0; base < n; base += 4 * h) {
      FftPair(re + base, im + base, re + base + h, im + base + h, re + base + 2 * h, im + base + 2 * h,
              re + base + 3 * h, im + base + 3 * h, wc, ws, vc, vs, h);
    }
  }
  for (; h < n; h *= 2) {
    const double* __restrict wc = T::kFftCos + (h - 1);
    const double* __restrict ws = T::kFftSin + (h - 1);
    for (int base = 0; base < n; base += 2 * h) {
      double* __restrict ar = re + base;
      double* __restrict ai = im + base;
      double* __restrict br = re + base + h;
      double* __restrict bi = im + base + h;
      for (int j = 0; j < h; ++j) {
        const double tr = br[j] * wc[j] - bi[j] * ws[j];
        const double ti = br[j] * ws[j] + bi[j] * wc[j];
        const double xr = ar[j], xi = ai[j];
        br[j] = xr - tr;
        bi[j] = xi - ti;
        ar[j] = xr + tr;
        ai[j] = xi + ti;
      }
    }
  }
}

// IMDCT of M = 1024 or 128 coefficients into 2M samples (scaled by 2/N).
void Imdct(FbWork& c, const double* __restrict X, int M, double* __restrict x) {
  const int Q = M / 2;
  const bool isLong = M == kFrame;
  const double* pc = isLong ? T::kPreCosLong : T::kPreCosShort;
  const double* ps = isLong ? T::kPreSinLong : T::kPreSinShort;
  const double* qc = isLong ? T::kPostCosLong : T::kPostCosShort;
  const double* qs = isLong ? T::kPostSinLong : T::kPostSinShort;
  const uint16_t* rev = isLong ? T::kBitRevLong : T::kBitRevShort;
  double* __restrict re = c.fftRe;
  double* __restrict im = c.fftIm;
  for (int k = 0; k < Q; ++k) {
    const double a = X[2 * k], b = X[M - 1 - 2 * k];
    const int r = rev[k];
    re[r] = a * pc[k] - b * ps[k];
    im[r] = a * ps[k] + b * pc[k];
  }
  Fft(re, im, Q);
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

void WritePcm(const double* __restrict a, int16_t* __restrict dst) {
  for (int n = 0; n < kFrame; ++n) dst[n] = ToPcm(a[n]);
}

void WritePcmStereo(const double* __restrict a, const double* __restrict b, int16_t* __restrict dst) {
  for (int n = 0; n < kFrame; ++n) {
    dst[2 * n] = ToPcm(a[n]);
    dst[2 * n + 1] = ToPcm(b[n]);
  }
}


}  // namespace

void SynthesizeImpl(FbWork& w, const double* coefs, double* overlap, int windowSequence, int windowShape,
                    int prevShape, double* out) {
  Synthesize(w, coefs, overlap, windowSequence, windowShape, prevShape, out);
}
void WritePcmImpl(const double* a, int16_t* dst) { WritePcm(a, dst); }
void WritePcmStereoImpl(const double* a, const double* b, int16_t* dst) { WritePcmStereo(a, b, dst); }

}  // namespace ox::aac::OX_AAC_FB_NS
