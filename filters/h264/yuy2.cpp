// Packed YUY2 output (not part of H.264: the decoder object's
// own 4:2:0 -> 4:2:2 conversion with a 6-tap vertical chroma filter).
#include "filters/h264/dsp.h"
#include "filters/h264/h264_decoder.h"

namespace ox::h264 {

void H264ConvertToYuy2(const uint8_t* picture, int width, int height, uint8_t* out) {
  const int wc = width / 2, hc = height / 2;
  const uint8_t* py = picture;
  const uint8_t* pcb = picture + size_t(width) * height;
  const uint8_t* pcr = pcb + size_t(wc) * hc;
  for (int k = 0; k < hc; ++k) {
    for (int half = 0; half < 2; ++half) {
      const int row = 2 * k + half;
      uint8_t* o = out + size_t(row) * 2 * width;
      const uint8_t* y = py + size_t(row) * width;
      const bool edge = k < 3 || k >= hc - 3;
      for (int x = 0; x < wc; ++x) {
        int cbv, crv;
        if (edge) {
          cbv = pcb[size_t(k) * wc + x];
          crv = pcr[size_t(k) * wc + x];
        } else {
          auto filter = [&](const uint8_t* p) {
            auto C = [&](int r) { return int(p[size_t(r) * wc + x]); };
            int v = half == 0 ? 3 * C(k - 3) - 16 * C(k - 2) + 67 * C(k - 1) + 227 * C(k) - 32 * C(k + 1) + 7 * C(k + 2)
                              : 7 * C(k - 2) - 32 * C(k - 1) + 227 * C(k) + 67 * C(k + 1) - 16 * C(k + 2) + 3 * C(k + 3);
            return int(Clip1((v + 128) >> 8));
          };
          cbv = filter(pcb);
          crv = filter(pcr);
        }
        o[4 * x + 0] = y[2 * x];
        o[4 * x + 1] = uint8_t(cbv);
        o[4 * x + 2] = y[2 * x + 1];
        o[4 * x + 3] = uint8_t(crv);
      }
    }
  }
}

}  // namespace ox::h264
