// Slice header and slice data, clauses 7.3.3 and 7.3.4.
#pragma once

#include "filters/h264/context.h"

namespace ox::h264 {

// Parses the slice header from c.br (after the NAL header) and decodes the
// slice data into the current picture; the first slice of a call opens the
// picture. Sets nextPicture (and decodes nothing) when the slice belongs to
// the next picture. Returns 1 or an error code.
int DecodeSlice(Context& c, bool& nextPicture);

// Completes the open picture: conceals the macroblocks no slice covered.
void FinishPicture(Context& c);

}  // namespace ox::h264
