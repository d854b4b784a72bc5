#include "filters/h264/inter_pred.h"

#include <algorithm>
#include <cstring>

namespace ox::h264 {
namespace {

inline int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Copies the w x h area at (x0, y0) of a plane into dst (stride ds), taking
// samples outside the plane from the nearest edge (clause 8.4.2.2: the
// reference sample coordinates are clipped to the picture).
void EmulateEdge(uint8_t* dst, int ds, const uint8_t* plane, int pw, int ph, int x0, int y0, int w, int h) {
  // Per row: samples left of the plane, inside it, right of it.
  const int left = std::clamp(-x0, 0, w);
  const int right = std::clamp(x0 + w - pw, 0, w - left);
  const int mid = w - left - right;
  for (int r = 0; r < h; ++r) {
    const int sy = std::clamp(y0 + r, 0, ph - 1);
    const uint8_t* src = plane + size_t(sy) * pw;
    uint8_t* d = dst + r * ds;
    std::memset(d, src[0], size_t(left));
    if (mid > 0) std::memcpy(d + left, src + x0 + left, size_t(mid));
    std::memset(d + left + mid, src[pw - 1], size_t(right));
  }
}

}  // namespace

MvNeighbours GatherMvNeighbours(const Context& c, const MbInfo& topLeft) {
  const MbState& m = c.mb;
  MvNeighbours n{};
  // Clause 8.4.1.3.2: an intra or unavailable neighbour has refIdx -1 and
  // vector (0, 0).
  auto take = [](bool avail, const MbInfo& info, int& ref, int16_t* mv) {
    if (avail && !info.intra) {
      ref = 0;
      mv[0] = info.mv[0];
      mv[1] = info.mv[1];
    } else {
      ref = -1;
      mv[0] = mv[1] = 0;
    }
  };
  n.availA = m.availA;
  n.availB = m.availB;
  take(m.availA, c.left, n.refA, n.mvA);
  take(m.availB, c.top[m.x], n.refB, n.mvB);
  // C, or D when C is not available (clause 8.4.1.3.2).
  if (m.availC) {
    n.availC = true;
    take(true, c.top[m.x + 1], n.refC, n.mvC);
  } else {
    n.availC = m.availD;
    take(m.availD, topLeft, n.refC, n.mvC);
  }
  return n;
}

void PredictMv16x16(const MvNeighbours& nIn, int16_t mvp[2]) {
  MvNeighbours n = nIn;
  // Clause 8.4.1.3.1: B and C not available and A available: use A for both.
  if (!n.availB && !n.availC && n.availA) {
    n.refB = n.refC = n.refA;
    n.mvB[0] = n.mvC[0] = n.mvA[0];
    n.mvB[1] = n.mvC[1] = n.mvA[1];
  }
  const int matches = (n.refA == 0) + (n.refB == 0) + (n.refC == 0);
  if (matches == 1) {
    const int16_t* mv = n.refA == 0 ? n.mvA : (n.refB == 0 ? n.mvB : n.mvC);
    mvp[0] = mv[0];
    mvp[1] = mv[1];
    return;
  }
  mvp[0] = int16_t(Median(n.mvA[0], n.mvB[0], n.mvC[0]));
  mvp[1] = int16_t(Median(n.mvA[1], n.mvB[1], n.mvC[1]));
}

void PredictMvSkip(const MvNeighbours& n, int16_t mv[2]) {
  // Clause 8.4.1.1: (0, 0) when A or B is not available, or either has
  // refIdx 0 and a zero vector.
  if (!n.availA || !n.availB || (n.refA == 0 && n.mvA[0] == 0 && n.mvA[1] == 0) ||
      (n.refB == 0 && n.mvB[0] == 0 && n.mvB[1] == 0)) {
    mv[0] = mv[1] = 0;
    return;
  }
  PredictMv16x16(n, mv);
}

void PredictInter(Context& c, int mbx, int mby, const int16_t mv[2]) {
  MbBuffers& b = *c.buf;
  const int w = c.width, h = c.height;
  const uint8_t* ref = c.ref;
  // Luma: 16x16 at quarter precision; the 6-tap filter reads 2 samples
  // before and 3 after.
  const int xi = 16 * mbx + (mv[0] >> 2), yi = 16 * mby + (mv[1] >> 2);
  const int fx = mv[0] & 3, fy = mv[1] & 3;
  const int frac = fx + 4 * fy;
  // The macroblocks to the right most often move like this one: fetch the
  // reference rows they will read, 64 samples on, four luma rows and two
  // rows of each chroma plane per macroblock (four macroblocks cover the
  // block's rows), before the interpolation needs them.
  {
    const int px = std::clamp(xi + 64, 0, w - 1);
    const int py = std::clamp(yi + 4 * (mbx & 3), 0, h - 4);
    const uint8_t* p = ref + size_t(py) * w + px;
    for (int k = 0; k < 4; ++k) __builtin_prefetch(p + k * w);
  }
  const uint8_t* src;
  ptrdiff_t ss;
  // The kernels read columns -2..18 only with a horizontal fraction (else
  // 0..15), rows likewise.
  const int x0 = fx ? xi - 2 : xi, x1 = fx ? xi + 18 : xi + 15;
  const int y0 = fy ? yi - 2 : yi, y1 = fy ? yi + 18 : yi + 15;
  if (x0 >= 0 && y0 >= 0 && x1 < w && y1 < h) {
    src = ref + size_t(yi) * w + xi;
    ss = w;
  } else {
    EmulateEdge(c.edgeBuf, kEdgeStrideY, ref, w, h, xi - 2, yi - 2, 21, 21);
    src = c.edgeBuf + 2 * kEdgeStrideY + 2;
    ss = kEdgeStrideY;
  }
  c.dsp.lumaMc[frac](b.y + kMbStrideY + 16, kMbStrideY, src, ss);

  // Chroma: the same vector at eighth precision on the half-size planes
  // (clause 8.4.1.4, 8.4.2.2.2).
  const int wc = w / 2, hc = h / 2;
  const int xc = 8 * mbx + (mv[0] >> 3), yc = 8 * mby + (mv[1] >> 3);
  const int cfx = mv[0] & 7, cfy = mv[1] & 7;
  const uint8_t* planes[2] = {ref + size_t(w) * h, ref + size_t(w) * h + size_t(wc) * hc};
  {
    const int px = std::clamp(xc + 64, 0, wc - 1);
    const int py = std::clamp(yc + 2 * (mbx & 3), 0, hc - 2);
    const size_t at = size_t(py) * wc + px;
    for (int k = 0; k < 2; ++k) {
      __builtin_prefetch(planes[0] + at + k * wc);
      __builtin_prefetch(planes[1] + at + k * wc);
    }
  }
  uint8_t* dsts[2] = {b.cb + kMbStrideC + 8, b.cr + kMbStrideC + 8};
  if (xc >= 0 && yc >= 0 && xc + 8 < wc && yc + 8 < hc) {
    const size_t at = size_t(yc) * wc + xc;
    c.dsp.chromaMc(dsts[0], dsts[1], kMbStrideC, planes[0] + at, planes[1] + at, wc, cfx, cfy);
  } else {
    uint8_t* e[2];
    for (int ic = 0; ic < 2; ++ic) {
      e[ic] = c.edgeBuf + kEdgeStrideY * 21 + ic * kEdgeStrideC * 9;
      EmulateEdge(e[ic], kEdgeStrideC, planes[ic], wc, hc, xc, yc, 9, 9);
    }
    c.dsp.chromaMc(dsts[0], dsts[1], kMbStrideC, e[0], e[1], kEdgeStrideC, cfx, cfy);
  }
}

}  // namespace ox::h264
