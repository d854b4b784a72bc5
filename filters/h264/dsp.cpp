// The plain C++ reference kernels (clause references in dsp.h).
#include "filters/h264/dsp.h"

#include <cstdlib>
#include <cstring>

namespace ox::h264 {
namespace {

inline int Abs(int v) { return v < 0 ? -v : v; }
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- Luma interpolation, clause 8.4.2.2.1 ----------------------------------

// The 6-tap filter (1, -5, 20, 20, -5, 1) at s[0] between s[0] and s[step].
inline int Tap6(const uint8_t* s, ptrdiff_t step) {
  // The taps add up to 32 and the sum is returned unrounded, so callers must round and shift it
  // themselves. With 8-bit samples it lies between -2550 and 10710. Two samples before s[0] and
  // three after it along step must be readable.
  return s[-2 * step] - 5 * s[-step] + 20 * s[0] + 20 * s[step] - 5 * s[2 * step] + s[3 * step];
}

void Copy16(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss) {
  for (int y = 0; y < 16; ++y) std::memcpy(dst + y * ds, src + y * ss, 16);
}

// b (horizontal half samples): Clip1((b1 + 16) >> 5).
void HalfH(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss) {
  // Reads columns -2 to 18 of each source row, so the block needs a margin on both sides. In a
  // flat area of 100 the sum is 3200, and (3200 + 16) >> 5 gives 100 back.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) dst[y * ds + x] = Clip1((Tap6(src + y * ss + x, 1) + 16) >> 5);
  }
}

// h (vertical half samples).
void HalfV(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss) {
  // Same filter with the source stride as step, so the margin is rows -2 to 18 instead of columns.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) dst[y * ds + x] = Clip1((Tap6(src + y * ss + x, ss) + 16) >> 5);
  }
}

// j (centre): the vertical filter over the unrounded horizontal values b1,
// Clip1((j1 + 512) >> 10).
void HalfHV(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss) {
  // Holds source rows -2 to 18, the 21 rows the vertical pass needs for 16 output rows. Values
  // stay unrounded here; rounding them would change the final result.
  int tmp[21][16];
  for (int y = -2; y < 19; ++y) {
    for (int x = 0; x < 16; ++x) tmp[y + 2][x] = Tap6(src + y * ss + x, 1);
  }
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Row y of the source is tmp[y + 2], so the taps cover source rows y - 2 to y + 3. The two
      // passes each have a gain of 32, hence the single shift by 10 (1024). The sum can reach
      // 475320, which needs more than 16 bits.
      int j1 = tmp[y][x] - 5 * tmp[y + 1][x] + 20 * tmp[y + 2][x] + 20 * tmp[y + 3][x] - 5 * tmp[y + 4][x] +
               tmp[y + 5][x];
      dst[y * ds + x] = Clip1((j1 + 512) >> 10);
    }
  }
}

// (a + b + 1) >> 1 of two 16x16 blocks (stride 16 for the second).
void Avg16(uint8_t* dst, ptrdiff_t ds, const uint8_t* a, ptrdiff_t as, const uint8_t* b) {
  // Ties round up: 10 and 11 give 11.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) dst[y * ds + x] = uint8_t((a[y * as + x] + b[y * 16 + x] + 1) >> 1);
  }
}

// The digits are the quarter-sample offsets, x first and then y: Mc21 is two quarters right and
// one quarter down.
void Mc00(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { Copy16(d, ds, s, ss); }
void Mc20(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { HalfH(d, ds, s, ss); }
void Mc02(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { HalfV(d, ds, s, ss); }
void Mc22(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { HalfHV(d, ds, s, ss); }
// a, c: the integer sample G (or H) with b.
void Mc10(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t t[256];
  HalfH(t, 16, s, ss);
  Avg16(d, ds, s, ss, t);
}
void Mc30(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t t[256];
  HalfH(t, 16, s, ss);
  // Three quarters to the right is nearer to the next integer sample, so that one is averaged with
  // the half sample.
  Avg16(d, ds, s + 1, ss, t);
}
// d, n: G (or M) with h.
void Mc01(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t t[256];
  HalfV(t, 16, s, ss);
  Avg16(d, ds, s, ss, t);
}
void Mc03(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t t[256];
  HalfV(t, 16, s, ss);
  // As in Mc30 but downwards: the integer sample one row below is the nearer one.
  Avg16(d, ds, s + ss, ss, t);
}
// e, g, p, r: the two diagonal half samples (b or s with h or m).
void McDiag(uint8_t* d, ptrdiff_t ds, const uint8_t* sh, const uint8_t* sv, ptrdiff_t ss) {
  // sh and sv are separate so that callers can choose the nearest half samples: sh moves down a
  // row when the y offset is 3, sv moves right a column when the x offset is 3.
  uint8_t a[256], b[256];
  HalfH(a, 16, sh, ss);
  HalfV(b, 16, sv, ss);
  Avg16(d, ds, a, 16, b);
}
void Mc11(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { McDiag(d, ds, s, s, ss); }
void Mc31(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { McDiag(d, ds, s, s + 1, ss); }
void Mc13(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { McDiag(d, ds, s + ss, s, ss); }
void Mc33(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) { McDiag(d, ds, s + ss, s + 1, ss); }
// f, q: j with b or s; i, k: j with h or m.
void Mc21(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t a[256], b[256];
  HalfH(a, 16, s, ss);
  HalfHV(b, 16, s, ss);
  Avg16(d, ds, a, 16, b);
}
void Mc23(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t a[256], b[256];
  // The horizontal half samples come from the row below, the nearer one at three quarters down,
  // while the centre samples still start at s.
  HalfH(a, 16, s + ss, ss);
  HalfHV(b, 16, s, ss);
  Avg16(d, ds, a, 16, b);
}
void Mc12(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t a[256], b[256];
  HalfV(a, 16, s, ss);
  HalfHV(b, 16, s, ss);
  Avg16(d, ds, a, 16, b);
}
void Mc32(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
  uint8_t a[256], b[256];
  HalfV(a, 16, s + 1, ss);
  HalfHV(b, 16, s, ss);
  Avg16(d, ds, a, 16, b);
}

// ---- Chroma interpolation, clause 8.4.2.2.2 ---------------------------------

void ChromaMc(uint8_t* dcb, uint8_t* dcr, ptrdiff_t ds, const uint8_t* scb, const uint8_t* scr, ptrdiff_t ss,
              int xf, int yf) {
  // The weights add up to 64 for every xf and yf, so the result is a weighted mean and needs no
  // clipping. For xf 2 and yf 4 they are 24, 8, 24 and 8.
  const int wa = (8 - xf) * (8 - yf), wb = xf * (8 - yf), wc = (8 - xf) * yf, wd = xf * yf;
  for (int ic = 0; ic < 2; ++ic) {
    uint8_t* dst = ic ? dcr : dcb;
    for (int y = 0; y < 8; ++y) {
      const uint8_t* s = (ic ? scr : scb) + y * ss;
      for (int x = 0; x < 8; ++x) {
        // The ninth column and ninth row are read even where their weight is 0, so 9x9 source
        // samples must be readable for each plane.
        dst[y * ds + x] = uint8_t((wa * s[x] + wb * s[x + 1] + wc * s[x + ss] + wd * s[x + ss + 1] + 32) >> 6);
      }
    }
  }
}

// ---- Inverse transform, clause 8.5.12.2 ------------------------------------

void IdctAdd(uint8_t* dst, ptrdiff_t stride, int16_t* blk) {
  int f[16];
  // Rows (horizontal) first.
  for (int i = 0; i < 4; ++i) {
    const int16_t* d = blk + 4 * i;
    int e0 = d[0] + d[2];
    int e1 = d[0] - d[2];
    // The odd coefficients enter once in full and once halved by a shift. These shifts drop low
    // bits, so reordering the arithmetic or the two passes can change the output.
    int e2 = (d[1] >> 1) - d[3];
    int e3 = d[1] + (d[3] >> 1);
    f[4 * i + 0] = e0 + e3;
    f[4 * i + 1] = e1 + e2;
    f[4 * i + 2] = e1 - e2;
    f[4 * i + 3] = e0 - e3;
  }
  // Then columns.
  for (int j = 0; j < 4; ++j) {
    int g0 = f[j] + f[8 + j];
    int g1 = f[j] - f[8 + j];
    int g2 = (f[4 + j] >> 1) - f[12 + j];
    int g3 = f[4 + j] + (f[12 + j] >> 1);
    int h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
    for (int i = 0; i < 4; ++i) {
      // Rounding happens only here, after both passes. A block holding just a first coefficient of
      // 64 gives 64 everywhere in h, and (64 + 32) >> 6 adds 1 to each sample.
      uint8_t* p = dst + i * stride + j;
      *p = Clip1(*p + ((h[i] + 32) >> 6));
    }
  }
  // The residual buffers must be all zero between uses; coefficients left here would be added into
  // a later macroblock.
  std::memset(blk, 0, 16 * sizeof(int16_t));
}

void IdctDcAdd(uint8_t* dst, ptrdiff_t stride, int16_t* blk) {
  // Equals IdctAdd when the other 15 coefficients are zero. Only blk[0] is read and cleared, so a
  // block with other coefficients would lose them from the picture and leave them in the buffer.
  int dc = (blk[0] + 32) >> 6;
  blk[0] = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) dst[i * stride + j] = Clip1(dst[i * stride + j] + dc);
  }
}

void IdctAdd8x8(uint8_t* dst, ptrdiff_t stride, int16_t (*blocks)[16]) {
  // Blocks run left to right, then top to bottom: k = 2 starts at row 4, column 0, and k = 3 at
  // row 4, column 4.
  for (int k = 0; k < 4; ++k) IdctAdd(dst + 4 * (k >> 1) * stride + 4 * (k & 1), stride, blocks[k]);
}

void DcAdd8x8(uint8_t* dst, ptrdiff_t stride, int16_t (*blocks)[16]) {
  for (int k = 0; k < 4; ++k) IdctDcAdd(dst + 4 * (k >> 1) * stride + 4 * (k & 1), stride, blocks[k]);
}

// ---- Deblocking, clauses 8.7.2.3 and 8.7.2.4 --------------------------------

// xs: step across the edge; ys: step along it.
inline void LumaNormal(uint8_t* pix, ptrdiff_t xs, ptrdiff_t ys, int alpha, int beta, const int8_t* tc0) {
  // pix is the first sample on the q side of the edge; the p side lies at negative multiples of
  // xs. Each tc0 entry governs four samples along the edge.
  for (int i = 0; i < 4; ++i, pix += 4 * ys) {
    const int t0 = tc0[i];
    // Only a negative value turns the group off. With 0 the samples are still filtered, since tc
    // can grow to 1 or 2 below.
    if (t0 < 0) continue;
    uint8_t* p = pix;
    for (int k = 0; k < 4; ++k, p += ys) {
      // All samples are loaded before anything is written, so the changes to p1 and q1 do not
      // affect delta.
      const int p0 = p[-xs], p1 = p[-2 * xs], p2 = p[-3 * xs];
      const int q0 = p[0], q1 = p[xs], q2 = p[2 * xs];
      if (Abs(p0 - q0) >= alpha || Abs(p1 - p0) >= beta || Abs(q1 - q0) >= beta) continue;
      int tc = t0;
      if (Abs(p2 - p0) < beta) {
        // The result lies between p1 and (p2 + the rounded mean of p0 and q0) >> 1, so it cannot
        // leave 0..255. With t0 at 0 the sample would not change, but tc still rises.
        if (t0) p[-2 * xs] = uint8_t(p1 + Clip3(-t0, t0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
        ++tc;
      }
      if (Abs(q2 - q0) < beta) {
        if (t0) p[xs] = uint8_t(q1 + Clip3(-t0, t0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
        ++tc;
      }
      // With p2 = p1 = p0 = 60, q0 = q1 = q2 = 68, t0 = 1 and thresholds that pass, tc is 3 and
      // delta is (32 - 8 + 4) >> 3 = 3, giving 63 and 65 at the edge.
      const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      p[-xs] = Clip1(p0 + delta);
      p[0] = Clip1(q0 - delta);
    }
  }
}

inline void LumaIntra(uint8_t* pix, ptrdiff_t xs, ptrdiff_t ys, int alpha, int beta) {
  for (int k = 0; k < 16; ++k, pix += ys) {
    uint8_t* p = pix;
    const int p0 = p[-xs], p1 = p[-2 * xs], p2 = p[-3 * xs];
    const int q0 = p[0], q1 = p[xs], q2 = p[2 * xs];
    if (Abs(p0 - q0) >= alpha || Abs(p1 - p0) >= beta || Abs(q1 - q0) >= beta) continue;
    // The long filter is kept for small steps across the edge. With alpha 40 the limit is 12, so a
    // step of 11 qualifies and a step of 12 gets the short filter.
    const bool small = Abs(p0 - q0) < ((alpha >> 2) + 2);
    if (small && Abs(p2 - p0) < beta) {
      const int p3 = p[-4 * xs];
      // Up to three samples change and a fourth is read on this side. The weights add up to the
      // divisor, so no clipping is needed.
      p[-xs] = uint8_t((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      p[-2 * xs] = uint8_t((p2 + p1 + p0 + q0 + 2) >> 2);
      p[-3 * xs] = uint8_t((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      p[-xs] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    }
    // Each side chooses its filter by its own flatness, so one may get the long filter and the
    // other the short one.
    if (small && Abs(q2 - q0) < beta) {
      const int q3 = p[3 * xs];
      p[0] = uint8_t((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      p[xs] = uint8_t((p0 + q0 + q1 + q2 + 2) >> 2);
      p[2 * xs] = uint8_t((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      p[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

inline void ChromaNormal(uint8_t* pix, ptrdiff_t xs, ptrdiff_t ys, int alpha, int beta, const int8_t* tcs) {
  // Four groups of two samples: a chroma edge is 8 samples long, half the luma edge.
  for (int i = 0; i < 4; ++i, pix += 2 * ys) {
    const int tc = tcs[i];
    // Callers pass tC0 + 1 here, so 0 means no filtering, unlike the luma kernel where 0 is still
    // active.
    if (tc <= 0) continue;
    uint8_t* p = pix;
    for (int k = 0; k < 2; ++k, p += ys) {
      const int p0 = p[-xs], p1 = p[-2 * xs];
      const int q0 = p[0], q1 = p[xs];
      if (Abs(p0 - q0) >= alpha || Abs(p1 - p0) >= beta || Abs(q1 - q0) >= beta) continue;
      const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      p[-xs] = Clip1(p0 + delta);
      p[0] = Clip1(q0 - delta);
    }
  }
}

inline void ChromaIntra(uint8_t* pix, ptrdiff_t xs, ptrdiff_t ys, int alpha, int beta) {
  // Chroma has no long filter: only the sample on each side of the edge changes, with the luma
  // kernel's short form.
  for (int k = 0; k < 8; ++k, pix += ys) {
    uint8_t* p = pix;
    const int p0 = p[-xs], p1 = p[-2 * xs];
    const int q0 = p[0], q1 = p[xs];
    if (Abs(p0 - q0) >= alpha || Abs(p1 - p0) >= beta || Abs(q1 - q0) >= beta) continue;
    p[-xs] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    p[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// V kernels filter an edge between columns: they step 1 across it and the stride along it. H
// kernels swap the two steps.
void LumaV(uint8_t* p, ptrdiff_t s, int a, int b, const int8_t* tc0) { LumaNormal(p, 1, s, a, b, tc0); }
void LumaH(uint8_t* p, ptrdiff_t s, int a, int b, const int8_t* tc0) { LumaNormal(p, s, 1, a, b, tc0); }
void LumaVIntra(uint8_t* p, ptrdiff_t s, int a, int b) { LumaIntra(p, 1, s, a, b); }
void LumaHIntra(uint8_t* p, ptrdiff_t s, int a, int b) { LumaIntra(p, s, 1, a, b); }
void ChromaV(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b, const int8_t* tc) {
  ChromaNormal(cb, 1, s, a, b, tc);
  ChromaNormal(cr, 1, s, a, b, tc);
}
void ChromaH(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b, const int8_t* tc) {
  ChromaNormal(cb, s, 1, a, b, tc);
  ChromaNormal(cr, s, 1, a, b, tc);
}
void ChromaVIntra(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b) {
  ChromaIntra(cb, 1, s, a, b);
  ChromaIntra(cr, 1, s, a, b);
}
void ChromaHIntra(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b) {
  ChromaIntra(cb, s, 1, a, b);
  ChromaIntra(cr, s, 1, a, b);
}

}  // namespace

void InitDspReference(Dsp* d) {
  // The index is 4 * y + x in quarter samples; entry 6 is Mc21. The order must match that of the
  // callers' index.
  Dsp::LumaMc mc[16] = {Mc00, Mc10, Mc20, Mc30, Mc01, Mc11, Mc21, Mc31,
                        Mc02, Mc12, Mc22, Mc32, Mc03, Mc13, Mc23, Mc33};
  for (int i = 0; i < 16; ++i) d->lumaMc[i] = mc[i];
  d->chromaMc = ChromaMc;
  d->idctAdd = IdctAdd;
  d->idctDcAdd = IdctDcAdd;
  d->dcAdd8x8 = DcAdd8x8;
  d->idctAdd8x8 = IdctAdd8x8;
  d->lumaV = LumaV;
  d->lumaH = LumaH;
  d->lumaVIntra = LumaVIntra;
  d->lumaHIntra = LumaHIntra;
  d->chromaV = ChromaV;
  d->chromaH = ChromaH;
  d->chromaVIntra = ChromaVIntra;
  d->chromaHIntra = ChromaHIntra;
}

bool DspHasAvx2() {
#if defined(OX_H264_HAVE_AVX2)
  // Asked at run time, because a build with the AVX2 kernels may run on a CPU that lacks them.
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

#if !defined(OX_H264_HAVE_AVX2)
// Lets the call in InitDsp link in builds without AVX2; DspHasAvx2 returns false there, so it is
// not reached.
void InitDspAvx2(Dsp*) {}
#endif

void InitDsp(Dsp* d) {
  // The plain kernels must come first: they assign the whole set of pointers and would overwrite
  // entries set by the later calls.
  InitDspReference(d);
  InitDspSse2(d);
  if (DspHasAvx2()) InitDspAvx2(d);
}

}  // namespace ox::h264
