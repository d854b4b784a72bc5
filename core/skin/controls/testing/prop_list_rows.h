// Test support: the property lists' row pictures as a list shows them.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>

#include "framework/gdi/gdi.h"

namespace ox::test {

// The colours in the middle of the two row pictures (0x00RRGGBB): the
// heading's dark red tile and the value row's grey-blue diamond.
inline constexpr uint32_t kPropListHeadingColour = 0x961820;
inline constexpr uint32_t kPropListValueColour = 0x60708C;

// The colour (0x00RRGGBB) at (7, 7) of an image of a list's image list,
// drawn on white; 0 when it cannot be drawn.
inline uint32_t ImageListMiddle(HIMAGELIST images, int index) {
  CDC dc;
  CBitmap picture;
  void* bits = nullptr;
  if (!images || !dc.CreateCompatibleDC(nullptr) || !picture.CreateDIBSection32(16, 16, &bits)) return 0;
  CSelectObject select(dc, picture.m_hObject);
  RECT all = {0, 0, 16, 16};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ImageList_Draw(images, index, dc, 0, 0, ILD_NORMAL);
  GdiFlush();
  return static_cast<const uint32_t*>(bits)[7 * 16 + 7] & 0xFFFFFF;
}

}  // namespace ox::test
