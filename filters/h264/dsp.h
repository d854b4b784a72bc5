// DSP kernels of the core as a struct of function pointers (style note (d)):
// filled once from the plain C++ reference kernels and overridden by the
// SSE2 versions, then by AVX2 ones where the CPU has AVX2 (chosen once, when
// the core is created). Every optimized pointer is checked
// against its reference on random input by dsp_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::h264 {

struct Dsp {
  // Luma sample interpolation of a 16x16 block, clause 8.4.2.2.1, indexed
  // by xFrac + 4 * yFrac. src points at the integer sample of the block's
  // top-left corner; the kernels read columns -2..18 when xFrac is not 0,
  // else 0..15, and rows -2..18 when yFrac is not 0, else 0..15.
  using LumaMc = void (*)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride);
  LumaMc lumaMc[16];
  // Chroma sample interpolation of the 8x8 Cb and Cr blocks of a
  // macroblock, clause 8.4.2.2.2, eighth sample fractions 0..7 (one vector,
  // one stride per side for both planes). Reads a 9x9 area from each source.
  void (*chromaMc)(uint8_t* dstCb, uint8_t* dstCr, ptrdiff_t dstStride, const uint8_t* srcCb,
                   const uint8_t* srcCr, ptrdiff_t srcStride, int xFrac, int yFrac);

  // 4x4 residual: the inverse transform of clause 8.5.12.2 with (x + 32) >> 6,
  // added to dst with clipping to 0..255 (clause 8.5.14). Clears the block.
  void (*idctAdd)(uint8_t* dst, ptrdiff_t stride, int16_t* block);
  // The same for a block whose only non-zero coefficient is block[0].
  void (*idctDcAdd)(uint8_t* dst, ptrdiff_t stride, int16_t* block);
  // idctAdd of the four 4x4 blocks of an 8x8 area (top-left, top-right,
  // bottom-left, bottom-right); an all-zero block leaves its samples as
  // they are.
  void (*idctAdd8x8)(uint8_t* dst, ptrdiff_t stride, int16_t (*blocks)[16]);
  // idctDcAdd of the four 4x4 blocks of an 8x8 area (raster order,
  // only block[k][0] may be non-zero).
  void (*dcAdd8x8)(uint8_t* dst, ptrdiff_t stride, int16_t (*blocks)[16]);

  // Deblocking of one edge, clauses 8.7.2.3 and 8.7.2.4. "V" filters across
  // a vertical edge (the samples p left of pix, q from pix on, 16 rows for
  // luma, 8 for chroma); "H" across a horizontal edge (p above pix).
  // Luma, bS < 4: tc0[i] is tC0 for the i-th group of 4 samples along the
  // edge, -1 where bS is 0. Chroma, bS < 4: tc[i] = tC0 + 1 for the i-th
  // group of 2 samples, 0 where bS is 0. Intra: bS 4 on the whole edge.
  void (*lumaV)(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0);
  void (*lumaH)(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0);
  void (*lumaVIntra)(uint8_t* pix, ptrdiff_t stride, int alpha, int beta);
  void (*lumaHIntra)(uint8_t* pix, ptrdiff_t stride, int alpha, int beta);
  // Chroma kernels filter the same edge of Cb and Cr (same stride).
  void (*chromaV)(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, int alpha, int beta, const int8_t* tc);
  void (*chromaH)(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, int alpha, int beta, const int8_t* tc);
  void (*chromaVIntra)(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, int alpha, int beta);
  void (*chromaHIntra)(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, int alpha, int beta);
};

// The plain C++ kernels only.
void InitDspReference(Dsp* dsp);
// The fastest kernels for this machine.
void InitDsp(Dsp* dsp);
// Whether SSE2 kernels are built in (x86-64 always has SSE2).
bool DspHasSse2();
// The SSE2 kernels over the reference ones (no-op without SSE2).
void InitDspSse2(Dsp* dsp);
// Whether the AVX2 kernels are built in and this CPU runs them.
bool DspHasAvx2();
// The AVX2 kernels over the others (only where DspHasAvx2()).
void InitDspAvx2(Dsp* dsp);

inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace ox::h264
