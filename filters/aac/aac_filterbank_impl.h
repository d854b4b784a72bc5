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

// V4 values below pass only between inlined functions of this file, so
// the compilers' note that their ABI differs without AVX does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace ox::aac::OX_AAC_FB_NS {
namespace {

namespace T = tables;
constexpr int kFrame = 1024;
enum { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };

// Four doubles: SSE2 pairs in the baseline build, one AVX register in the
// AVX2 one; the same operations on each element either way.
typedef double V4 __attribute__((vector_size(32)));
[[gnu::always_inline]] inline V4 LoadV4(const double* p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void StoreV4(double* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }

// Split-radix FFT (decimation in time) of N points, out of place: the input
// is z[j] = (ir[S j], ii[S j]), j < N; the output X goes to re, im in natural
// order. The transforms of the even inputs (N/2 points) and of the inputs
// 4j+1 and 4j+3 (N/4 points each) land in the first half and the last two
// quarters of the output and combine in place as
//   X[k] = E[k] + (W^k O1[k] + W^3k O3[k]),   X[k + N/2] = E[k] - (...),
//   X[k + N/4] = E[k + N/4] - i (W^k O1[k] - W^3k O3[k]),   X[k + 3N/4] = ... + i (...)
// with W = exp(-2 pi i / N). Only the smallest transforms read the input,
// each at its own stride, so no reordering pass is needed.
//
// The small transforms (8 and 16 points) are many, and too short to run on
// whole vectors; those whose inputs start at neighbouring offsets are done
// four at a time instead, one transform per lane (Val = V4, lane l reading
// ir[l + S j]), with the same operations as one at a time, and the
// combining passes above them run over the whole output (FftCombine).

// (By reference: a V4 returned by value would be a template's AVX return
// value in the baseline build, of which GCC warns when it instantiates it.)
template <typename Val>
[[gnu::always_inline]] inline void LoadVal(Val& v, const double* p) {
  __builtin_memcpy(&v, p, sizeof v);
}

// The combining pass of an N-point transform over its three parts, in place.
template <typename Val, int N>
[[gnu::always_inline]] inline void Butterflies(Val* __restrict re, Val* __restrict im) {
  constexpr int Q = N / 4;
  const double* __restrict c1 = T::kFftW1Cos + (Q - 2);
  const double* __restrict s1 = T::kFftW1Sin + (Q - 2);
  const double* __restrict c3 = T::kFftW3Cos + (Q - 2);
  const double* __restrict s3 = T::kFftW3Sin + (Q - 2);
  Val* __restrict ar = re;
  Val* __restrict ai = im;
  Val* __restrict br = re + Q;
  Val* __restrict bi = im + Q;
  Val* __restrict cr = re + 2 * Q;
  Val* __restrict ci = im + 2 * Q;
  Val* __restrict dr = re + 3 * Q;
  Val* __restrict di = im + 3 * Q;
  for (int k = 0; k < Q; ++k) {
    const Val t1r = cr[k] * c1[k] - ci[k] * s1[k], t1i = cr[k] * s1[k] + ci[k] * c1[k];
    const Val t3r = dr[k] * c3[k] - di[k] * s3[k], t3i = dr[k] * s3[k] + di[k] * c3[k];
    const Val sr = t1r + t3r, si = t1i + t3i;
    const Val er = t1r - t3r, ei = t1i - t3i;
    const Val a0r = ar[k], a0i = ai[k], b0r = br[k], b0i = bi[k];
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

template <typename Val, int N, int S>
struct Fft {
  [[gnu::always_inline]] static void Run(const double* __restrict ir, const double* __restrict ii,
                                         Val* __restrict re, Val* __restrict im) {
    Fft<Val, N / 2, 2 * S>::Run(ir, ii, re, im);
    Fft<Val, N / 4, 4 * S>::Run(ir + S, ii + S, re + N / 2, im + N / 2);
    Fft<Val, N / 4, 4 * S>::Run(ir + 3 * S, ii + 3 * S, re + 3 * N / 4, im + 3 * N / 4);
    Butterflies<Val, N>(re, im);
  }
};

template <typename Val, int S>
struct Fft<Val, 2, S> {
  [[gnu::always_inline]] static void Run(const double* __restrict ir, const double* __restrict ii,
                                         Val* __restrict re, Val* __restrict im) {
    Val x0r, x0i, x1r, x1i;
    LoadVal(x0r, ir), LoadVal(x0i, ii), LoadVal(x1r, ir + S), LoadVal(x1i, ii + S);
    re[0] = x0r + x1r;
    im[0] = x0i + x1i;
    re[1] = x0r - x1r;
    im[1] = x0i - x1i;
  }
};

template <typename Val, int S>
struct Fft<Val, 4, S> {
  [[gnu::always_inline]] static void Run(const double* __restrict ir, const double* __restrict ii,
                                         Val* __restrict re, Val* __restrict im) {
    Val x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
    LoadVal(x0r, ir), LoadVal(x0i, ii), LoadVal(x1r, ir + S), LoadVal(x1i, ii + S);
    LoadVal(x2r, ir + 2 * S), LoadVal(x2i, ii + 2 * S), LoadVal(x3r, ir + 3 * S), LoadVal(x3i, ii + 3 * S);
    const Val e0r = x0r + x2r, e0i = x0i + x2i;
    const Val e1r = x0r - x2r, e1i = x0i - x2i;
    const Val sr = x1r + x3r, si = x1i + x3i;
    const Val dr = x1r - x3r, di = x1i - x3i;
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

// The transforms of up to kLeafMax points that the combining passes start
// from, grouped by four neighbouring input offsets.
constexpr int kLeafMax = 16;
struct LeafGroup {
  int16_t in;      // input offset of lane 0 (a multiple of 4)
  int16_t out[4];  // output position of each lane's transform; -1: unused lane
};
struct LeafPlan {
  LeafGroup groups[2][16];  // [0]: 16 points, [1]: 8 points
  int count[2];
};

template <int Total>
constexpr LeafPlan MakeLeafPlan() {
  // The leaves, found by walking the recursion with an explicit stack.
  struct Node {
    int n, s, o, p;
  };
  Node stack[64]{};
  int top = 0;
  stack[top++] = {Total, 1, 0, 0};
  LeafPlan plan{};
  while (top) {
    const Node v = stack[--top];
    if (v.n > kLeafMax) {
      stack[top++] = {v.n / 2, 2 * v.s, v.o, v.p};
      stack[top++] = {v.n / 4, 4 * v.s, v.o + v.s, v.p + v.n / 2};
      stack[top++] = {v.n / 4, 4 * v.s, v.o + 3 * v.s, v.p + 3 * v.n / 4};
      continue;
    }
    const int kind = v.n == 16 ? 0 : 1;  // the leaves have 16 or 8 points
    const int base = v.o - v.o % 4;
    int g = 0;
    while (g < plan.count[kind] && plan.groups[kind][g].in != base) ++g;
    if (g == plan.count[kind]) {
      plan.groups[kind][g] = {int16_t(base), {-1, -1, -1, -1}};
      ++plan.count[kind];
    }
    plan.groups[kind][g].out[v.o % 4] = int16_t(v.p);
  }
  return plan;
}

// Four N-point transforms, one per lane, written to their output positions.
template <int N, int S>
[[gnu::always_inline]] inline void LeafTransforms(const LeafGroup& g, const double* __restrict ir,
                                                  const double* __restrict ii, double* __restrict re,
                                                  double* __restrict im) {
  V4 r[N], i[N];
  Fft<V4, N, S>::Run(ir + g.in, ii + g.in, r, i);
  for (int k = 0; k < N; k += 4) {
    // Lanes to rows: row l holds lane l's outputs k..k+3.
    const V4 r01l = __builtin_shufflevector(r[k], r[k + 1], 0, 4, 2, 6);
    const V4 r01h = __builtin_shufflevector(r[k], r[k + 1], 1, 5, 3, 7);
    const V4 r23l = __builtin_shufflevector(r[k + 2], r[k + 3], 0, 4, 2, 6);
    const V4 r23h = __builtin_shufflevector(r[k + 2], r[k + 3], 1, 5, 3, 7);
    const V4 i01l = __builtin_shufflevector(i[k], i[k + 1], 0, 4, 2, 6);
    const V4 i01h = __builtin_shufflevector(i[k], i[k + 1], 1, 5, 3, 7);
    const V4 i23l = __builtin_shufflevector(i[k + 2], i[k + 3], 0, 4, 2, 6);
    const V4 i23h = __builtin_shufflevector(i[k + 2], i[k + 3], 1, 5, 3, 7);
    const V4 rowsR[4] = {__builtin_shufflevector(r01l, r23l, 0, 1, 4, 5),
                         __builtin_shufflevector(r01h, r23h, 0, 1, 4, 5),
                         __builtin_shufflevector(r01l, r23l, 2, 3, 6, 7),
                         __builtin_shufflevector(r01h, r23h, 2, 3, 6, 7)};
    const V4 rowsI[4] = {__builtin_shufflevector(i01l, i23l, 0, 1, 4, 5),
                         __builtin_shufflevector(i01h, i23h, 0, 1, 4, 5),
                         __builtin_shufflevector(i01l, i23l, 2, 3, 6, 7),
                         __builtin_shufflevector(i01h, i23h, 2, 3, 6, 7)};
    for (int l = 0; l < 4; ++l) {
      if (g.out[l] < 0) continue;
      StoreV4(re + g.out[l] + k, rowsR[l]);
      StoreV4(im + g.out[l] + k, rowsI[l]);
    }
  }
}

// The combining passes of the transforms above kLeafMax points, children
// first, in place over the output.
template <int N>
struct FftCombine {
  [[gnu::always_inline]] static void Run(double* __restrict re, double* __restrict im) {
    if constexpr (N > kLeafMax) {
      FftCombine<N / 2>::Run(re, im);
      FftCombine<N / 4>::Run(re + N / 2, im + N / 2);
      FftCombine<N / 4>::Run(re + 3 * N / 4, im + 3 * N / 4);
      Butterflies<double, N>(re, im);
    }
  }
};

// The whole N-point transform of (ir[j], ii[j]) into re, im.
template <int N>
[[gnu::noinline]] void FftRun(const double* __restrict ir, const double* __restrict ii, double* __restrict re,
                              double* __restrict im) {
  static constexpr LeafPlan kPlan = MakeLeafPlan<N>();
  for (int g = 0; g < kPlan.count[0]; ++g) LeafTransforms<16, N / 16>(kPlan.groups[0][g], ir, ii, re, im);
  for (int g = 0; g < kPlan.count[1]; ++g) LeafTransforms<8, N / 8>(kPlan.groups[1][g], ir, ii, re, im);
  FftCombine<N>::Run(re, im);
}

// The pre-twiddle and the FFT of the IMDCT of M coefficients: the complex
// values w[j] = (c.fftRe[j], c.fftIm[j]) before the post-twiddle.
void ImdctFft(FbWork& c, const double* __restrict X, int M) {
  const int Q = M / 2;
  const bool isLong = M == kFrame;
  const double* pc = isLong ? T::kPreCosLong : T::kPreCosShort;
  const double* ps = isLong ? T::kPreSinLong : T::kPreSinShort;
  // The pre-twiddle in whole vectors into the work area's IMDCT output
  // (free until the post-twiddle).
  double* __restrict tr = c.imdct;
  double* __restrict ti = c.imdct + Q;
  for (int k = 0; k < Q; k += 4) {
    // a = X[2k], X[2k+2], ...; b = X[M-1-2k], X[M-3-2k], ...
    const V4 e0 = LoadV4(X + 2 * k), e1 = LoadV4(X + 2 * k + 4);
    const V4 r0 = LoadV4(X + M - 8 - 2 * k), r1 = LoadV4(X + M - 4 - 2 * k);
    const V4 a = __builtin_shufflevector(e0, e1, 0, 2, 4, 6);
    const V4 b = __builtin_shufflevector(r1, r0, 3, 1, 7, 5);
    const V4 cc = LoadV4(pc + k), ss = LoadV4(ps + k);
    StoreV4(tr + k, a * cc - b * ss);
    StoreV4(ti + k, a * ss + b * cc);
  }
  if (isLong) {
    FftRun<512>(tr, ti, c.fftRe, c.fftIm);
  } else {
    FftRun<64>(tr, ti, c.fftRe, c.fftIm);
  }
}

// The middle half of the IMDCT of M = 1024 or 128 coefficients (scaled by
// 2/N): y[t] = x[M/2 + t], t < M. The rest follows by symmetry:
// x[n] = -y[M/2 - 1 - n] for n < M/2 and x[n] = y[5M/2 - 1 - n] for n >= 3M/2,
// which the windowing below reads straight from y.
void ImdctMiddle(FbWork& c, const double* __restrict X, int M, double* __restrict y) {
  const int Q = M / 2;
  const bool isLong = M == kFrame;
  const double* qc = isLong ? T::kPostCosLong : T::kPostCosShort;
  const double* qs = isLong ? T::kPostSinLong : T::kPostSinShort;
  ImdctFft(c, X, M);
  const double* __restrict re = c.fftRe;
  const double* __restrict im = c.fftIm;
  // y[2j] = Re w[j], y[M-1-2j] = Im w[j]: y[2j + 1] = Im w[Q-1-j]. Each
  // step takes w at j..j+3 and at Q-4-j..Q-1-j and writes both runs of y
  // whole (the real parts of one with the imaginary parts of the other,
  // reversed).
  for (int j = 0; j < Q / 2; j += 4) {
    const int k = Q - 4 - j;
    const V4 ar = LoadV4(re + j), ai = LoadV4(im + j), ac = LoadV4(qc + j), as = LoadV4(qs + j);
    const V4 br = LoadV4(re + k), bi = LoadV4(im + k), bc = LoadV4(qc + k), bs = LoadV4(qs + k);
    const V4 awr = ar * ac - ai * as, awi = ar * as + ai * ac;
    const V4 bwr = br * bc - bi * bs, bwi = br * bs + bi * bc;
    // (awr0, bwi3, awr1, bwi2 | awr2, bwi1, awr3, bwi0), and the same of b.
    StoreV4(y + 2 * j, __builtin_shufflevector(awr, bwi, 0, 7, 1, 6));
    StoreV4(y + 2 * j + 4, __builtin_shufflevector(awr, bwi, 2, 5, 3, 4));
    StoreV4(y + 2 * k, __builtin_shufflevector(bwr, awi, 0, 7, 1, 6));
    StoreV4(y + 2 * k + 4, __builtin_shufflevector(bwr, awi, 2, 5, 3, 4));
  }
}

// A long window after a long one (ONLY_LONG_SEQUENCE): the post-twiddle
// of the long IMDCT, windowing and overlap-add in one pass, from the FFT's
// output straight to out and the new overlap, without the IMDCT's samples
// in between. With w = Re + i Im of the post-twiddle, y[2j] = Re w[j] and
// y[1023 - 2j] = Im w[j]; for m < 256 (P the previous window, C the current):
//   out[511-2m] = ov - Re w[m] P,      out[512+2m] = ov + Re w[m] P,
//   ov'[511-2m] = Im w[m] C[512+2m],   ov'[512+2m] = Im w[m] C[511-2m],
//   out[2m] = ov - Im w[256+m] P,      out[1023-2m] = ov + Im w[256+m] P,
//   ov'[2m] = Re w[256+m] C[1023-2m],  ov'[1023-2m] = Re w[256+m] C[2m],
// the same operations as the IMDCT followed by the window below. Each step
// takes w at 252-m..255-m (lo) and 256+m..259+m (hi) and writes out and
// ov' at 2m..2m+7 and 1016-2m..1023-2m.
void OnlyLong(const FbWork& c, const double* __restrict P, const double* __restrict C, double* __restrict ov,
              double* __restrict out) {
  const double* __restrict re = c.fftRe;
  const double* __restrict im = c.fftIm;
  const double* __restrict qc = T::kPostCosLong;
  const double* __restrict qs = T::kPostSinLong;
  for (int m = 0; m < 256; m += 4) {
    const int j = 252 - m, k = 256 + m;
    const V4 lr = LoadV4(re + j), li = LoadV4(im + j), lc = LoadV4(qc + j), ls = LoadV4(qs + j);
    const V4 hr = LoadV4(re + k), hi = LoadV4(im + k), hc = LoadV4(qc + k), hs = LoadV4(qs + k);
    const V4 loRe = lr * lc - li * ls, loIm = lr * ls + li * lc;
    const V4 hiRe = hr * hc - hi * hs, hiIm = hr * hs + hi * hc;
    const int a = 2 * m, b = 1016 - 2 * m;
    // out at a: even places Im w[hi], odd places Re w[lo] from the top down;
    // at b the same values in reverse order.
    const V4 a0 = __builtin_shufflevector(hiIm, loRe, 0, 7, 1, 6);
    const V4 a1 = __builtin_shufflevector(hiIm, loRe, 2, 5, 3, 4);
    const V4 b0 = __builtin_shufflevector(loRe, hiIm, 0, 7, 1, 6);
    const V4 b1 = __builtin_shufflevector(loRe, hiIm, 2, 5, 3, 4);
    // ov' at a: even places Re w[hi], odd places Im w[lo]; at b reversed.
    const V4 d0 = __builtin_shufflevector(hiRe, loIm, 0, 7, 1, 6);
    const V4 d1 = __builtin_shufflevector(hiRe, loIm, 2, 5, 3, 4);
    const V4 e0 = __builtin_shufflevector(loIm, hiRe, 0, 7, 1, 6);
    const V4 e1 = __builtin_shufflevector(loIm, hiRe, 2, 5, 3, 4);
    StoreV4(out + a, LoadV4(ov + a) - a0 * LoadV4(P + a));
    StoreV4(out + a + 4, LoadV4(ov + a + 4) - a1 * LoadV4(P + a + 4));
    StoreV4(out + b, LoadV4(ov + b) + b0 * LoadV4(P + b));
    StoreV4(out + b + 4, LoadV4(ov + b + 4) + b1 * LoadV4(P + b + 4));
    const V4 ca0 = LoadV4(C + a), ca1 = LoadV4(C + a + 4), cb0 = LoadV4(C + b), cb1 = LoadV4(C + b + 4);
    StoreV4(ov + a, d0 * __builtin_shufflevector(cb1, cb1, 3, 2, 1, 0));
    StoreV4(ov + a + 4, d1 * __builtin_shufflevector(cb0, cb0, 3, 2, 1, 0));
    StoreV4(ov + b, e0 * __builtin_shufflevector(ca1, ca1, 3, 2, 1, 0));
    StoreV4(ov + b + 4, e1 * __builtin_shufflevector(ca0, ca0, 3, 2, 1, 0));
  }
}

// The whole IMDCT, 2M samples (for the tests).
void Imdct(FbWork& c, const double* __restrict X, int M, double* __restrict x) {
  double* __restrict y = x + M / 2;
  ImdctMiddle(c, X, M, y);
  const int half = M / 2;
  for (int n = 0; n < half; ++n) x[n] = -y[half - 1 - n];
  for (int n = 3 * half; n < 2 * M; ++n) x[n] = y[5 * half - 1 - n];
}

// Windowing and overlap-add read the IMDCT output x through its middle half
// y (see ImdctMiddle). For a long window (M = 1024): x[n] = -y[511 - n] for
// n < 512, y[n - 512] up to 1536, y[2559 - n] above; ov + (-y) w is written
// ov - y w (the same value). For a short one (M = 128): -y[63 - n], y[n - 64]
// up to 192, y[319 - n] above.
void Synthesize(FbWork& c, const double* __restrict coefs, double* __restrict ov, int windowSequence,
                int windowShape, int prevShape, double* __restrict out) {
  const double* __restrict longPrev = prevShape ? T::kKbdLong : T::kSineLong;
  const double* __restrict longCur = windowShape ? T::kKbdLong : T::kSineLong;
  const double* __restrict shortPrev = prevShape ? T::kKbdShort : T::kSineShort;
  const double* __restrict shortCur = windowShape ? T::kKbdShort : T::kSineShort;
  double* __restrict y = c.imdct;

  switch (windowSequence) {
    case kOnlyLong:
      ImdctFft(c, coefs, kFrame);
      OnlyLong(c, longPrev, longCur, ov, out);
      break;
    case kLongStart:
    case kLongStop:
      ImdctMiddle(c, coefs, kFrame, y);
      if (windowSequence == kLongStop) {
        for (int n = 0; n < 448; ++n) out[n] = ov[n];
        for (int n = 0; n < 64; ++n) out[448 + n] = ov[448 + n] - y[63 - n] * shortPrev[n];
        for (int n = 64; n < 128; ++n) out[448 + n] = ov[448 + n] + y[n - 64] * shortPrev[n];
        for (int n = 576; n < kFrame; ++n) out[n] = ov[n] + y[n - 512];
      } else {  // kLongStart
        for (int n = 0; n < 512; ++n) out[n] = ov[n] - y[511 - n] * longPrev[n];
        for (int n = 512; n < kFrame; ++n) out[n] = ov[n] + y[n - 512] * longPrev[n];
      }
      if (windowSequence == kLongStart) {
        for (int n = 0; n < 448; ++n) ov[n] = y[512 + n];
        for (int n = 0; n < 64; ++n) ov[448 + n] = y[960 + n] * shortCur[127 - n];
        for (int n = 64; n < 128; ++n) ov[448 + n] = y[1087 - n] * shortCur[127 - n];
        for (int n = 576; n < kFrame; ++n) ov[n] = 0.0;
      } else {  // kLongStop
        for (int n = 0; n < 512; ++n) ov[n] = y[512 + n] * longCur[kFrame - 1 - n];
        for (int n = 512; n < kFrame; ++n) ov[n] = y[1535 - n] * longCur[kFrame - 1 - n];
      }
      break;
    case kEightShort: {
      // s[t] holds frame position 448 + t, t < 1152 (eight windows of 256
      // samples, 128 apart).
      double* __restrict s = c.shortBuf;
      for (int t = 0; t < 1152; ++t) s[t] = 0.0;
      for (int w = 0; w < 8; ++w) {
        ImdctMiddle(c, coefs + 128 * w, 128, y);
        const double* __restrict rise = w == 0 ? shortPrev : shortCur;
        double* __restrict d = s + 128 * w;
        for (int n = 0; n < 64; ++n) d[n] -= y[63 - n] * rise[n];
        for (int n = 64; n < 128; ++n) d[n] += y[n - 64] * rise[n];
        for (int n = 0; n < 64; ++n) d[128 + n] += y[64 + n] * shortCur[127 - n];
        for (int n = 64; n < 128; ++n) d[128 + n] += y[191 - n] * shortCur[127 - n];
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

void MidSide(double* __restrict l, double* __restrict r, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const V4 a = LoadV4(l + i), d = LoadV4(r + i);
    StoreV4(l + i, a + d);
    StoreV4(r + i, a - d);
  }
  for (; i < n; ++i) {
    const double a = l[i], d = r[i];
    l[i] = a + d;
    r[i] = a - d;
  }
}

}  // namespace

void SynthesizeImpl(FbWork& w, const double* coefs, double* overlap, int windowSequence, int windowShape,
                    int prevShape, double* out) {
  Synthesize(w, coefs, overlap, windowSequence, windowShape, prevShape, out);
}
void WritePcmImpl(const double* a, int16_t* dst) { WritePcm(a, dst); }
void WritePcmStereoImpl(const double* a, const double* b, int16_t* dst) { WritePcmStereo(a, b, dst); }
void ImdctImpl(FbWork& w, const double* coefs, int m, double* out) { Imdct(w, coefs, m, out); }
void MidSideImpl(double* l, double* r, int n) { MidSide(l, r, n); }

}  // namespace ox::aac::OX_AAC_FB_NS

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
