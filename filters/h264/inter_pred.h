// Inter prediction for P_L0_16x16 and P_Skip, clause 8.4: motion vector
// prediction (8.4.1) and sample interpolation (8.4.2.2) from the single
// reference picture.
#pragma once

#include "filters/h264/context.h"

namespace ox::h264 {

// The neighbours of a 16x16 partition for motion vector prediction: each
// with refIdx 0 (inter) or -1 (intra or not available) and its vector.
struct MvNeighbours {
  bool availA, availB, availC;  // partitions available (C after the D substitution)
  int refA, refB, refC;
  int16_t mvA[2], mvB[2], mvC[2];
};

MvNeighbours GatherMvNeighbours(const Context& c, const MbInfo& topLeft);
// Clause 8.4.1.3 for a 16x16 partition with refIdx 0.
void PredictMv16x16(const MvNeighbours& n, int16_t mvp[2]);
// Clause 8.4.1.1 (P_Skip).
void PredictMvSkip(const MvNeighbours& n, int16_t mv[2]);

// Predicts the macroblock at (mbx, mby) into the macroblock buffers from the
// reference picture with vector mv (quarter luma samples).
void PredictInter(Context& c, int mbx, int mby, const int16_t mv[2]);

}  // namespace ox::h264
