#include "core/ui/remote/band_geometry.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

TEST(BandGeometryTest, PreferredGrid) {
  const BandGrid expected[] = {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 2},
                               {2, 3}, {2, 3}, {3, 3}, {3, 3}, {3, 3}};
  for (int n = 0; n <= 10; ++n) EXPECT_EQ(PreferredBandGrid(n), expected[n]) << n;
  EXPECT_EQ(PreferredBandGrid(-1), (BandGrid{1, 1}));
  EXPECT_EQ(GridOfArea(250, 90, 100, 40), (BandGrid{2, 2}));
  EXPECT_EQ(GridOfArea(50, 10, 100, 40), (BandGrid{1, 1}));
  EXPECT_EQ(GridOfArea(500, 500, 0, 0), (BandGrid{1, 1}));
}

TEST(BandGeometryTest, CellsFillColumnsAndExtrasGoBelow) {
  // 2 x 2: column by column, the fifth below the last column, the rest in
  // rows below (never off to the right, where no scrolling reaches).
  const BandCell twoByTwo[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}, {0, 4}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CellOfRemote(i, {2, 2}), twoByTwo[i]) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CellOfRemote(i, {1, 2}), (BandCell{0, i})) << i;
  const BandCell threeByOne[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CellOfRemote(i, {3, 1}), threeByOne[i]) << i;
}

TEST(BandGeometryTest, ArrangeCentresTheUsedColumns) {
  // Three remotes of 100 x 40 in a wide band of two rows: two columns used,
  // centred in 500 pixels.
  std::vector<BandRect> cells = ArrangeRemotes(3, 500, 80, 100, 40, 0);
  EXPECT_EQ(cells, (std::vector<BandRect>{{150, 0, 250, 40}, {150, 40, 250, 80},
                                          {250, 0, 350, 40}}));
  // One column, scrolled by 30: the third is shifted with the others.
  cells = ArrangeRemotes(3, 101, 80, 100, 40, -30);
  EXPECT_EQ(cells, (std::vector<BandRect>{{0, -30, 100, 10}, {0, 10, 100, 50}, {0, 50, 100, 90}}));
  // Narrower than a cell: the offset rounds towards zero.
  cells = ArrangeRemotes(1, 99, 40, 100, 40, 0);
  EXPECT_EQ(cells[0].left, 0);
  // Six remotes in a band that fits 2 x 2: all inside the band's width.
  cells = ArrangeRemotes(6, 200, 80, 100, 40, 0);
  for (const BandRect& r : cells) EXPECT_LE(r.right, 200);
  EXPECT_EQ(ContentExtent(cells).bottom, 160);
  EXPECT_TRUE(ArrangeRemotes(0, 200, 80, 100, 40, 0).empty());
}

TEST(BandGeometryTest, ScrollingIsBoundedByTheContent) {
  // Three remotes of 100 x 50 in a band 100 pixels high.
  BandExtent content = ContentExtent(ArrangeRemotes(3, 100, 100, 100, 50, 0));
  EXPECT_EQ(content.top, 0);
  EXPECT_EQ(content.bottom, 150);
  EXPECT_EQ(ScrollAmount(+40, content, 0, 100), 0);  // the top is visible
  EXPECT_EQ(ScrollAmount(-40, content, 0, 100), -40);
  EXPECT_EQ(ScrollAmount(-20, content, 0, 100), -20);  // a wheel notch
  int scroll = -40;
  content = ContentExtent(ArrangeRemotes(3, 100, 100, 100, 50, scroll));
  EXPECT_EQ(ScrollAmount(-40, content, 0, 100), -10);
  scroll += -10;
  content = ContentExtent(ArrangeRemotes(3, 100, 100, 100, 50, scroll));
  EXPECT_EQ(ScrollAmount(-40, content, 0, 100), 0);
  EXPECT_EQ(ScrollAmount(+40, content, 0, 100), 40);
  EXPECT_EQ(ScrollAmount(+100, content, 0, 100), 50);
  // A taller band pulls the content down again, never past 0.
  EXPECT_EQ(ScrollAfterResize(scroll, content, 0, 120), -30);
  EXPECT_EQ(ScrollAfterResize(scroll, content, 0, 400), 0);
  EXPECT_EQ(ScrollAfterResize(0, ContentExtent(ArrangeRemotes(3, 100, 400, 100, 50, 0)), 0, 400), 0);
}

}  // namespace
}  // namespace ox
