// The plain and SSE2 row kernels of the BGRA conversion, and the picture
// conversion that runs the fastest one.
#include "filters/h264/bgra.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/h264/h264_decoder.h"

namespace ox::h264 {

namespace {

inline uint8_t Clip8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void BgraRowReference(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const int c = 298 * (y[x] - 16) + 128, d = cb[x / 2] - 128, e = cr[x / 2] - 128;
    out[4 * x + 0] = Clip8((c + 516 * d) >> 8);
    out[4 * x + 1] = Clip8((c - 100 * d - 208 * e) >> 8);
    out[4 * x + 2] = Clip8((c + 409 * e) >> 8);
    out[4 * x + 3] = 0xFF;
  }
}

#if defined(__SSE2__)
namespace {

// The three sums of a pixel as pairs of 16-bit lanes multiplied and added
// into 32 bits (pmaddwd), exact for every input:
//   blue  298 y' + 516 d
//   green 298 y' -   4 g   with g = 25 d + 52 e (|g| < 2^14), = 298 y' - 100 d - 208 e
//   red   298 y' + 409 e
// with y' = y - 16, d = cb - 128, e = cr - 128; then + 128, >> 8 and
// saturation to 0..255 (through 16 bits, where every sum fits).
inline __m128i Pair(int a, int b) {
  return _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(a) | static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

inline __m128i Channel(__m128i luma, __m128i chroma, __m128i coefficients) {
  const __m128i round = _mm_set1_epi32(128);
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(luma, chroma), coefficients), round), 8);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(luma, chroma), coefficients), round), 8);
  return _mm_packs_epi32(lo, hi);
}

// Eight pixels: luma y' and chroma d, e (one per pixel) in 16-bit lanes.
inline void Bgra8(__m128i luma, __m128i d, __m128i e, uint8_t* out) {
  const __m128i g = _mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(25)), _mm_mullo_epi16(e, _mm_set1_epi16(52)));
  const __m128i b16 = Channel(luma, d, Pair(298, 516));
  const __m128i g16 = Channel(luma, g, Pair(298, -4));
  const __m128i r16 = Channel(luma, e, Pair(298, 409));
  const __m128i br = _mm_packus_epi16(b16, r16);                         // B0..7 R0..7
  const __m128i ga = _mm_packus_epi16(g16, _mm_set1_epi16(255));        // G0..7 A0..7
  const __m128i bg = _mm_unpacklo_epi8(br, ga);                          // B0 G0 B1 G1 ...
  const __m128i ra = _mm_unpackhi_epi8(br, ga);                          // R0 A0 R1 A1 ...
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

void BgraRowSse2Impl(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
    const __m128i uu = _mm_unpacklo_epi8(u, u), vv = _mm_unpacklo_epi8(v, v);  // each twice
    Bgra8(_mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), k16), _mm_sub_epi16(_mm_unpacklo_epi8(uu, zero), k128),
          _mm_sub_epi16(_mm_unpacklo_epi8(vv, zero), k128), out + 4 * x);
    Bgra8(_mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), k16), _mm_sub_epi16(_mm_unpackhi_epi8(uu, zero), k128),
          _mm_sub_epi16(_mm_unpackhi_epi8(vv, zero), k128), out + 4 * x + 32);
  }
  // The last pixels (x is even: the chroma samples line up).
  if (x < width) BgraRowReference(y + x, cb + x / 2, cr + x / 2, width - x, out + 4 * x);
}

}  // namespace

BgraRow BgraRowSse2() { return BgraRowSse2Impl; }
#else
BgraRow BgraRowSse2() { return nullptr; }
#endif

#if !defined(OX_H264_HAVE_AVX2)
BgraRow BgraRowAvx2() { return nullptr; }
#endif

BgraRow BestBgraRow() {
  static const BgraRow best = [] {
    if (BgraRow avx2 = BgraRowAvx2()) return avx2;
    if (BgraRow sse2 = BgraRowSse2()) return sse2;
    return static_cast<BgraRow>(BgraRowReference);
  }();
  return best;
}

void H264ConvertToBgra(const uint8_t* picture, int codedWidth, int codedHeight, int width, int height,
                       uint8_t* out, ptrdiff_t outStride) {
  const BgraRow row = BestBgraRow();
  const size_t lumaSize = static_cast<size_t>(codedWidth) * codedHeight;
  const uint8_t* cb = picture + lumaSize;
  const uint8_t* cr = cb + lumaSize / 4;
  for (int r = 0; r < height; ++r) {
    const size_t chroma = static_cast<size_t>(r / 2) * (codedWidth / 2);
    row(picture + static_cast<size_t>(r) * codedWidth, cb + chroma, cr + chroma, width, out + r * outStride);
  }
}

}  // namespace ox::h264
