#include "filters/h264/macroblock.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "filters/h264/cavlc.h"
#include "filters/h264/deblock.h"
#include "filters/h264/inter_pred.h"
#include "filters/h264/intra_pred.h"
#include "filters/h264/tables.h"
#include "filters/h264/transform.h"

// x86-64: a second build of the macroblock layer and its residual reader
// for CPUs with BMI1, BMI2 and LZCNT (SelectMacroblockLayer).
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#include <cpuid.h>
#define OX_H264_BMI 1
#endif

namespace ox::h264 {
namespace {

// luma4x4BlkIdx -> position in 4x4 blocks (clause 6.4.3).
constexpr uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
constexpr uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
// luma4x4BlkIdx -> its bit in the raster 4x4 masks (4 * y + x).
constexpr uint8_t kBlkBit[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
// luma4x4BlkIdx -> index in the 8-wide neighbour caches.
constexpr uint8_t kCache[16] = {9, 10, 17, 18, 11, 12, 19, 20, 25, 26, 33, 34, 27, 28, 35, 36};
// Chroma 4x4 block (raster) -> offset in its 8-wide cache.
constexpr uint8_t kCacheC[4] = {9, 10, 17, 18};
constexpr uint8_t kChromaDcScan[4] = {0, 1, 2, 3};
// Chroma AC block (Cb 0..3, Cr 4..7, raster within each) -> its index in
// the non-zero cache.
constexpr uint8_t kCacheAc[8] = {kNzCb + 9, kNzCb + 10, kNzCb + 17, kNzCb + 18,
                                 kNzCr + 9, kNzCr + 10, kNzCr + 17, kNzCr + 18};
// The luma 4x4 blocks (luma4x4BlkIdx bits) of the 8x8 quadrants in the low
// four bits of coded_block_pattern.
constexpr uint16_t kLumaBlocksOfCbp[16] = {0x0000, 0x000F, 0x00F0, 0x00FF, 0x0F00, 0x0F0F, 0x0FF0, 0x0FFF,
                                           0xF000, 0xF00F, 0xF0F0, 0xF0FF, 0xFF00, 0xFF0F, 0xFFF0, 0xFFFF};

// The coeff_token table of a block from its neighbours' counts (clause
// 9.2.1), "not available" stored as 64.
inline const cavlc_detail::TokenTable& TokenTableOf(const uint8_t* cache, int idx) {
  return cavlc_detail::kTokenTablesBySum[size_t(cache[idx - 1] + cache[idx - 8])];
}

inline int QpcOf(const Context& c, int qp) {
  int q = qp + c.chromaQpOffset;
  q = q < 0 ? 0 : (q > 51 ? 51 : q);
  return tables::kQpcFromQpi[q];
}

// Availability of the neighbours A (left), B (above), C (above-right) and
// D (above-left) by address, clause 6.4.9 (no MBAFF): a neighbour in an
// earlier slice is not available.
void StartMb(Context& c, int addr) {
  MbState& m = c.mb;
  const int w = c.widthMbs;
  // The next macroblock of the picture steps on; any other is placed by a
  // division (StartPictureMacroblocks makes the first one of a picture so).
  if (addr == m.addr + 1) {
    if (++m.x == w) {
      m.x = 0;
      ++m.y;
    }
  } else {
    m.x = addr % w;
    m.y = addr / w;
  }
  m.addr = addr;
  const int first = c.firstMb;
  m.availA = m.x > 0 && addr - 1 >= first;
  m.availB = m.y > 0 && addr - w >= first;
  m.availC = m.y > 0 && m.x + 1 < w && addr - w + 1 >= first;
  m.availD = m.y > 0 && m.x > 0 && addr - w - 1 >= first;
  // Clause 8.3.1.2 and 8.3.4: with constrained_intra_pred_flag, inter
  // macroblocks are not available for intra prediction.
  const bool ci = c.pps.constrained_intra_pred_flag;
  m.intraA = m.availA && (!ci || c.left.intra);
  m.intraB = m.availB && (!ci || c.top[m.x].intra);
  m.intraC = m.availC && (!ci || c.top[m.x + 1].intra);
  m.mv[0] = m.mv[1] = 0;
  m.nzMask = 0;
  m.dcMask = 0;
  m.chromaNz = 0;
}

void LoadNzCache(Context& c) {
  MbState& m = c.mb;
  uint8_t* nz = m.nzCache;
  const MbInfo& t = c.top[m.x];
  const MbInfo& l = c.left;
  if (m.availB) {
    std::memcpy(nz + 1, t.nz, 4);
    nz[kNzCb + 1] = t.nz[4];
    nz[kNzCb + 2] = t.nz[5];
    nz[kNzCr + 1] = t.nz[6];
    nz[kNzCr + 2] = t.nz[7];
  } else {
    std::memset(nz + 1, kNzUnavailable, 4);
    nz[kNzCb + 1] = nz[kNzCb + 2] = nz[kNzCr + 1] = nz[kNzCr + 2] = kNzUnavailable;
  }
  if (m.availA) {
    for (int r = 0; r < 4; ++r) nz[8 * (r + 1)] = l.nz[r];
    nz[kNzCb + 8] = l.nz[4];
    nz[kNzCb + 16] = l.nz[5];
    nz[kNzCr + 8] = l.nz[6];
    nz[kNzCr + 16] = l.nz[7];
  } else {
    for (int r = 0; r < 4; ++r) nz[8 * (r + 1)] = kNzUnavailable;
    nz[kNzCb + 8] = nz[kNzCb + 16] = nz[kNzCr + 8] = nz[kNzCr + 16] = kNzUnavailable;
  }
}

// Clause 8.3.1.1: the neighbour's Intra4x4PredMode as the prediction sees
// it; -1 stands for dcPredModePredictedFlag (neighbour not available, or
// inter with constrained_intra_pred_flag), 2 for a macroblock that is not
// I_NxN.
inline int8_t NeighbourMode(const Context& c, bool avail, const MbInfo& n, int k) {
  if (!avail) return -1;
  if (n.kind == kMbI4x4) return n.modes[k];
  if (!n.intra && c.pps.constrained_intra_pred_flag) return -1;
  return 2;
}

void LoadModeCache(Context& c) {
  MbState& m = c.mb;
  for (int k = 0; k < 4; ++k) {
    m.modeCache[1 + k] = NeighbourMode(c, m.availB, c.top[m.x], k);
    m.modeCache[8 * (k + 1)] = NeighbourMode(c, m.availA, c.left, k);
  }
}

int ReadQpDelta(Context& c) {
  const int32_t d = c.br.ReadSE();
  // Clause 7.4.5: mb_qp_delta in -26..25, QPY = (QPY,PRED + mb_qp_delta + 52) % 52.
  if (d < -26 || d > 25) return kH264ErrQpDelta;
  c.qp = (c.qp + d + 52) % 52;
  c.qpc = QpcOf(c, c.qp);
  return kH264Ok;
}

// residual( 0, 15 ), clause 7.3.5.3, for the luma pattern and chroma pattern
// of cbp. Fills the residual buffers (dequantised) and the non-zero cache.
[[gnu::always_inline]] inline int ResidualBlocks(Context& c, BitWindow& br, bool i16, int cbp) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  uint8_t* nz = m.nzCache;
  const int32_t* sy = Scale4x4(c.qp);
  if (i16) {
    int n = ReadResidualDc(br, TokenTableOf(nz, kCache[0]), 16, tables::kZigzag4x4, b.lumaDc);
    if (n < 0) return -n;
    if (n > 0) m.dcMask = 1;
  }
  // Blocks outside the pattern count 0; the coded ones in one loop over
  // their bits (no branch per quadrant and block to mispredict).
  for (int r = 1; r <= 4; ++r) std::memset(nz + 8 * r + 1, 0, 4);
  {
    const uint8_t* scan = i16 ? tables::kZigzag4x4 + 1 : tables::kZigzag4x4;
    const int maxNumCoeff = i16 ? 15 : 16;
    unsigned blocks = kLumaBlocksOfCbp[cbp & 15];
    unsigned nzMask = 0;
    while (blocks) {
      const int blk = std::countr_zero(blocks);
      blocks &= blocks - 1;
      const int idx = kCache[blk];
      const int n = ReadResidualBlock(br, TokenTableOf(nz, idx), maxNumCoeff, scan, sy, b.luma[blk]);
      if (n < 0) return -n;
      nz[idx] = uint8_t(n);
      nzMask |= unsigned(n != 0) << kBlkBit[blk];
    }
    m.nzMask = uint16_t(nzMask);
  }
  const int cbpC = cbp >> 4;
  if (cbpC) {
    // Unrolled: a loop of two mispredicts its exit as often as not here.
#pragma GCC unroll 2
    for (int ic = 0; ic < 2; ++ic) {
      int n = ReadResidualDc(br, cavlc_detail::kTokenTables[17], 4, kChromaDcScan, b.chromaDc[ic]);
      if (n < 0) return -n;
      if (n) m.chromaNz |= uint8_t(0x10 << ic);  // bit 4 Cb DC, bit 5 Cr DC
    }
  }
  for (int k = 0; k < 8; ++k) nz[kCacheAc[k]] = 0;
  if (cbpC == 2) {
    const int32_t* sc = Scale4x4(c.qpc);
    unsigned acMask = 0;
    // Cb then Cr, each in raster order (b.chroma[ic][k] is block 4 * ic + k).
    for (int k = 0; k < 8; ++k) {
      const int idx = kCacheAc[k];
      const int n = ReadResidualBlock(br, TokenTableOf(nz, idx), 15, tables::kZigzag4x4 + 1, sc, b.chroma[k >> 2][k & 3]);
      if (n < 0) return -n;
      nz[idx] = uint8_t(n);
      acMask |= unsigned(n != 0) << k;
    }
    m.dcMask |= uint16_t(acMask << 8);  // AC present, see ReconstructChroma
  }
  return kH264Ok;
}

// The window is this function's own variable, never passed by address:
// it stays in registers although the byte stores of the non-zero counts
// could alias any memory.
[[gnu::noinline]] int ReadResidual(Context& c, bool i16, int cbp) {
  BitWindow br(c.br);
  const int e = ResidualBlocks(c, br, i16, cbp);
  br.CommitTo(c.br);
  return e;
}

#if defined(OX_H264_BMI)
// The same for CPUs with BMI1, BMI2 and LZCNT (everything inlined into it
// is compiled for them; what stays out of line keeps the baseline code).
[[gnu::target("bmi,bmi2,lzcnt"), gnu::noinline]] int ReadResidualBmi(Context& c, bool i16, int cbp) {
  BitWindow br(c.br);
  const int e = ResidualBlocks(c, br, i16, cbp);
  br.CommitTo(c.br);
  return e;
}
#endif

// The residual reader of the layer's build.
template <bool kBmi>
inline int ReadResidualOf(Context& c, bool i16, int cbp) {
#if defined(OX_H264_BMI)
  if constexpr (kBmi) return ReadResidualBmi(c, i16, cbp);
#endif
  return ReadResidual(c, i16, cbp);
}

// Fills the row above and the column left of the macroblock buffers with the
// kept unfiltered neighbour samples (clause 8.3: intra prediction uses the
// samples before deblocking).
void LoadIntraBorders(Context& c) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  const int x = m.x;
  uint8_t* row = b.y + 15;
  row[0] = c.cornerY;
  std::memcpy(row + 1, c.topY + 16 * x, 16);
  if (m.intraC) {
    std::memcpy(row + 17, c.topY + 16 * x + 16, 8);
  } else {
    std::memset(row + 17, c.topY[16 * x + 15], 8);  // clause 8.3.1.2 substitution
  }
  // The left macroblock's unfiltered right column, still in the buffers.
  for (int r = 0; r < 16; ++r) b.y[(1 + r) * kMbStrideY + 15] = b.y[(1 + r) * kMbStrideY + 31];
  b.cb[7] = c.cornerCb;
  b.cr[7] = c.cornerCr;
  std::memcpy(b.cb + 8, c.topCb + 8 * x, 8);
  std::memcpy(b.cr + 8, c.topCr + 8 * x, 8);
  for (int r = 0; r < 8; ++r) {
    b.cb[(1 + r) * kMbStrideC + 7] = b.cb[(1 + r) * kMbStrideC + 15];
    b.cr[(1 + r) * kMbStrideC + 7] = b.cr[(1 + r) * kMbStrideC + 15];
  }
}

void PredictChromaIntra(Context& c) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  uint8_t* dcb = b.cb + kMbStrideC + 8;
  uint8_t* dcr = b.cr + kMbStrideC + 8;
  if (m.chromaMode == 0) {
    PredChromaDc(dcb, kMbStrideC, m.intraA, m.intraB);
    PredChromaDc(dcr, kMbStrideC, m.intraA, m.intraB);
  } else {
    kPredChroma[m.chromaMode](dcb, kMbStrideC);
    kPredChroma[m.chromaMode](dcr, kMbStrideC);
  }
}

// Chroma residual: the DC transform (clause 8.5.11) then each 4x4 block.
void ReconstructChroma(Context& c) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  for (int ic = 0; ic < 2; ++ic) {
    const bool dc = m.chromaNz & (0x10 << ic);
    if (dc) {
      int16_t d[4];
      InverseChromaDc(b.chromaDc[ic], c.qpc, d);
      std::memset(b.chromaDc[ic], 0, sizeof b.chromaDc[ic]);
      for (int k = 0; k < 4; ++k) b.chroma[ic][k][0] = d[k];
    }
    uint8_t* base = (ic ? b.cr : b.cb) + kMbStrideC + 8;
    if (!(m.dcMask & (0xF00 << (4 * ic)))) {
      // No AC coefficients: the four DC values at once.
      if (dc) c.dsp.dcAdd8x8(base, kMbStrideC, b.chroma[ic]);
      continue;
    }
    // The full transform of all four blocks (DC-only and empty ones give
    // the same through it).
    c.dsp.idctAdd8x8(base, kMbStrideC, b.chroma[ic]);
  }
}

void ReconstructLumaResidual(Context& c) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  // By 8x8 quadrant (blocks without coefficients are zero: adding them
  // changes nothing), visiting the quadrants with coefficients by their
  // bits rather than testing each.
  const unsigned nzm = m.nzMask;
  unsigned quadrants = unsigned((nzm & 0x0033u) != 0) | unsigned((nzm & 0x00CCu) != 0) << 1 |
                       unsigned((nzm & 0x3300u) != 0) << 2 | unsigned((nzm & 0xCC00u) != 0) << 3;
  while (quadrants) {
    const int i8 = std::countr_zero(quadrants);
    quadrants &= quadrants - 1;
    c.dsp.idctAdd8x8(b.LumaAt(2 * (i8 & 1), 2 * (i8 >> 1)), kMbStrideY, b.luma + 4 * i8);
  }
}

// Copies the reconstructed macroblock into the picture, keeps its
// unfiltered edges, deblocks it and records what later macroblocks need.
void FinishMb(Context& c, MbInfo& cur, bool pcm) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  const int x = m.x, y = m.y;
  const int w = c.width, wc = c.width / 2;
  uint8_t* py = c.cur + size_t(16 * y) * w + 16 * x;
  uint8_t* pcb = c.cur + size_t(w) * c.height + size_t(8 * y) * wc + 8 * x;
  uint8_t* pcr = pcb + size_t(wc) * (c.height / 2);
  for (int r = 0; r < 16; ++r) std::memcpy(py + r * w, b.y + (1 + r) * kMbStrideY + 16, 16);
  for (int r = 0; r < 8; ++r) {
    std::memcpy(pcb + r * wc, b.cb + (1 + r) * kMbStrideC + 8, 8);
    std::memcpy(pcr + r * wc, b.cr + (1 + r) * kMbStrideC + 8, 8);
  }
  // The picture lines the macroblocks to the right will write, 64 samples
  // on: four luma rows and two of each chroma plane per macroblock, so that
  // they are in cache before the copy above reaches them.
  if (16 * x + 64 < w) {
    const int k = x & 3;
    for (int r = 0; r < 4; ++r) __builtin_prefetch(py + (4 * k + r) * w + 64, 1);
    for (int r = 0; r < 2; ++r) {
      __builtin_prefetch(pcb + (2 * k + r) * wc + 64, 1);
      __builtin_prefetch(pcr + (2 * k + r) * wc + 64, 1);
    }
  }
  // Unfiltered edges for intra prediction of later macroblocks. The right
  // column stays in the macroblock buffers (column 31 / 15) until the next
  // macroblock's LoadIntraBorders reads it, before anything overwrites it.
  c.cornerY = c.topY[16 * x + 15];
  c.cornerCb = c.topCb[8 * x + 7];
  c.cornerCr = c.topCr[8 * x + 7];
  std::memcpy(c.topY + 16 * x, b.y + 16 * kMbStrideY + 16, 16);
  std::memcpy(c.topCb + 8 * x, b.cb + 8 * kMbStrideC + 8, 8);
  std::memcpy(c.topCr + 8 * x, b.cr + 8 * kMbStrideC + 8, 8);

  // Deblocking quantisers: I_PCM uses qP 0 (clause 8.7.2.2).
  cur.qp = uint8_t(pcm ? 0 : c.qp);
  cur.qpc = uint8_t(pcm ? QpcOf(c, 0) : c.qpc);
  if (c.deblock) {
    // Clause 8.7: with disable_deblocking_filter_idc 0 the edges towards
    // earlier slices are filtered too; with 2 only those inside the slice.
    // Concealed neighbours are never filtered against.
    const bool left = c.deblockAcrossSlices ? x > 0 && c.left.decoded : m.availA;
    const bool top = c.deblockAcrossSlices ? y > 0 && c.top[x].decoded : m.availB;
    DeblockMacroblock(c, cur, c.left, c.top[x], left, top, py, pcb, pcr);
  }

  // The bottom edge for the row below, the right edge for the next one,
  // written field by field (no copy of a freshly written record).
  const uint8_t* nz = m.nzCache;
  c.topLeft = c.top[x];
  MbInfo& t = c.top[x];
  MbInfo& l = c.left;
  t.mv[0] = l.mv[0] = cur.mv[0];
  t.mv[1] = l.mv[1] = cur.mv[1];
  t.kind = l.kind = cur.kind;
  t.intra = l.intra = cur.intra;
  t.qp = l.qp = cur.qp;
  t.qpc = l.qpc = cur.qpc;
  t.nzMask = l.nzMask = cur.nzMask;
  t.decoded = l.decoded = 1;
  std::memcpy(t.nz, nz + 33, 4);
  std::memcpy(t.modes, m.modeCache + 33, 4);
  for (int k = 0; k < 4; ++k) {
    l.nz[k] = nz[8 * (k + 1) + 4];
    l.modes[k] = m.modeCache[8 * (k + 1) + 4];
  }
  t.nz[4] = nz[kNzCb + 17];
  t.nz[5] = nz[kNzCb + 18];
  t.nz[6] = nz[kNzCr + 17];
  t.nz[7] = nz[kNzCr + 18];
  l.nz[4] = nz[kNzCb + 10];
  l.nz[5] = nz[kNzCb + 18];
  l.nz[6] = nz[kNzCr + 10];
  l.nz[7] = nz[kNzCr + 18];
}

void SetAllNz(MbState& m, uint8_t v) {
  for (int k = 0; k < 16; ++k) m.nzCache[kCache[k]] = v;
  for (int k = 0; k < 4; ++k) m.nzCache[kNzCb + kCacheC[k]] = m.nzCache[kNzCr + kCacheC[k]] = v;
}

// mb_qp_delta and residual() of a macroblock that carries
// coded_block_pattern: neither is present when the pattern is 0 (7.3.5).
template <bool kBmi>
int ReadCodedResidual(Context& c) {
  MbState& m = c.mb;
  if (!m.cbp) {
    SetAllNz(m, 0);
    return kH264Ok;
  }
  int e = ReadQpDelta(c);
  if (e != kH264Ok) return e;
  return ReadResidualOf<kBmi>(c, false, m.cbp);
}

void ClearResidual(Context& c) {
  MbBuffers& b = *c.buf;
  std::memset(b.luma, 0, sizeof b.luma);
  std::memset(b.chroma, 0, sizeof b.chroma);
  std::memset(b.lumaDc, 0, sizeof b.lumaDc);
  std::memset(b.chromaDc, 0, sizeof b.chromaDc);
}

int DecodePcm(Context& c, MbInfo& cur) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  BitReader& br = c.br;
  br.ByteAlign();  // pcm_alignment_zero_bit
  if (br.BitsLeft() < 384 * 8) return kH264ErrTruncated;
  const uint8_t* s = br.Data() + br.Position() / 8;
  for (int r = 0; r < 16; ++r) std::memcpy(b.y + (1 + r) * kMbStrideY + 16, s + 16 * r, 16);
  for (int r = 0; r < 8; ++r) std::memcpy(b.cb + (1 + r) * kMbStrideC + 8, s + 256 + 8 * r, 8);
  for (int r = 0; r < 8; ++r) std::memcpy(b.cr + (1 + r) * kMbStrideC + 8, s + 320 + 8 * r, 8);
  br.Skip(384 * 8);
  m.kind = kMbPcm;
  SetAllNz(m, 16);  // clause 9.2.1: an I_PCM neighbour counts 16
  cur.kind = kMbPcm;
  cur.intra = 1;
  cur.nzMask = 0xFFFF;
  for (int k = 0; k < 16; ++k) m.modeCache[kCache[k]] = 2;
  FinishMb(c, cur, true);
  return kH264Ok;
}

template <bool kBmi>
int DecodeIntra4x4(Context& c, MbInfo& cur) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  BitReader& br = c.br;
  // mb_pred: prev_intra4x4_pred_mode_flag and rem_intra4x4_pred_mode.
  // Eight modes take at most 32 bits: each half from one look, without a
  // branch per mode (-1 for a predicted mode).
  int8_t rem[16];
  {
    BitWindow w(br);
    for (int half = 0; half < 2; ++half) {
      w.Refill();
      const uint32_t v = w.Peek32();
      int used = 0;
      for (int k = 0; k < 8; ++k) {
        const uint32_t x = v << used;
        const int predicted = int(x >> 31);  // as bits, so that no branch is made of it
        rem[8 * half + k] = int8_t(int((x >> 28) & 7) | -predicted);
        used += 4 - 3 * predicted;
      }
      w.Skip(used);
    }
    w.CommitTo(br);
  }
  const uint32_t chroma = br.ReadUE();
  if (chroma > 3) return kH264ErrMbSyntax;
  m.chromaMode = uint8_t(chroma);
  const uint32_t code = br.ReadUE();
  if (code > 47) return kH264ErrMbSyntax;
  m.cbp = tables::kCbpIntra[code];
  LoadModeCache(c);
  // Clause 8.3.1.1: predIntra4x4PredMode = Min(A, B), or 2 when either is
  // dcPredModePredicted (a non-I_NxN neighbour counts as mode 2).
  for (int blk = 0; blk < 16; ++blk) {
    const int idx = kCache[blk];
    const int a = m.modeCache[idx - 1], bm = m.modeCache[idx - 8];
    const int least = a < bm ? a : bm;  // -1 when either is
    const int pred = least < 0 ? 2 : least;
    const int r = rem[blk];
    const int coded = r + (r >= pred);
    const int usePred = r >> 31;  // r is -1 or 0..7
    m.modeCache[idx] = int8_t((pred & usePred) | (coded & ~usePred));
  }
  if (int e = ReadCodedResidual<kBmi>(c); e != kH264Ok) return e;
  if (br.Overrun()) return kH264ErrTruncated;

  LoadIntraBorders(c);
  // Above-right samples (clause 6.4.11.4), one bit per block: never for
  // blocks 3, 7, 11, 13, 15; from the above macroblock for 0, 1, 4; from C
  // for 5; inside the macroblock for the others. Missing ones are replaced
  // by p[3, -1] (clause 8.3.1.2).
  const unsigned trMask = 0x5744u | (m.intraB ? 0x13u : 0u) | (m.intraC ? 0x20u : 0u);
  // The DC kernel of each block by the sides it has: bit 0 left, bit 1 above.
  constexpr uint8_t kDcBySides[4] = {kPred4x4Dc128, kPred4x4LeftDc, kPred4x4TopDc, 2};
  const unsigned sidesA = m.intraA ? 1u : 0u, sidesB = m.intraB ? 2u : 0u;
  for (int blk = 0; blk < 16; ++blk) {
    const int bx = kBlkX[blk], by = kBlkY[blk];
    uint8_t* dst = b.LumaAt(bx, by);
    const int coded = m.modeCache[kCache[blk]];
    const int dcMode = kDcBySides[(bx > 0 ? 1u : sidesA) | (by > 0 ? 2u : sidesB)];
    const int mode = coded == 2 ? dcMode : coded;
    uint8_t sub[4];
    std::memset(sub, dst[-kMbStrideY + 3], 4);
    const uint8_t* topright = (trMask >> blk) & 1 ? dst - kMbStrideY + 4 : sub;
    kPred4x4[mode](dst, kMbStrideY, topright);
    if (m.nzMask & (1u << kBlkBit[blk])) c.dsp.idctAdd(dst, kMbStrideY, b.luma[blk]);
  }
  PredictChromaIntra(c);
  ReconstructChroma(c);
  m.kind = kMbI4x4;
  cur.kind = kMbI4x4;
  cur.intra = 1;
  cur.nzMask = m.nzMask;
  FinishMb(c, cur, false);
  return kH264Ok;
}

template <bool kBmi>
int DecodeIntra16x16(Context& c, MbInfo& cur, int mbType) {
  MbState& m = c.mb;
  MbBuffers& b = *c.buf;
  BitReader& br = c.br;
  const int t = tables::kI16x16Type[mbType];
  m.i16Mode = uint8_t(t & 3);
  m.cbp = uint8_t(((t >> 2) & 3) << 4 | ((t & 16) ? 15 : 0));
  const uint32_t chroma = br.ReadUE();
  if (chroma > 3) return kH264ErrMbSyntax;
  m.chromaMode = uint8_t(chroma);
  int e = ReadQpDelta(c);
  if (e != kH264Ok) return e;
  e = ReadResidualOf<kBmi>(c, true, m.cbp);
  if (e != kH264Ok) return e;
  if (br.Overrun()) return kH264ErrTruncated;

  LoadIntraBorders(c);
  uint8_t* dst = b.y + kMbStrideY + 16;
  int mode = m.i16Mode;
  if (mode == 2) {
    if (!m.intraA) mode = m.intraB ? kPred16TopDc : kPred16Dc128;
    else if (!m.intraB) mode = kPred16LeftDc;
  }
  kPred16x16[mode](dst, kMbStrideY);
  if (m.dcMask & 1) {
    int16_t dc[16];
    InverseLumaDc(b.lumaDc, c.qp, dc);
    std::memset(b.lumaDc, 0, sizeof b.lumaDc);
    for (int blk = 0; blk < 16; ++blk) b.luma[blk][0] = dc[4 * kBlkY[blk] + kBlkX[blk]];
  }
  // By 8x8 quadrant: the full transform where AC coefficients are (a
  // DC-only or empty block gives the same through it), else the DC values.
  for (int i8 = 0; i8 < 4; ++i8) {
    uint8_t* dst = b.LumaAt(2 * (i8 & 1), 2 * (i8 >> 1));
    if (m.nzMask & (0x33u << (8 * (i8 >> 1) + 2 * (i8 & 1)))) {
      c.dsp.idctAdd8x8(dst, kMbStrideY, b.luma + 4 * i8);
    } else if (m.dcMask & 1) {
      c.dsp.dcAdd8x8(dst, kMbStrideY, b.luma + 4 * i8);
    }
  }
  PredictChromaIntra(c);
  ReconstructChroma(c);
  m.kind = kMbI16x16;
  cur.kind = kMbI16x16;
  cur.intra = 1;
  cur.nzMask = m.nzMask;
  for (int k = 0; k < 16; ++k) m.modeCache[kCache[k]] = 2;
  FinishMb(c, cur, false);
  return kH264Ok;
}

template <bool kBmi>
int DecodeInter16x16(Context& c, MbInfo& cur) {
  MbState& m = c.mb;
  BitReader& br = c.br;
  // mb_pred: no ref_idx_l0 (num_ref_idx_l0_active_minus1 is 0), mvd_l0.
  const int32_t mvdx = br.ReadSE();
  const int32_t mvdy = br.ReadSE();
  if (mvdx < -32768 || mvdx > 32767 || mvdy < -32768 || mvdy > 32767) return kH264ErrMbSyntax;
  const uint32_t code = br.ReadUE();
  if (code > 47) return kH264ErrMbSyntax;
  m.cbp = tables::kCbpInter[code];
  if (int e = ReadCodedResidual<kBmi>(c); e != kH264Ok) return e;
  if (br.Overrun()) return kH264ErrTruncated;
  MvNeighbours n = GatherMvNeighbours(c, c.topLeft);
  int16_t mvp[2];
  PredictMv16x16(n, mvp);
  // Clause 8.4.1: mvLX = (mvpLX + mvdLX + 2^16) % 2^16, as a signed value.
  m.mv[0] = int16_t(uint16_t(mvp[0] + mvdx));
  m.mv[1] = int16_t(uint16_t(mvp[1] + mvdy));
  PredictInter(c, m.x, m.y, m.mv);
  ReconstructLumaResidual(c);
  ReconstructChroma(c);
  m.kind = kMbP16x16;
  cur.kind = kMbP16x16;
  cur.intra = 0;
  cur.mv[0] = m.mv[0];
  cur.mv[1] = m.mv[1];
  cur.nzMask = m.nzMask;
  for (int k = 0; k < 16; ++k) m.modeCache[kCache[k]] = 2;
  FinishMb(c, cur, false);
  return kH264Ok;
}

}  // namespace

void StartPictureMacroblocks(Context& c) {
  c.mb.addr = -2;  // no macroblock placed yet in this picture
  std::memset(c.top, 0, sizeof(MbInfo) * size_t(c.widthMbs + 1));
  c.left = MbInfo{};
  c.topLeft = MbInfo{};
  c.cornerY = c.cornerCb = c.cornerCr = 128;
}

void ConcealMacroblocks(Context& c, int from, int to) {
  const bool haveRef =
      c.pictureNalType != 5 && c.refWidthMbs == c.widthMbs && c.refHeightMbs == c.heightMbs && c.ref != c.cur;
  const int w = c.width, wc = w / 2;
  const size_t lumaSize = size_t(w) * c.height, chromaSize = lumaSize / 4;
  for (int addr = from; addr < to; ++addr) {
    const int x = addr % c.widthMbs, y = addr / c.widthMbs;
    const size_t oy = size_t(16 * y) * w + 16 * x;
    const size_t oc = size_t(8 * y) * wc + 8 * x;
    for (int r = 0; r < 16; ++r) {
      uint8_t* d = c.cur + oy + size_t(r) * w;
      if (haveRef) std::memcpy(d, c.ref + oy + size_t(r) * w, 16);
      else std::memset(d, 128, 16);
    }
    for (size_t plane : {lumaSize, lumaSize + chromaSize}) {
      for (int r = 0; r < 8; ++r) {
        uint8_t* d = c.cur + plane + oc + size_t(r) * wc;
        if (haveRef) std::memcpy(d, c.ref + plane + oc + size_t(r) * wc, 8);
        else std::memset(d, 128, 8);
      }
    }
    c.top[x].decoded = 0;
  }
  c.left.decoded = 0;
  c.pictureDamaged = true;
}

namespace {

template <bool kBmi>
int DecodeMacroblockLayer(Context& c, int addr) {
  StartMb(c, addr);
  LoadNzCache(c);
  MbInfo cur{};
  uint32_t mbType = c.br.ReadUE();
  int e;
  if (c.sliceIsP) {
    if (mbType == 0) {
      e = DecodeInter16x16<kBmi>(c, cur);
      if (e != kH264Ok) ClearResidual(c);
      return e;
    }
    if (mbType < 5) return kH264ErrPartition;
    mbType -= 5;
  }
  if (mbType > 25) return kH264ErrMbSyntax;
  if (mbType == 25) return DecodePcm(c, cur);
  e = mbType == 0 ? DecodeIntra4x4<kBmi>(c, cur) : DecodeIntra16x16<kBmi>(c, cur, int(mbType));
  if (e != kH264Ok) ClearResidual(c);
  return e;
}

// Whatever went wrong after the data ran out is a truncation.
inline int Truncation(const Context& c, int e) { return (e != kH264Ok && c.br.Overrun()) ? kH264ErrTruncated : e; }

int DecodeMacroblockBaseline(Context& c, int addr) { return Truncation(c, DecodeMacroblockLayer<false>(c, addr)); }

#if defined(OX_H264_BMI)
// Everything this calls in this file is inlined into it, so compiled for
// BMI1, BMI2 and LZCNT: the Exp-Golomb codes' leading zero count, shifts
// by a register without flags.
[[gnu::target("bmi,bmi2,lzcnt"), gnu::flatten]] int DecodeMacroblockBmi(Context& c, int addr) {
  return Truncation(c, DecodeMacroblockLayer<true>(c, addr));
}
#endif

}  // namespace

MacroblockLayer SelectMacroblockLayer() {
#if defined(OX_H264_BMI)
  // LZCNT is CPUID 0x80000001 ECX bit 5 (not every compiler names it for
  // __builtin_cpu_supports).
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && ((c >> 5) & 1);
  if (lzcnt && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) return DecodeMacroblockBmi;
#endif
  return DecodeMacroblockBaseline;
}
MacroblockLayer BaselineMacroblockLayer() { return DecodeMacroblockBaseline; }

int DecodeMacroblock(Context& c, int addr) { return c.decodeMacroblock(c, addr); }

int DecodeSkipMacroblock(Context& c, int addr) {
  StartMb(c, addr);
  MbState& m = c.mb;
  MvNeighbours n = GatherMvNeighbours(c, c.topLeft);
  PredictMvSkip(n, m.mv);
  PredictInter(c, m.x, m.y, m.mv);
  SetAllNz(m, 0);
  for (int k = 0; k < 16; ++k) m.modeCache[kCache[k]] = 2;
  m.kind = kMbPSkip;
  MbInfo cur{};
  cur.kind = kMbPSkip;
  cur.mv[0] = m.mv[0];
  cur.mv[1] = m.mv[1];
  FinishMb(c, cur, false);
  return kH264Ok;
}

}  // namespace ox::h264
