// Draw tools: what paints one visual element of a skin into a rectangle, an
// image (a frame of an image strip) or a line of text. Tools are made by the
// theme from "ImageList" elements of "Skin.xml" (SkinTheme::GetDrawTool) and
// shared by all their users; UI thread only.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>

#include "core/skin/theme/skin_values.h"

namespace ox {

// QueryInterface answers IID_IUnknown only. A tool starts with one
// reference and deletes itself at 0.
struct IVXDrawTool : public IUnknown {
  // The "id" of the element the tool was made from.
  virtual std::wstring STDMETHODCALLTYPE GetId() = 0;
  virtual void STDMETHODCALLTYPE Reserved1(WORD a, WORD b) = 0;
  // The resolution of the target; image tools rescale their margins and
  // size (a value of 0 or less is refused). Text tools ignore it.
  virtual void STDMETHODCALLTYPE SetDPI(int dpiX, int dpiY) = 0;
  // Draws one frame of the strip (image tools; text tools draw nothing). A
  // frame outside the strip draws nothing.
  virtual void STDMETHODCALLTYPE DrawFrame(HDC dc, const RECT* rect, int frame) = 0;
  // Draws the tool in a state (SkinState bits; only the low four count):
  // image tools the frame of the state from their frame table, text tools
  // text (null or empty: nothing) in the state's colour.
  virtual void STDMETHODCALLTYPE Draw(HDC dc, const RECT* rect, uint32_t state, const wchar_t* text) = 0;
  // The region of the visible pixels of frame 0 (or the "Region" image)
  // drawn at width x height, in coordinates relative to that rectangle; the
  // caller owns it (DeleteObject). Null means "the whole rectangle": text
  // tools, tools whose visible pixels fill the rectangle, or no image.
  virtual HRGN STDMETHODCALLTYPE CreateRegion(int width, int height) = 0;
  // Image tools: the DPI-scaled frame size (text ignored). Text tools: the
  // extent of text in the tool's font ({0, 0} for an empty text).
  virtual void STDMETHODCALLTYPE GetSize(SIZE* out, const wchar_t* text) = 0;
  virtual BOOL STDMETHODCALLTYPE IsTextTool() = 0;
  virtual void STDMETHODCALLTYPE Reserved2(WORD a) = 0;
  // Image tools: whether the image has an alpha channel (every image loaded
  // by the theme does); text tools: TRUE.
  virtual BOOL STDMETHODCALLTYPE HasAlpha() = 0;
};

// Whether a point (relative to the region's rectangle) lies inside a tool's
// region; a null region is the whole rectangle of width x height.
bool RegionHit(HRGN region, int width, int height, POINT point);

}  // namespace ox
