#include "core/ui/favourites/dropdown_geometry.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

constexpr PanelRect kWork = {0, 0, 1280, 720};

TEST(DropDownGeometryTest, ColumnsAndRows) {
  EXPECT_EQ(DropDownColumns(398, 40), 10);
  EXPECT_EQ(DropDownColumns(397, 40), 9);
  EXPECT_EQ(DropDownColumns(400, 0), 0);
  EXPECT_EQ(DropDownRows(0, 10), 0);
  EXPECT_EQ(DropDownRows(5, 0), 0);
  EXPECT_EQ(DropDownRows(10, 10), 1);
  EXPECT_EQ(DropDownRows(11, 10), 2);
}

TEST(DropDownGeometryTest, OpensDownUpOrAsFarAsThereIsRoom) {
  struct Case {
    PanelRect toolbar;
    int rows;
    DropDownSize size;
  } cases[] = {
      // Room below the toolbar's top: downwards.
      {{100, 100, 500, 126}, 3, {400, 120}},
      // A toolbar at the bottom of the screen opens upwards.
      {{100, 680, 500, 706}, 3, {400, -120}},
      // Fewer buttons than a row: one row high over the toolbar.
      {{100, 100, 500, 126}, 1, {400, 40}},
      // Little room both ways: as many rows as fit below, then above.
      {{100, 400, 500, 426}, 30, {400, 320}},
      {{100, 690, 500, 716}, 30, {400, -716}},
  };
  for (const Case& c : cases) {
    const DropDownSize size = DropDownPanelSize(c.rows, 10, 40, 40, c.toolbar, kWork);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height) << c.toolbar.top << " rows " << c.rows;
  }
  // Not one row either way.
  EXPECT_EQ(DropDownPanelSize(2, 10, 40, 40, {0, 10, 400, 20}, {0, 0, 400, 30}).height, 0);
}

TEST(DropDownGeometryTest, ScrollsBySevenRowsAndStopsAtTheLastFirstRow) {
  // 30 rows of 40 in 320 pixels: 8 rows show, the first row runs 0..23.
  EXPECT_TRUE(DropDownNeedsScroll(320, 30, 40));
  EXPECT_FALSE(DropDownNeedsScroll(-120, 3, 40));
  const int maxRow = DropDownMaxRow(320, 30, 40);
  EXPECT_EQ(maxRow, 23);
  EXPECT_EQ(DropDownMaxRow(120, 3, 40), 0);
  EXPECT_EQ(DropDownScroll(3, 0, 0, maxRow), 7);
  EXPECT_EQ(DropDownScroll(3, 20, 0, maxRow), 23);
  EXPECT_EQ(DropDownScroll(2, 3, 0, maxRow), 0);
  EXPECT_EQ(DropDownScroll(1, 23, 0, maxRow), 23);
  EXPECT_EQ(DropDownScroll(0, 5, 0, maxRow), 4);
  EXPECT_EQ(DropDownScroll(5, 0, 12, maxRow), 12);
  EXPECT_EQ(DropDownScroll(7, 0, 0, maxRow), 23);
  EXPECT_EQ(DropDownScroll(6, 9, 0, maxRow), 0);
  EXPECT_EQ(DropDownWheel(true, 18, maxRow), 23);
  EXPECT_EQ(DropDownWheel(false, 5, maxRow), 0);
}

}  // namespace
}  // namespace ox
