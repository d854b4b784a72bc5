#include "filters/h264/deblock.h"

#include <bit>
#include <cstdint>

#include "filters/h264/tables.h"

namespace ox::h264 {
namespace {

inline int Clip51(int v) { return v < 0 ? 0 : (v > 51 ? 51 : v); }

using Thresholds = DeblockThresholds;

// The four bytes of a word whose bits 0..3 are set in `bits`, as 0xFF.
constexpr uint32_t kGroupBytes[16] = {
    0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
    0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};
static_assert(std::endian::native == std::endian::little, "group g is byte g of the word");

// The transposed raster 4x4 bit mask: its rows are the columns of mask.
inline unsigned Transpose(unsigned x) {
  unsigned t = (x ^ (x >> 3)) & 0x0A0A;
  x ^= t ^ (t << 3);
  t = (x ^ (x >> 6)) & 0x00CC;
  return x ^ t ^ (t << 6);
}
inline unsigned Row(unsigned mask, int row) { return (mask >> (4 * row)) & 15; }

// tC0 of an edge's four groups, one byte each, as the kernels take them:
// luma -1 and chroma 0 where bS is 0.
struct EdgeTc {
  uint32_t luma, chroma;
};

// An edge with bS 2 in the groups of `bits` and `other` (0 or 1) in the
// rest.
inline EdgeTc MixedTc(const Thresholds& tl, const Thresholds& tc, unsigned bits, int other) {
  const uint32_t m = kGroupBytes[bits];
  return {(tl.tcLuma[2] & m) | (tl.tcLuma[other] & ~m), (tc.tcChroma[2] & m) | (tc.tcChroma[other] & ~m)};
}

struct EdgeFilter {
  const Context& c;
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  int w, wc;

  // One luma edge and, for edges 0 and 2, the chroma edge there, with bS
  // below 4. vertical: an edge between columns; edge: 0..3.
  // (One instance per direction: each kernel call site has one target.)
  template <bool vertical>
  void Edge(int edge, EdgeTc t, const Thresholds& tl, const Thresholds& tc) const {
    const Dsp& d = c.dsp;
    if (t.luma != 0xFFFFFFFFu && tl.alpha && tl.beta) {
      uint8_t* p = vertical ? y + 4 * edge : y + 4 * edge * w;
      (vertical ? d.lumaV : d.lumaH)(p, w, tl.alpha, tl.beta, reinterpret_cast<const int8_t*>(&t.luma));
    }
    if ((edge & 1) || !t.chroma || !tc.alpha || !tc.beta) return;
    const int off = vertical ? 2 * edge : 2 * edge * wc;
    (vertical ? d.chromaV : d.chromaH)(cb + off, cr + off, wc, tc.alpha, tc.beta,
                                       reinterpret_cast<const int8_t*>(&t.chroma));
  }

  // A macroblock edge with bS 4.
  template <bool vertical>
  void StrongEdge(const Thresholds& tl, const Thresholds& tc) const {
    const Dsp& d = c.dsp;
    if (tl.alpha && tl.beta) (vertical ? d.lumaVIntra : d.lumaHIntra)(y, w, tl.alpha, tl.beta);
    if (tc.alpha && tc.beta) (vertical ? d.chromaVIntra : d.chromaHIntra)(cb, cr, wc, tc.alpha, tc.beta);
  }
};

// The macroblock edge (towards nb) and the internal edges of one direction,
// with the boundary strengths of clause 8.7.2.1: 4 on a macroblock edge and
// 3 inside when either side is intra; else 2 where either 4x4 block has
// coefficients, else on a macroblock edge 1 where the vectors differ by 4
// or more quarter samples (one reference picture, one vector per
// macroblock), else 0.
template <bool vertical>
void FilterDirection(const EdgeFilter& f, const MbInfo& cur, const MbInfo& nb, bool filterEdge0,
                     const Thresholds& inL, const Thresholds& inC) {
  const Context& c = f.c;
  // Rows of 4x4 blocks across the edges: columns for vertical edges.
  const unsigned mask = vertical ? Transpose(cur.nzMask) : cur.nzMask;
  // Macroblock edge.
  if (filterEdge0) {
    const Thresholds& tl = c.deblockTh[(nb.qp + cur.qp + 1) >> 1];
    const Thresholds& tc = c.deblockTh[(nb.qpc + cur.qpc + 1) >> 1];
    if (cur.intra || nb.intra) {
      f.StrongEdge<vertical>(tl, tc);
    } else {
      const unsigned nbMask = vertical ? Transpose(nb.nzMask) : nb.nzMask;
      const int dx = nb.mv[0] - cur.mv[0], dy = nb.mv[1] - cur.mv[1];
      const int mvBs = (dx >= 4 || dx <= -4 || dy >= 4 || dy <= -4) ? 1 : 0;
      const unsigned bits = Row(nbMask, 3) | Row(mask, 0);
      if (bits | mvBs) f.Edge<vertical>(0, MixedTc(tl, tc, bits, mvBs), tl, tc);
    }
  }
  // Internal edges (edge e between rows e - 1 and e).
  if (cur.intra) {
    const EdgeTc t{inL.tcLuma[3], inC.tcChroma[3]};
    for (int e = 1; e < 4; ++e) f.Edge<vertical>(e, t, inL, inC);
    return;
  }
  const unsigned pairs = mask | (mask >> 4);
  for (int e = 1; e < 4; ++e) {
    const unsigned bits = Row(pairs, e - 1);
    if (bits) f.Edge<vertical>(e, MixedTc(inL, inC, bits, 0), inL, inC);
  }
}

}  // namespace

void SetDeblockThresholds(Context& c) {
  for (int qpav = 0; qpav < 52; ++qpav) {
    DeblockThresholds& t = c.deblockTh[qpav];
    const int ia = Clip51(qpav + c.filterOffsetA);
    const int ib = Clip51(qpav + c.filterOffsetB);
    t.alpha = tables::kAlpha[ia];
    t.beta = tables::kBeta[ib];
    for (int bs = 0; bs < 4; ++bs) {
      const int v = tables::kTc0[ia * 4 + bs];
      t.tcLuma[bs] = uint8_t(bs ? v : -1) * 0x01010101u;
      t.tcChroma[bs] = uint8_t(bs ? v + 1 : 0) * 0x01010101u;
    }
  }
}

void DeblockMacroblock(Context& c, const MbInfo& cur, const MbInfo& left, const MbInfo& top, bool filterLeft,
                       bool filterTop, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  // Internal edges: qPav is the macroblock's own qP.
  const Thresholds& inL = c.deblockTh[cur.qp];
  const Thresholds& inC = c.deblockTh[cur.qpc];
  // Nothing can be filtered when alpha is 0 at every edge (low QPs).
  const bool any = inL.alpha || inC.alpha || (filterLeft && (left.qp > cur.qp || left.qpc > cur.qpc)) ||
                   (filterTop && (top.qp > cur.qp || top.qpc > cur.qpc));
  if (!any) return;

  const int w = c.width;
  const EdgeFilter f{c, y, cb, cr, w, w / 2};
  FilterDirection<true>(f, cur, left, filterLeft, inL, inC);
  FilterDirection<false>(f, cur, top, filterTop, inL, inC);
}

}  // namespace ox::h264
