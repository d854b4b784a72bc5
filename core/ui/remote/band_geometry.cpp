/*
 * Integer arithmetic for placing and scrolling equal cells. ArrangeRemotes fits a grid with
 * GridOfArea, asks CellOfRemote for each index and returns rectangles already shifted by scroll.
 * ContentExtent reduces them to a top and bottom for ScrollAmount and ScrollAfterResize, whose
 * input thus already contains the current offset.
 */
#include "core/ui/remote/band_geometry.h"

#include <algorithm>

namespace ox {

BandGrid PreferredBandGrid(int count) {
  static constexpr BandGrid kGrids[] = {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 2},
                                        {2, 2}, {2, 3}, {2, 3}, {3, 3}};
  // The clamp keeps the index inside the nine entries: -1 reads the first, 12 the last.
  return kGrids[std::clamp(count, 0, 8)];
}

BandGrid GridOfArea(int width, int height, int cellWidth, int cellHeight) {
  if (cellWidth <= 0 || cellHeight <= 0) return {1, 1};
  return {std::max(1, width / cellWidth), std::max(1, height / cellHeight)};
}

BandCell CellOfRemote(int index, const BandGrid& grid) {
  const int c = std::max(1, grid.columns), r = std::max(1, grid.rows);
  // In a 2 x 2 grid index 3 gives {1, 1} here, index 4 gives {1, 2} on the next line, and index 5
  // becomes slot 2, so {0, 3}. A single column skips this line.
  if (index < c * r && c > 1) return {index / r, index % r};
  if (index <= c * r) return {c - 1, index / c};
  // Past the grid: the slots after the one below the last column, row by
  // row.
  const int slot = c - 1 + (index - c * r);
  return {slot % c, r + slot / c};
}

std::vector<BandRect> ArrangeRemotes(int count, int width, int height, int cellWidth,
                                     int cellHeight, int scroll) {
  std::vector<BandRect> cells;
  if (count <= 0) return cells;
  const BandGrid grid = GridOfArea(width, height, cellWidth, cellHeight);
  const int used = std::min(grid.columns, count + 1 - std::min(count, grid.rows));
  const int x = (width - used * cellWidth) / 2;
  for (int i = 0; i < count; ++i) {
    BandCell cell = CellOfRemote(i, grid);
    int left = x + cell.column * cellWidth, top = scroll + cell.row * cellHeight;
    cells.push_back({left, top, left + cellWidth, top + cellHeight});
  }
  return cells;
}

BandExtent ContentExtent(const std::vector<BandRect>& remotes) {
  BandExtent extent;
  for (const BandRect& r : remotes) {
    extent.top = std::min(extent.top, r.top);
    extent.bottom = std::max(extent.bottom, r.bottom);
  }
  return extent;
}

int ScrollAmount(int d, const BandExtent& content, int clientTop, int clientBottom) {
  if (d > 0 && content.top < clientTop) return std::min(clientTop - content.top, d);
  // Both values are negative, so max picks the shorter move: a bottom of 110 in a height of 100
  // turns -40 into -10.
  if (d < 0 && content.bottom > clientBottom) return std::max(clientBottom - content.bottom, d);
  return 0;
}

int ScrollAfterResize(int scroll, const BandExtent& content, int clientTop, int clientBottom) {
  // Scroll -50 with content from -50 to 100 and a new bottom of 120 gives -30.
  if (content.top < clientTop && content.bottom < clientBottom)
    return std::min(0, scroll + (clientBottom - content.bottom));
  return scroll;
}

}  // namespace ox
