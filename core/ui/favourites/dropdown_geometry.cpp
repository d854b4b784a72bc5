/*
 * Turns button counts, cell sizes and rectangles into the drop-down's grid, signed height and
 * scroll position. The results feed one another: columns give the rows, both give the panel size,
 * and its height gives the last first row that limits scrolling. The functions keep no state.
 */
#include "core/ui/favourites/dropdown_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace ox {

int DropDownColumns(int toolbarWidth, int cellWidth) {
  if (cellWidth <= 0) return 0;
  return std::max(0, (toolbarWidth + 2) / cellWidth);
}

int DropDownRows(int buttons, int columns) {
  if (buttons <= 0 || columns <= 0) return 0;
  return (buttons + columns - 1) / columns;
}

DropDownSize DropDownPanelSize(int rows, int columns, int cellWidth, int cellHeight,
                               const PanelRect& toolbar, const PanelRect& work) {
  const int need = rows * cellHeight, width = columns * cellWidth;
  // Both spans include the toolbar itself: for a bar from 680 to 706 in a 720-high area, 40 lie
  // below and 706 above.
  const int below = work.bottom - toolbar.top, above = toolbar.bottom - work.top;
  if (need <= 0) return {};
  if (below >= need) return {width, need};
  if (above >= need) return {width, -need};
  if (below >= cellHeight) return {width, below};
  if (above >= cellHeight) return {width, -above};
  return {};
}

bool DropDownNeedsScroll(int height, int rows, int cellHeight) {
  return std::abs(height) < rows * cellHeight;
}

int DropDownMaxRow(int height, int rows, int cellHeight) {
  if (cellHeight <= 0 || !DropDownNeedsScroll(height, rows, cellHeight)) return 0;
  // The extra row makes up for the rounding down: 30 rows of 40 in 330 pixels give 870 / 40 + 1 =
  // 22, from where the last eight rows show whole.
  return (rows * cellHeight - std::abs(height)) / cellHeight + 1;
}

int DropDownScroll(int code, int firstRow, int trackPos, int maxRow) {
  int row = firstRow;
  switch (code) {
    case 0: row = firstRow - 1; break;                  // line up
    case 1: row = firstRow + 1; break;                  // line down
    case 2: row = firstRow - kDropDownPageRows; break;  // page up
    case 3: row = firstRow + kDropDownPageRows; break;  // page down
    case 5: row = trackPos; break;                      // thumb track
    case 6: row = 0; break;                             // top
    case 7: row = maxRow; break;                        // bottom
    default: break;
  }
  return std::clamp(row, 0, std::max(0, maxRow));
}

int DropDownWheel(bool down, int firstRow, int maxRow) {
  return std::clamp(firstRow + (down ? kDropDownPageRows : -kDropDownPageRows), 0, std::max(0, maxRow));
}

}  // namespace ox
