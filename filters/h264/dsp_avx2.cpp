// AVX2 kernels (x86-64, chosen at run time when the CPU has AVX2): the luma
// interpolation and the deblocking filters with sixteen 16-bit lanes per row
// in one register. Each one
// gives the same bytes as its reference in dsp.cpp; dsp_test.cpp checks them
// on random input.
#include "filters/h264/dsp.h"

#if defined(OX_H264_HAVE_AVX2)
#include <immintrin.h>

#include "filters/h264/dsp_deblock_x86.h"
#include "filters/h264/dsp_luma_mc.h"

namespace ox::h264 {
namespace {

using W = __m256i;

inline W Widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const V*>(p))); }
// Sixteen 16-bit lanes to sixteen bytes, saturated.
inline V Narrow(W v) { return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }

// a - 5b + 20c + 20d - 5e + f.
inline W Tap6(W a, W b, W c, W d, W e, W f) {
  const W t = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_add_epi16(c, d), 2), _mm256_add_epi16(b, e));
  return _mm256_add_epi16(_mm256_add_epi16(t, _mm256_slli_epi16(t, 2)), _mm256_add_epi16(a, f));
}
inline W TapRow(const uint8_t* p) {
  return Tap6(Widen(p - 2), Widen(p - 1), Widen(p), Widen(p + 1), Widen(p + 2), Widen(p + 3));
}
inline V Round5(W v) { return Narrow(_mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(16)), 5)); }

struct Avx2HalfSamples {
  static V HalfHRow(const uint8_t* s) { return Round5(TapRow(s)); }

  static void HalfVBlock(V out[16], const uint8_t* s, ptrdiff_t ss) {
    W r[6] = {Widen(s - 2 * ss), Widen(s - ss), Widen(s), Widen(s + ss), Widen(s + 2 * ss), Widen(s + 3 * ss)};
    for (int y = 0; y < 16; ++y) {
      out[y] = Round5(Tap6(r[0], r[1], r[2], r[3], r[4], r[5]));
      if (y == 15) break;  // rows -2..18 only
      for (int k = 0; k < 5; ++k) r[k] = r[k + 1];
      r[5] = Widen(s + (y + 4) * ss);
    }
  }

  // The vertical filter over the unrounded horizontal values, in 32-bit
  // lanes, (j1 + 512) >> 10.
  static void HalfHVBlock(V out[16], const uint8_t* s, ptrdiff_t ss) {
    W t[21];
    for (int y = 0; y < 21; ++y) t[y] = TapRow(s + (y - 2) * ss);
    const W k01 = _mm256_set1_epi32(int(0xFFFB0001));  // (1, -5) as 16-bit pairs
    const W k23 = _mm256_set1_epi16(20);
    const W k45 = _mm256_set1_epi32(int(0x0001FFFB));  // (-5, 1)
    const W r512 = _mm256_set1_epi32(512);
    for (int y = 0; y < 16; ++y) {
      const W* a = t + y;
      W lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a[0], a[1]), k01),
                              _mm256_madd_epi16(_mm256_unpacklo_epi16(a[2], a[3]), k23));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a[4], a[5]), k45));
      W hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a[0], a[1]), k01),
                              _mm256_madd_epi16(_mm256_unpackhi_epi16(a[2], a[3]), k23));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a[4], a[5]), k45));
      lo = _mm256_srai_epi32(_mm256_add_epi32(lo, r512), 10);
      hi = _mm256_srai_epi32(_mm256_add_epi32(hi, r512), 10);
      // packs works per 128-bit lane: lanes come out in order.
      out[y] = Narrow(_mm256_packs_epi32(lo, hi));
    }
  }
};

// The residual of an 8x8 area (clause 8.5.12.2): blocks 0 and 1 in the low
// half of each register, 2 and 3 in the high half, side by side.
inline void Transpose4x4x4(const W r[4], W out[4]) {
  const W t0 = _mm256_unpacklo_epi16(r[0], r[1]), t1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const W t2 = _mm256_unpacklo_epi16(r[2], r[3]), t3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const W u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
  const W u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
  out[0] = _mm256_unpacklo_epi64(u0, u2);
  out[1] = _mm256_unpackhi_epi64(u0, u2);
  out[2] = _mm256_unpacklo_epi64(u1, u3);
  out[3] = _mm256_unpackhi_epi64(u1, u3);
}
inline void Butterfly(const W c[4], W f[4]) {
  const W e0 = _mm256_add_epi16(c[0], c[2]), e1 = _mm256_sub_epi16(c[0], c[2]);
  const W e2 = _mm256_sub_epi16(_mm256_srai_epi16(c[1], 1), c[3]);
  const W e3 = _mm256_add_epi16(c[1], _mm256_srai_epi16(c[3], 1));
  f[0] = _mm256_add_epi16(e0, e3);
  f[1] = _mm256_add_epi16(e1, e2);
  f[2] = _mm256_sub_epi16(e1, e2);
  f[3] = _mm256_sub_epi16(e0, e3);
}
void IdctAdd8x8Avx2(uint8_t* dst, ptrdiff_t s, int16_t (*blk)[16]) {
  W b[4];
  for (int k = 0; k < 4; ++k) b[k] = _mm256_loadu_si256(reinterpret_cast<const W*>(blk[k]));  // rows 0 1 | 2 3
  const W ab02 = _mm256_unpacklo_epi64(b[0], b[1]), ab13 = _mm256_unpackhi_epi64(b[0], b[1]);
  const W cd02 = _mm256_unpacklo_epi64(b[2], b[3]), cd13 = _mm256_unpackhi_epi64(b[2], b[3]);
  W r[4] = {_mm256_permute2x128_si256(ab02, cd02, 0x20), _mm256_permute2x128_si256(ab13, cd13, 0x20),
            _mm256_permute2x128_si256(ab02, cd02, 0x31), _mm256_permute2x128_si256(ab13, cd13, 0x31)};
  W c[4], f[4], g[4], h[4];
  Transpose4x4x4(r, c);  // columns: the horizontal pass first
  Butterfly(c, f);
  Transpose4x4x4(f, g);  // back to rows for the vertical pass
  Butterfly(g, h);
  const W r32 = _mm256_set1_epi16(32);
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = dst + i * s;
    uint8_t* q = p + 4 * s;
    const W px = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(p), Load8(q)));
    const V o = Narrow(_mm256_add_epi16(px, _mm256_srai_epi16(_mm256_add_epi16(h[i], r32), 6)));
    Store8(p, o);
    Store8(q, _mm_srli_si128(o, 8));
  }
  const W z = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<W*>(blk[k]), z);
}

// Chroma interpolation (clause 8.4.2.2.2): Cb in the low half, Cr in the
// high half; each row's sample pairs (s[x], s[x + 1]) weighted by one
// multiply-add of bytes.
void ChromaMcAvx2(uint8_t* dcb, uint8_t* dcr, ptrdiff_t ds, const uint8_t* scb, const uint8_t* scr, ptrdiff_t ss,
                  int xf, int yf) {
  if ((xf | yf) == 0) {
    for (int y = 0; y < 8; ++y) {
      Store8(dcb + y * ds, Load8(scb + y * ss));
      Store8(dcr + y * ds, Load8(scr + y * ss));
    }
    return;
  }
  const int wa = (8 - xf) * (8 - yf), wb = xf * (8 - yf), wc = (8 - xf) * yf, wd = xf * yf;
  const W ab = _mm256_set1_epi16(short(wa | wb << 8)), cd = _mm256_set1_epi16(short(wc | wd << 8));
  auto pairs = [&](int y) {
    const uint8_t* b = scb + y * ss;
    const uint8_t* r = scr + y * ss;
    const V lo = _mm_unpacklo_epi8(Load8(b), Load8(b + 1));
    const V hi = _mm_unpacklo_epi8(Load8(r), Load8(r + 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  };
  const W r32 = _mm256_set1_epi16(32);
  W top = _mm256_maddubs_epi16(pairs(0), ab);
  for (int y = 0; y < 8; ++y) {
    const W next = pairs(y + 1);
    const W sum = _mm256_add_epi16(_mm256_add_epi16(top, _mm256_maddubs_epi16(next, cd)), r32);
    const V o = Narrow(_mm256_srli_epi16(sum, 6));
    Store8(dcb + y * ds, o);
    Store8(dcr + y * ds, _mm_srli_si128(o, 8));
    top = _mm256_maddubs_epi16(next, ab);
  }
}

// Sixteen 16-bit lanes in one register, for the deblocking filters.
struct Avx2Lanes {
  using T = W;
  static T Widen(V v) { return _mm256_cvtepu8_epi16(v); }
  static T WidenMask(V m) { return _mm256_cvtepi8_epi16(m); }
  static V Narrow(T t) { return ox::h264::Narrow(t); }
  static T Set1(int v) { return _mm256_set1_epi16(short(v)); }
  static T Add(T a, T b) { return _mm256_add_epi16(a, b); }
  static T Sub(T a, T b) { return _mm256_sub_epi16(a, b); }
  static T Min(T a, T b) { return _mm256_min_epi16(a, b); }
  static T Max(T a, T b) { return _mm256_max_epi16(a, b); }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  template <int n>
  static T Shl(T a) { return _mm256_slli_epi16(a, n); }
  template <int n>
  static T Sra(T a) { return _mm256_srai_epi16(a, n); }
  template <int n>
  static T Srl(T a) { return _mm256_srli_epi16(a, n); }
};

}  // namespace

void InitDspAvx2(Dsp* d) {
  LumaMcKernels<Avx2HalfSamples>::Fill(d->lumaMc);
  DeblockKernels<Avx2Lanes>::Fill(d);
  d->idctAdd8x8 = IdctAdd8x8Avx2;
  d->chromaMc = ChromaMcAvx2;
}

}  // namespace ox::h264
#endif
