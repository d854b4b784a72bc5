// The sizes of the favourites drop-down panel: a grid of the favourites'
// buttons, as many columns as fit the toolbar's width, opening down from
// the toolbar's top or up to its bottom, whichever has room in the work
// area, with a scroll bar when not every row fits. Portable.
#pragma once

namespace ox {

struct PanelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// (toolbar width + 2) / cell width; 0 without a cell width.
int DropDownColumns(int toolbarWidth, int cellWidth);
// The rows the buttons take; 0 without buttons or columns.
int DropDownRows(int buttons, int columns);

// The panel's width and signed height: positive opens downwards from the
// toolbar's top, negative upwards to its bottom; (0, 0) when not one row
// fits either way.
struct DropDownSize {
  int width = 0;
  int height = 0;
};
DropDownSize DropDownPanelSize(int rows, int columns, int cellWidth, int cellHeight,
                               const PanelRect& toolbar, const PanelRect& work);
bool DropDownNeedsScroll(int height, int rows, int cellHeight);
// The last first row of a scrolled panel (0 when it needs no scrolling).
int DropDownMaxRow(int height, int rows, int cellHeight);

// Vertical scrolling: the codes of WM_VSCROLL (SB_LINEUP 0 ... SB_BOTTOM 7)
// and the wheel's pages of 7 rows, clamped to 0 ... maxRow.
inline constexpr int kDropDownPageRows = 7;
int DropDownScroll(int code, int firstRow, int trackPos, int maxRow);
int DropDownWheel(bool down, int firstRow, int maxRow);

}  // namespace ox
