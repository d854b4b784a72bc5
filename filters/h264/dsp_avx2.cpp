// AVX2 kernels (x86-64, chosen at run time when the CPU has AVX2): the luma
// interpolation with sixteen 16-bit lanes per row in one register. Each one
// gives the same bytes as its reference in dsp.cpp; dsp_test.cpp checks them
// on random input.
#include "filters/h264/dsp.h"

#if defined(OX_H264_HAVE_AVX2)
#include <immintrin.h>

#include "filters/h264/dsp_luma_mc.h"

namespace ox::h264 {
namespace {

using V = __m128i;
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

}  // namespace

void InitDspAvx2(Dsp* d) { LumaMcKernels<Avx2HalfSamples>::Fill(d->lumaMc); }

}  // namespace ox::h264
#endif
