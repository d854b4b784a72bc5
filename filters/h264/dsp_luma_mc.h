// The sixteen luma interpolation kernels (clause 8.4.2.2.1) composed from
// three half-sample kernels H (the horizontal b, the vertical h and the
// centre j, each for a 16x16 block): the SSE2 and AVX2 builds share the
// composition. Included by one translation unit per instruction set; every
// name is internal to it.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "filters/h264/dsp.h"

namespace ox::h264 {
namespace {

// H provides:
//   static __m128i HalfHRow(const uint8_t* s);  b of one row of 16
//   static void HalfVBlock(__m128i out[16], const uint8_t* s, ptrdiff_t ss);
//   static void HalfHVBlock(__m128i out[16], const uint8_t* s, ptrdiff_t ss);
template <class H>
struct LumaMcKernels {
  using V = __m128i;
  static V Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  // Store to dst (stride ds) the result of op(row index) for 16 rows.
  template <typename F>
  static void Rows16(uint8_t* dst, ptrdiff_t ds, F op) {
    for (int y = 0; y < 16; ++y) _mm_storeu_si128(reinterpret_cast<V*>(dst + y * ds), op(y));
  }

  static void Mc00(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    Rows16(d, ds, [&](int y) { return Load16(s + y * ss); });
  }
  static void Mc20(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    Rows16(d, ds, [&](int y) { return H::HalfHRow(s + y * ss); });
  }
  static void Mc10(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    Rows16(d, ds, [&](int y) { return _mm_avg_epu8(H::HalfHRow(s + y * ss), Load16(s + y * ss)); });
  }
  static void Mc30(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    Rows16(d, ds, [&](int y) { return _mm_avg_epu8(H::HalfHRow(s + y * ss), Load16(s + y * ss + 1)); });
  }
  static void Mc02(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    V v[16];
    H::HalfVBlock(v, s, ss);
    Rows16(d, ds, [&](int y) { return v[y]; });
  }
  static void Mc01(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    V v[16];
    H::HalfVBlock(v, s, ss);
    Rows16(d, ds, [&](int y) { return _mm_avg_epu8(v[y], Load16(s + y * ss)); });
  }
  static void Mc03(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    V v[16];
    H::HalfVBlock(v, s, ss);
    Rows16(d, ds, [&](int y) { return _mm_avg_epu8(v[y], Load16(s + (y + 1) * ss)); });
  }
  // e, g, p, r: b (or s, one row down) with h (or m, one column right).
  template <int kDy, int kDx>
  static void McDiag(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    V v[16];
    H::HalfVBlock(v, s + kDx, ss);
    Rows16(d, ds, [&](int y) { return _mm_avg_epu8(v[y], H::HalfHRow(s + (y + kDy) * ss)); });
  }
  static void Mc22(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    V j[16];
    H::HalfHVBlock(j, s, ss);
    Rows16(d, ds, [&](int y) { return j[y]; });
  }
  // f, q: j with b (or s); i, k: j with h (or m).
  template <int kDy>
  static void McJH(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    V j[16];
    H::HalfHVBlock(j, s, ss);
    Rows16(d, ds, [&](int y) { return _mm_avg_epu8(j[y], H::HalfHRow(s + (y + kDy) * ss)); });
  }
  template <int kDx>
  static void McJV(uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss) {
    V j[16], v[16];
    H::HalfHVBlock(j, s, ss);
    H::HalfVBlock(v, s + kDx, ss);
    Rows16(d, ds, [&](int y) { return _mm_avg_epu8(j[y], v[y]); });
  }

  static void Fill(Dsp::LumaMc mc[16]) {
    const Dsp::LumaMc k[16] = {Mc00,           Mc10,           Mc20,    Mc30,
                               Mc01,           McDiag<0, 0>,   McJH<0>, McDiag<0, 1>,
                               Mc02,           McJV<0>,        Mc22,    McJV<1>,
                               Mc03,           McDiag<1, 0>,   McJH<1>, McDiag<1, 1>};
    for (int i = 0; i < 16; ++i) mc[i] = k[i];
  }
};

}  // namespace
}  // namespace ox::h264
