#include "core/skin/draw/draw_math.h"

#include <gtest/gtest.h>

#include <ostream>
#include <limits>
#include <vector>

namespace ox {

void PrintTo(const SkinRect& r, std::ostream* os) {
  *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

TEST(DrawMath, StripCells) {
  // 4 horizontal frames over 200 x 50: 50 x 50 cells, frame 2 at x = 100.
  StripLayout s = ComputeStrip(200, 50, -1, -1, -1, -1, 4, false);
  EXPECT_EQ(50, s.cellWidth);
  EXPECT_EQ(50, s.cellHeight);
  SkinRect r;
  ASSERT_TRUE(StripFrameRect(s, 2, &r));
  EXPECT_EQ((SkinRect{100, 0, 150, 50}), r);

  // Vertical, with a used rectangle of the file.
  s = ComputeStrip(40, 100, 10, 20, 20, -1, 2, true);
  EXPECT_EQ(20, s.cellWidth);
  EXPECT_EQ(40, s.cellHeight);
  ASSERT_TRUE(StripFrameRect(s, 1, &r));
  EXPECT_EQ((SkinRect{10, 60, 30, 100}), r);
}

TEST(DrawMath, StripsFromBadCountsAndFramesDrawNothingOutside) {
  // count <= 0 counts as one frame (never divides by zero or by a negative).
  for (int count : {0, -3}) {
    const StripLayout s = ComputeStrip(30, 10, -1, -1, -1, -1, count, false);
    EXPECT_EQ(1, s.frameCount);
    EXPECT_EQ(30, s.cellWidth);
  }
  const StripLayout s = ComputeStrip(30, 10, -1, -1, -1, -1, 3, false);
  SkinRect r;
  for (int frame : {-1, 3, 1000, -2147483647}) EXPECT_FALSE(StripFrameRect(s, frame, &r)) << frame;
  // More frames than pixels: empty cells, nothing drawn.
  EXPECT_FALSE(StripFrameRect(ComputeStrip(3, 10, -1, -1, -1, -1, 5, false), 0, &r));
  // A used rectangle beyond the image is clipped to it.
  const StripLayout clipped = ComputeStrip(30, 10, 25, 0, 100, 100, 1, false);
  EXPECT_EQ(5, clipped.cellWidth);
  EXPECT_EQ(10, clipped.cellHeight);
  EXPECT_FALSE(StripFrameRect(ComputeStrip(30, 10, 40, 0, -1, -1, 1, false), 0, &r));
  // No image: no frames.
  EXPECT_EQ(0, ComputeStrip(0, 0, -1, -1, -1, -1, 4, false).frameCount);
}

TEST(DrawMath, DpiRounding) {
  EXPECT_EQ(6, ScaleForDpi(5, 120, 96));   // 6.25 + 0.5 truncated
  EXPECT_EQ(63, ScaleForDpi(50, 120, 96));  // 62.5 + 0.5
  EXPECT_EQ(5, ScaleForDpi(5, 96, 96));
  EXPECT_EQ(3, ScaleForDpi(5, 48, 96));
  // A DPI of 0 or less never divides: it counts as 96.
  EXPECT_EQ(5, ScaleForDpi(5, 96, 0));
  EXPECT_EQ(5, ScaleForDpi(5, 0, 96));
  EXPECT_EQ(5, ScaleForDpi(5, 96, -120));
  EXPECT_EQ(2147483647, ScaleForDpi(1e12, 96, 96));
}

TEST(DrawMath, GridSelectors) {
  EXPECT_EQ(0x0FFFFFFFu, GridColumnSelector(0xFFFFFFFF, 1));
  EXPECT_EQ(0x7u, GridColumnSelector(0x765, 0) & 7);
  EXPECT_EQ(0x6u, GridColumnSelector(0x765, 1) & 7);
  EXPECT_EQ(0x5u, GridColumnSelector(0x765, 2) & 7);
  EXPECT_TRUE(GridRowSelected(4, 0));
  EXPECT_FALSE(GridRowSelected(4, 1));
  EXPECT_TRUE(GridRowSelected(2, 1));
  EXPECT_TRUE(GridRowSelected(1, 2));
}

std::vector<GridCell> Grid(const SkinRect& target, const SkinRect& source, SkinMargins m, uint32_t mask,
                           bool tile) {
  GridCell cells[9];
  const int n = ComputeGrid(target, source, m, mask, tile, cells);
  return std::vector<GridCell>(cells, cells + n);
}

TEST(DrawMath, GridCells) {
  // 30 x 30 cell with margins 10 into 100 x 60.
  auto cells = Grid({0, 0, 100, 60}, {0, 0, 30, 30}, {10, 10, 10, 10}, 0xFFFFFFFF, false);
  ASSERT_EQ(9u, cells.size());
  EXPECT_EQ((SkinRect{0, 0, 10, 10}), cells[0].target);     // top-left corner at its size
  EXPECT_EQ((SkinRect{0, 0, 10, 10}), cells[0].source);
  EXPECT_EQ((SkinRect{10, 10, 90, 50}), cells[4].target);   // centre
  EXPECT_EQ((SkinRect{10, 10, 20, 20}), cells[4].source);
  EXPECT_EQ((SkinRect{90, 50, 100, 60}), cells[8].target);  // bottom-right
  EXPECT_EQ((SkinRect{20, 20, 30, 30}), cells[8].source);
  for (const GridCell& c : cells) EXPECT_FALSE(c.tiled);

  // Side columns and rows of margin 0 are not drawn; the middle always is.
  cells = Grid({0, 0, 100, 60}, {0, 0, 30, 30}, {0, 10, 0, 0}, 0xFFFFFFFF, false);
  ASSERT_EQ(2u, cells.size());
  EXPECT_EQ((SkinRect{0, 0, 100, 10}), cells[0].target);
  EXPECT_EQ((SkinRect{0, 10, 100, 60}), cells[1].target);

  // The mask: only the centre (0x020) and the left column's top (0x400).
  cells = Grid({0, 0, 100, 60}, {0, 0, 30, 30}, {10, 10, 10, 10}, 0x420, false);
  ASSERT_EQ(2u, cells.size());
  EXPECT_EQ(0, cells[0].column);
  EXPECT_EQ(0, cells[0].row);
  EXPECT_EQ(1, cells[1].column);
  EXPECT_EQ(1, cells[1].row);
}

TEST(DrawMath, GridTiling) {
  // Default mask: middle row tiled, and top and bottom only in the middle
  // column (its selector is 0x0FFFFFFF).
  auto cells = Grid({0, 0, 100, 60}, {0, 0, 30, 30}, {10, 10, 10, 10}, 0xFFFFFFFF, true);
  ASSERT_EQ(9u, cells.size());
  for (const GridCell& c : cells) EXPECT_EQ(c.row == 1 || c.column == 1, c.tiled) << c.column << c.row;
  // Any other mask: the top and bottom edge cells are stretched, the side
  // edges and the centre tiled.
  cells = Grid({0, 0, 100, 60}, {0, 0, 30, 30}, {10, 10, 10, 10}, 0x777, true);
  ASSERT_EQ(9u, cells.size());
  for (const GridCell& c : cells) EXPECT_EQ(c.row == 1, c.tiled) << c.column << c.row;
}

TEST(DrawMath, MarginsLargerThanCellOrTargetNeverMirror) {
  // Target 12 wide with margins 8 + 8: the middle column would be -4 wide.
  auto cells = Grid({0, 0, 12, 40}, {0, 0, 30, 30}, {8, 8, 8, 8}, 0xFFFFFFFF, false);
  for (const GridCell& c : cells) {
    EXPECT_GT(c.target.Width(), 0);
    EXPECT_GT(c.source.Width(), 0);
    EXPECT_NE(1, c.column);
  }
  // A cell smaller than its margins: no middle source, nothing mirrored.
  cells = Grid({0, 0, 100, 100}, {0, 0, 10, 10}, {6, 6, 6, 6}, 0xFFFFFFFF, true);
  for (const GridCell& c : cells) {
    EXPECT_FALSE(c.source.IsEmpty());
    EXPECT_FALSE(c.target.IsEmpty());
  }
  EXPECT_EQ(4u, cells.size());
  // An empty target draws nothing.
  EXPECT_TRUE(Grid({5, 5, 5, 50}, {0, 0, 30, 30}, {}, 0xFFFFFFFF, false).empty());
}

// A skin's margin of "2147483647" (or one the DPI scaling saturates) is
// held to the target and the cell: no edge leaves them, none overflows.
TEST(DrawMath, MarginsPastTheIntRangeStayInside) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const SkinRect target{10, 20, 210, 120}, source{64, 0, 128, 64};
  for (const SkinMargins& m : {SkinMargins{kMax, kMax, kMax, kMax}, SkinMargins{kMax, 0, 0, kMax},
                               SkinMargins{0, kMax, kMax, 0}, SkinMargins{5, 5, kMax, 5}}) {
    for (bool tile : {false, true}) {
      for (const GridCell& c : Grid(target, source, m, 0xFFFFFFFF, tile)) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        EXPECT_GE(c.target.left, target.left);
        EXPECT_GE(c.target.top, target.top);
        EXPECT_LE(c.target.right, target.right);
        EXPECT_LE(c.target.bottom, target.bottom);
        EXPECT_GE(c.source.left, source.left);
        EXPECT_GE(c.source.top, source.top);
        EXPECT_LE(c.source.right, source.right);
        EXPECT_LE(c.source.bottom, source.bottom);
      }
    }
  }
  // The value as a skin gives it, scaled for a screen of twice the DPI.
  const int32_t scaled = ScaleForDpi(2147483647.0, 192, 96);
  EXPECT_EQ(kMax, scaled);
  EXPECT_FALSE(Grid(target, source, {scaled, scaled, scaled, scaled}, 0xFFFFFFFF, false).empty());
}

TEST(DrawMath, FitInside) {
  struct Case {
    SkinRect target;
    int cw, ch, align;
    SkinRect want;
  };
  const Case cases[] = {
      // Wider target, a square cell: width shrinks by 100 - 50 = 50.
      {{0, 0, 100, 50}, 10, 10, kAlignCenter, {25, 0, 75, 50}},
      {{0, 0, 100, 50}, 10, 10, kAlignLeftTop, {0, 0, 50, 50}},
      {{0, 0, 100, 50}, 10, 10, kAlignRightTop, {50, 0, 100, 50}},
      {{0, 0, 100, 50}, 10, 10, kAlignLeftBottom, {0, 0, 50, 50}},  // a vertical case: no move
      {{0, 0, 100, 50}, 10, 10, kAlignRightBottom, {50, 0, 100, 50}},
      // Taller target: height shrinks.
      {{10, 10, 60, 110}, 20, 10, kAlignCenter, {10, 47, 60, 72}},
      {{10, 10, 60, 110}, 20, 10, kAlignLeftBottom, {10, 85, 60, 110}},
      {{10, 10, 60, 110}, 20, 10, kAlignRightTop, {10, 10, 60, 35}},  // a horizontal case: no move
      {{10, 10, 60, 110}, 20, 10, kAlignRightBottom, {10, 85, 60, 110}},
  };
  for (const Case& c : cases) {
    SkinRect out;
    ASSERT_TRUE(FitInside(c.target, c.cw, c.ch, c.align, &out));
    EXPECT_EQ(c.want, out) << c.align;
  }
  SkinRect out;
  EXPECT_FALSE(FitInside({0, 0, 0, 50}, 10, 10, 0, &out));
  EXPECT_FALSE(FitInside({0, 0, 10, 50}, 0, 10, 0, &out));
  EXPECT_FALSE(FitInside({0, 0, 10, 50}, 10, -5, 0, &out));
}

TEST(DrawMath, FillCrop) {
  struct Case {
    SkinRect target;
    SkinRect cell;
    int align;
    SkinRect want;
  };
  const Case cases[] = {
      // Wider target (2:1) over a square 40 x 40 cell: source height 20.
      {{0, 0, 100, 50}, {0, 0, 40, 40}, kAlignCenter, {0, 10, 40, 30}},
      {{0, 0, 100, 50}, {0, 0, 40, 40}, kAlignLeftTop, {0, 0, 40, 20}},
      {{0, 0, 100, 50}, {0, 0, 40, 40}, kAlignRightBottom, {0, 20, 40, 40}},
      // Taller target (1:2) over a strip cell at x = 40: source width 20.
      {{0, 0, 50, 100}, {40, 0, 80, 40}, kAlignCenter, {50, 0, 70, 40}},
      {{0, 0, 50, 100}, {40, 0, 80, 40}, kAlignRightTop, {60, 0, 80, 40}},
  };
  for (const Case& c : cases) {
    SkinRect out;
    ASSERT_TRUE(FillCrop(c.target, c.cell, c.align, &out));
    EXPECT_EQ(c.want, out) << c.align;
  }
  SkinRect out;
  EXPECT_FALSE(FillCrop({0, 0, 10, 0}, {0, 0, 4, 4}, 0, &out));
  EXPECT_FALSE(FillCrop({0, 0, 10, 10}, {0, 0, 0, 4}, 0, &out));
  // A very thin target: the cut-out would be empty, nothing drawn.
  EXPECT_FALSE(FillCrop({0, 0, 100000, 1}, {0, 0, 4, 4}, 0, &out));
}

TEST(DrawMath, NoStretchAndEnlargeShrink) {
  EXPECT_EQ((SkinRect{20, 15, 40, 35}), CenterUnscaled({0, 0, 60, 50}, 20, 20));
  EXPECT_EQ((SkinRect{0, 0, 9, 10}), ShrinkSourceForEnlarge({0, 0, 10, 10}, 21, 20));
  EXPECT_EQ((SkinRect{0, 0, 10, 10}), ShrinkSourceForEnlarge({0, 0, 10, 10}, 20, 20));
  EXPECT_EQ((SkinRect{0, 0, 1, 1}), ShrinkSourceForEnlarge({0, 0, 1, 1}, 50, 50));  // never empty
}

TEST(DrawMath, FrameInheritance) {
  enum { N = 0, D = 1, F = 2, P = 3, S = 4, H = 8 };
  struct Case {
    std::vector<std::pair<int, int>> given;
    int32_t want[16];
  };
  const Case cases[] = {
      // Only Normal (0) and Pressed (3): Normal's frame for Disabled, Focused
      // and Hot, Pressed's for Pressed+Hot.
      {{{N, 0}, {P, 3}}, {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3}},
      // Selected given (5): Focused+S and Pressed+S from it, and the
      // Selected+Hot combinations from Selected+Hot and Pressed+S.
      {{{N, 0}, {F, 1}, {P, 2}, {S, 5}, {H, 7}},
       {0, 0, 1, 2, 5, 0, 5, 5, 7, 0, 7, 2, 5, 0, 5, 5}},
      // Nothing given: everything stays -1 (nothing drawn).
      {{}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      // Disabled given: Disabled+S and +H from it.
      {{{N, 0}, {D, 4}}, {0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    int32_t f[16];
    std::fill(f, f + 16, -1);
    for (auto [state, frame] : c.given) f[state] = frame;
    InheritFrameIndexes(f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.want[i], f[i]) << "state " << i;
  }
}

TEST(DrawMath, TextFormat) {
  EXPECT_EQ(5u, TextFormatBits(nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, TextFormatBits(L"left", L"top", nullptr));
  EXPECT_EQ(0x80Au, TextFormatBits(L"right", L"bottom", L"noprefix"));
  EXPECT_EQ(5u, TextFormatBits(L"Left", L"middle", L"other"));
}

}  // namespace
}  // namespace ox
