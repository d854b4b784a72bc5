// The arithmetic of the dialog controls, apart from the windows: where a
// label's picture goes in each fit mode, how the picture static fits its
// bitmap, and the frame sequence of the strip animation.
//
// Portable.
#pragma once

#include <cstdint>

namespace ox {

struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const FitRect&, const FitRect&) = default;
};

// Where a picture is drawn: the part of the picture (source) stretched
// over the part of the client area (destination).
struct PictureFit {
  FitRect source, destination;
  bool stretched = false;  // source and destination sizes differ
};

// A label's picture in fit mode 0 (unscaled, centred: a larger picture shows
// its centre part), 1 (scaled keeping its aspect ratio, inside the client
// area and centred), 2 (fills the client area: the largest part of the
// picture anchored at its top-left corner with the client's aspect ratio,
// stretched) or 3 (mode 1 when the picture is at least as wide and as high
// as the client area, else mode 0). Other modes draw as 0.
PictureFit FitLabelPicture(int mode, int clientWidth, int clientHeight, int pictureWidth,
                           int pictureHeight);

// The picture static: a bitmap wider than the area is scaled to its width
// keeping its proportions, then one still taller to its height; a bitmap
// that fits keeps its size; centred.
FitRect FitStaticPicture(int areaWidth, int areaHeight, int bitmapWidth, int bitmapHeight);

// The frame sequence of the strip animation.
class StripAnimation {
 public:
  // A strip of stripWidth pixels cut into frames of frameWidth; false (no
  // frames) for a zero frame width or a strip narrower than one frame.
  bool Open(int stripWidth, int frameWidth);
  void Close();
  int FrameCount() const { return frames_; }
  // Starts a play from..to (to -1 or beyond: the last frame; from clamped
  // to the last frame) repeated repeat more times (-1: forever); the frame
  // to show first. False without frames.
  bool Play(unsigned from, unsigned to, int repeat, int* first);
  // One tick: the frame to show next, or false when the play ended (it
  // ends on the frame before its last, as the player always did).
  bool Tick(int* frame);
  // The frame ShowFrame shows for frame (-1 or beyond: the last one).
  int ClampFrame(unsigned frame) const;
  int Current() const { return current_; }
  void SetCurrent(int frame) { current_ = frame; }

 private:
  int frames_ = 0;
  int first_ = 0, last_ = 0, current_ = 0, repeat_ = 0;
};

}  // namespace ox
