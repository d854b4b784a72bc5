// Packed YUY2 output (not part of H.264: the decoder object's
// own 4:2:0 -> 4:2:2 conversion with a 6-tap vertical chroma filter).
#include <algorithm>
#include <cstddef>

#include "filters/h264/dsp.h"
#include "filters/h264/h264_decoder.h"

namespace ox::h264 {
namespace {

// Chroma samples filtered at a time (a row of them on the stack).
constexpr int kSpan = 256;

// The vertical filter over n samples of six chroma rows r[0..5]: the taps
// 3, -16, 67, 227, -32, 7 from r[0] to r[5] (the odd luma row of a pair
// takes its rows in the opposite order).
void FilterRows(const uint8_t* const r[6], int n, uint8_t* out) {
  const uint8_t *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3], *r4 = r[4], *r5 = r[5];
  for (int x = 0; x < n; ++x) {
    const int v = 3 * r0[x] - 16 * r1[x] + 67 * r2[x] + 227 * r3[x] - 32 * r4[x] + 7 * r5[x];
    out[x] = Clip1((v + 128) >> 8);
  }
}

// n pairs of luma samples with their chroma into packed Y0 Cb Y1 Cr.
void Pack(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* o) {
  for (int x = 0; x < n; ++x) {
    o[4 * x + 0] = y[2 * x];
    o[4 * x + 1] = cb[x];
    o[4 * x + 2] = y[2 * x + 1];
    o[4 * x + 3] = cr[x];
  }
}

}  // namespace

void H264ConvertToYuy2(const uint8_t* picture, int width, int height, uint8_t* out) {
  const int wc = width / 2, hc = height / 2;
  const uint8_t* py = picture;
  const uint8_t* pcb = picture + size_t(width) * height;
  const uint8_t* pcr = pcb + size_t(wc) * hc;
  uint8_t cbRow[kSpan], crRow[kSpan];
  for (int k = 0; k < hc; ++k) {
    // The first and last three chroma rows are repeated, not filtered.
    const bool edge = k < 3 || k >= hc - 3;
    for (int half = 0; half < 2; ++half) {
      const int row = 2 * k + half;
      uint8_t* o = out + size_t(row) * 2 * width;
      const uint8_t* y = py + size_t(row) * width;
      if (edge) {
        Pack(y, pcb + size_t(k) * wc, pcr + size_t(k) * wc, wc, o);
        continue;
      }
      // Rows k - 3 .. k + 2 for the even luma row, k + 3 .. k - 2 for the odd one.
      const int first = half == 0 ? k - 3 : k + 3, step = half == 0 ? 1 : -1;
      for (int x0 = 0; x0 < wc; x0 += kSpan) {
        const int n = std::min(kSpan, wc - x0);
        const uint8_t* rb[6];
        const uint8_t* rr[6];
        for (int t = 0; t < 6; ++t) {
          const size_t at = size_t(first + step * t) * wc + x0;
          rb[t] = pcb + at;
          rr[t] = pcr + at;
        }
        FilterRows(rb, n, cbRow);
        FilterRows(rr, n, crRow);
        Pack(y + 2 * x0, cbRow, crRow, n, o + 4 * x0);
      }
    }
  }
}

}  // namespace ox::h264
