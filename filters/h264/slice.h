// Slice header and slice data, clauses 7.3.3 and 7.3.4.
#pragma once

#include "filters/h264/context.h"

namespace ox::h264 {

// Parses the slice header from c.br (after the NAL header) and decodes the
// slice data into the current picture. Returns 1 or an error code.
int DecodeSlice(Context& c);

}  // namespace ox::h264
