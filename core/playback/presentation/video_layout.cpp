/*
 * Computes where a picture is cut, shaped and placed, using integer pixel rectangles.
 * LayoutSourceRect picks the source part; for the destination, the ratio from AspectRatioFor can
 * go through DisplayAspect, whose nominal size FitVideoRect then shrinks into an area. Nothing is
 * stored between calls. TakeBarRoom also cuts its caller's free rectangle, so the order of
 * successive calls decides who gets which room.
 */
#include "core/playback/presentation/video_layout.h"

#include <algorithm>
#include <cmath>

namespace ox {
namespace {

// Keeps the middle three quarters of size around the centre of [low, high):
// the centre is high - (size - size / 2), the band starts 0.375 x size
// before it (not before 0) and is 0.75 x size long (not past size).
void KeepMiddleBand(int size, int* low, int* high) {
  // The band hangs on *high, and the incoming *low is replaced. With size 480 and *high 464 the
  // centre is 224, so the band runs from 44 to 404.
  const int centre = *high - (size - size / 2);
  const int start = std::max(0, static_cast<int>(centre - 0.375 * size));
  *low = start;
  *high = start + static_cast<int>(std::min(0.75 * size, static_cast<double>(size - start)));
}

// An odd leftover pixel goes to the right or bottom: 853 in 1000 leaves 147, so left is 73 and
// right 926.
PixelRect Centred(const PixelRect& area, int64_t w, int64_t h) {
  PixelRect r;
  r.left = area.left + static_cast<int>((area.Width() - w) / 2);
  r.top = area.top + static_cast<int>((area.Height() - h) / 2);
  r.right = r.left + static_cast<int>(w);
  r.bottom = r.top + static_cast<int>(h);
  return r;
}

}  // namespace

PixelRect LayoutSourceRect(int width, int height, int aspectMode, const VideoCrop& crop) {
  PixelRect r{0, 0, width, height};
  r.top += crop.top;
  r.left += crop.left;
  r.right -= crop.right;
  // The box's 480- and 240-line pictures carry a band of noise at the
  // bottom, whatever the crop setting says.
  r.bottom -= height == 480 ? 16 : height == 240 ? 6 : crop.bottom;
  // The bands follow the crop because they start from the cropped bottom and right edges, yet
  // their length comes from the full size.
  if (aspectMode == 3 || aspectMode == 5 || aspectMode == 6) KeepMiddleBand(height, &r.top, &r.bottom);
  if (aspectMode == 4 || aspectMode == 5) KeepMiddleBand(width, &r.left, &r.right);
  return r;
}

bool AspectRatioFor(int aspectMode, bool haveSize, int width, int height, int ratio[2]) {
  switch (aspectMode) {
    case 0:
      if (!haveSize) {
        ratio[0] = 4, ratio[1] = 3;
        return false;
      }
      // At most one side is doubled: 640 x 240 gives 640:480, and so does 320 x 480.
      if (height < width / 2)
        height *= 2;
      else if (width < height)
        width *= 2;
      ratio[0] = width, ratio[1] = height;
      return true;
    case 1: case 4: case 5: case 6:
      ratio[0] = 4, ratio[1] = 3;
      return true;
    case 2: case 3:
      ratio[0] = 16, ratio[1] = 9;
      return true;
    default:
      return false;
  }
}

PixelRect FitRatio(const PixelRect& area, int ax, int ay) {
  if (ax <= 0 || ay <= 0) return area;
  const int64_t W = area.Width(), H = area.Height();
  // Cross-multiplying compares the two ratios without rounding. For 800 x 300 at 4:3, 2400 exceeds
  // 1200, so the height limits and the width becomes 400.
  if (W * ay <= H * ax) return Centred(area, W, W * ay / ax);
  return Centred(area, H * ax / ay, H);
}

void DisplayAspect(int sizeMode, int ax, int ay, int out[2]) {
  int scale;
  switch (sizeMode) {
    // Far more lines than a window has, so FitVideoRect shrinks the size until it touches the
    // area's sides.
    case 0: scale = 48000; break;
    case 1: scale = 240; break;
    case 2: scale = 480; break;
    default:
      out[0] = 1, out[1] = 1;
      return;
  }
  // The 64-bit product matters at scale 48000, where an ax above 44739 would overflow 32 bits.
  out[0] = ay ? static_cast<int>(static_cast<int64_t>(scale) * ax / ay) : scale;
  out[1] = scale;
}

PixelRect FitVideoRect(const PixelRect& area, const int display[2]) {
  const int64_t W = area.Width(), H = area.Height();
  int64_t w = display[0], h = display[1];
  if (w <= 0 || h <= 0) return area;
  if (W < w) {
    h = W * h / w;
    w = W;
  }
  // Tests the height already reduced above, so both limits hold and the ratio survives.
  if (H < h) {
    w = H * w / h;
    h = H;
  }
  return Centred(area, w, h);
}

PixelRect MessageTextFrame(const PixelRect& client) {
  const int inset = std::max(4, client.Width() / 10);
  PixelRect r = client;
  r.left += inset;
  r.right -= inset;
  return r;
}

bool IsValidProcAmp(const ProcAmpRecord& record) {
  if (record.useDefaults) return true;
  for (int v : {record.brightness, record.contrast, record.saturation, record.hue})
    if (v < 0 || v > 10000) return false;
  return true;
}

float ProcAmpValue(const ProcAmpRange& range, bool useDefaults, int value) {
  if (useDefaults) return range.defaultValue;
  double v = range.minValue + (static_cast<double>(range.maxValue) - range.minValue) * value * 0.0001;
  // The maximum may be out of reach: from -100 to 100 in steps of 0.3, 666 steps fit and value
  // 10000 gives 99.8.
  if (range.step > 0) v = range.minValue + std::floor((v - range.minValue) / range.step) * range.step;
  return static_cast<float>(v);
}

PixelRect TakeBarRoom(uint32_t alignment, int dockWidth, int dockHeight, PixelRect* free) {
  const int availW = free->Width(), availH = free->Height();
  PixelRect r = *free;
  if (alignment & (0x2000 | 0x8000)) {  // top or bottom
    const int w = std::max(availW, dockWidth);
    const int h = std::min(dockHeight ? dockHeight : w * 3 / 4, availH);
    r.right = r.left + w;
    if (alignment & 0x2000) {
      r.bottom = r.top + h;
      // h was limited to the free height, so the cut cannot turn a valid free rectangle inside
      // out.
      free->top += h;
    } else {
      r.top = r.bottom - h;
      free->bottom -= h;
    }
  } else {  // left or right
    const int h = std::max(availH, dockHeight);
    const int w = std::min(dockWidth ? dockWidth : h * 4 / 3, availW);
    r.bottom = r.top + h;
    if (alignment & 0x1000) {
      r.right = r.left + w;
      free->left += w;
    } else {
      r.left = r.right - w;
      free->right -= w;
    }
  }
  return r;
}

}  // namespace ox
