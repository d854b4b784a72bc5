// SSE2 kernels (x86-64). Each one gives the same bytes as its reference in
// dsp.cpp for inputs a conforming stream can produce; dsp_test.cpp checks
// them on random input.
#include "filters/h264/dsp.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

#include "filters/h264/dsp_deblock_x86.h"
#include "filters/h264/dsp_luma_mc.h"
#endif

namespace ox::h264 {

#if defined(__SSE2__)
namespace {

// Sixteen 16-bit lanes as two SSE2 halves, for the deblocking filters.
struct Sse2Lanes {
  // lo holds lanes 0-7 and hi lanes 8-15, and every operation below treats the halves alike, so a
  // lane keeps its sample position from Widen to Narrow.
  struct T {
    V lo, hi;
  };
  static T Widen(V v) { return {Lo16(v), Hi16(v)}; }
  // Pairing each mask byte with itself turns 0xFF into 0xFFFF and 0 into 0. Widening with zeros
  // would give 0x00FF, and And would then lose the high byte of a negative lane. The bytes of m
  // must be all ones or all zeros.
  static T WidenMask(V m) { return {_mm_unpacklo_epi8(m, m), _mm_unpackhi_epi8(m, m)}; }
  // The pack saturates signed lanes to 0..255, so results need no clipping beforehand: -3 becomes
  // 0 and 260 becomes 255.
  static V Narrow(T t) { return _mm_packus_epi16(t.lo, t.hi); }
  static T Set1(int v) { return {_mm_set1_epi16(short(v)), _mm_set1_epi16(short(v))}; }
  static T Add(T a, T b) { return {_mm_add_epi16(a.lo, b.lo), _mm_add_epi16(a.hi, b.hi)}; }
  static T Sub(T a, T b) { return {_mm_sub_epi16(a.lo, b.lo), _mm_sub_epi16(a.hi, b.hi)}; }
  static T Min(T a, T b) { return {_mm_min_epi16(a.lo, b.lo), _mm_min_epi16(a.hi, b.hi)}; }
  static T Max(T a, T b) { return {_mm_max_epi16(a.lo, b.lo), _mm_max_epi16(a.hi, b.hi)}; }
  static T And(T a, T b) { return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)}; }
  template <int n>
  static T Shl(T a) { return {_mm_slli_epi16(a.lo, n), _mm_slli_epi16(a.hi, n)}; }
  // Keeps the sign and rounds down: -3 shifted by 1 is -2.
  template <int n>
  static T Sra(T a) { return {_mm_srai_epi16(a.lo, n), _mm_srai_epi16(a.hi, n)}; }
  // Shifts in zeros, so it fits only lanes that are not negative: -2 shifted by 1 would become
  // 32767.
  template <int n>
  static T Srl(T a) { return {_mm_srli_epi16(a.lo, n), _mm_srli_epi16(a.hi, n)}; }
};

// ---- Inverse transform (clause 8.5.12.2) ----------------------------------

void IdctAddSse2(uint8_t* dst, ptrdiff_t s, int16_t* blk) {
  // Each load takes the four coefficients of one row, and row i starts at blk + 4 * i.
  const V d0 = Load8(reinterpret_cast<uint8_t*>(blk)), d1 = Load8(reinterpret_cast<uint8_t*>(blk + 4));
  const V d2 = Load8(reinterpret_cast<uint8_t*>(blk + 8)), d3 = Load8(reinterpret_cast<uint8_t*>(blk + 12));
  // Columns of d (lanes = rows), for the horizontal pass over each row.
  V a = _mm_unpacklo_epi16(d0, d1), b = _mm_unpacklo_epi16(d2, d3);
  // Each vector holds two columns, and the byte shift brings the odd one down to lanes 0-3. The
  // upper lanes of c0 to c3 hold leftovers, which are computed along but dropped by the low-half
  // unpacks that follow.
  V c01 = _mm_unpacklo_epi32(a, b), c23 = _mm_unpackhi_epi32(a, b);
  V c0 = c01, c1 = _mm_srli_si128(c01, 8), c2 = c23, c3 = _mm_srli_si128(c23, 8);
  V e0 = _mm_add_epi16(c0, c2), e1 = _mm_sub_epi16(c0, c2);
  // The halving shifts drop a bit (3 gives 1, -3 gives -2), so swapping the horizontal and
  // vertical passes could change the result.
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
  // Rows 0 and 1 go into h01, rows 2 and 3 into h23, the same pairing as the samples in p01 and
  // p23.
  V h01 = _mm_unpacklo_epi64(_mm_add_epi16(x0, x3), _mm_add_epi16(x1, x2));
  V h23 = _mm_unpacklo_epi64(_mm_sub_epi16(x1, x2), _mm_sub_epi16(x0, x3));
  // Rounds to the nearest multiple of 64: a block whose only coefficient is a first one of 64 has
  // 64 everywhere here, and (64 + 32) >> 6 adds 1 to each sample.
  h01 = _mm_srai_epi16(_mm_add_epi16(h01, r32), 6);
  h23 = _mm_srai_epi16(_mm_add_epi16(h23, r32), 6);
  const V z = _mm_setzero_si128();
  V p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(dst), Load4(dst + s)), z);
  V p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(dst + 2 * s), Load4(dst + 3 * s)), z);
  // The sums are signed 16-bit and the pack clips them to 0..255. Row y of the result lies in
  // bytes 4y to 4y + 3.
  V o = _mm_packus_epi16(_mm_add_epi16(p01, h01), _mm_add_epi16(p23, h23));
  Store4(dst, o);
  Store4(dst + s, _mm_srli_si128(o, 4));
  Store4(dst + 2 * s, _mm_srli_si128(o, 8));
  Store4(dst + 3 * s, _mm_srli_si128(o, 12));
  // The coefficients are consumed: all 16 are left zero, which the tests check.
  _mm_storeu_si128(reinterpret_cast<V*>(blk), z);
  _mm_storeu_si128(reinterpret_cast<V*>(blk + 8), z);
}

// Two 4x4 blocks side by side, one per half of each vector: the 1-D
// transform of clause 8.5.12.2 over the rows of r (lanes 0-3 block a,
// 4-7 block b), returned as the columns (the same layout, transposed).
inline void Transpose2x4x4(const V r[4], V out[4]) {
  // The low unpacks see only block a and the high ones only block b, so the blocks never mix. u0
  // and u1 hold columns 0-1 and 2-3 of a, u2 and u3 those of b, and the last step joins equal
  // columns.
  const V t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
  const V t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
  const V u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const V u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  out[0] = _mm_unpacklo_epi64(u0, u2);
  out[1] = _mm_unpackhi_epi64(u0, u2);
  out[2] = _mm_unpacklo_epi64(u1, u3);
  out[3] = _mm_unpackhi_epi64(u1, u3);
}
// One 1-D pass over eight independent lanes. With only c[1] = 64, e2 is 32 and e3 is 64, so f is
// 64, 32, -32, -64.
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
    // Row i of a fills the low half and row i of b the high half, matching eight neighbouring
    // samples of dst with a on the left.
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
    // Only the low eight bytes are stored; packing o with itself merely fills the other half.
    Store8(p, _mm_packus_epi16(o, o));
  }
  for (int k = 0; k < 16; k += 8) {
    _mm_storeu_si128(reinterpret_cast<V*>(a + k), z);
    _mm_storeu_si128(reinterpret_cast<V*>(b + k), z);
  }
}

// The blocks lie in raster order: 0 and 1 on top, 2 and 3 four rows below. An empty block needs no
// test, as its residual is (0 + 32) >> 6 = 0.
void IdctAdd8x8Sse2(uint8_t* dst, ptrdiff_t s, int16_t (*blk)[16]) {
  IdctAddPair(dst, s, blk[0], blk[1]);
  IdctAddPair(dst + 4 * s, s, blk[2], blk[3]);
}

void IdctDcAddSse2(uint8_t* dst, ptrdiff_t s, int16_t* blk) {
  // With only the first coefficient set, both passes copy it to all 16 positions, so one value
  // serves the whole block: 100 gives 132 >> 6 = 2, and -100 gives -68 >> 6 = -2. The other 15
  // coefficients must already be zero, since they are neither read nor cleared.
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
    // The same rounding as in IdctDcAddSse2, once for each block; again only the first coefficient
    // is read and cleared.
    dc[k] = (blk[k][0] + 32) >> 6;
    blk[k][0] = 0;
  }
  const V z = _mm_setzero_si128();
  // Lanes 0-3 carry the value of the left block and lanes 4-7 that of the right one, so one
  // addition covers a row of both.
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
  // Equal taps are summed first, which leaves two multiplications. For 8-bit samples the result
  // lies between -10 * 255 = -2550 and 42 * 255 = 10710, so 16-bit lanes cannot overflow.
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
  // The taps add up to 32, hence the shift by 5: a flat area of 100 gives 3200, and (3200 + 16) >>
  // 5 is 100 again. The pack clips overshoot, such as 10710, which rounds to 335 and becomes 255.
  const V r = _mm_set1_epi16(16);
  return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lo, r), 5), _mm_srai_epi16(_mm_add_epi16(hi, r), 5));
}

// The half-sample kernels of the luma interpolation, SSE2.
struct Sse2HalfSamples {
// Horizontal half samples b of one row.
static V HalfHRow(const uint8_t* s) {
  // The six loads overlap and together read columns -2 to 18, so those must be readable around the
  // 16 output columns.
  const V in[6] = {Load16(s - 2), Load16(s - 1), Load16(s), Load16(s + 1), Load16(s + 2), Load16(s + 3)};
  V lo, hi;
  Tap6x16(in, lo, hi);
  return Round5(lo, hi);
}

static void HalfVBlock(V out[16], const uint8_t* s, ptrdiff_t ss) {
  // r is a sliding window over six rows, with r[2] the row being output.
  V r[6] = {Load16(s - 2 * ss), Load16(s - ss), Load16(s), Load16(s + ss), Load16(s + 2 * ss), Load16(s + 3 * ss)};
  for (int y = 0; y < 16; ++y) {
    V lo, hi;
    Tap6x16(r, lo, hi);
    out[y] = Round5(lo, hi);
    if (y == 15) break;  // rows -2..18 only
    // Moving the window down loads one new row instead of six. The next output row, y + 1, needs
    // rows up to y + 4.
    for (int k = 0; k < 5; ++k) r[k] = r[k + 1];
    r[5] = Load16(s + (y + 4) * ss);
  }
}

// The centre samples j: the vertical filter over the unrounded horizontal
// values, in 32-bit lanes, (j1 + 512) >> 10.
static void HalfHVBlock(V out[16], const uint8_t* s, ptrdiff_t ss) {
  // Entry i belongs to source row i - 2, with columns 0-7 in tlo and 8-15 in thi. The values stay
  // unrounded because rounding between the two filters would change the result.
  V tlo[21], thi[21];
  for (int y = 0; y < 21; ++y) {
    const uint8_t* p = s + (y - 2) * ss;
    const V in[6] = {Load16(p - 2), Load16(p - 1), Load16(p), Load16(p + 1), Load16(p + 2), Load16(p + 3)};
    Tap6x16(in, tlo[y], thi[y]);
  }
  // The arguments run from the highest lane to the lowest, so each interleaved pair (t0, t1) is
  // multiplied by (1, -5), and with k45 (t4, t5) by (-5, 1).
  const V k01 = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
  const V k23 = _mm_set1_epi16(20);
  const V k45 = _mm_set_epi16(1, -5, 1, -5, 1, -5, 1, -5);
  const V r512 = _mm_set1_epi32(512);
  // Computes four columns, from the low or high half of the inputs. The second filter can reach
  // several hundred thousand, so it needs 32-bit sums. A flat area of 100 gives 3200 * 32 =
  // 102400, and (102400 + 512) >> 10 is 100.
  auto column4 = [&](V t0, V t1, V t2, V t3, V t4, V t5, bool high) {
    auto il = [high](V a, V b) { return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
    V sum = _mm_add_epi32(_mm_madd_epi16(il(t0, t1), k01), _mm_madd_epi16(il(t2, t3), k23));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(il(t4, t5), k45));
    return _mm_srai_epi32(_mm_add_epi32(sum, r512), 10);
  };
  for (int y = 0; y < 16; ++y) {
    // Entries 0 to 5 from here are source rows y - 2 to y + 3, the six taps of output row y.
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

void ChromaMcPlaneSse2(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int xf, int yf) {
  // At a whole-sample position the weights would reduce to a copy anyway, and copying reads just
  // 8x8 samples. The path below reads a ninth row and a ninth column even if one fraction is zero.
  if ((xf | yf) == 0) {
    for (int y = 0; y < 8; ++y) Store8(dst + y * ds, Load8(src + y * ss));
    return;
  }
  // xf and yf are eighths from 0 to 7, and the four weights always add up to 64: xf = 2 and yf = 4
  // give 24, 8, 24 and 8.
  const V wa = _mm_set1_epi16(short((8 - xf) * (8 - yf))), wb = _mm_set1_epi16(short(xf * (8 - yf)));
  const V wc = _mm_set1_epi16(short((8 - xf) * yf)), wd = _mm_set1_epi16(short(xf * yf));
  const V r32 = _mm_set1_epi16(32);
  V a = Lo16(Load8(src)), b = Lo16(Load8(src + 1));
  for (int y = 0; y < 8; ++y) {
    const uint8_t* n = src + (y + 1) * ss;
    const V c = Lo16(Load8(n)), d = Lo16(Load8(n + 1));
    V sum = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(c, wc), _mm_mullo_epi16(d, wd)));
    // The sum is at most 255 * 64 + 32 = 16352 and never negative, so 16-bit lanes and a logical
    // shift suffice.
    sum = _mm_srli_epi16(_mm_add_epi16(sum, r32), 6);
    Store8(dst + y * ds, _mm_packus_epi16(sum, sum));
    // The lower row of this step is the upper row of the next, so each source row is loaded once.
    a = c;
    b = d;
  }
}

void ChromaMcSse2(uint8_t* dcb, uint8_t* dcr, ptrdiff_t ds, const uint8_t* scb, const uint8_t* scr, ptrdiff_t ss,
                  int xf, int yf) {
  ChromaMcPlaneSse2(dcb, ds, scb, ss, xf, yf);
  ChromaMcPlaneSse2(dcr, ds, scr, ss, xf, yf);
}

}  // namespace

// The answer is fixed at compile time; the CPU is not queried.
bool DspHasSse2() { return true; }

// Only replaces pointers, so d should already hold the reference kernels, as in the test fixture:
// an entry not set here keeps its old value.
void InitDspSse2(Dsp* d) {
  // Fills all sixteen entries, indexed by the horizontal quarter-sample fraction plus four times
  // the vertical one.
  LumaMcKernels<Sse2HalfSamples>::Fill(d->lumaMc);
  d->chromaMc = ChromaMcSse2;
  d->idctAdd = IdctAddSse2;
  d->idctDcAdd = IdctDcAddSse2;
  d->dcAdd8x8 = DcAdd8x8Sse2;
  d->idctAdd8x8 = IdctAdd8x8Sse2;
  DeblockKernels<Sse2Lanes>::Fill(d);
}

#else
bool DspHasSse2() { return false; }
// Leaves d untouched, so kernels installed earlier stay in use.
void InitDspSse2(Dsp*) {}
#endif

}  // namespace ox::h264
