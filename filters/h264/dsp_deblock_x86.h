// The deblocking edge kernels (clauses 8.7.2.3 and 8.7.2.4) over the byte
// and transpose helpers of SSE2, with the 16-bit arithmetic of the filters
// from A: two SSE2 halves, or one AVX2 register of sixteen lanes. Included
// by one translation unit per instruction set; every name is internal to
// it.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/h264/dsp.h"

namespace ox::h264 {
namespace {

using V = __m128i;

// Reads exactly 8 bytes at any alignment and zeroes the upper half of the register, so rows near
// the end of a buffer are not read past their eighth byte.
inline V Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const V*>(p)); }
inline V Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store8(uint8_t* p, V v) { _mm_storel_epi64(reinterpret_cast<V*>(p), v); }
inline void Store16(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
// The copy through an int with memcpy keeps the 4-byte access legal at any address and free of
// aliasing trouble; Store4 does the same in the other direction.
inline V Load4(const uint8_t* p) {
  int v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store4(uint8_t* p, V v) {
  int x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

// SSE2 has no absolute difference for bytes, but saturating subtraction gives 0 in whichever
// direction is negative, so the OR keeps the other result: for 10 and 13 it is 0 | 3 = 3.
inline V AbsDiff(V a, V b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
// 0xFF where a < t + 1 (unsigned bytes), i.e. a <= tm1.
inline V AtMost(V a, V tm1) { return _mm_cmpeq_epi8(_mm_subs_epu8(a, tm1), _mm_setzero_si128()); }
// Picks a where the mask is 0xFF and b where it is 0. The choice is made bit by bit, so each mask
// byte must be one of these two values, as the comparisons produce them.
inline V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
inline V Lo16(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline V Hi16(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline V Clamp16(V v, V lo, V hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// 16 rows of 8 bytes <-> 8 vectors of 16 bytes (one per column).
struct Cols8 {
  // c[k] gathers byte k of every row, with row i in byte i, so one vector holds the samples at the
  // same distance from a vertical edge.
  V c[8];
};

// Turns rows into columns by interleaving ever wider units: bytes, 16-bit pairs, 32-bit groups,
// then 64-bit halves. Only the low 8 bytes of each row are used.
inline Cols8 Transpose16x8(const V r[16]) {
  V t[8];
  // t[i] pairs rows 2i and 2i + 1, so each column's two samples now sit next to each other.
  for (int i = 0; i < 8; ++i) t[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
  V u[8];
  for (int i = 0; i < 4; ++i) {
    u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
    u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
  }
  // u[0], u[1]: rows 0-3 (bytes 0-3, 4-7); u[2], u[3]: rows 4-7; u[4], u[5]: 8-11; u[6], u[7]: 12-15.
  V v0 = _mm_unpacklo_epi32(u[0], u[2]), v1 = _mm_unpackhi_epi32(u[0], u[2]);
  // The v vectors cover rows 0-7 and the w vectors rows 8-15, two columns each: v0 and w0 hold
  // columns 0 and 1, v1 and w1 columns 2 and 3, and so on.
  V v2 = _mm_unpacklo_epi32(u[1], u[3]), v3 = _mm_unpackhi_epi32(u[1], u[3]);
  V w0 = _mm_unpacklo_epi32(u[4], u[6]), w1 = _mm_unpackhi_epi32(u[4], u[6]);
  V w2 = _mm_unpacklo_epi32(u[5], u[7]), w3 = _mm_unpackhi_epi32(u[5], u[7]);
  Cols8 o;
  // The low halves of v0 and w0 join to column 0, the high halves to column 1, with rows 0-7 below
  // rows 8-15.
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
  // Columns are merged in pairs, then fours, then eights, until a whole row of 8 bytes lies
  // together.
  const V* c = in.c;
  V a[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(c[2 * i], c[2 * i + 1]);      // rows 0-7
    a[2 * i + 1] = _mm_unpackhi_epi8(c[2 * i], c[2 * i + 1]);  // rows 8-15
  }
  // b0 to b3 hold columns 0-3 of rows 0-3, 4-7, 8-11 and 12-15; b4 to b7 hold columns 4-7 of the
  // same row groups.
  V b0 = _mm_unpacklo_epi16(a[0], a[2]), b1 = _mm_unpackhi_epi16(a[0], a[2]);
  V b2 = _mm_unpacklo_epi16(a[1], a[3]), b3 = _mm_unpackhi_epi16(a[1], a[3]);
  V b4 = _mm_unpacklo_epi16(a[4], a[6]), b5 = _mm_unpackhi_epi16(a[4], a[6]);
  V b6 = _mm_unpacklo_epi16(a[5], a[7]), b7 = _mm_unpackhi_epi16(a[5], a[7]);
  // Joining the two column groups gives two complete rows per vector: d[i] has row 2i in its low
  // half and row 2i + 1 in its high half.
  V d[8] = {_mm_unpacklo_epi32(b0, b4), _mm_unpackhi_epi32(b0, b4), _mm_unpacklo_epi32(b1, b5),
            _mm_unpackhi_epi32(b1, b5), _mm_unpacklo_epi32(b2, b6), _mm_unpackhi_epi32(b2, b6),
            _mm_unpacklo_epi32(b3, b7), _mm_unpackhi_epi32(b3, b7)};
  for (int i = 0; i < 8; ++i) {
    // The upper 8 bytes of this entry still contain the next row, so callers should store the low
    // half alone.
    out[2 * i] = d[i];
    out[2 * i + 1] = _mm_srli_si128(d[i], 8);
  }
}

// tc0[0..3] (signed bytes), each repeated n times across 16 lanes.
inline V Spread4(const int8_t* tc, int n) {
  // For input a b c d, n == 4 gives aaaabbbbccccdddd, one value per 4 luma samples. n == 2 gives
  // aabbccdd twice, matching chroma vectors with Cb in the low half and Cr in the high half. Any n
  // other than 4 takes the second path.
  V v = Load4(reinterpret_cast<const uint8_t*>(tc));
  v = _mm_unpacklo_epi8(v, v);  // each twice
  if (n == 4) return _mm_unpacklo_epi16(v, v);
  return _mm_unpacklo_epi64(v, v);  // n == 2: for Cb, then again for Cr
}

// Four columns of 16 rows (one vector each) stored as 4 bytes per row at p.
inline void StoreCols4(uint8_t* p, ptrdiff_t s, V c0, V c1, V c2, V c3) {
  // Two rounds of interleaving put the four samples of a row next to each other, so r[k] holds
  // rows 4k to 4k + 3 with 4 bytes each. Just these 4 bytes per row are written, and the samples
  // around them stay untouched.
  const V a = _mm_unpacklo_epi8(c0, c1), b = _mm_unpacklo_epi8(c2, c3);  // rows 0-7
  const V c = _mm_unpackhi_epi8(c0, c1), d = _mm_unpackhi_epi8(c2, c3);  // rows 8-15
  const V r[4] = {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(c, d),
                  _mm_unpackhi_epi16(c, d)};
  for (int k = 0; k < 4; ++k) {
    uint8_t* q = p + 4 * k * s;
#if defined(__SSE4_1__)
    for (int i = 0; i < 4; ++i) {
      // The extract instruction takes its lane number as an immediate, so each lane is spelled out
      // with a constant instead of passing i.
      const int x = i == 0 ? _mm_cvtsi128_si32(r[k]) : i == 1 ? _mm_extract_epi32(r[k], 1)
                                                    : i == 2 ? _mm_extract_epi32(r[k], 2)
                                                             : _mm_extract_epi32(r[k], 3);
      std::memcpy(q + i * s, &x, 4);
    }
#else
    V v = r[k];
    for (int i = 0; i < 4; ++i) {
      Store4(q + i * s, v);
      // Without the SSE4.1 extract, the next row is shifted down into the low 4 bytes that Store4
      // writes.
      v = _mm_srli_si128(v, 4);
    }
#endif
  }
}
// Two columns of 16 rows stored as 2 bytes per row: rows 0-7 at p, 8-15 at
// p2 (the Cb and Cr halves of the chroma kernels).
inline void StoreCols2(uint8_t* p, uint8_t* p2, ptrdiff_t s, V c0, V c1) {
  // The aligned store instructions below need a 16-byte aligned address, hence alignas. Row i of
  // the first plane ends up at t + 2 * i and row i of the second at t + 16 + 2 * i.
  alignas(16) uint8_t t[32];
  _mm_store_si128(reinterpret_cast<V*>(t), _mm_unpacklo_epi8(c0, c1));
  _mm_store_si128(reinterpret_cast<V*>(t + 16), _mm_unpackhi_epi8(c0, c1));
  for (int i = 0; i < 8; ++i) {
    std::memcpy(p + i * s, t + 2 * i, 2);
    std::memcpy(p2 + i * s, t + 16 + 2 * i, 2);
  }
}

// The AND has its sign bit set only if all four values are negative, so -1, -1, -1, 0 is not
// skipped. A tc0 of 0 must still be filtered, because the luma filter can raise the limit by up to
// 2.
inline bool AllSkipped(const int8_t* tc0) { return (tc0[0] & tc0[1] & tc0[2] & tc0[3]) < 0; }
// Chroma values already include the + 1, so here 0 is what marks a group without filtering, not
// -1.
inline bool AllZero(const int8_t* tc) { return (tc[0] | tc[1] | tc[2] | tc[3]) == 0; }
inline V Pair8(const uint8_t* a, const uint8_t* b) { return _mm_unpacklo_epi64(Load8(a), Load8(b)); }
inline void StorePair8(uint8_t* a, uint8_t* b, V v) {
  Store8(a, v);
  Store8(b, _mm_srli_si128(v, 8));
}

// The normal filter changes p1, p0, q0 and q1; p2 and q2 are just read, to decide on and compute
// the change of p1 and q1.
struct LumaRows {
  V p2, p1, p0, q0, q1, q2;
};
// The strong filter changes three samples on each side and reads p3 and q3 as the outermost
// inputs.
struct LumaRows8 {
  V p3, p2, p1, p0, q0, q1, q2, q3;
};
// Chroma: Cb in lanes 0-7, Cr in lanes 8-15.
struct ChromaRows {
  V p1, p0, q0, q1;
};

// Selects samples where |p0 - q0| < alpha, |p1 - p0| < beta and |q1 - q0| < beta. The strict
// comparisons become "at most alpha - 1" and "at most beta - 1", so both thresholds must be at
// least 1: 0 would wrap to 255 and let every difference pass.
inline V ChromaMask(const ChromaRows& r, int alpha, int beta) {
  const V alpham1 = _mm_set1_epi8(char(alpha - 1)), betam1 = _mm_set1_epi8(char(beta - 1));
  V mask = _mm_and_si128(AtMost(AbsDiff(r.p0, r.q0), alpham1), AtMost(AbsDiff(r.p1, r.p0), betam1));
  return _mm_and_si128(mask, AtMost(AbsDiff(r.q1, r.q0), betam1));
}

// A provides T (sixteen 16-bit lanes) and
//   T Widen(V)      the bytes, zero-extended
//   T WidenMask(V)  0 / -1 bytes to 0 / -1 lanes
//   V Narrow(T)     the lanes saturated to bytes
//   T Add, Sub, Min, Max, And (T, T); T Shl<n>, Sra<n>, Srl<n> (T); T Set1(int)
template <class A>
struct DeblockKernels {
  using T = typename A::T;
  // Needs lo <= hi in each lane; a limit of 0 forces the lane to 0.
  static T Clamp(T v, T lo, T hi) { return A::Min(A::Max(v, lo), hi); }
  static T Neg(T v) { return A::Sub(A::Set1(0), v); }

  // ---- Luma, bS < 4 (clause 8.7.2.3) ----
  static void LumaNormalCore(LumaRows& r, int alpha, int beta, V tc0b) {
    // As in ChromaMask, alpha and beta must be at least 1 for the subtraction not to wrap to 255.
    const V alpham1 = _mm_set1_epi8(char(alpha - 1)), betam1 = _mm_set1_epi8(char(beta - 1));
    // A signed comparison with -1 keeps groups whose tc0 is 0 or more, so a group with bS 0 is
    // left out while its neighbours are filtered.
    const V enable = _mm_cmpgt_epi8(tc0b, _mm_set1_epi8(-1));
    V mask = _mm_and_si128(AtMost(AbsDiff(r.p0, r.q0), alpham1), AtMost(AbsDiff(r.p1, r.p0), betam1));
    mask = _mm_and_si128(mask, AtMost(AbsDiff(r.q1, r.q0), betam1));
    mask = _mm_and_si128(mask, enable);
    // ap and aq tell whether p2 and q2 are also close to the edge sample on their side. They
    // include the mask, so they are 0 wherever the edge is not filtered at all.
    const V ap = _mm_and_si128(AtMost(AbsDiff(r.p2, r.p0), betam1), mask);
    const V aq = _mm_and_si128(AtMost(AbsDiff(r.q2, r.q0), betam1), mask);
    const T P2 = A::Widen(r.p2), P1 = A::Widen(r.p1), P0 = A::Widen(r.p0);
    const T Q0 = A::Widen(r.q0), Q1 = A::Widen(r.q1), Q2 = A::Widen(r.q2);
    // The -1 entries are zeroed first, since Widen extends with zeros and would turn them into a
    // limit of 255.
    const T T0 = A::Widen(_mm_and_si128(tc0b, enable)), nT0 = Neg(T0);
    const T AP = A::WidenMask(ap), AQ = A::WidenMask(aq), MK = A::WidenMask(mask);
    const T avg = A::template Sra<1>(A::Add(A::Add(P0, Q0), A::Set1(1)));
    // p1 moves by (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1, limited to -tc0..tc0. The shift must
    // be arithmetic, as the sum can be negative.
    T dp = A::template Sra<1>(A::Sub(A::Add(P2, avg), A::template Shl<1>(P1)));
    T dq = A::template Sra<1>(A::Sub(A::Add(Q2, avg), A::template Shl<1>(Q1)));
    dp = A::And(Clamp(dp, nT0, T0), AP);
    dq = A::And(Clamp(dq, nT0, T0), AQ);
    // Subtracting a mask of -1 adds 1, so the limit grows by one for each smooth side: tc0 = 2
    // with ap set and aq clear gives 2 + 1 - 0 = 3.
    const T tc = A::Sub(A::Sub(T0, AP), AQ);  // masks are -1
    T delta = A::Add(A::template Shl<2>(A::Sub(Q0, P0)), A::Sub(P1, Q1));
    // With p1 = p0 = 60 and q0 = q1 = 70 the sum is 40 - 10 + 4 = 34, and 34 >> 3 = 4. A tc of 3
    // limits this to 3, giving p0 = 63 and q0 = 67.
    delta = A::template Sra<3>(A::Add(delta, A::Set1(4)));
    // The mask is still needed after the clamp, because tc can be above 0 in lanes where the alpha
    // or beta test failed.
    delta = A::And(Clamp(delta, Neg(tc), tc), MK);
    // The rows are overwritten last, so dp, dq and delta all come from unfiltered samples. Narrow
    // saturates, which supplies the clipping of p0 and q0 to 0..255.
    r.p1 = A::Narrow(A::Add(P1, dp));
    r.q1 = A::Narrow(A::Add(Q1, dq));
    r.p0 = A::Narrow(A::Add(P0, delta));
    r.q0 = A::Narrow(A::Sub(Q0, delta));
  }

  static void LumaH(uint8_t* pix, ptrdiff_t s, int alpha, int beta, const int8_t* tc0) {
    // Returning here saves the loads and stores when no group of the edge is filtered.
    if (AllSkipped(tc0)) return;
    LumaRows r{Load16(pix - 3 * s), Load16(pix - 2 * s), Load16(pix - s), Load16(pix), Load16(pix + s),
               Load16(pix + 2 * s)};
    LumaNormalCore(r, alpha, beta, Spread4(tc0, 4));
    Store16(pix - 2 * s, r.p1);
    Store16(pix - s, r.p0);
    Store16(pix, r.q0);
    Store16(pix + s, r.q1);
  }

  static void LumaV(uint8_t* pix, ptrdiff_t s, int alpha, int beta, const int8_t* tc0) {
    if (AllSkipped(tc0)) return;
    V rows[16];
    // Each load covers p3 to q3, 4 samples on either side of the edge. Columns 0 and 7 come along
    // with the 8-byte load but are not used here.
    for (int i = 0; i < 16; ++i) rows[i] = Load8(pix - 4 + i * s);
    Cols8 c = Transpose16x8(rows);
    LumaRows r{c.c[1], c.c[2], c.c[3], c.c[4], c.c[5], c.c[6]};
    LumaNormalCore(r, alpha, beta, Spread4(tc0, 4));
    // Writing starts at p1, two samples left of the edge, and ends at q1.
    StoreCols4(pix - 2, s, r.p1, r.p0, r.q0, r.q1);
  }

  // ---- Luma, bS 4 (clause 8.7.2.4) ----
  static void LumaIntraCore(LumaRows8& r, int alpha, int beta) {
    const V alpham1 = _mm_set1_epi8(char(alpha - 1)), betam1 = _mm_set1_epi8(char(beta - 1));
    const V ad = AbsDiff(r.p0, r.q0);
    V mask = _mm_and_si128(AtMost(ad, alpham1), AtMost(AbsDiff(r.p1, r.p0), betam1));
    mask = _mm_and_si128(mask, AtMost(AbsDiff(r.q1, r.q0), betam1));
    // The strong filter also needs |p0 - q0| < (alpha >> 2) + 2, written as at most (alpha >> 2) +
    // 1. For alpha = 40 the limit is 11, so a step of 11 qualifies and 12 does not.
    const V small = _mm_and_si128(mask, AtMost(ad, _mm_set1_epi8(char((alpha >> 2) + 1))));
    // Each side decides by itself: p can get the strong filter while q gets the weak one, and the
    // other way round.
    const V sp = _mm_and_si128(small, AtMost(AbsDiff(r.p2, r.p0), betam1));
    const V sq = _mm_and_si128(small, AtMost(AbsDiff(r.q2, r.q0), betam1));
    const T P3 = A::Widen(r.p3), P2 = A::Widen(r.p2), P1 = A::Widen(r.p1), P0 = A::Widen(r.p0);
    const T Q0 = A::Widen(r.q0), Q1 = A::Widen(r.q1), Q2 = A::Widen(r.q2), Q3 = A::Widen(r.q3);
    const T two = A::Set1(2), four = A::Set1(4);
    // Both sides use this sum. All sums below are non-negative and at most 8 * 255 + 4 = 2044, so
    // they fit the lanes and a logical shift is enough.
    const T p0q0 = A::Add(P0, Q0);
    // p0' = (p2 + 2p1 + 2p0 + 2q0 + q1 + 4) >> 3
    T t = A::Add(A::Add(P2, Q1), A::template Shl<1>(A::Add(P1, p0q0)));
    const V p0s = A::Narrow(A::template Srl<3>(A::Add(t, four)));
    // p1' = (p2 + p1 + p0 + q0 + 2) >> 2
    const T s4p = A::Add(A::Add(P2, P1), p0q0);
    const V p1s = A::Narrow(A::template Srl<2>(A::Add(s4p, two)));
    // p2' = (2p3 + 3p2 + p1 + p0 + q0 + 4) >> 3
    t = A::Add(A::template Shl<1>(A::Add(P3, P2)), s4p);
    // s4p already holds one p2, so adding 2 * (p3 + p2) makes up the three that the formula needs.
    const V p2s = A::Narrow(A::template Srl<3>(A::Add(t, four)));
    // p0' = (2p1 + p0 + q1 + 2) >> 2
    const V p0w = A::Narrow(A::template Srl<2>(A::Add(A::Add(A::template Shl<1>(P1), A::Add(P0, Q1)), two)));
    // From here the q side mirrors the p side, with the roles of p and q exchanged. It reads the
    // widened originals, not the new p values.
    t = A::Add(A::Add(Q2, P1), A::template Shl<1>(A::Add(Q1, p0q0)));
    const V q0s = A::Narrow(A::template Srl<3>(A::Add(t, four)));
    const T s4q = A::Add(A::Add(Q2, Q1), p0q0);
    const V q1s = A::Narrow(A::template Srl<2>(A::Add(s4q, two)));
    t = A::Add(A::template Shl<1>(A::Add(Q3, Q2)), s4q);
    const V q2s = A::Narrow(A::template Srl<3>(A::Add(t, four)));
    const V q0w = A::Narrow(A::template Srl<2>(A::Add(A::Add(A::template Shl<1>(Q1), A::Add(Q0, P1)), two)));
    // Three cases in order: strong where sp is set, weak where just the mask is set, otherwise
    // unchanged. With p samples of 60, q samples of 70 and all tests passed, p2, p1, p0 become 61,
    // 63, 64 and q0, q1, q2 become 66, 68, 69; the weak filter would give p0 = 63.
    r.p0 = Select(sp, p0s, Select(mask, p0w, r.p0));
    // p1 and p2 have no weak variant, so without sp they keep their values.
    r.p1 = Select(sp, p1s, r.p1);
    r.p2 = Select(sp, p2s, r.p2);
    r.q0 = Select(sq, q0s, Select(mask, q0w, r.q0));
    r.q1 = Select(sq, q1s, r.q1);
    r.q2 = Select(sq, q2s, r.q2);
  }

  static void LumaHIntra(uint8_t* pix, ptrdiff_t s, int alpha, int beta) {
    LumaRows8 r{Load16(pix - 4 * s), Load16(pix - 3 * s), Load16(pix - 2 * s), Load16(pix - s),
                Load16(pix),         Load16(pix + s),     Load16(pix + 2 * s), Load16(pix + 3 * s)};
    LumaIntraCore(r, alpha, beta);
    // The outer rows p3 and q3 are inputs alone and are not written back.
    Store16(pix - 3 * s, r.p2);
    Store16(pix - 2 * s, r.p1);
    Store16(pix - s, r.p0);
    Store16(pix, r.q0);
    Store16(pix + s, r.q1);
    Store16(pix + 2 * s, r.q2);
  }

  static void LumaVIntra(uint8_t* pix, ptrdiff_t s, int alpha, int beta) {
    V rows[16];
    for (int i = 0; i < 16; ++i) rows[i] = Load8(pix - 4 + i * s);
    Cols8 c = Transpose16x8(rows);
    LumaRows8 r{c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], c.c[5], c.c[6], c.c[7]};
    LumaIntraCore(r, alpha, beta);
    // Six of the eight columns are replaced; c[0] and c[7] keep p3 and q3 as loaded, so the 8-byte
    // stores below write those two back unchanged.
    c.c[1] = r.p2;
    c.c[2] = r.p1;
    c.c[3] = r.p0;
    c.c[4] = r.q0;
    c.c[5] = r.q1;
    c.c[6] = r.q2;
    Transpose8x16(c, rows);
    for (int i = 0; i < 16; ++i) Store8(pix - 4 + i * s, rows[i]);
  }

  // ---- Chroma ----
  static void ChromaNormalCore(ChromaRows& r, int alpha, int beta, V tcb) {
    // tcb is above 0 exactly where bS is not 0, so this comparison plays the part of the enable
    // mask in the luma filter.
    const V mask = _mm_and_si128(ChromaMask(r, alpha, beta), _mm_cmpgt_epi8(tcb, _mm_setzero_si128()));
    const T P1 = A::Widen(r.p1), P0 = A::Widen(r.p0), Q0 = A::Widen(r.q0), Q1 = A::Widen(r.q1);
    // Masking the limit itself is enough: where the mask is 0 the clamp range is 0..0, delta
    // becomes 0 and p0 and q0 keep their values.
    const T tc = A::Widen(_mm_and_si128(tcb, mask));
    T delta = A::Add(A::template Shl<2>(A::Sub(Q0, P0)), A::Sub(P1, Q1));
    delta = A::template Sra<3>(A::Add(delta, A::Set1(4)));
    delta = Clamp(delta, Neg(tc), tc);
    r.p0 = A::Narrow(A::Add(P0, delta));
    r.q0 = A::Narrow(A::Sub(Q0, delta));
  }

  static void ChromaIntraCore(ChromaRows& r, int alpha, int beta) {
    const V mask = ChromaMask(r, alpha, beta);
    const T P1 = A::Widen(r.p1), P0 = A::Widen(r.p0), Q0 = A::Widen(r.q0), Q1 = A::Widen(r.q1);
    const T two = A::Set1(2);
    // Chroma has just this weak form at bS 4 and changes one sample per side: p samples of 60 and
    // q samples of 70 give p0 = 252 >> 2 = 63 and q0 = 272 >> 2 = 68.
    const T op = A::template Srl<2>(A::Add(A::Add(A::template Shl<1>(P1), A::Add(P0, Q1)), two));
    const T oq = A::template Srl<2>(A::Add(A::Add(A::template Shl<1>(Q1), A::Add(Q0, P1)), two));
    r.p0 = Select(mask, A::Narrow(op), r.p0);
    r.q0 = Select(mask, A::Narrow(oq), r.q0);
  }

  // With kIntra set, tc is a null pointer; if constexpr drops the branch that would read it.
  template <bool kIntra>
  static void ChromaHImpl(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int alpha, int beta, const int8_t* tc) {
    // One call filters 8 samples of Cb and 8 of Cr, sharing alpha, beta and the tc groups. Two
    // rows on each side are read and just the two next to the edge are written.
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
  static void ChromaVImpl(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int alpha, int beta, const int8_t* tc) {
    V rows[16];
    for (int i = 0; i < 8; ++i) {
      // Cb fills rows 0-7 and Cr rows 8-15, so after the transpose each column has Cb in its low
      // half and Cr in its high half, the order that Spread4 with n == 2 and StoreCols2 expect.
      rows[i] = Load8(cb - 4 + i * s);
      rows[8 + i] = Load8(cr - 4 + i * s);
    }
    Cols8 c = Transpose16x8(rows);
    // The edge lies between columns 3 and 4, so p1 to q1 are columns 2 to 5; the outer four are
    // loaded but unused.
    ChromaRows r{c.c[2], c.c[3], c.c[4], c.c[5]};
    if constexpr (kIntra) {
      ChromaIntraCore(r, alpha, beta);
    } else {
      ChromaNormalCore(r, alpha, beta, Spread4(tc, 2));
    }
    // p0 is one sample left of the edge, so the 2 bytes per row start at cb - 1 and cr - 1.
    StoreCols2(cb - 1, cr - 1, s, r.p0, r.q0);
  }

  static void ChromaH(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b, const int8_t* tc) {
    // If every tc is 0 the filter could change nothing, so neither plane is touched.
    if (!AllZero(tc)) ChromaHImpl<false>(cb, cr, s, a, b, tc);
  }
  static void ChromaV(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b, const int8_t* tc) {
    if (!AllZero(tc)) ChromaVImpl<false>(cb, cr, s, a, b, tc);
  }
  static void ChromaHIntra(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b) {
    ChromaHImpl<true>(cb, cr, s, a, b, nullptr);
  }
  static void ChromaVIntra(uint8_t* cb, uint8_t* cr, ptrdiff_t s, int a, int b) {
    ChromaVImpl<true>(cb, cr, s, a, b, nullptr);
  }

  // Sets the eight deblocking pointers and leaves the rest of the struct as it was, so it can run
  // over a table that is already filled, and the last call decides which versions are used.
  static void Fill(Dsp* d) {
    d->lumaV = LumaV;
    d->lumaH = LumaH;
    d->lumaVIntra = LumaVIntra;
    d->lumaHIntra = LumaHIntra;
    d->chromaV = ChromaV;
    d->chromaH = ChromaH;
    d->chromaVIntra = ChromaVIntra;
    d->chromaHIntra = ChromaHIntra;
  }
};

}  // namespace
}  // namespace ox::h264
