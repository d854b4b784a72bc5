// Sequence and picture parameter sets, clauses 7.3.2.1 and 7.3.2.2.
#pragma once

#include "filters/h264/context.h"

namespace ox::h264 {

// Each parses one RBSP (after the NAL header) and, only when the whole set
// is valid and inside the subset, replaces the held set. Returns 1 or an
// error code.
int ParseSps(Context& c, BitReader& br);
int ParsePps(Context& c, BitReader& br);

}  // namespace ox::h264
