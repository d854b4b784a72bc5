// The arithmetic of the picture's presentation in the player window: the
// shown part of the source picture by aspect mode and crop, the display
// aspect, the fitted destination rectangle, the renderer's picture values
// (brightness, contrast, hue, saturation) and the message text's frame.
// Pure functions; the player window applies their results to the renderer.
#pragma once

#include <cstdint>

namespace ox {

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

// Aspect modes: 0 native, 1 4:3, 2 16:9, 3 16:9 from the middle three
// quarters of the lines, 4 4:3 from the middle three quarters of the
// columns, 5 both, 6 4:3 from the middle three quarters of the lines.
inline constexpr int kAspectModeCount = 7;

struct VideoCrop {
  int top = 0, bottom = 0, left = 0, right = 0;
};

// The source rectangle of a width x height picture: the crop applied (a
// 480-line picture always loses 16 lines at the bottom, a 240-line one 6,
// any other cropBottom lines), then the band of the aspect mode.
PixelRect LayoutSourceRect(int width, int height, int aspectMode, const VideoCrop& crop);

// The display ratio of an aspect mode. Mode 0 takes the picture's size,
// doubling a height below half the width, else a width below the height;
// without a size (haveSize false) it gives 4:3 and fails. False for a mode
// outside 0..6 (ratio then untouched).
bool AspectRatioFor(int aspectMode, bool haveSize, int width, int height, int ratio[2]);

// The largest rectangle of ratio ax:ay centred in area (area itself for a
// ratio with a zero side).
PixelRect FitRatio(const PixelRect& area, int ax, int ay);

// The display size of a video size mode: (scale x ax / ay, scale) with the
// scale 48000 (mode 0, fit), 240 (mode 1) or 480 (mode 2); (1, 1) for any
// other mode.
void DisplayAspect(int sizeMode, int ax, int ay, int out[2]);

// The display size fitted into area without enlarging past it, centred:
// mode 0 fills the area at the aspect, modes 1 and 2 show at most 240 or
// 480 lines.
PixelRect FitVideoRect(const PixelRect& area, const int display[2]);

// The frame the message text is centred in: the client area narrowed on
// both sides by a tenth of its width, at least 4 pixels.
PixelRect MessageTextFrame(const PixelRect& client);

// The renderer's picture values: use the renderer's defaults, or each of
// brightness, contrast, saturation and hue as 0..10000 of its range.
struct ProcAmpRecord {
  int32_t useDefaults = 1;
  int32_t brightness = -1;
  int32_t contrast = -1;
  int32_t saturation = -1;
  int32_t hue = -1;
  bool operator==(const ProcAmpRecord&) const = default;
};

// A renderer's range of one picture value.
struct ProcAmpRange {
  float minValue = 0, maxValue = 0, defaultValue = 0, step = 0;
};

// Whether the record can be applied: with useDefaults every value is
// ignored; otherwise each must lie within 0..10000.
bool IsValidProcAmp(const ProcAmpRecord& record);

// The renderer value of one picture value: its default with useDefaults,
// else min + (max - min) x value / 10000, lowered to a whole number of
// steps above min when the step is positive. value must be valid.
float ProcAmpValue(const ProcAmpRange& range, bool useDefaults, int value);

// Bar layout of the player window inside a frame (WM_SIZEPARENT): the
// alignment (left 0x1000, top 0x2000, right 0x4000, bottom 0x8000), the
// preferred size (0: from the other side at 4:3) and the free rectangle;
// the room the window takes, which is cut from free.
PixelRect TakeBarRoom(uint32_t alignment, int dockWidth, int dockHeight, PixelRect* free);

}  // namespace ox
