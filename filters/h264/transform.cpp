/*
 * Supplies the scaling factors for 4x4 residual blocks and computes the scaled DC values of luma
 * and chroma. The factor table is built once, on first use, and shared by all callers;
 * InverseChromaDc takes its factor from it, while InverseLumaDc works from the base values.
 */
#include "filters/h264/transform.h"

#include "filters/h264/tables.h"

namespace ox::h264 {
namespace {

// The factor doubles with every 6 steps of QP: at QP 12, position 0, it is 10 << 2 = 40.
struct ScaleTable {
  int32_t v[52][16];
  ScaleTable() {
    for (int qp = 0; qp < 52; ++qp) {
      for (int k = 0; k < 16; ++k) v[qp][k] = int32_t(tables::kNormAdjust4x4[(qp % 6) * 16 + k]) << (qp / 6);
    }
  }
};

const ScaleTable& Scales() {
  static const ScaleTable t;
  return t;
}

}  // namespace

const int32_t* Scale4x4(int qp) { return Scales().v[qp]; }

void InverseLumaDc(const int32_t c[16], int qp, int16_t out[16]) {
  // f = A * c * A with A the 4x4 Hadamard matrix of equation 8-320.
  int32_t t[16];
  for (int i = 0; i < 4; ++i) {  // rows
    const int32_t* r = c + 4 * i;
    int32_t s0 = r[0] + r[1], s1 = r[0] - r[1], s2 = r[2] + r[3], s3 = r[2] - r[3];
    t[4 * i + 0] = s0 + s2;
    t[4 * i + 1] = s0 - s2;
    t[4 * i + 2] = s1 - s3;
    t[4 * i + 3] = s1 + s3;
  }
  // LevelScale4x4(qP % 6, 0, 0) = 16 * v[m][0].
  const int32_t ls = 16 * int32_t(tables::kNormAdjust4x4[(qp % 6) * 16]);
  // Below QP 36 the net shift is to the right and needs rounding: at QP 0, f = 1 gives (160 + 32)
  // >> 6 = 3. From 36 on it is a left shift and exact.
  const int q6 = qp / 6;
  for (int j = 0; j < 4; ++j) {  // columns
    int32_t s0 = t[j] + t[4 + j], s1 = t[j] - t[4 + j], s2 = t[8 + j] + t[12 + j], s3 = t[8 + j] - t[12 + j];
    int32_t f[4] = {s0 + s2, s0 - s2, s1 - s3, s1 + s3};
    for (int i = 0; i < 4; ++i) {
      // Equations 8-321 and 8-322.
      int32_t d = qp >= 36 ? (f[i] * ls) << (q6 - 6) : (f[i] * ls + (1 << (5 - q6))) >> (6 - q6);
      out[4 * i + j] = int16_t(d);
    }
  }
}

void InverseChromaDc(const int32_t c[4], int qpc, int16_t out[4]) {
  // f = [1 1; 1 -1] * c * [1 1; 1 -1], equation 8-328.
  int32_t a = c[0] + c[1], b = c[0] - c[1], d = c[2] + c[3], e = c[2] - c[3];
  int32_t f[4] = {a + d, b + e, a - d, b - e};
  // Equation 8-330: ((f * LevelScale4x4(QPc % 6, 0, 0)) << (QPc / 6)) >> 5,
  // LevelScale4x4 being 16 * v: (f * Scale4x4(QPc)[0]) >> 1.
  const int32_t v = Scale4x4(qpc)[0];
  for (int k = 0; k < 4; ++k) out[k] = int16_t((f[k] * v) >> 1);
}

}  // namespace ox::h264
