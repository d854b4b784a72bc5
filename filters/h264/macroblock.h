// Macroblock decoding (clauses 7.3.5, 7.4.5, 8.3, 8.4, 8.5).
#pragma once

#include "filters/h264/context.h"

namespace ox::h264 {

// Decodes the coded macroblock at address addr (macroblock_layer) and
// reconstructs, stores and deblocks it. Returns 1 or an error code.
int DecodeMacroblock(Context& c, int addr);
// Decodes a P_Skip macroblock at addr.
int DecodeSkipMacroblock(Context& c, int addr);

// The build of the macroblock layer (with its CAVLC residual reader) for
// this CPU: on x86-64 one compiled for BMI1, BMI2 and LZCNT where the CPU
// has them (a leading zero count in one instruction, shifts by a register
// without flags), else the baseline one. Both decode the same.
using MacroblockLayer = int (*)(Context& c, int addr);
MacroblockLayer SelectMacroblockLayer();
// The baseline build (for tests that compare the two).
MacroblockLayer BaselineMacroblockLayer();

// Resets the neighbour state for a new picture (clause 6.4 availability is
// by address and slice; the records of earlier slices stay for deblocking).
void StartPictureMacroblocks(Context& c);

// Conceals the macroblocks [from, to) that no slice covered: a copy of the
// reference picture, or mid-grey when there is none (an IDR picture, or no
// reference of this size decoded yet). They are not filtered and count as
// missing neighbours for deblocking. Marks the picture damaged.
void ConcealMacroblocks(Context& c, int from, int to);

}  // namespace ox::h264
