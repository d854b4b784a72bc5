// SSE2 kernels (x86-64). Each one gives the same bytes as its reference in
// dsp.cpp for inputs a conforming stream can produce; dsp_test.cpp checks
// them on random input.
#include "filters/h264/dsp.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

#include "filters/h264/dsp_luma_mc.h"
#endif

namespace ox::h264 {

#if defined(__SSE2__)
namespace {

using V = __m128i;

inline V Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const V*>(p)); }
inline V Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store8(uint8_t* p, V v) { _mm_storel_epi64(reinterpret_cast<V*>(p), v); }
inline void Store16(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline V Load4(const uint8_t* p) {
  int v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store4(uint8_t* p, V v) {
  int x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

inline V AbsDiff(V a, V b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
// 0xFF where a < t + 1 (unsigned bytes), i.e. a <= tm1.
inline V AtMost(V a, V tm1) { return _mm_cmpeq_epi8(_mm_subs_epu8(a, tm1), _mm_setzero_si128()); }
inline V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
inline V Lo16(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline V Hi16(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline V Clamp16(V v, V lo, V hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// 16 rows of 8 bytes <-> 8 vectors of 16 bytes (one per column).
struct Cols8 {
  V c[8];
};

inline Cols8 Transpose16x8(const V r[16]) {
  V t[8];
  for (int i = 0; i < 8; ++i) t[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
  V u[8];
  for (int i = 0; i < 4; ++i) {
    u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
    u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
  }
  // u[0], u[1]: rows 0-3 (bytes 0-3, 4-7); u[2], u[3]: rows 4-7; u[4], u[5]: 8-11; u[6], u[7]: 12-15.
  V v0 = _mm_unpacklo_epi32(u[0], u[2]), v1 = _mm_unpackhi_epi32(u[0], u[2]);
  V v2 = _mm_unpacklo_epi32(u[1], u[3]), v3 = _mm_unpackhi_epi32(u[1], u[3]);
  V w0 = _mm_unpacklo_epi32(u[4], u[6]), w1 = _mm_unpackhi_epi32(u[4], u[6]);
  V w2 = _mm_unpacklo_epi32(u[5], u[7]), w3 = _mm_unpackhi_epi32(u[5], u[7]);
  Cols8 o;
  o.c[0] = _mm_unpacklo_epi64(v0, w0);
  o.c[1] = _mm_unpackhi_epi64(v0, w0);
  o.c[2] = _mm_unpacklo_epi64(v1, w1);
  o.c[3] = _mm_unpackhi_epi64(v1, w1);
  o.c[4] = _mm_unpacklo_epi64(v2, w2);
  o.c[5] = _mm_unpackhi_epi64(v2, w2);
  o.c[6] = _mm_unpacklo_epi64(v3, w3);
  o.c[7] = _mm_unpackhi_epi64(v3, w3);
  return o;
}

// The inverse: out[k] holds row k in its low 8 bytes.
inline void Transpose8x16(const Cols8& in, V out[16]) {
  const V* c = in.c;
  V a[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(c[2 * i], c[2 * i + 1]);      // rows 0-7
    a[2 * i + 1] = _mm_unpackhi_epi8(c[2 * i], c[2 * i + 1]);  // rows 8-15
  }
  V b0 = _mm_unpacklo_epi16(a[0], a[2]), b1 = _mm_unpackhi_epi16(a[0], a[2]);
  V b2 = _mm_unpacklo_epi16(a[1], a[3]), b3 = _mm_unpackhi_epi16(a[1], a[3]);
  V b4 = _mm_unpacklo_epi16(a[4], a[6]), b5 = _mm_unpackhi_epi16(a[4], a[6]);
  V b6 = _mm_unpacklo_epi16(a[5], a[7]), b7 = _mm_unpackhi_epi16(a[5], a[7]);
  V d[8] = {_mm_unpacklo_epi32(b0, b4), _mm_unpackhi_epi32(b0, b4), _mm_unpacklo_epi32(b1, b5),
            _mm_unpackhi_epi32(b1, b5), _mm_unpacklo_epi32(b2, b6), _mm_unpackhi_epi32(b2, b6),
            _mm_unpacklo_epi32(b3, b7), _mm_unpackhi_epi32(b3, b7)};
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = d[i];
    out[2 * i + 1] = _mm_srli_si128(d[i], 8);
  }
}

// tc0[0..3] (signed bytes), each repeated n times across 16 lanes.
inline V Spread4(const int8_t* tc, int n) {
  V v = Load4(reinterpret_cast<const uint8_t*>(tc));
  v = _mm_unpacklo_epi8(v, v);  // each twice
  if (n == 4) return _mm_unpacklo_epi16(v, v);
  return _mm_unpacklo_epi64(v, v);  // n == 2: for Cb, then again for Cr
}

// ---- Luma, bS < 4 (clause 8.7.2.3) ---------------------------------------

struct LumaRows {
  V p2, p1, p0, q0, q1, q2;
};

inline void LumaNormalCore(LumaRows& r, int alpha, int beta, V tc0b) {
  const V alpham1 = _mm_set1_epi8(char(alpha - 1)), betam1 = _mm_set1_epi8(char(beta - 1));
  const V enable = _mm_cmpgt_epi8(tc0b, _mm_set1_epi8(-1));
  V mask = _mm_and_si128(AtMost(AbsDiff(r.p0, r.q0), alpham1), AtMost(AbsDiff(r.p1, r.p0), betam1));
  mask = _mm_and_si128(mask, AtMost(AbsDiff(r.q1, r.q0), betam1));
  mask = _mm_and_si128(mask, enable);
  const V ap = _mm_and_si128(AtMost(AbsDiff(r.p2, r.p0), betam1), mask);
  const V aq = _mm_and_si128(AtMost(AbsDiff(r.q2, r.q0), betam1), mask);
  const V tc0 = _mm_and_si128(tc0b, enable);
  V outP1[2], outP0[2], outQ0[2], outQ1[2];
  for (int h = 0; h < 2; ++h) {
    auto W = [h](V v) { return h ? Hi16(v) : Lo16(v); };
    auto M = [h](V m) { return h ? _mm_unpackhi_epi8(m, m) : _mm_unpacklo_epi8(m, m); };
    const V P2 = W(r.p2), P1 = W(r.p1), P0 = W(r.p0), Q0 = W(r.q0), Q1 = W(r.q1), Q2 = W(r.q2);
    const V T0 = W(tc0), nT0 = _mm_sub_epi16(_mm_setzero_si128(), T0);
    const V AP = M(ap), AQ = M(aq), MK = M(mask);
    const V avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(P0, Q0), _mm_set1_epi16(1)), 1);
    V dp = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(P2, avg), _mm_slli_epi16(P1, 1)), 1);
    V dq = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(Q2, avg), _mm_slli_epi16(Q1, 1)), 1);
    dp = _mm_and_si128(Clamp16(dp, nT0, T0), AP);
    dq = _mm_and_si128(Clamp16(dq, nT0, T0), AQ);
    const V tc = _mm_sub_epi16(_mm_sub_epi16(T0, AP), AQ);  // masks are -1
    V delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(Q0, P0), 2), _mm_sub_epi16(P1, Q1));
    delta = _mm_srai_epi16(_mm_add_epi16(delta, _mm_set1_epi16(4)), 3);
    delta = _mm_and_si128(Clamp16(delta, _mm_sub_epi16(_mm_setzero_si128(), tc), tc), MK);
    outP1[h] = _mm_add_epi16(P1, dp);
    outQ1[h] = _mm_add_epi16(Q1, dq);
    outP0[h] = _mm_add_epi16(P0, delta);
    outQ0[h] = _mm_sub_epi16(Q0, delta);
  }
  r.p1 = _mm_packus_epi16(outP1[0], outP1[1]);
  r.q1 = _mm_packus_epi16(outQ1[0], outQ1[1]);
  r.p0 = _mm_packus_epi16(outP0[0], outP0[1]);
  r.q0 = _mm_packus_epi16(outQ0[0], outQ0[1]);
}

bool AllSkipped(const int8_t* tc0) { return (tc0[0] & tc0[1] & tc0[2] & tc0[3]) < 0; }

void LumaHSse2(uint8_t* pix, ptrdiff_t s, int alpha, int beta, const int8_t* tc0) {
  if (AllSkipped(tc0)) return;
  LumaRows r{Load16(pix - 3 * s), Load16(pix - 2 * s), Load16(pix - s), Load16(pix), Load16(pix + s),
             Load16(pix + 2 * s)};
  LumaNormalCore(r, alpha, beta, Spread4(tc0, 4));
  Store16(pix - 2 * s, r.p1);
  Store16(pix - s, r.p0);
  Store16(pix, r.q0);
  Store16(pix + s, r.q1);
}

void LumaVSse2(uint8_t* pix, ptrdiff_t s, int alpha, int beta, const int8_t* tc0) {
  if (AllSkipped(tc0)) return;
  V rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = Load8(pix - 4 + i * s);
  Cols8 c = Transpose16x8(rows);
  LumaRows r{c.c[1], c.c[2], c.c[3], c.c[4], c.c[5], c.c[6]};
  LumaNormalCore(r, alpha, beta, Spread4(tc0, 4));
  c.c[2] = r.p1;
  c.c[3] = r.p0;
  c.c[4] = r.q0;
  c.c[5] = r.q1;
  Transpose8x16(c, rows);
  for (int i = 0; i < 16; ++i) Store8(pix - 4 + i * s, rows[i]);
}

// ---- Luma, bS 4 (clause 8.7.2.4) ------------------------------------------

struct LumaRows8 {
  V p3, p2, p1, p0, q0, q1, q2, q3;
};

inline void LumaIntraCore(LumaRows8& r, int alpha, int beta) {
  const V alpham1 = _mm_set1_epi8(char(alpha - 1)), betam1 = _mm_set1_epi8(char(beta - 1));
  const V ad = AbsDiff(r.p0, r.q0);
  V mask = _mm_and_si128(AtMost(ad, alpham1), AtMost(AbsDiff(r.p1, r.p0), betam1));
  mask = _mm_and_si128(mask, AtMost(AbsDiff(r.q1, r.q0), betam1));
  const V small = _mm_and_si128(mask, AtMost(ad, _mm_set1_epi8(char((alpha >> 2) + 1))));
  const V sp = _mm_and_si128(small, AtMost(AbsDiff(r.p2, r.p0), betam1));
  const V sq = _mm_and_si128(small, AtMost(AbsDiff(r.q2, r.q0), betam1));
  V o[8][2];  // p0s p1s p2s p0w q0s q1s q2s q0w
  for (int h = 0; h < 2; ++h) {
    auto W = [h](V v) { return h ? Hi16(v) : Lo16(v); };
    const V P3 = W(r.p3), P2 = W(r.p2), P1 = W(r.p1), P0 = W(r.p0);
    const V Q0 = W(r.q0), Q1 = W(r.q1), Q2 = W(r.q2), Q3 = W(r.q3);
    const V two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const V p0q0 = _mm_add_epi16(P0, Q0);
    // p0' = (p2 + 2p1 + 2p0 + 2q0 + q1 + 4) >> 3
    V t = _mm_add_epi16(_mm_add_epi16(P2, Q1), _mm_slli_epi16(_mm_add_epi16(P1, p0q0), 1));
    o[0][h] = _mm_srli_epi16(_mm_add_epi16(t, four), 3);
    // p1' = (p2 + p1 + p0 + q0 + 2) >> 2
    const V s4p = _mm_add_epi16(_mm_add_epi16(P2, P1), p0q0);
    o[1][h] = _mm_srli_epi16(_mm_add_epi16(s4p, two), 2);
    // p2' = (2p3 + 3p2 + p1 + p0 + q0 + 4) >> 3
    t = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(P3, P2), 1), s4p);
    o[2][h] = _mm_srli_epi16(_mm_add_epi16(t, four), 3);
    // p0' = (2p1 + p0 + q1 + 2) >> 2
    o[3][h] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(P1, 1), _mm_add_epi16(P0, Q1)), two), 2);
    t = _mm_add_epi16(_mm_add_epi16(Q2, P1), _mm_slli_epi16(_mm_add_epi16(Q1, p0q0), 1));
    o[4][h] = _mm_srli_epi16(_mm_add_epi16(t, four), 3);
    const V s4q = _mm_add_epi16(_mm_add_epi16(Q2, Q1), p0q0);
    o[5][h] = _mm_srli_epi16(_mm_add_epi16(s4q, two), 2);
    t = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(Q3, Q2), 1), s4q);
    o[6][h] = _mm_srli_epi16(_mm_add_epi16(t, four), 3);
    o[7][h] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(Q1, 1), _mm_add_epi16(Q0, P1)), two), 2);
  }
  V pk[8];
  for (int k = 0; k < 8; ++k) pk[k] = _mm_packus_epi16(o[k][0], o[k][1]);
  r.p0 = Select(sp, pk[0], Select(mask, pk[3], r.p0));
  r.p1 = Select(sp, pk[1], r.p1);
  r.p2 = Select(sp, pk[2], r.p2);
  r.q0 = Select(sq, pk[4], Select(mask, pk[7], r.q0));
  r.q1 = Select(sq, pk[5], r.q1);
  r.q2 = Select(sq, pk[6], r.q2);
}

void LumaHIntraSse2(uint8_t* pix, ptrdiff_t s, int alpha, int beta) {
  LumaRows8 r{Load16(pix - 4 * s), Load16(pix - 3 * s), Load16(pix - 2 * s), Load16(pix - s),
              Load16(pix),         Load16(pix + s),     Load16(pix + 2 * s), Load16(pix + 3 * s)};
  LumaIntraCore(r, alpha, beta);
  Store16(pix - 3 * s, r.p2);
  Store16(pix - 2 * s, r.p1);
  Store16(pix - s, r.p0);
  Store16(pix, r.q0);
  Store16(pix + s, r.q1);
  Store16(pix + 2 * s, r.q2);
}

void LumaVIntraSse2(uint8_t* pix, ptrdiff_t s, int alpha, int beta) {
  V rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = Load8(pix - 4 + i * s);
  Cols8 c = Transpose16x8(rows);
  LumaRows8 r{c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], c.c[5], c.c[6], c.c[7]};
  LumaIntraCore(r, alpha, beta);
  c.c[1] = r.p2;
  c.c[2] = r.p1;
  c.c[3] = r.p0;
  c.c[4] = r.q0;
  c.c[5] = r.q1;
  c.c[6] = r.q2;
  Transpose8x16(c, rows);
  for (int i = 0; i < 16; ++i) Store8(pix - 4 + i * s, rows[i]);
}

// ---- Chroma: Cb in lanes 0-7, Cr in lanes 8-15 -----------------------------

struct ChromaRows {
  V p1, p0, q0, q1;
};

inline V ChromaMask(const ChromaRows& r, int alpha, int beta) {
  const V alpham1 = _mm_set1_epi8(char(alpha - 1)), betam1 = _mm_set1_epi8(char(beta - 1));
  V mask = _mm_and_si128(AtMost(AbsDiff(r.p0, r.q0), alpham1), AtMost(AbsDiff(r.p1, r.p0), betam1));
  return _mm_and_si128(mask, AtMost(AbsDiff(r.q1, r.q0), betam1));
}

inline void ChromaNormalCore(ChromaRows& r, int alpha, int beta, V tcb) {
  const V mask = _mm_and_si128(ChromaMask(r, alpha, beta), _mm_cmpgt_epi8(tcb, _mm_setzero_si128()));
  V op[2], oq[2];
  for (int h = 0; h < 2; ++h) {
    auto W = [h](V v) { return h ? Hi16(v) : Lo16(v); };
    const V P1 = W(r.p1), P0 = W(r.p0), Q0 = W(r.q0), Q1 = W(r.q1);
    const V T = W(_mm_and_si128(tcb, mask));
    V delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(Q0, P0), 2), _mm_sub_epi16(P1, Q1));
    delta = _mm_srai_epi16(_mm_add_epi16(delta, _mm_set1_epi16(4)), 3);
    delta = Clamp16(delta, _mm_sub_epi16(_mm_setzero_si128(), T), T);
    op[h] = _mm_add_epi16(P0, delta);
    oq[h] = _mm_sub_epi16(Q0, delta);
  }
  r.p0 = _mm_packus_epi16(op[0], op[1]);
  r.q0 = _mm_packus_epi16(oq[0], oq[1]);
}

inline void ChromaIntraCore(ChromaRows& r, int alpha, int beta) {
  const V mask = ChromaMask(r, alpha, beta);
  V op[2], oq[2];
  for (int h = 0; h < 2; ++h) {
    auto W = [h](V v) { return h ? Hi16(v) : Lo16(v); };
    const V P1 = W(r.p1), P0 = W(r.p0), Q0 = W(r.q0), Q1 = W(r.q1);
    const V two = _mm_set1_epi16(2);
    op[h] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(P1, 1), _mm_add_epi16(P0, Q1)), two), 2);
    oq[h] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(Q1, 1), _mm_add_epi16(Q0, P1)), two), 2);
  }
  r.p0 = Select(mask, _mm_packus_epi16(op[0], op[1]), r.p0);
  r.q0 = Select(mask, _mm_packus_epi16(oq[0], oq[1]), r.q0);
}

inline V Pair8(const uint8_t* a, const uint8_t* b) { return _mm_unpacklo_epi64(Load8(a), Load8(b)); }
inline void StorePair8(uint8_t* a, uint8_t* b, V v) {
  Store8(a, v);
  Store8(b, _mm_srli_si128(v, 8));
}

template <bool kIntra>
void ChromaHImpl(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int alpha, int beta, const int8_t* tc) {
  ChromaRows r{Pair8(cb - 2 * s, cr - 2 * s), Pair8(cb - s, cr - s), Pair8(cb, cr), Pair8(cb + s, cr + s)};
  if constexpr (kIntra) {
    ChromaIntraCore(r, alpha, beta);
  } else {
    ChromaNormalCore(r, alpha, beta, Spread4(tc, 2));
  }
  StorePair8(cb - s, cr - s, r.p0);
  StorePair8(cb, cr, r.q0);
}

template <bool kIntra>
void ChromaVImpl(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int alpha, int beta, const int8_t* tc) {
  V rows[16];
  for (int i = 0; i < 8; ++i) {
    rows[i] = Load8(cb - 4 + i * s);
    rows[8 + i] = Load8(cr - 4 + i * s);
  }
  Cols8 c = Transpose16x8(rows);
  ChromaRows r{c.c[2], c.c[3], c.c[4], c.c[5]};
  if constexpr (kIntra) {
    ChromaIntraCore(r, alpha, beta);
  } else {
    ChromaNormalCore(r, alpha, beta, Spread4(tc, 2));
  }
  c.c[3] = r.p0;
  c.c[4] = r.q0;
  Transpose8x16(c, rows);
  for (int i = 0; i < 8; ++i) {
    Store8(cb - 4 + i * s, rows[i]);
    Store8(cr - 4 + i * s, rows[8 + i]);
  }
}

bool AllZero(const int8_t* tc) { return (tc[0] | tc[1] | tc[2] | tc[3]) == 0; }

void ChromaHSse2(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b, const int8_t* tc) {
  if (!AllZero(tc)) ChromaHImpl<false>(cb, cr, s, a, b, tc);
}
void ChromaVSse2(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b, const int8_t* tc) {
  if (!AllZero(tc)) ChromaVImpl<false>(cb, cr, s, a, b, tc);
}
void ChromaHIntraSse2(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b) {
  ChromaHImpl<true>(cb, cr, s, a, b, nullptr);
}
void ChromaVIntraSse2(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b) {
  ChromaVImpl<true>(cb, cr, s, a, b, nullptr);
}

// ---- Inverse transform (clause 8.5.12.2) ----------------------------------

void IdctAddSse2(uint8_t* dst, ptrdiff_t s, int16_t* blk) {
  const V d0 = Load8(reinterpret_cast<uint8_t*>(blk)), d1 = Load8(reinterpret_cast<uint8_t*>(blk + 4));
  const V d2 = Load8(reinterpret_cast<uint8_t*>(blk + 8)), d3 = Load8(reinterpret_cast<uint8_t*>(blk + 12));
  // Columns of d (lanes = rows), for the horizontal pass over each row.
  V a = _mm_unpacklo_epi16(d0, d1), b = _mm_unpacklo_epi16(d2, d3);
  V c01 = _mm_unpacklo_epi32(a, b), c23 = _mm_unpackhi_epi32(a, b);
  V c0 = c01, c1 = _mm_srli_si128(c01, 8), c2 = c23, c3 = _mm_srli_si128(c23, 8);
  V e0 = _mm_add_epi16(c0, c2), e1 = _mm_sub_epi16(c0, c2);
  V e2 = _mm_sub_epi16(_mm_srai_epi16(c1, 1), c3), e3 = _mm_add_epi16(c1, _mm_srai_epi16(c3, 1));
  V f0 = _mm_add_epi16(e0, e3), f1 = _mm_add_epi16(e1, e2), f2 = _mm_sub_epi16(e1, e2), f3 = _mm_sub_epi16(e0, e3);
  // Back to rows (lanes = columns) for the vertical pass.
  a = _mm_unpacklo_epi16(f0, f1);
  b = _mm_unpacklo_epi16(f2, f3);
  V g01 = _mm_unpacklo_epi32(a, b), g23 = _mm_unpackhi_epi32(a, b);
  V g0 = g01, g1 = _mm_srli_si128(g01, 8), g2 = g23, g3 = _mm_srli_si128(g23, 8);
  V x0 = _mm_add_epi16(g0, g2), x1 = _mm_sub_epi16(g0, g2);
  V x2 = _mm_sub_epi16(_mm_srai_epi16(g1, 1), g3), x3 = _mm_add_epi16(g1, _mm_srai_epi16(g3, 1));
  const V r32 = _mm_set1_epi16(32);
  V h01 = _mm_unpacklo_epi64(_mm_add_epi16(x0, x3), _mm_add_epi16(x1, x2));
  V h23 = _mm_unpacklo_epi64(_mm_sub_epi16(x1, x2), _mm_sub_epi16(x0, x3));
  h01 = _mm_srai_epi16(_mm_add_epi16(h01, r32), 6);
  h23 = _mm_srai_epi16(_mm_add_epi16(h23, r32), 6);
  const V z = _mm_setzero_si128();
  V p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(dst), Load4(dst + s)), z);
  V p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(dst + 2 * s), Load4(dst + 3 * s)), z);
  V o = _mm_packus_epi16(_mm_add_epi16(p01, h01), _mm_add_epi16(p23, h23));
  Store4(dst, o);
  Store4(dst + s, _mm_srli_si128(o, 4));
  Store4(dst + 2 * s, _mm_srli_si128(o, 8));
  Store4(dst + 3 * s, _mm_srli_si128(o, 12));
  _mm_storeu_si128(reinterpret_cast<V*>(blk), z);
  _mm_storeu_si128(reinterpret_cast<V*>(blk + 8), z);
}

// Two 4x4 blocks side by side, one per half of each vector: the 1-D
// transform of clause 8.5.12.2 over the rows of r (lanes 0-3 block a,
// 4-7 block b), returned as the columns (the same layout, transposed).
inline void Transpose2x4x4(const V r[4], V out[4]) {
  const V t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
  const V t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
  const V u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const V u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  out[0] = _mm_unpacklo_epi64(u0, u2);
  out[1] = _mm_unpackhi_epi64(u0, u2);
  out[2] = _mm_unpacklo_epi64(u1, u3);
  out[3] = _mm_unpackhi_epi64(u1, u3);
}
inline void Butterfly(const V c[4], V f[4]) {
  const V e0 = _mm_add_epi16(c[0], c[2]), e1 = _mm_sub_epi16(c[0], c[2]);
  const V e2 = _mm_sub_epi16(_mm_srai_epi16(c[1], 1), c[3]), e3 = _mm_add_epi16(c[1], _mm_srai_epi16(c[3], 1));
  f[0] = _mm_add_epi16(e0, e3);
  f[1] = _mm_add_epi16(e1, e2);
  f[2] = _mm_sub_epi16(e1, e2);
  f[3] = _mm_sub_epi16(e0, e3);
}
// Blocks a and b side by side at dst (4 rows of 8 samples); clears them.
inline void IdctAddPair(uint8_t* dst, ptrdiff_t s, int16_t* a, int16_t* b) {
  V r[4], c[4], f[4], g[4], h[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm_unpacklo_epi64(Load8(reinterpret_cast<uint8_t*>(a + 4 * i)),
                              Load8(reinterpret_cast<uint8_t*>(b + 4 * i)));
  }
  Transpose2x4x4(r, c);  // columns: the horizontal pass first
  Butterfly(c, f);
  Transpose2x4x4(f, g);  // back to rows for the vertical pass
  Butterfly(g, h);
  const V z = _mm_setzero_si128(), r32 = _mm_set1_epi16(32);
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = dst + i * s;
    const V o = _mm_add_epi16(_mm_unpacklo_epi8(Load8(p), z), _mm_srai_epi16(_mm_add_epi16(h[i], r32), 6));
    Store8(p, _mm_packus_epi16(o, o));
  }
  for (int k = 0; k < 16; k += 8) {
    _mm_storeu_si128(reinterpret_cast<V*>(a + k), z);
    _mm_storeu_si128(reinterpret_cast<V*>(b + k), z);
  }
}

void IdctAdd8x8Sse2(uint8_t* dst, ptrdiff_t s, int16_t (*blk)[16]) {
  IdctAddPair(dst, s, blk[0], blk[1]);
  IdctAddPair(dst + 4 * s, s, blk[2], blk[3]);
}

void IdctDcAddSse2(uint8_t* dst, ptrdiff_t s, int16_t* blk) {
  const int dc = (blk[0] + 32) >> 6;
  blk[0] = 0;
  const V z = _mm_setzero_si128();
  const V d = _mm_set1_epi16(short(dc));
  const V p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(dst), Load4(dst + s)), z);
  const V p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(dst + 2 * s), Load4(dst + 3 * s)), z);
  const V o = _mm_packus_epi16(_mm_add_epi16(p01, d), _mm_add_epi16(p23, d));
  Store4(dst, o);
  Store4(dst + s, _mm_srli_si128(o, 4));
  Store4(dst + 2 * s, _mm_srli_si128(o, 8));
  Store4(dst + 3 * s, _mm_srli_si128(o, 12));
}
void DcAdd8x8Sse2(uint8_t* dst, ptrdiff_t s, int16_t (*blk)[16]) {
  int dc[4];
  for (int k = 0; k < 4; ++k) {
    dc[k] = (blk[k][0] + 32) >> 6;
    blk[k][0] = 0;
  }
  const V z = _mm_setzero_si128();
  const V top = _mm_unpacklo_epi64(_mm_set1_epi16(short(dc[0])), _mm_set1_epi16(short(dc[1])));
  const V bottom = _mm_unpacklo_epi64(_mm_set1_epi16(short(dc[2])), _mm_set1_epi16(short(dc[3])));
  for (int y = 0; y < 8; ++y) {
    uint8_t* p = dst + y * s;
    const V d = y < 4 ? top : bottom;
    const V o = _mm_add_epi16(_mm_unpacklo_epi8(Load8(p), z), d);
    Store8(p, _mm_packus_epi16(o, o));
  }
}

// ---- Luma interpolation (clause 8.4.2.2.1) --------------------------------

// b1 = E - 5F + 20G + 20H - 5I + J over 16-bit lanes.
inline V Tap6x8(V a, V b, V c, V d, V e, V f) {
  const V cd = _mm_add_epi16(c, d), be = _mm_add_epi16(b, e), af = _mm_add_epi16(a, f);
  return _mm_add_epi16(_mm_sub_epi16(_mm_mullo_epi16(cd, _mm_set1_epi16(20)), _mm_mullo_epi16(be, _mm_set1_epi16(5))),
                       af);
}

// The six taps at 16 positions, unrounded, as two vectors of 16-bit lanes.
inline void Tap6x16(const V in[6], V& lo, V& hi) {
  lo = Tap6x8(Lo16(in[0]), Lo16(in[1]), Lo16(in[2]), Lo16(in[3]), Lo16(in[4]), Lo16(in[5]));
  hi = Tap6x8(Hi16(in[0]), Hi16(in[1]), Hi16(in[2]), Hi16(in[3]), Hi16(in[4]), Hi16(in[5]));
}

inline V Round5(V lo, V hi) {
  const V r = _mm_set1_epi16(16);
  return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lo, r), 5), _mm_srai_epi16(_mm_add_epi16(hi, r), 5));
}

// The half-sample kernels of the luma interpolation, SSE2.
struct Sse2HalfSamples {
// Horizontal half samples b of one row.
static V HalfHRow(const uint8_t* s) {
  const V in[6] = {Load16(s - 2), Load16(s - 1), Load16(s), Load16(s + 1), Load16(s + 2), Load16(s + 3)};
  V lo, hi;
  Tap6x16(in, lo, hi);
  return Round5(lo, hi);
}

static void HalfVBlock(V out[16], const uint8_t* s, ptrdiff_t ss) {
  V r[6] = {Load16(s - 2 * ss), Load16(s - ss), Load16(s), Load16(s + ss), Load16(s + 2 * ss), Load16(s + 3 * ss)};
  for (int y = 0; y < 16; ++y) {
    V lo, hi;
    Tap6x16(r, lo, hi);
    out[y] = Round5(lo, hi);
    if (y == 15) break;  // rows -2..18 only
    for (int k = 0; k < 5; ++k) r[k] = r[k + 1];
    r[5] = Load16(s + (y + 4) * ss);
  }
}

// The centre samples j: the vertical filter over the unrounded horizontal
// values, in 32-bit lanes, (j1 + 512) >> 10.
static void HalfHVBlock(V out[16], const uint8_t* s, ptrdiff_t ss) {
  V tlo[21], thi[21];
  for (int y = 0; y < 21; ++y) {
    const uint8_t* p = s + (y - 2) * ss;
    const V in[6] = {Load16(p - 2), Load16(p - 1), Load16(p), Load16(p + 1), Load16(p + 2), Load16(p + 3)};
    Tap6x16(in, tlo[y], thi[y]);
  }
  const V k01 = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
  const V k23 = _mm_set1_epi16(20);
  const V k45 = _mm_set_epi16(1, -5, 1, -5, 1, -5, 1, -5);
  const V r512 = _mm_set1_epi32(512);
  auto column4 = [&](V t0, V t1, V t2, V t3, V t4, V t5, bool high) {
    auto il = [high](V a, V b) { return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
    V sum = _mm_add_epi32(_mm_madd_epi16(il(t0, t1), k01), _mm_madd_epi16(il(t2, t3), k23));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(il(t4, t5), k45));
    return _mm_srai_epi32(_mm_add_epi32(sum, r512), 10);
  };
  for (int y = 0; y < 16; ++y) {
    const V* a = tlo + y;
    const V* b = thi + y;
    V l0 = column4(a[0], a[1], a[2], a[3], a[4], a[5], false);
    V l1 = column4(a[0], a[1], a[2], a[3], a[4], a[5], true);
    V h0 = column4(b[0], b[1], b[2], b[3], b[4], b[5], false);
    V h1 = column4(b[0], b[1], b[2], b[3], b[4], b[5], true);
    out[y] = _mm_packus_epi16(_mm_packs_epi32(l0, l1), _mm_packs_epi32(h0, h1));
  }
}

};

// ---- Chroma interpolation (clause 8.4.2.2.2) ------------------------------

void ChromaMcSse2(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int xf, int yf) {
  if ((xf | yf) == 0) {
    for (int y = 0; y < 8; ++y) Store8(dst + y * ds, Load8(src + y * ss));
    return;
  }
  const V wa = _mm_set1_epi16(short((8 - xf) * (8 - yf))), wb = _mm_set1_epi16(short(xf * (8 - yf)));
  const V wc = _mm_set1_epi16(short((8 - xf) * yf)), wd = _mm_set1_epi16(short(xf * yf));
  const V r32 = _mm_set1_epi16(32);
  V a = Lo16(Load8(src)), b = Lo16(Load8(src + 1));
  for (int y = 0; y < 8; ++y) {
    const uint8_t* n = src + (y + 1) * ss;
    const V c = Lo16(Load8(n)), d = Lo16(Load8(n + 1));
    V sum = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(c, wc), _mm_mullo_epi16(d, wd)));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, r32), 6);
    Store8(dst + y * ds, _mm_packus_epi16(sum, sum));
    a = c;
    b = d;
  }
}

}  // namespace

bool DspHasSse2() { return true; }

void InitDspSse2(Dsp* d) {
  LumaMcKernels<Sse2HalfSamples>::Fill(d->lumaMc);
  d->chromaMc = ChromaMcSse2;
  d->idctAdd = IdctAddSse2;
  d->idctDcAdd = IdctDcAddSse2;
  d->dcAdd8x8 = DcAdd8x8Sse2;
  d->idctAdd8x8 = IdctAdd8x8Sse2;
  d->lumaV = LumaVSse2;
  d->lumaH = LumaHSse2;
  d->lumaVIntra = LumaVIntraSse2;
  d->lumaHIntra = LumaHIntraSse2;
  d->chromaV = ChromaVSse2;
  d->chromaH = ChromaHSse2;
  d->chromaVIntra = ChromaVIntraSse2;
  d->chromaHIntra = ChromaHIntraSse2;
}

#else
bool DspHasSse2() { return false; }
void InitDspSse2(Dsp*) {}
#endif

}  // namespace ox::h264
