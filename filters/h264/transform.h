// Scaling and the DC transforms, clause 8.5 (flat weights, 8-bit samples).
// The 4x4 inverse transform itself is a DSP kernel (dsp.h).
#pragma once

#include <cstdint>

namespace ox::h264 {

// LevelScale4x4(qP % 6, i, j) << (qP / 6) >> 4 in raster order, for qP 0..51:
// with flat weights the 4x4 residual scaling of clause 8.5.12.1 is exactly
// c * this value (d = (c * LevelScale4x4) << (qP/6 - 4), or the rounded right
// shift below qP 24, which is exact because LevelScale4x4 is 16 * v).
const int32_t* Scale4x4(int qp);

// Intra16x16 DC, clauses 8.5.10 and 8.5.2: the inverse Hadamard of c (4x4,
// raster) and its scaling with qP; out[4 * i + j] is the DC of the 4x4
// block in row i, column j of the macroblock.
void InverseLumaDc(const int32_t c[16], int qp, int16_t out[16]);

// Chroma DC (4:2:0), clause 8.5.11: the 2x2 transform and its scaling with
// QPc; out[k] is the DC of chroma 4x4 block k (raster).
void InverseChromaDc(const int32_t c[4], int qpc, int16_t out[4]);

}  // namespace ox::h264
