// The slider: the background tool draws the track, the foreground tool the
// thumb, which moves with pos between min and max along a straight axis or
// along the path painted in a track image of the skin ("image.mask"). The
// user drags the thumb or clicks the track; each change is announced to the
// owner with a SliderPosNotify record (never WM_COMMAND). The owner sets
// min and max and reads pos. UI thread only.
#pragma once

#include "core/skin/layout/control.h"

namespace ox {

class CVXSliderControl : public CVXControl {
 public:
  ~CVXSliderControl() override;

  // The base, "vertical" and the track image (a track image that cannot be
  // read is left out).
  HRESULT Apply(SkinTheme* theme, const skin::ControlDesc& desc) override;
  BOOL HitTest(POINT pt) override;
  void Draw(HDC dc) override;
  BOOL SetState(uint32_t mask, uint32_t bits) override;
  BOOL OnButtonDown(POINT pt) override;
  BOOL OnButtonUp(POINT pt) override;
  void OnMouseMove(POINT pt, BOOL buttonDown) override;
  void RebuildRegion() override;

  // Sets pos; with an owner the thumb is placed (pos clamped into the
  // range), the old and new thumb and the track repainted, and with notify
  // the owner's answer to a SliderPosNotify returned. FALSE without owner
  // or notify.
  BOOL SetPos(int32_t value, BOOL notify);
  // The thumb rectangle (the control's size centred on the thumb
  // position); clamps pos into the range and keeps it.
  RECT ThumbRect();
  // A track image given directly (tests, owners); scanned for the axis.
  void SetTrackImage(skin::TrackImage track);

  int32_t min = 0;
  int32_t max = 100;
  int32_t pos = 0;
  BOOL dragging = FALSE;
  CRgn thumbRegion;  // thumb-rectangle coordinates
  POINT dragOffset = {};       // thumb top-left minus the pointer
  BOOL vertical = FALSE;
  skin::TrackImage track;      // empty without a track image

 private:
  skin::SliderGeometry Geometry() const;
};

}  // namespace ox
