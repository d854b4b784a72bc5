#include "filters/h264/deblock.h"

#include "filters/h264/tables.h"

namespace ox::h264 {
namespace {

inline int Clip51(int v) { return v < 0 ? 0 : (v > 51 ? 51 : v); }

using Thresholds = DeblockThresholds;

// The boundary strength of a macroblock edge between two inter macroblocks
// (clause 8.7.2.1): 2 where either 4x4 block has coefficients, else 1 where
// the vectors differ by 4 or more quarter samples (one reference picture,
// one vector per macroblock), else 0. p and q are the non-zero bits of the
// four block pairs along the edge.
inline void InterEdgeBs(int bs[4], unsigned pBits, unsigned qBits, const int16_t* mvP, const int16_t* mvQ) {
  const int dx = mvP[0] - mvQ[0], dy = mvP[1] - mvQ[1];
  const int mvBs = (dx >= 4 || dx <= -4 || dy >= 4 || dy <= -4) ? 1 : 0;
  for (int i = 0; i < 4; ++i) bs[i] = (((pBits | qBits) >> i) & 1) ? 2 : mvBs;
}

// The transposed raster 4x4 bit mask: its rows are the columns of mask.
inline unsigned Transpose(unsigned x) {
  unsigned t = (x ^ (x >> 3)) & 0x0A0A;
  x ^= t ^ (t << 3);
  t = (x ^ (x >> 6)) & 0x00CC;
  return x ^ t ^ (t << 6);
}
inline unsigned Row(unsigned mask, int row) { return (mask >> (4 * row)) & 15; }

struct EdgeFilter {
  const Context& c;
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  int w, wc;

  // One luma edge and, for edges 0 and 2, the chroma edge there.
  // vertical: an edge between columns; edge: 0..3; bs: per group of 4.
  // (One instance per direction: each kernel call site has one target.)
  template <bool vertical>
  void Edge(int edge, const int bs[4], const Thresholds& tl, const Thresholds& tc) const {
    if ((bs[0] | bs[1] | bs[2] | bs[3]) == 0) return;
    const Dsp& d = c.dsp;
    const bool strong = bs[0] == 4;  // bS 4 covers a whole macroblock edge
    if (tl.alpha && tl.beta) {
      uint8_t* p = vertical ? y + 4 * edge : y + 4 * edge * w;
      if (strong) {
        (vertical ? d.lumaVIntra : d.lumaHIntra)(p, w, tl.alpha, tl.beta);
      } else {
        // tC0 per group, -1 where bS is 0.
        const int8_t* row = tl.tcLuma;
        const int8_t tc0[4] = {row[bs[0]], row[bs[1]], row[bs[2]], row[bs[3]]};
        (vertical ? d.lumaV : d.lumaH)(p, w, tl.alpha, tl.beta, tc0);
      }
    }
    if ((edge & 1) || !tc.alpha || !tc.beta) return;
    const int off = vertical ? 2 * edge : 2 * edge * wc;
    if (strong) {
      (vertical ? d.chromaVIntra : d.chromaHIntra)(cb + off, cr + off, wc, tc.alpha, tc.beta);
    } else {
      const int8_t* row = tc.tcChroma;
      const int8_t t[4] = {row[bs[0]], row[bs[1]], row[bs[2]], row[bs[3]]};
      (vertical ? d.chromaV : d.chromaH)(cb + off, cr + off, wc, tc.alpha, tc.beta, t);
    }
  }
};

// The macroblock edge (towards nb) and the internal edges of one direction.
template <bool vertical>
void FilterDirection(const EdgeFilter& f, const MbInfo& cur, const MbInfo& nb, bool filterEdge0,
                     const Thresholds& inL, const Thresholds& inC) {
  const Context& c = f.c;
  int bs[4];
  // Rows of 4x4 blocks across the edges: columns for vertical edges.
  const unsigned mask = vertical ? Transpose(cur.nzMask) : cur.nzMask;
  // Macroblock edge.
  if (filterEdge0) {
    if (cur.intra || nb.intra) {
      bs[0] = bs[1] = bs[2] = bs[3] = 4;
    } else {
      const unsigned nbMask = vertical ? Transpose(nb.nzMask) : nb.nzMask;
      InterEdgeBs(bs, Row(nbMask, 3), Row(mask, 0), nb.mv, cur.mv);
    }
    f.Edge<vertical>(0, bs, c.deblockTh[(nb.qp + cur.qp + 1) >> 1], c.deblockTh[(nb.qpc + cur.qpc + 1) >> 1]);
  }
  // Internal edges: 3 in intra macroblocks, else 2 where coefficients are
  // on either side (edge e between rows e - 1 and e).
  if (cur.intra) {
    bs[0] = bs[1] = bs[2] = bs[3] = 3;
    for (int e = 1; e < 4; ++e) f.Edge<vertical>(e, bs, inL, inC);
    return;
  }
  const unsigned pairs = mask | (mask >> 4);
  for (int e = 1; e < 4; ++e) {
    const unsigned bits = Row(pairs, e - 1);
    if (!bits) continue;
    for (int i = 0; i < 4; ++i) bs[i] = ((bits >> i) & 1) ? 2 : 0;
    f.Edge<vertical>(e, bs, inL, inC);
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
      t.tcLuma[bs] = int8_t(bs ? v : -1);
      t.tcChroma[bs] = int8_t(bs ? v + 1 : 0);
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
