// How the image tool puts a drawing of premultiplied pixels on a surface
// with the fewest pixels blended: a blend of a transparent pixel leaves the
// surface as it is and a blend of an opaque one is its copy, so the
// transparent parts of a drawing are left out and its opaque parts copied
// (a copy costs a fraction of a blend), while the rest is blended. A shaped
// control's drawing is largely one or the other. Portable: no Windows
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/skin/draw/draw_math.h"

namespace ox {

// A rectangle of the drawing, to be copied (its pixels all opaque) or
// blended.
struct BlendPart {
  SkinRect rect;
  bool copy = false;
};

// The parts of a drawing of width x height premultiplied pixels (stride in
// pixels), apart, top to bottom: together they hold every pixel that is not
// transparent. Rows of about the same shape share their parts (a few
// pixels more blended rather than many more calls); a part too small to be
// worth a call of its own is blended with its row. False, with parts
// empty, when the drawing would take more than maxParts: the caller blends
// it whole.
bool PlanBlendParts(const uint32_t* bits, int32_t stride, int32_t width, int32_t height, size_t maxParts,
                    std::vector<BlendPart>* parts);

}  // namespace ox
