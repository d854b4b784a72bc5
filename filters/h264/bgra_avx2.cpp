// The AVX2 row kernel of the BGRA conversion (x86-64, chosen at run time
// when the CPU has AVX2): 32 pixels a step by the sums of bgra.cpp's SSE2
// kernel, whose own step takes what is left.
#include "filters/h264/bgra.h"

#if defined(OX_H264_HAVE_AVX2)
#include <immintrin.h>

namespace ox::h264 {
namespace {

using W = __m256i;

inline W Pair(int a, int b) {
  return _mm256_set1_epi32(
      static_cast<int>(static_cast<uint16_t>(a) | static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

// Sixteen pixels' sums in order (the unpacks and the pack both work within
// each 128-bit half, so the order they break, they restore).
inline W Channel(W luma, W chroma, W coefficients) {
  const W round = _mm256_set1_epi32(128);
  const W lo = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(luma, chroma), coefficients), round), 8);
  const W hi = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(luma, chroma), coefficients), round), 8);
  return _mm256_packs_epi32(lo, hi);
}

// Sixteen pixels: luma y' and chroma d, e (one per pixel) in 16-bit lanes.
inline void Bgra16(W luma, W d, W e, uint8_t* out) {
  const W g = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(25)),
                               _mm256_mullo_epi16(e, _mm256_set1_epi16(52)));
  const W b16 = Channel(luma, d, Pair(298, 516));
  const W g16 = Channel(luma, g, Pair(298, -4));
  const W r16 = Channel(luma, e, Pair(298, 409));
  const W br = _mm256_packus_epi16(b16, r16);                   // per half: B0..7 R0..7
  const W ga = _mm256_packus_epi16(g16, _mm256_set1_epi16(255));
  const W bg = _mm256_unpacklo_epi8(br, ga);
  const W ra = _mm256_unpackhi_epi8(br, ga);
  const W lo = _mm256_unpacklo_epi16(bg, ra);  // pixels 0..3 | 8..11
  const W hi = _mm256_unpackhi_epi16(bg, ra);  // pixels 4..7 | 12..15
  _mm256_storeu_si256(reinterpret_cast<W*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<W*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

void BgraRowAvx2Impl(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* out) {
  const W k16 = _mm256_set1_epi16(16), k128 = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2));
    for (int half = 0; half < 2; ++half) {
      const __m128i uu = half ? _mm_unpackhi_epi8(u, u) : _mm_unpacklo_epi8(u, u);  // each twice
      const __m128i vv = half ? _mm_unpackhi_epi8(v, v) : _mm_unpacklo_epi8(v, v);
      const W luma = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x + 16 * half)));
      Bgra16(_mm256_sub_epi16(luma, k16), _mm256_sub_epi16(_mm256_cvtepu8_epi16(uu), k128),
             _mm256_sub_epi16(_mm256_cvtepu8_epi16(vv), k128), out + 4 * (x + 16 * half));
    }
  }
  if (x < width) BgraRowSse2()(y + x, cb + x / 2, cr + x / 2, width - x, out + 4 * x);
}

}  // namespace

BgraRow BgraRowAvx2() { return __builtin_cpu_supports("avx2") ? BgraRowAvx2Impl : nullptr; }

}  // namespace ox::h264
#endif
