/*
 * Works out by plain arithmetic which pixels of an image strip land where in a target, plus the
 * frame a state falls back to and the format bits for text. ComputeStrip cuts the strip into cells
 * and StripFrameRect picks one by index; such a cell can then be mapped by the grid, fitted,
 * cropped or placed unscaled. The functions keep no state between calls, so results travel only
 * through the caller. Refusals come back as false, a layout without frames or a count of 0, and
 * out is then left unwritten.
 */
#include "core/skin/draw/draw_math.h"

#include <algorithm>
#include <cwchar>

#include "core/skin/theme/skin_values.h"

namespace ox {

StripLayout ComputeStrip(int32_t imageWidth, int32_t imageHeight, int32_t x, int32_t y,
                         int32_t cx, int32_t cy, int32_t count, bool vertical) {
  StripLayout s;
  s.vertical = vertical;
  if (imageWidth <= 0 || imageHeight <= 0) return s;
  if (count <= 0) count = 1;
  s.frameCount = count;
  // Holding the position to the image keeps restW and restH from going negative. A position at or
  // past the far edge leaves 0, and StripFrameRect then refuses the empty cells.
  s.srcX = std::clamp(x < 0 ? 0 : x, 0, imageWidth);
  s.srcY = std::clamp(y < 0 ? 0 : y, 0, imageHeight);
  const int32_t restW = imageWidth - s.srcX, restH = imageHeight - s.srcY;
  const int32_t w = cx < 0 ? restW : std::min(cx, restW);
  const int32_t h = cy < 0 ? restH : std::min(cy, restH);
  // The division drops the remainder: 100 pixels in 3 frames give cells of 33, and the last pixel
  // belongs to no frame.
  s.cellWidth = vertical ? w : w / count;
  s.cellHeight = vertical ? h / count : h;
  return s;
}

bool StripFrameRect(const StripLayout& strip, int32_t frame, SkinRect* out) {
  // With the index below frameCount, the products below stay within the strip and cannot overflow.
  if (frame < 0 || frame >= strip.frameCount) return false;
  if (strip.cellWidth <= 0 || strip.cellHeight <= 0) return false;
  const int32_t x = strip.vertical ? strip.srcX : strip.srcX + frame * strip.cellWidth;
  const int32_t y = strip.vertical ? strip.srcY + frame * strip.cellHeight : strip.srcY;
  *out = SkinRect{x, y, x + strip.cellWidth, y + strip.cellHeight};
  return true;
}

int32_t ScaleForDpi(double value, int32_t targetDpi, int32_t imageDpi) {
  if (targetDpi <= 0) targetDpi = kDefaultDpi;
  if (imageDpi <= 0) imageDpi = kDefaultDpi;
  const double f = double(targetDpi) / double(imageDpi);
  // Adding 0.5 before truncating rounds positive values to nearest: 5 at 120 against 96 DPI is
  // 6.25 and gives 6.
  return TruncToInt(f * value + 0.5);
}

uint32_t GridColumnSelector(uint32_t cellMask, int column) {
  static constexpr int kShift[3] = {8, 4, 0};
  // The higher bits are left in because ComputeGrid compares the whole selector, not just its
  // three row bits.
  return cellMask >> kShift[column];
}

bool GridRowSelected(uint32_t selector, int row) {
  static constexpr uint32_t kBit[3] = {4, 2, 1};
  return (selector & kBit[row]) != 0;
}

namespace {

// The three spans [edge0, edge1), [edge1, edge2), [edge2, edge3) of a side.
// Margins come from skin files (and the DPI scaling saturates them), so the
// inner edges are taken in 64 bits and held to the side: a margin wider
// than the whole side covers it, and no edge leaves it.
void Spans(int32_t from, int32_t to, int32_t first, int32_t last, int32_t edges[4]) {
  // high is never below low, as std::clamp requires, even for a reversed side. Margins of 10 and
  // 10 on a side 0..15 give edges 0, 10, 5, 15: the middle span is reversed, so ComputeGrid drops
  // it, and the outer two overlap.
  const int64_t low = from, high = std::max(from, to);
  edges[0] = from;
  edges[1] = int32_t(std::clamp(low + first, low, high));
  edges[2] = int32_t(std::clamp(int64_t(to) - last, low, high));
  edges[3] = to;
}

// How far a shrunk span moves by the alignment: by half the shrink when
// centred, else by all of it when the alignment names the far side of the
// shrinking direction (right for a horizontal shrink, bottom for a vertical
// one).
int32_t AlignMove(int32_t alignment, int32_t shrink, bool horizontal) {
  if (alignment == kAlignCenter) return shrink / 2;
  if (alignment == kAlignRightBottom) return shrink;
  if (horizontal) return alignment == kAlignRightTop ? shrink : 0;
  return alignment == kAlignLeftBottom ? shrink : 0;
}

}  // namespace

int ComputeGrid(const SkinRect& target, const SkinRect& source, const SkinMargins& margins,
                uint32_t cellMask, bool tileMode, GridCell out[9]) {
  int32_t tx[4], ty[4], sx[4], sy[4];
  Spans(target.left, target.right, margins.left, margins.right, tx);
  Spans(target.top, target.bottom, margins.top, margins.bottom, ty);
  Spans(source.left, source.right, margins.left, margins.right, sx);
  Spans(source.top, source.bottom, margins.top, margins.bottom, sy);
  // The 1 only lets the middle column and row pass the margin test below; it is not a size.
  const int32_t columnMargin[3] = {margins.left, 1, margins.right};
  const int32_t rowMargin[3] = {margins.top, 1, margins.bottom};
  int n = 0;
  for (int c = 0; c < 3; ++c) {
    if (columnMargin[c] <= 0) continue;
    const uint32_t selector = GridColumnSelector(cellMask, c);
    for (int r = 0; r < 3; ++r) {
      if (rowMargin[r] <= 0 || !GridRowSelected(selector, r)) continue;
      GridCell cell;
      cell.column = c;
      cell.row = r;
      cell.target = SkinRect{tx[c], ty[r], tx[c + 1], ty[r + 1]};
      cell.source = SkinRect{sx[c], sy[r], sx[c + 1], sy[r + 1]};
      if (cell.target.IsEmpty() || cell.source.IsEmpty()) continue;
      // A full mask gives 0x0FFFFFFF for the middle column alone, so by default the top and bottom
      // edges tile while the corners stretch.
      cell.tiled = tileMode && (r == 1 || selector == 0x0FFFFFFFu);
      out[n++] = cell;
    }
  }
  return n;
}

bool FitInside(const SkinRect& target, int32_t cellWidth, int32_t cellHeight, int32_t alignment,
               SkinRect* out) {
  const int32_t w = target.Width(), h = target.Height();
  if (w <= 0 || h <= 0 || cellWidth <= 0 || cellHeight <= 0) return false;
  const double cellAspect = double(cellWidth) / cellHeight;
  const double targetAspect = double(w) / h;
  SkinRect r = target;
  if (targetAspect > cellAspect) {
    // d is the width left over: a 50 x 50 cell in a 200 x 100 target gives 100, so centring places
    // it at 50..150.
    const int32_t d = w - TruncToInt(cellAspect * h + 0.5);
    r.left += AlignMove(alignment, d, true);
    r.right = r.left + (w - d);
  } else {
    const int32_t d = h - TruncToInt(w / cellAspect + 0.5);
    r.top += AlignMove(alignment, d, false);
    r.bottom = r.top + (h - d);
  }
  // A very thin cell can round to no width or height: 1 x 1000 in 10 x 10 comes to 0 wide.
  if (r.IsEmpty()) return false;
  *out = r;
  return true;
}

bool FillCrop(const SkinRect& target, const SkinRect& cell, int32_t alignment, SkinRect* out) {
  const int32_t w = target.Width(), h = target.Height();
  const int32_t cw = cell.Width(), ch = cell.Height();
  if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return false;
  const double targetAspect = double(w) / h;
  const double cellAspect = double(cw) / ch;
  SkinRect r = cell;
  if (targetAspect > cellAspect) {
    // Here d is the height cut away: a 50 x 50 cell for a 200 x 100 target loses 25 rows, and
    // centring keeps rows 12..37.
    const int32_t d = ch - TruncToInt(cw / targetAspect + 0.5);
    r.top += AlignMove(alignment, d, false);
    r.bottom = r.top + (ch - d);
  } else {
    const int32_t d = cw - TruncToInt(targetAspect * ch + 0.5);
    r.left += AlignMove(alignment, d, true);
    r.right = r.left + (cw - d);
  }
  if (r.IsEmpty()) return false;
  *out = r;
  return true;
}

SkinRect CenterUnscaled(const SkinRect& target, int32_t cellWidth, int32_t cellHeight) {
  // A cell larger than the target gets a negative offset and sticks out on both sides; the result
  // is not clipped.
  const int32_t left = target.left + (target.Width() - cellWidth) / 2;
  const int32_t top = target.top + (target.Height() - cellHeight) / 2;
  return SkinRect{left, top, left + cellWidth, top + cellHeight};
}

SkinRect ShrinkSourceForEnlarge(const SkinRect& source, int32_t targetWidth, int32_t targetHeight) {
  SkinRect s = source;
  // The comparison is strict, so 10 pixels stay 10 for a target of 20 but become 9 for 21. A
  // single pixel is kept, since losing it would empty the source.
  if (int64_t(s.Width()) * 2 < targetWidth && s.Width() > 1) s.right -= 1;
  if (int64_t(s.Height()) * 2 < targetHeight && s.Height() > 1) s.bottom -= 1;
  return s;
}

// Order matters: each source must be settled before it is copied from. If Normal is itself -1,
// states depending on it stay -1, which StripFrameRect refuses.
void InheritFrameIndexes(int32_t f[16]) {
  enum { N = 0, D = 1, F = 2, P = 3, S = 4, H = 8 };
  auto from = [f](int state, int source) {
    if (f[state] < 0) f[state] = f[source];
  };
  from(D, N);
  from(F, N);
  from(P, F);
  from(D + S, D);
  from(D + H, D);
  from(D + S + H, D + S);
  // Must be read before S is filled from N, which would hide whether the skin gave its own. With N
  // 0, F 1 and S 5, F + S becomes 5; without S it becomes 1.
  const bool ownSelected = f[S] >= 0;
  if (!ownSelected) {
    from(S, N);
    from(F + S, F);
    from(P + S, P);
  } else {
    from(F + S, S);
    from(P + S, F + S);
  }
  from(H, N);
  from(F + H, H);
  // Pressed outranks hot here: P + H copies P, while F + H copies H.
  from(P + H, P);
  from(S + H, S);
  if (!ownSelected) {
    from(F + S + H, F + H);
    from(P + S + H, P + H);
  } else {
    from(F + S + H, S + H);
    from(P + S + H, P + S);
  }
}

uint32_t TextFormatBits(const wchar_t* align, const wchar_t* valign, const wchar_t* style) {
  // Matching is exact and case-sensitive, and a null string matches nothing, leaving the default.
  auto is = [](const wchar_t* a, const wchar_t* b) { return a && std::wcscmp(a, b) == 0; };
  uint32_t h = 1, v = 4, s = 0;
  if (is(align, L"left")) h = 0;
  else if (is(align, L"right")) h = 2;
  if (is(valign, L"top")) v = 0;
  else if (is(valign, L"bottom")) v = 8;
  if (is(style, L"noprefix")) s = 0x800;
  // The bits are the DrawText flags: "right", "bottom" and "noprefix" give 0x80A.
  return s | v | h;
}

}  // namespace ox
