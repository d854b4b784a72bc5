/*
 * Builds the predicted samples of intra macroblocks in place, each kernel reading the row above
 * and the column left of dst and writing only the block itself. The decoder picks a kernel by
 * indexing one of three tables with the prediction mode, so the table order is part of the
 * contract. Directional 4x4 kernels first gather their neighbours into an Edge4 and filter along
 * it; the simpler ones read around dst directly. The kernels in the tables do not check
 * availability: the caller must already have chosen a DC variant that suits the missing sides, or
 * for chroma call PredChromaDc with the flags.
 */
#include "filters/h264/intra_pred.h"

#include <cstring>

#include "filters/h264/dsp.h"

namespace ox::h264 {
namespace {

// The 13 neighbour samples of a 4x4 block, as in clause 8.3.1.2:
// p[-1, y] for y = 3..0, p[-1, -1], p[x, -1] for x = 0..7.
struct Edge4 {
  // The samples run as one line from bottom left, up through the corner, to above right: e[0] is
  // L(3), e[4] the corner, e[12] is T(7). L(-1) and T(-1) both give e[4], which lets the kernels
  // filter across the corner without a special index.
  int e[13];
  int L(int y) const { return e[3 - y]; }  // p[-1, y], y = -1..3
  int T(int x) const { return e[5 + x]; }  // p[x, -1], x = -1..7
};

// Reads the left column, corner and above row whether or not the mode uses them, so that memory
// must be readable. The last four samples come through tr rather than from dst - s + 4, because
// the caller may pass a substitute there.
inline Edge4 LoadEdge(const uint8_t* dst, ptrdiff_t s, const uint8_t* tr) {
  Edge4 g;
  for (int y = 0; y < 4; ++y) g.e[3 - y] = dst[y * s - 1];
  g.e[4] = dst[-s - 1];
  for (int x = 0; x < 4; ++x) g.e[5 + x] = dst[-s + x];
  for (int x = 0; x < 4; ++x) g.e[9 + x] = tr[x];
  return g;
}

inline void Fill4(uint8_t* dst, ptrdiff_t s, int v) {
  for (int y = 0; y < 4; ++y) std::memset(dst + y * s, v, 4);
}

// 8.3.1.2.1 Vertical
void P4Vertical(uint8_t* d, ptrdiff_t s, const uint8_t*) {
  for (int y = 0; y < 4; ++y) std::memcpy(d + y * s, d - s, 4);
}
// 8.3.1.2.2 Horizontal
void P4Horizontal(uint8_t* d, ptrdiff_t s, const uint8_t*) {
  for (int y = 0; y < 4; ++y) std::memset(d + y * s, d[y * s - 1], 4);
}
// 8.3.1.2.3 DC
void P4Dc(uint8_t* d, ptrdiff_t s, const uint8_t*) {
  // The start value is half the divisor, for rounding: four samples of 100 and four of 103 give (4
  // + 812) >> 3 = 102. The one-sided variants add four samples, hence 2 and a shift by 2.
  int sum = 4;
  for (int i = 0; i < 4; ++i) sum += d[-s + i] + d[i * s - 1];
  Fill4(d, s, sum >> 3);
}
void P4LeftDc(uint8_t* d, ptrdiff_t s, const uint8_t*) {
  int sum = 2;
  for (int i = 0; i < 4; ++i) sum += d[i * s - 1];
  Fill4(d, s, sum >> 2);
}
void P4TopDc(uint8_t* d, ptrdiff_t s, const uint8_t*) {
  int sum = 2;
  for (int i = 0; i < 4; ++i) sum += d[-s + i];
  Fill4(d, s, sum >> 2);
}
void P4Dc128(uint8_t* d, ptrdiff_t s, const uint8_t*) { Fill4(d, s, 128); }

// 8.3.1.2.4 Diagonal_Down_Left
void P4DiagDownLeft(uint8_t* d, ptrdiff_t s, const uint8_t* tr) {
  Edge4 g = LoadEdge(d, s, tr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The last sample would need T(8), one past the end of e, so T(7) is counted again in its
      // place.
      int v = (x == 3 && y == 3) ? (g.T(6) + 3 * g.T(7) + 2) >> 2
                                 : (g.T(x + y) + 2 * g.T(x + y + 1) + g.T(x + y + 2) + 2) >> 2;
      d[y * s + x] = uint8_t(v);
    }
  }
}
// 8.3.1.2.5 Diagonal_Down_Right
void P4DiagDownRight(uint8_t* d, ptrdiff_t s, const uint8_t* tr) {
  Edge4 g = LoadEdge(d, s, tr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int v;
      if (x > y) {
        v = (g.T(x - y - 2) + 2 * g.T(x - y - 1) + g.T(x - y) + 2) >> 2;
      } else if (x < y) {
        v = (g.L(y - x - 2) + 2 * g.L(y - x - 1) + g.L(y - x) + 2) >> 2;
      } else {
        v = (g.T(0) + 2 * g.T(-1) + g.L(0) + 2) >> 2;
      }
      d[y * s + x] = uint8_t(v);
    }
  }
}
// 8.3.1.2.6 Vertical_Right
void P4VerticalRight(uint8_t* d, ptrdiff_t s, const uint8_t* tr) {
  Edge4 g = LoadEdge(d, s, tr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // z selects the filter: even from 0 up averages two above samples, odd takes three, -1 is
      // centred on the corner, and -2 and -3 (x = 0, y = 2 or 3) run down the left column. At x =
      // 0, y = 2 the last case reads L(1), L(0) and L(-1), the corner.
      int z = 2 * x - y, v;
      if (z >= 0 && (z & 1) == 0) {
        v = (g.T(x - (y >> 1) - 1) + g.T(x - (y >> 1)) + 1) >> 1;
      } else if (z >= 0) {
        v = (g.T(x - (y >> 1) - 2) + 2 * g.T(x - (y >> 1) - 1) + g.T(x - (y >> 1)) + 2) >> 2;
      } else if (z == -1) {
        v = (g.L(0) + 2 * g.L(-1) + g.T(0) + 2) >> 2;
      } else {
        v = (g.L(y - 1) + 2 * g.L(y - 2) + g.L(y - 3) + 2) >> 2;
      }
      d[y * s + x] = uint8_t(v);
    }
  }
}
// 8.3.1.2.7 Horizontal_Down
void P4HorizontalDown(uint8_t* d, ptrdiff_t s, const uint8_t* tr) {
  Edge4 g = LoadEdge(d, s, tr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Mirrors P4VerticalRight with x and y, and L and T, exchanged.
      int z = 2 * y - x, v;
      if (z >= 0 && (z & 1) == 0) {
        v = (g.L(y - (x >> 1) - 1) + g.L(y - (x >> 1)) + 1) >> 1;
      } else if (z >= 0) {
        v = (g.L(y - (x >> 1) - 2) + 2 * g.L(y - (x >> 1) - 1) + g.L(y - (x >> 1)) + 2) >> 2;
      } else if (z == -1) {
        v = (g.L(0) + 2 * g.L(-1) + g.T(0) + 2) >> 2;
      } else {
        v = (g.T(x - 1) + 2 * g.T(x - 2) + g.T(x - 3) + 2) >> 2;
      }
      d[y * s + x] = uint8_t(v);
    }
  }
}
// 8.3.1.2.8 Vertical_Left
void P4VerticalLeft(uint8_t* d, ptrdiff_t s, const uint8_t* tr) {
  Edge4 g = LoadEdge(d, s, tr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The largest i is 4, so the three-tap case reads up to T(6), and the above-right samples
      // matter here as well.
      int i = x + (y >> 1), v;
      if ((y & 1) == 0) {
        v = (g.T(i) + g.T(i + 1) + 1) >> 1;
      } else {
        v = (g.T(i) + 2 * g.T(i + 1) + g.T(i + 2) + 2) >> 2;
      }
      d[y * s + x] = uint8_t(v);
    }
  }
}
// 8.3.1.2.9 Horizontal_Up
void P4HorizontalUp(uint8_t* d, ptrdiff_t s, const uint8_t* tr) {
  Edge4 g = LoadEdge(d, s, tr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int z = x + 2 * y, i = y + (x >> 1), v;
      // The left column ends at L(3). Beyond z = 5 there is nothing left to interpolate, and z = 5
      // itself (i = 2) would need L(4), so L(3) is weighted three times instead.
      if (z > 5) {
        v = g.L(3);
      } else if (z == 5) {
        v = (g.L(2) + 3 * g.L(3) + 2) >> 2;
      } else if ((z & 1) == 0) {
        v = (g.L(i) + g.L(i + 1) + 1) >> 1;
      } else {
        v = (g.L(i) + 2 * g.L(i + 1) + g.L(i + 2) + 2) >> 2;
      }
      d[y * s + x] = uint8_t(v);
    }
  }
}

// ---- 16x16, clause 8.3.3 ----------------------------------------------------

inline void Fill16(uint8_t* d, ptrdiff_t s, int v) {
  for (int y = 0; y < 16; ++y) std::memset(d + y * s, v, 16);
}
void P16Vertical(uint8_t* d, ptrdiff_t s) {
  for (int y = 0; y < 16; ++y) std::memcpy(d + y * s, d - s, 16);
}
void P16Horizontal(uint8_t* d, ptrdiff_t s) {
  for (int y = 0; y < 16; ++y) std::memset(d + y * s, d[y * s - 1], 16);
}
void P16Dc(uint8_t* d, ptrdiff_t s) {
  int sum = 16;
  for (int i = 0; i < 16; ++i) sum += d[-s + i] + d[i * s - 1];
  Fill16(d, s, sum >> 5);
}
void P16LeftDc(uint8_t* d, ptrdiff_t s) {
  int sum = 8;
  for (int i = 0; i < 16; ++i) sum += d[i * s - 1];
  Fill16(d, s, sum >> 4);
}
void P16TopDc(uint8_t* d, ptrdiff_t s) {
  int sum = 8;
  for (int i = 0; i < 16; ++i) sum += d[-s + i];
  Fill16(d, s, sum >> 4);
}
void P16Dc128(uint8_t* d, ptrdiff_t s) { Fill16(d, s, 128); }
// 8.3.3.4 Plane
void P16Plane(uint8_t* d, ptrdiff_t s) {
  const uint8_t* top = d - s;  // top[-1] is p[-1, -1]
  int h = 0, v = 0;
  for (int i = 0; i < 8; ++i) {
    // At i = 7 both sums reach the corner, as top[-1] and d[-s - 1], so it must hold a valid
    // sample.
    h += (i + 1) * (top[8 + i] - top[6 - i]);
    v += (i + 1) * (d[(8 + i) * s - 1] - d[(6 - i) * s - 1]);
  }
  const int a = 16 * (d[15 * s - 1] + top[15]);
  // b and c are slopes per sample in units of 1/32. If the above row rises by 1 per sample, h = 2
  // * (1 + 4 + ... + 64) = 408 and b = 2072 >> 6 = 32, one step per column after the final shift
  // by 5.
  const int b = (5 * h + 32) >> 6;
  const int c = (5 * v + 32) >> 6;
  for (int y = 0; y < 16; ++y) {
    // The extrapolated plane can leave the 8-bit range near the corners, hence the clip.
    for (int x = 0; x < 16; ++x) d[y * s + x] = Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
  }
}

// ---- Chroma 8x8, clause 8.3.4 -------------------------------------------------

void PcHorizontal(uint8_t* d, ptrdiff_t s) {
  for (int y = 0; y < 8; ++y) std::memset(d + y * s, d[y * s - 1], 8);
}
void PcVertical(uint8_t* d, ptrdiff_t s) {
  for (int y = 0; y < 8; ++y) std::memcpy(d + y * s, d - s, 8);
}
void PcPlane(uint8_t* d, ptrdiff_t s) {
  const uint8_t* top = d - s;
  int h = 0, v = 0;
  for (int i = 0; i < 4; ++i) {
    h += (i + 1) * (top[4 + i] - top[2 - i]);
    v += (i + 1) * (d[(4 + i) * s - 1] - d[(2 - i) * s - 1]);
  }
  const int a = 16 * (d[7 * s - 1] + top[7]);
  // With only four differences per side the factor is 34 instead of 5: the same ramp of 1 per
  // sample gives h = 60 and again b = 2072 >> 6 = 32.
  const int b = (34 * h + 32) >> 6;
  const int c = (34 * v + 32) >> 6;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) d[y * s + x] = Clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
  }
}
// Fills the DC slot of kPredChroma and assumes both sides exist; PredictChromaIntra handles mode 0
// by calling PredChromaDc with the real availability.
void PcDcBoth(uint8_t* d, ptrdiff_t s) { PredChromaDc(d, s, true, true); }

}  // namespace

// 8.3.4.1-3: each 4x4 chroma block has its own DC rule.
void PredChromaDc(uint8_t* d, ptrdiff_t s, bool left, bool top) {
  // All four sums are taken before the flags are looked at, so both borders must be readable even
  // when unavailable; their values are then ignored.
  int t0 = 0, t1 = 0, l0 = 0, l1 = 0;
  for (int i = 0; i < 4; ++i) {
    t0 += d[-s + i];
    t1 += d[-s + 4 + i];
    l0 += d[i * s - 1];
    l1 += d[(4 + i) * s - 1];
  }
  auto one = [](int sum) { return (sum + 2) >> 2; };
  // (0,0) and (4,4) use both, else either; (4,0) above first, (0,4) left first.
  const int v00 = left && top ? (t0 + l0 + 4) >> 3 : left ? one(l0) : top ? one(t0) : 128;
  const int v11 = left && top ? (t1 + l1 + 4) >> 3 : left ? one(l1) : top ? one(t1) : 128;
  // The names give column then row: v10 is the upper right block, v01 the lower left. These two
  // use one side even when both exist, since each touches only one border of the 8x8 block.
  const int v10 = top ? one(t1) : left ? one(l0) : 128;
  const int v01 = left ? one(l1) : top ? one(t0) : 128;
  uint8_t upper[8], lower[8];
  std::memset(upper, v00, 4);
  std::memset(upper + 4, v10, 4);
  std::memset(lower, v01, 4);
  std::memset(lower + 4, v11, 4);
  for (int y = 0; y < 4; ++y) std::memcpy(d + y * s, upper, 8);
  for (int y = 4; y < 8; ++y) std::memcpy(d + y * s, lower, 8);
}

// Indexed by Intra4x4PredMode, then by the kPred4x4LeftDc, TopDc and Dc128 constants; reordering
// either side alone would select wrong kernels.
const Pred4x4Fn kPred4x4[kPred4x4Count] = {
    P4Vertical,      P4Horizontal,     P4Dc,           P4DiagDownLeft, P4DiagDownRight, P4VerticalRight,
    P4HorizontalDown, P4VerticalLeft, P4HorizontalUp, P4LeftDc,       P4TopDc,         P4Dc128,
};

const Pred16Fn kPred16x16[kPred16Count] = {
    P16Vertical, P16Horizontal, P16Dc, P16Plane, P16LeftDc, P16TopDc, P16Dc128,
};

// The order differs from the luma tables: here 0 is DC and 2 is vertical.
const PredChromaFn kPredChroma[4] = {PcDcBoth, PcHorizontal, PcVertical, PcPlane};

}  // namespace ox::h264
