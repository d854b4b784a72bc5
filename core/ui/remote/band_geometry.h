// The arithmetic of the remote band: the grid its remotes are shown in,
// where each remote goes, and how far the band scrolls. No system needed.
#pragma once

#include <vector>

namespace ox {

struct BandRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const BandRect&) const = default;
};

struct BandGrid {
  int columns = 1, rows = 1;
  bool operator==(const BandGrid&) const = default;
};

// The band's own choice for n remotes (more than 8 count as 8): 1 x 1,
// 1 x 1, 1 x 2, 1 x 3, 2 x 2, 2 x 2, 2 x 3, 2 x 3, 3 x 3.
BandGrid PreferredBandGrid(int count);
// The cells of a cell size that fit a width and height, each at least 1
// (1 x 1 without a cell size).
BandGrid GridOfArea(int width, int height, int cellWidth, int cellHeight);

// Column and row of remote i in a grid. Up to columns x rows the grid is
// filled column by column, and remote columns x rows goes below the last
// column; the remotes after it go in further rows below, left to right, so
// every remote is reachable by scrolling down (never off to the right).
struct BandCell {
  int column = 0, row = 0;
  bool operator==(const BandCell&) const = default;
};
BandCell CellOfRemote(int index, const BandGrid& grid);

// Where each of count remotes goes in a client area of width x height:
// its cell, the used columns centred, shifted down by scroll (0 or less).
std::vector<BandRect> ArrangeRemotes(int count, int width, int height, int cellWidth,
                                     int cellHeight, int scroll);

// The remotes' extent: the smallest top (at most 0) and the largest bottom
// (at least 0).
struct BandExtent {
  int top = 0, bottom = 0;
};
BandExtent ContentExtent(const std::vector<BandRect>& remotes);

// How far a scroll request d moves the content (added to the scroll
// offset): towards the top (d > 0) at most what lies above the client area,
// towards the bottom (d < 0) at most what lies below it; otherwise 0.
int ScrollAmount(int d, const BandExtent& content, int clientTop, int clientBottom);

// The scroll offset after the client area changed: when the content starts
// above the band and ends above its bottom, the space below is taken back,
// never beyond the unscrolled position.
int ScrollAfterResize(int scroll, const BandExtent& content, int clientTop, int clientBottom);

}  // namespace ox
