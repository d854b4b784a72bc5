#include "core/skin/draw/resample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ox {

void ComputeSampleTaps(int32_t srcStart, int32_t srcLength, int32_t length, int32_t from, int32_t to,
                       std::vector<SampleTap>* taps) {
  taps->resize(size_t(to - from));
  // Single precision, as the platform's arithmetic is.
  const float step = float(srcLength) / float(length);
  for (int32_t i = from; i < to; ++i) {
    const float at = float(srcStart) + float(i) * step;
    const float low = std::floor(at);
    SampleTap& t = (*taps)[size_t(i - from)];
    t.i0 = int32_t(low);
    t.i1 = int32_t(std::ceil(at));
    t.weight = int32_t((at - low) * 255.0f + 0.5f);
  }
}

namespace {

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

}  // namespace

uint32_t BlendArgb(uint32_t a, uint32_t b, int weight) {
  const uint32_t alphaA = a >> 24, alphaB = b >> 24;
  if (alphaA == 255 && alphaB == 255) {
    const uint32_t wa = uint32_t(255 - weight), wb = uint32_t(weight);
    auto mix = [&](int shift) { return (Channel(a, shift) * wa + Channel(b, shift) * wb) / 255; };
    return 0xFF000000u | mix(16) << 16 | mix(8) << 8 | mix(0);
  }
  // Colours weighted by their alpha: a transparent pixel gives no colour.
  const uint32_t start = alphaA * uint32_t(255 - weight), end = alphaB * uint32_t(weight);
  const uint32_t total = start + end;
  if (total < 255) return 0;
  // One colour alone takes part (the other is transparent or weighs
  // nothing), or both have the same: that colour, with no division. The
  // edge of a shaped picture blends with transparent pixels throughout.
  if (end == 0 || (a & 0xFFFFFF) == (b & 0xFFFFFF)) return (total / 255) << 24 | (a & 0xFFFFFF);
  if (start == 0) return (total / 255) << 24 | (b & 0xFFFFFF);
  auto mix = [&](int shift) { return (Channel(a, shift) * start + Channel(b, shift) * end) / total; };
  return (total / 255) << 24 | mix(16) << 16 | mix(8) << 8 | mix(0);
}

uint32_t PremultiplyArgb(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto channel = [a](uint32_t v) { return (v * a + 127) / 255; };
  return a << 24 | channel(Channel(argb, 16)) << 16 | channel(Channel(argb, 8)) << 8 | channel(argb & 0xFF);
}

void StretchBlend(const PixelView& view, const SkinRect& source, const SkinRect& target,
                  const PixelTarget& out) {
  if (source.IsEmpty() || target.IsEmpty() || out.area.IsEmpty() || !out.pixels) return;
  // The part drawn: the target within the output's area.
  const int32_t left = std::max(target.left, out.area.left), right = std::min(target.right, out.area.right);
  const int32_t top = std::max(target.top, out.area.top), bottom = std::min(target.bottom, out.area.bottom);
  if (left >= right || top >= bottom) return;

  std::vector<SampleTap> columns, rows;
  ComputeSampleTaps(source.left, source.Width(), target.Width(), left - target.left, right - target.left, &columns);
  ComputeSampleTaps(source.top, source.Height(), target.Height(), top - target.top, bottom - target.top, &rows);
  // Columns outside the image sample transparent: flagged once here.
  auto inColumn = [&](int32_t i) { return i >= 0 && i < view.width; };
  auto row = [&](int32_t j) -> const uint32_t* {
    return (j >= 0 && j < view.height && view.pixels) ? view.pixels + std::ptrdiff_t(j) * view.stride : nullptr;
  };
  auto sample = [&](const uint32_t* r, int32_t i) -> uint32_t { return r && inColumn(i) ? r[i] : 0; };

  // A row of the drawing depends only on its one or two source rows (and
  // its weight between them): an enlarged picture gives many rows alike,
  // computed once. Two source rows of equal pixels, or a weight of 0, give
  // the pixels of the first row alone (a blend of a colour with itself is
  // that colour). The columns the samples read, inside the image:
  const int32_t spanLeft = std::max(0, columns.front().i0);
  const int32_t spanRight = std::min(view.width, columns.back().i1 + 1);
  // Comparing the rows costs less than drawing one only when the picture is
  // not made smaller.
  const bool compareRows = spanRight > spanLeft && spanRight - spanLeft <= right - left;
  int32_t comparedI0 = -1, comparedI1 = -1;
  bool comparedEqual = false;
  auto sameRows = [&](const SampleTap& t, const uint32_t* r0, const uint32_t* r1) {
    if (r0 == r1) return true;
    if (t.weight == 0) return true;
    if (!compareRows || !r0 || !r1) return false;
    if (t.i0 != comparedI0 || t.i1 != comparedI1) {
      comparedI0 = t.i0;
      comparedI1 = t.i1;
      comparedEqual = std::equal(r0 + spanLeft, r0 + spanRight, r1 + spanLeft);
    }
    return comparedEqual;
  };

  // The first column of each run of columns sampling the same two source
  // columns, and the width after the last.
  std::vector<int32_t> groups;
  for (size_t x = 0; x < columns.size(); ++x) {
    if (x == 0 || columns[x].i0 != columns[x - 1].i0 || columns[x].i1 != columns[x - 1].i1)
      groups.push_back(int32_t(x));
  }
  groups.push_back(int32_t(columns.size()));

  // The premultiplied pixels of the row last computed, and what it was
  // computed from.
  std::vector<uint32_t> line(size_t(right - left));
  // Its stretches of opaque pixels (copied) and of the others that are not
  // transparent (composed), told when first needed.
  enum : uint8_t { kLeaveOut, kCopy, kOver };
  auto kindOf = [](uint32_t p) -> uint8_t {
    const uint32_t alpha = p >> 24;
    return alpha == 0 ? kLeaveOut : alpha == 255 ? kCopy : kOver;
  };
  struct Span {
    uint32_t start, end;
    uint8_t kind;
  };
  std::vector<Span> spans;
  bool lineSpans = false;
  const uint32_t* lineR0 = nullptr;
  const uint32_t* lineR1 = nullptr;
  int32_t lineWeight = -1;
  bool lineOpaque = false;
  for (int32_t y = top; y < bottom; ++y) {
    const SampleTap& ty = rows[size_t(y - top)];
    const uint32_t* r0 = row(ty.i0);
    const uint32_t* r1 = ty.i1 == ty.i0 ? r0 : row(ty.i1);
    const bool single = sameRows(ty, r0, r1);
    if (single) r1 = r0;
    const int32_t weight = single ? 0 : ty.weight;
    if (lineWeight < 0 || r0 != lineR0 || r1 != lineR1 || weight != lineWeight) {
      lineR0 = r0;
      lineR1 = r1;
      lineWeight = weight;
      lineOpaque = true;
      lineSpans = false;
      for (size_t g = 0; g + 1 < groups.size(); ++g) {
        const size_t from = size_t(groups[g]), to = size_t(groups[g + 1]);
        const SampleTap& tap = columns[from];
        const uint32_t tl = sample(r0, tap.i0), tr = sample(r0, tap.i1);
        const uint32_t bl = single ? tl : sample(r1, tap.i0), br = single ? tr : sample(r1, tap.i1);
        // The columns of a group differ in their weight alone: one colour
        // for all of them when the two columns they blend are alike (a
        // blend of a colour with itself is that colour, or transparent).
        if (tap.i0 == tap.i1 || (tl == tr && bl == br)) {
          const uint32_t c = single || tl == bl ? tl : BlendArgb(tl >> 24 ? tl : 0, bl >> 24 ? bl : 0, weight);
          const uint32_t p = (c >> 24) == 0 ? 0 : PremultiplyArgb(c);
          std::fill(line.begin() + ptrdiff_t(from), line.begin() + ptrdiff_t(to), p);
          if ((p >> 24) != 255) lineOpaque = false;
          continue;
        }
        for (size_t x = from; x < to; ++x) {
          const int32_t w = columns[x].weight;
          const uint32_t c =
              single ? BlendArgb(tl, tr, w) : BlendArgb(BlendArgb(tl, tr, w), BlendArgb(bl, br, w), weight);
          const uint32_t p = (c >> 24) == 0 ? 0 : PremultiplyArgb(c);
          line[x] = p;
          if ((p >> 24) != 255) lineOpaque = false;
        }
      }
    }
    uint32_t* o = out.pixels + std::ptrdiff_t(y - out.area.top) * out.stride + (left - out.area.left);
    if (lineOpaque) {
      std::copy(line.begin(), line.end(), o);
      continue;
    }
    // The line's transparent stretches are left out and its opaque ones
    // copied (told once per line: rows alike put the same line many times).
    if (!lineSpans) {
      lineSpans = true;
      spans.clear();
      for (size_t x = 0; x < line.size();) {
        const uint8_t kind = kindOf(line[x]);
        const size_t start = x;
        while (x < line.size() && kindOf(line[x]) == kind) ++x;
        if (kind != kLeaveOut) spans.push_back(Span{uint32_t(start), uint32_t(x), kind});
      }
    }
    for (const Span& span : spans) {
      if (span.kind == kCopy) {
        std::copy(line.begin() + span.start, line.begin() + span.end, o + span.start);
        continue;
      }
      for (size_t x = span.start; x < span.end; ++x) {
        const uint32_t p = line[x], d = o[x];
        if (d == 0) {
          o[x] = p;
          continue;
        }
        // Over what is there.
        const uint32_t keep = 255 - (p >> 24);
        auto over = [&](int shift) { return Channel(p, shift) + (Channel(d, shift) * keep + 127) / 255; };
        o[x] = over(24) << 24 | over(16) << 16 | over(8) << 8 | over(0);
      }
    }
  }
}

void OpaqueRects(const PixelView& view, const SkinRect& source, const SkinRect& target, std::vector<SkinRect>* out) {
  constexpr int32_t kMaxLength = 1 << 16;
  if (source.IsEmpty() || target.IsEmpty() || !view.pixels || target.Width() > kMaxLength ||
      target.Height() > kMaxLength)
    return;
  std::vector<SampleTap> columns, rows;
  ComputeSampleTaps(source.left, source.Width(), target.Width(), 0, target.Width(), &columns);
  ComputeSampleTaps(source.top, source.Height(), target.Height(), 0, target.Height(), &rows);
  // The source columns the drawing reads.
  const int32_t first = columns.front().i0, last = columns.back().i1;
  auto opaque = [&](int32_t j, int32_t i) {
    return j >= 0 && j < view.height && i >= 0 && i < view.width &&
           (view.pixels[std::ptrdiff_t(j) * view.stride + i] >> 24) == 255;
  };
  // Per source column, whether both source rows of a target row are opaque
  // there; the runs of opaque target columns of the rows of one band.
  std::vector<uint8_t> both(size_t(last - first + 1));
  std::vector<int32_t> runs, bandRuns;
  int32_t rowsI0 = INT_MIN, rowsI1 = INT_MIN, bandTop = 0;
  auto closeBand = [&](int32_t bottom) {
    for (size_t k = 0; k < bandRuns.size(); k += 2)
      out->push_back(SkinRect{target.left + bandRuns[k], target.top + bandTop, target.left + bandRuns[k + 1],
                              target.top + bottom});
  };
  for (int32_t y = 0; y < target.Height(); ++y) {
    const SampleTap& ty = rows[size_t(y)];
    const int32_t i0 = ty.i0, i1 = ty.weight ? ty.i1 : ty.i0;
    // Rows of the same source rows have the same opaque columns, whatever
    // their weights.
    if (i0 == rowsI0 && i1 == rowsI1) continue;
    rowsI0 = i0;
    rowsI1 = i1;
    for (int32_t i = first; i <= last; ++i) both[size_t(i - first)] = opaque(i0, i) && opaque(i1, i);
    runs.clear();
    for (int32_t x = 0; x < target.Width();) {
      auto in = [&](int32_t at) {
        const SampleTap& tx = columns[size_t(at)];
        return both[size_t(tx.i0 - first)] && (tx.weight == 0 || both[size_t(tx.i1 - first)]);
      };
      while (x < target.Width() && !in(x)) ++x;
      const int32_t start = x;
      while (x < target.Width() && in(x)) ++x;
      if (x > start) {
        runs.push_back(start);
        runs.push_back(x);
      }
    }
    if (runs == bandRuns) continue;
    closeBand(y);
    bandRuns.swap(runs);
    bandTop = y;
  }
  closeBand(target.Height());
}

StretchCoverage::StretchCoverage(const PixelView& view, const SkinRect& source, const SkinRect& target)
    : view_(view), target_(target) {
  if (source.IsEmpty() || target.IsEmpty()) {
    target_ = SkinRect{};
    return;
  }
  ComputeSampleTaps(source.left, source.Width(), target.Width(), 0, target.Width(), &columns_);
  ComputeSampleTaps(source.top, source.Height(), target.Height(), 0, target.Height(), &rows_);
  spanLeft_ = std::max(0, columns_.front().i0);
  spanRight_ = std::min(view.width, columns_.back().i1 + 1);
  for (size_t x = 0; x < columns_.size(); ++x) {
    if (x == 0 || columns_[x].i0 != columns_[x - 1].i0 || columns_[x].i1 != columns_[x - 1].i1)
      groups_.push_back(int32_t(x));
  }
  groups_.push_back(int32_t(columns_.size()));
}

void StretchCoverage::VisibleRuns(int32_t y, std::vector<int32_t>* runs) const {
  if (y < target_.top || y >= target_.bottom || !view_.pixels) return;
  auto row = [&](int32_t j) -> const uint32_t* {
    return j >= 0 && j < view_.height ? view_.pixels + std::ptrdiff_t(j) * view_.stride : nullptr;
  };
  auto alpha = [&](const uint32_t* r, int32_t i) -> uint32_t {
    return r && i >= 0 && i < view_.width ? r[i] >> 24 : 0;
  };
  // BlendArgb's alpha: opaque from two opaque pixels, else their weighted
  // alphas, none below 1.
  auto blend = [](uint32_t a, uint32_t b, int32_t weight) -> uint32_t {
    if (a == 255 && b == 255) return 255;
    const uint32_t total = a * uint32_t(255 - weight) + b * uint32_t(weight);
    return total < 255 ? 0 : total / 255;
  };
  const SampleTap& ty = rows_[size_t(y - target_.top)];
  const uint32_t* r0 = row(ty.i0);
  const uint32_t* r1 = ty.i1 == ty.i0 ? r0 : row(ty.i1);
  // As StretchBlend: two source rows alike, or a weight of 0, are the first.
  if (ty.weight == 0 || (r0 && r1 && spanRight_ > spanLeft_ &&
                         std::equal(r0 + spanLeft_, r0 + spanRight_, r1 + spanLeft_)))
    r1 = r0;
  const size_t first = runs->size();
  auto add = [&](int32_t from, int32_t to) {
    if (runs->size() > first && runs->back() == target_.left + from) {
      runs->back() = target_.left + to;
    } else {
      runs->push_back(target_.left + from);
      runs->push_back(target_.left + to);
    }
  };
  // Columns sampling the same two source columns differ in weight alone:
  // all visible when the pixels they blend all have some alpha, none when
  // none has; told column by column only where they differ.
  for (size_t g = 0; g + 1 < groups_.size(); ++g) {
    const int32_t from = groups_[g], to = groups_[g + 1];
    const SampleTap& tap = columns_[size_t(from)];
    uint32_t alphas[4] = {alpha(r0, tap.i0), alpha(r0, tap.i1), 0, 0};
    int some = (alphas[0] != 0) + (alphas[1] != 0), count = 2;
    if (r1 != r0) {
      alphas[2] = alpha(r1, tap.i0);
      alphas[3] = alpha(r1, tap.i1);
      some += (alphas[2] != 0) + (alphas[3] != 0);
      count = 4;
    }
    if (some == count) {
      add(from, to);
      continue;
    }
    if (some == 0) continue;
    for (int32_t x = from; x < to; ++x) {
      const int32_t weight = columns_[size_t(x)].weight;
      uint32_t a = blend(alphas[0], alphas[1], weight);
      if (r1 != r0) a = blend(a, blend(alphas[2], alphas[3], weight), ty.weight);
      if (a != 0) add(x, x + 1);
    }
  }
}

}  // namespace ox
