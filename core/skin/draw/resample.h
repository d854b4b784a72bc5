// The image tool's own stretching of a source rectangle over a target
// rectangle, in place of GDI+'s DrawImage: the tool draws every frame
// through it into premultiplied 32-bit pixels, a band of rows at a time
// when it must, so that no drawing of a target's full size is needed.
//
// The sampling is the one GDI+ gives the tool under Wine (its high-quality
// mode is bilinear there): target pixel x of a target w wide samples the
// source at srcX + x * srcW / w (no half-pixel shift), from the two pixels
// around that point in each direction, with a weight rounded to 1/255;
// pixels beyond the source rectangle but inside the image take part, those
// outside the image count as transparent; colours are weighted by their
// alpha and a blend whose alpha falls below 1/255 is transparent. The
// tests hold the result to GDI+'s pixels within 2 levels per channel.
// Portable: no Windows header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/skin/draw/draw_math.h"

namespace ox {

// Source pixels: 32-bit ARGB, not premultiplied, top row first; stride in
// pixels. Sampling outside width x height gives transparent.
struct PixelView {
  const uint32_t* pixels = nullptr;
  int32_t stride = 0;
  int32_t width = 0, height = 0;
};

// Target pixels: 32-bit premultiplied ARGB covering the rectangle area (in
// target coordinates), stride in pixels.
struct PixelTarget {
  uint32_t* pixels = nullptr;
  int32_t stride = 0;
  SkinRect area;
};

// The source pixels around one target pixel along one direction: i0 and i1
// (equal when the target pixel falls on a source pixel) and the weight of
// i1 in 255ths.
struct SampleTap {
  int32_t i0 = 0, i1 = 0;
  int32_t weight = 0;
};
// The taps of target pixels [from, to) of a target length long, counted
// from the target's start, over a source span of srcLength from srcStart:
// the sampling StretchBlend does in each direction.
void ComputeSampleTaps(int32_t srcStart, int32_t srcLength, int32_t length, int32_t from, int32_t to,
                       std::vector<SampleTap>* taps);

// Draws source (within view) stretched over target, only where it meets
// out.area, composed over what out holds ("source over"). Nothing for an
// empty source or target. Rectangles of any size: the work is bounded by
// the part of out.area drawn.
void StretchBlend(const PixelView& view, const SkinRect& source, const SkinRect& target,
                  const PixelTarget& out);

// Rectangles of target (in its coordinates, apart) where StretchBlend draws
// opaque pixels only: what the drawing hides of whatever lies beneath. A
// target pixel counts when every source pixel it takes a share of is
// opaque (a blend that takes none of a neighbour is not counted, so that
// the rectangles are a part of the opaque pixels, never more). Appended to
// out, row bands top to bottom; nothing for a target past 65536 pixels in
// either direction.
void OpaqueRects(const PixelView& view, const SkinRect& source, const SkinRect& target, std::vector<SkinRect>* out);

// Which pixels of StretchBlend's drawing of source over target are visible
// (alpha above 0, so that the premultiplied pixel is not 0), a row at a
// time, from the pixels' alphas alone: the same answer as the drawing,
// without its colours.
class StretchCoverage {
 public:
  StretchCoverage(const PixelView& view, const SkinRect& source, const SkinRect& target);
  // Appends the runs of visible pixels of row y (target coordinates) as
  // [start, end) pairs of columns, left to right; nothing for a row outside
  // the target.
  void VisibleRuns(int32_t y, std::vector<int32_t>* runs) const;

 private:
  PixelView view_;
  SkinRect target_;
  std::vector<SampleTap> columns_, rows_;
  // The first column of each run of columns sampling the same two source
  // columns, and the width after the last.
  std::vector<int32_t> groups_;
  int32_t spanLeft_ = 0, spanRight_ = 0;
};

// One bilinear step between two ARGB colours, weight 0..255 towards b.
uint32_t BlendArgb(uint32_t a, uint32_t b, int weight);
// ARGB to premultiplied ARGB, rounded.
uint32_t PremultiplyArgb(uint32_t argb);

}  // namespace ox
