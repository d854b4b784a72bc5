// Deblocking decisions, clause 8.7 (boundary strengths, thresholds); the
// sample filters are DSP kernels (dsp.h).
#pragma once

#include "filters/h264/context.h"

namespace ox::h264 {

// Filters the edges of the macroblock just stored at (mbx, mby) in the
// current picture: its left and top macroblock edges when those neighbours
// are available, and its internal edges (clause 8.7, one macroblock at a
// time in decoding order, so each sees its neighbours filtered already).
// y, cb and cr point at the macroblock's top-left samples in the picture.
void DeblockMacroblock(Context& c, const MbInfo& cur, const MbInfo& left, const MbInfo& top, bool filterLeft,
                       bool filterTop, uint8_t* y, uint8_t* cb, uint8_t* cr);

// Fills c.deblockTh from c.filterOffsetA and c.filterOffsetB (at each slice
// start).
void SetDeblockThresholds(Context& c);

}  // namespace ox::h264
