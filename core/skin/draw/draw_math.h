// The arithmetic of the image draw tool, apart from any drawing: cells of an
// image strip, DPI scaling, the nine-cell margin grid with its cell mask,
// fitting and filling with alignment, the per-state frame table's
// inheritance and the text tool's format bits. Portable: no Windows header.
//
// Skin files are outside input, so every routine here keeps to sound
// results: a non-positive frame count counts as 1, a non-positive DPI is
// refused, cells or targets of zero or negative size draw nothing and never
// come out mirrored.
#pragma once

#include <cstdint>

namespace ox {

// A rectangle as left, top, right, bottom (right and bottom exclusive), laid
// out like the Windows RECT.
struct SkinRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const SkinRect& a, const SkinRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

// ---- Image strips ------------------------------------------------------------

// The frames of one image strip: the used rectangle of the image file (the
// "x", "y", "cx", "cy" attributes, -1 meaning 0 for the position and "up to
// the edge" for the sizes) cut into frameCount equal cells.
struct StripLayout {
  int32_t srcX = 0, srcY = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t frameCount = 0;
  bool vertical = false;
};

// The strip of an image of imageWidth x imageHeight. The used rectangle is
// clipped to the image; count <= 0 counts as one frame; no image (a zero
// size) gives no frames.
StripLayout ComputeStrip(int32_t imageWidth, int32_t imageHeight, int32_t x, int32_t y,
                         int32_t cx, int32_t cy, int32_t count, bool vertical);

// The source cell of a frame; false (nothing to draw) for a frame outside
// 0..frameCount-1 or an empty cell.
bool StripFrameRect(const StripLayout& strip, int32_t frame, SkinRect* out);

// ---- DPI ----------------------------------------------------------------------

inline constexpr int32_t kDefaultDpi = 96;

// trunc(targetDpi / imageDpi * value + 0.5), held in the int range. A DPI of
// 0 or less is never used (callers refuse it); here it counts as 96.
int32_t ScaleForDpi(double value, int32_t targetDpi, int32_t imageDpi);

// ---- The margin grid ---------------------------------------------------------

// Margins as left, top, right, bottom.
struct SkinMargins {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Stretch modes of the image tool.
enum SkinStretchMode : int32_t {
  kStretchModeStretch = 0,
  kStretchModeTile = 1,
  kStretchModeNoStretch = 2,
  kStretchModeFitInside = 3,
  kStretchModeFillCrop = 4,
};

// Alignments of the fit and fill modes.
enum SkinAlignment : int32_t {
  kAlignCenter = 0,
  kAlignLeftTop = 1,
  kAlignRightTop = 2,
  kAlignLeftBottom = 3,
  kAlignRightBottom = 4,
};

// One cell of the grid: where it comes from, where it goes and whether it is
// tiled (else stretched).
struct GridCell {
  SkinRect source;
  SkinRect target;
  bool tiled = false;
  int32_t column = 0, row = 0;  // 0 left/top, 1 middle, 2 right/bottom
};

// The column selector of the cell mask: the mask shifted right (unsigned) by
// 8 for the left column, 4 for the middle and 0 for the right one.
uint32_t GridColumnSelector(uint32_t cellMask, int column);
// Whether the selector selects a row: bit 4 the top, 2 the middle, 1 the
// bottom row.
bool GridRowSelected(uint32_t selector, int row);

// The cells of the nine-cell grid (modes stretch and tile) that are drawn,
// in drawing order (columns left to right, rows top to bottom); returns
// their number (at most 9). A side column or row with margin 0 is not
// drawn, nor is a cell whose source or target has no positive size (margins
// larger than the cell or the target leave the middle out rather than
// mirroring it). A margin wider than the whole cell or target is held to
// it: no cell reaches outside the target or the source. In tile mode every middle-row cell is tiled, and a top or
// bottom cell only when its column's selector is 0x0FFFFFFF.
int ComputeGrid(const SkinRect& target, const SkinRect& source, const SkinMargins& margins,
                uint32_t cellMask, bool tileMode, GridCell out[9]);

// Fit inside (mode 3): the part of target that a cell of cellWidth x
// cellHeight fills when scaled to fit, placed by the alignment. False
// (nothing to draw) when the target or the cell has no positive size.
bool FitInside(const SkinRect& target, int32_t cellWidth, int32_t cellHeight, int32_t alignment,
               SkinRect* out);

// Fill and crop (mode 4): the part of the cell (source) that, stretched over
// the whole target, fills it keeping the cell's aspect, placed in the cell by
// the alignment. False when the target or the cell has no positive size.
bool FillCrop(const SkinRect& target, const SkinRect& cell, int32_t alignment, SkinRect* out);

// No stretch (mode 2): the cell unscaled, centred in the target.
SkinRect CenterUnscaled(const SkinRect& target, int32_t cellWidth, int32_t cellHeight);

// GDI+ stretching bleeds at the edges when enlarging: when the source size
// times 2 is less than the target size, the source loses one pixel in that
// direction.
SkinRect ShrinkSourceForEnlarge(const SkinRect& source, int32_t targetWidth, int32_t targetHeight);

// ---- Frame tables -------------------------------------------------------------

// Fills the frame index of every state that has none (-1) from the state
// it inherits from, in the fixed order of the table (Disabled, Focused and
// Hot from Normal, Pressed from Focused, the Selected and Hot combinations
// after them). Only frame indexes are inherited.
void InheritFrameIndexes(int32_t frames[16]);

// ---- Text tools ---------------------------------------------------------------

// DrawText format bits from the text tool's "align" ("left", "center",
// "right"), "valign" ("top", "center", "bottom") and "style" ("noprefix");
// unknown or empty values give the centred defaults.
uint32_t TextFormatBits(const wchar_t* align, const wchar_t* valign, const wchar_t* style);

}  // namespace ox
