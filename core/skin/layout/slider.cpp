/*
 * Turns pointer positions into a value and the value into a thumb rectangle. Track clicks and
 * drags go through SetPos, which stores pos, repaints and sends the record; the thumb's place is
 * derived from pos on demand and not stored. Hits on the thumb need thumbRegion, which
 * RebuildRegion makes at the control's size, so it has to run again when that size changes.
 */
#include "core/skin/layout/slider.h"

#include <gdiplus.h>

#include <memory>

#include "core/skin/draw/draw_image.h"
#include "core/skin/theme/skin_theme.h"

namespace ox {

namespace {

// The pixels of an image file of the theme's package as 32-bit ARGB; an
// empty image when it cannot be read.
skin::TrackImage ReadTrackImage(SkinTheme* theme, const std::wstring& name) {
  skin::TrackImage track;
  ComPtr<IStream> stream;
  if (!theme || FAILED(theme->OpenStream(name.c_str(), &stream, GENERIC_READ)) || !stream)
    return track;
  // Bounded and counted as the theme's other pictures.
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  if (FAILED(DecodeSkinImage(stream.Get(), 0, &bitmap, &theme->pictures(), name.c_str())) || !bitmap) return track;
  const int w = static_cast<int>(bitmap->GetWidth()), h = static_cast<int>(bitmap->GetHeight());
  if (w <= 0 || h <= 0) return track;
  Gdiplus::Rect all(0, 0, w, h);
  Gdiplus::BitmapData data = {};
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
    return track;
  // Filled in only once the pixels are locked, so each failure above returns the image still
  // empty.
  track.width = w;
  track.height = h;
  track.argb.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // Stride is negative for a bottom-up bitmap, hence the signed row offset.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(data.Scan0) +
                                                        static_cast<ptrdiff_t>(y) * data.Stride);
    std::copy(row, row + w, track.argb.begin() + static_cast<ptrdiff_t>(y) * w);
  }
  bitmap->UnlockBits(&data);
  return track;
}

}  // namespace

CVXSliderControl::~CVXSliderControl() = default;

HRESULT CVXSliderControl::Apply(SkinTheme* theme, const skin::ControlDesc& desc) {
  if (HRESULT hr = CVXControl::Apply(theme, desc); FAILED(hr)) return hr;
  // Set before the track image, because SetTrackImage scans along the axis vertical selects.
  vertical = desc.vertical;
  if (!desc.trackImage.empty()) SetTrackImage(ReadTrackImage(theme, desc.trackImage));
  return S_OK;
}

void CVXSliderControl::SetTrackImage(skin::TrackImage image) {
  track = std::move(image);
  track.Scan(vertical != FALSE);
}

skin::SliderGeometry CVXSliderControl::Geometry() const {
  return {FromRECT(rect), vertical != FALSE, track.Empty() ? nullptr : &track};
}

RECT CVXSliderControl::ThumbRect() {
  pos = skin::ClampToRange(pos, min, max);
  return ToRECT(skin::ThumbRect(Geometry(), min, max, pos));
}

// The thumb is centred on its position at the control's full size, so it can reach past rect and
// is tested separately.
BOOL CVXSliderControl::HitTest(POINT pt) {
  if (CVXControl::HitTest(pt)) return TRUE;
  if (!thumbRegion) return FALSE;
  const RECT thumb = ThumbRect();
  return PtInRegion(thumbRegion, pt.x - thumb.left, pt.y - thumb.top);
}

void CVXSliderControl::Draw(HDC dc) {
  if (background) background->Draw(dc, &rect, state, nullptr);
  if (foreground) {
    const RECT thumb = ThumbRect();
    foreground->Draw(dc, &thumb, state, nullptr);
  }
}

BOOL CVXSliderControl::SetState(uint32_t mask, uint32_t bits) {
  if (!CVXControl::SetState(mask, bits)) return FALSE;
  if (owner) RedrawNow(ThumbRect());
  return TRUE;
}

void CVXSliderControl::RebuildRegion() {
  CVXControl::RebuildRegion();
  thumbRegion.DeleteObject();
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (foreground && w > 0 && h > 0) thumbRegion.Attach(foreground->CreateRegion(w, h));
}

BOOL CVXSliderControl::OnButtonDown(POINT pt) {
  // Without a thumb region the press is taken, but it starts no drag and leaves pos alone.
  if (!thumbRegion) return TRUE;
  RECT thumb = ThumbRect();
  if (PtInRegion(thumbRegion, pt.x - thumb.left, pt.y - thumb.top)) {
    dragOffset = {thumb.left - pt.x, thumb.top - pt.y};
    dragging = TRUE;
  } else if (skin::RectContains(FromRECT(rect), {pt.x, pt.y})) {
    SetPos(skin::SliderValueAtClick(Geometry(), min, max, pos, {pt.x, pt.y}), TRUE);
    // SetPos moved the thumb, so the offset needs its new place. With rect from x 30 to 230 and
    // range 0 to 100, a click at 130 gives pos 50 and offset -100; dragging to 150 then puts the
    // thumb's left at 50, its centre at 150 and pos at 60.
    thumb = ThumbRect();
    dragOffset = {thumb.left - pt.x, thumb.top - pt.y};
    dragging = TRUE;
  }
  return TRUE;
}

void CVXSliderControl::OnMouseMove(POINT pt, BOOL buttonDown) {
  if (!dragging || !buttonDown) return;
  SetPos(skin::SliderValueAtDrag(Geometry(), min, max, pos, {pt.x, pt.y},
                                 {dragOffset.x, dragOffset.y}),
         TRUE);
}

BOOL CVXSliderControl::OnButtonUp(POINT) {
  dragging = FALSE;
  return TRUE;
}

BOOL CVXSliderControl::SetPos(int32_t value, BOOL notify) {
  const RECT oldThumb = ThumbRect();
  pos = value;
  // Without an owner pos stays as given until the next ThumbRect call clamps it.
  if (!owner) return FALSE;
  const RECT newThumb = ThumbRect();  // clamps pos
  const skin::Rect all = skin::UnionRect(skin::UnionRect(FromRECT(oldThumb), FromRECT(rect)),
                                         FromRECT(newThumb));
  RedrawNow(ToRECT(all));
  if (!notify) return FALSE;
  // Built after newThumb has clamped pos: 150 in a range of 0 to 100 is announced as 100. The
  // record goes out even when pos has not changed.
  SliderPosNotify n = {Header(kControlNotifySliderPos), pos, min, max};
  return static_cast<BOOL>(Notify(&n.hdr));
}

}  // namespace ox
