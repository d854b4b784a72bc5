#include "core/skin/controls/control_geometry.h"

#include <algorithm>

namespace ox {
namespace {

// Unscaled and centred; a picture larger than the client area in a
// direction shows its centre part in that direction.
PictureFit Centred(int cw, int ch, int pw, int ph) {
  PictureFit fit;
  int w = std::min(cw, pw), h = std::min(ch, ph);
  fit.source = {(pw - w) / 2, (ph - h) / 2, w, h};
  fit.destination = {(cw - w) / 2, (ch - h) / 2, w, h};
  return fit;
}

PictureFit Scaled(int cw, int ch, int pw, int ph) {
  PictureFit fit;
  fit.source = {0, 0, pw, ph};
  int64_t w, h;
  // To the client height when the client is wider than high, else to its
  // width; when that would overflow the other direction, to that one.
  if (cw > ch) {
    h = ch;
    w = int64_t(pw) * ch / ph;
    if (w > cw) {
      w = cw;
      h = int64_t(ph) * cw / pw;
    }
  } else {
    w = cw;
    h = int64_t(ph) * cw / pw;
    if (h > ch) {
      h = ch;
      w = int64_t(pw) * ch / ph;
    }
  }
  fit.destination = {int((cw - w) / 2), int((ch - h) / 2), int(w), int(h)};
  fit.stretched = true;
  return fit;
}

PictureFit Filled(int cw, int ch, int pw, int ph) {
  PictureFit fit;
  fit.destination = {0, 0, cw, ch};
  // The largest top-left part of the picture with the client's proportions.
  int64_t sw = pw, sh = int64_t(pw) * ch / cw;
  if (sh > ph) {
    sh = ph;
    sw = int64_t(ph) * cw / ch;
  }
  fit.source = {0, 0, int(std::max<int64_t>(sw, 1)), int(std::max<int64_t>(sh, 1))};
  fit.stretched = true;
  return fit;
}

}  // namespace

PictureFit FitLabelPicture(int mode, int cw, int ch, int pw, int ph) {
  if (cw <= 0 || ch <= 0 || pw <= 0 || ph <= 0) return {};
  if (mode == 3) mode = pw >= cw && ph >= ch ? 1 : 0;
  switch (mode) {
    case 1: return Scaled(cw, ch, pw, ph);
    case 2: return Filled(cw, ch, pw, ph);
    default: return Centred(cw, ch, pw, ph);
  }
}

FitRect FitStaticPicture(int aw, int ah, int bw, int bh) {
  if (aw <= 0 || ah <= 0 || bw <= 0 || bh <= 0) return {};
  int64_t w = bw, h = bh;
  if (w > aw) {
    h = h * aw / w;
    w = aw;
  }
  if (h > ah) {
    w = w * ah / h;
    h = ah;
  }
  return {int((aw - w) / 2), int((ah - h) / 2), int(w), int(h)};
}

bool StripAnimation::Open(int stripWidth, int frameWidth) {
  Close();
  if (frameWidth <= 0 || stripWidth < frameWidth) return false;
  frames_ = stripWidth / frameWidth;
  return true;
}

void StripAnimation::Close() { frames_ = first_ = last_ = current_ = repeat_ = 0; }

int StripAnimation::ClampFrame(unsigned frame) const {
  if (frames_ <= 0) return 0;
  return frame >= unsigned(frames_) ? frames_ - 1 : int(frame);
}

bool StripAnimation::Play(unsigned from, unsigned to, int repeat, int* first) {
  if (frames_ <= 0) return false;
  first_ = ClampFrame(from);
  last_ = ClampFrame(to);
  repeat_ = repeat;
  current_ = first_;
  if (first) *first = first_;
  return true;
}

bool StripAnimation::Tick(int* frame) {
  int next = current_ + 1;
  if (next >= last_) {
    if (repeat_ == 0) return false;
    if (repeat_ != -1) --repeat_;
    next = first_;
  }
  current_ = next;
  if (frame) *frame = next;
  return true;
}

}  // namespace ox
