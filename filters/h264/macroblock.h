// Macroblock decoding (clauses 7.3.5, 7.4.5, 8.3, 8.4, 8.5).
#pragma once

#include "filters/h264/context.h"

namespace ox::h264 {

// Decodes the coded macroblock at address addr (macroblock_layer) and
// reconstructs, stores and deblocks it. Returns 1 or an error code.
int DecodeMacroblock(Context& c, int addr);
// Decodes a P_Skip macroblock at addr.
int DecodeSkipMacroblock(Context& c, int addr);

// Prepares the per-slice neighbour state (clause 6.4 availability is by
// address; this resets the row state for a new slice).
void StartSliceMacroblocks(Context& c);

}  // namespace ox::h264
