#include "core/skin/draw/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ox {
namespace {

// Within 2 levels in every channel.
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
  }
  return true;
}

std::vector<uint32_t> Stretch(const std::vector<uint32_t>& row, int srcX, int srcW, int width) {
  std::vector<uint32_t> out(size_t(width), 0);
  const PixelView view{row.data(), int32_t(row.size()), int32_t(row.size()), 1};
  StretchBlend(view, SkinRect{srcX, 0, srcX + srcW, 1}, SkinRect{0, 0, width, 1},
               PixelTarget{out.data(), width, SkinRect{0, 0, width, 1}});
  return out;
}

// Rows GDI+ drew under Wine with its high-quality mode into a premultiplied
// surface, one source row over one target row.
TEST(Resample, MatchesThePlatformsPixels) {
  const std::vector<uint32_t> ramp4 = {0xff000000, 0xff400000, 0xff800000, 0xffc00000};
  const std::vector<uint32_t> ramp8 = {0xff000000, 0xff200000, 0xff400000, 0xff600000,
                                       0xff800000, 0xffa00000, 0xffc00000, 0xffe00000};
  const std::vector<uint32_t> alpha4 = {0x00000000, 0xff00ff00, 0x80ff0000, 0xff0000ff};
  struct Case {
    const std::vector<uint32_t>* row;
    int srcX, srcW, width;
    std::vector<uint32_t> drawn;
  } cases[] = {
      {&ramp4, 0, 4, 8, {0xff000000, 0xff200000, 0xff400000, 0xff600000, 0xff800000, 0xffa00000, 0xffc00000, 0x7f600000}},
      {&ramp4, 0, 3, 16, {0xff000000, 0xff0c0000, 0xff180000, 0xff230000, 0xff2f0000, 0xff3b0000, 0xff480000, 0xff540000,
                          0xff600000, 0xff6b0000, 0xff770000, 0xff840000, 0xff900000, 0xff9c0000, 0xffa70000, 0xffb30000}},
      {&ramp4, 0, 4, 4, {0xff000000, 0xff400000, 0xff800000, 0xffc00000}},
      {&ramp4, 0, 4, 3, {0xff000000, 0xff550000, 0xffaa0000}},
      {&ramp4, 1, 2, 6, {0xff400000, 0xff550000, 0xff6a0000, 0xff800000, 0xff950000, 0xffaa0000}},
      {&ramp4, 0, 4, 9, {0xff000000, 0xff1c0000, 0xff380000, 0xff550000, 0xff710000, 0xff8e0000, 0xffaa0000, 0xe3ab0000, 0x71550000}},
      {&alpha4, 0, 4, 8, {0x00000000, 0x80008000, 0xff00ff00, 0xbf407f00, 0x80800000, 0xbf3f007f, 0xff0000ff, 0x7f00007f}},
      {&alpha4, 0, 4, 3, {0x00000000, 0xd42aa900, 0xd42a00a9}},
      {&ramp8, 0, 8, 5, {0xff000000, 0xff330000, 0xff660000, 0xff990000, 0xffcc0000}},
      {&ramp8, 1, 6, 4, {0xff200000, 0xff500000, 0xff800000, 0xffb00000}},
      {&ramp8, 2, 3, 13, {0xff400000, 0xff470000, 0xff4e0000, 0xff560000, 0xff5d0000, 0xff640000, 0xff6c0000,
                          0xff730000, 0xff7b0000, 0xff820000, 0xff890000, 0xff910000, 0xff980000}},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> got = Stretch(*c.row, c.srcX, c.srcW, int(c.drawn.size()));
    for (size_t x = 0; x < got.size(); ++x) {
      EXPECT_TRUE(Near(c.drawn[x], got[x])) << c.srcX << "+" << c.srcW << " over " << c.drawn.size() << " at " << x
                                            << std::hex << ": " << got[x] << " for " << c.drawn[x];
    }
  }
}

// The same picture whichever band of it is drawn, and composed over what
// the target holds.
TEST(Resample, BandsAndComposition) {
  std::vector<uint32_t> image(7 * 5);
  for (size_t i = 0; i < image.size(); ++i) image[i] = (i % 3 ? 0xFF000000u : 0x80000000u) | uint32_t(i * 0x070503);
  const PixelView view{image.data(), 7, 7, 5};
  const SkinRect source{1, 1, 6, 5}, target{3, 2, 40, 31};
  std::vector<uint32_t> whole(50 * 40, 0);
  StretchBlend(view, source, target, PixelTarget{whole.data(), 50, SkinRect{0, 0, 50, 40}});
  for (int bandTop = 0; bandTop < 40; bandTop += 7) {
    const SkinRect area{10, bandTop, 33, std::min(bandTop + 7, 40)};
    std::vector<uint32_t> band(size_t(area.Width() * area.Height()), 0);
    StretchBlend(view, source, target, PixelTarget{band.data(), area.Width(), area});
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        ASSERT_EQ(whole[size_t(y * 50 + x)], band[size_t((y - area.top) * area.Width() + x - area.left)]) << x << "," << y;
  }
  EXPECT_EQ(0u, whole[0]);  // outside the target: untouched

  // Half-transparent red over opaque blue.
  const uint32_t red = 0x80FF0000;
  uint32_t pixel = 0xFF0000FF;
  StretchBlend(PixelView{&red, 1, 1, 1}, SkinRect{0, 0, 1, 1}, SkinRect{0, 0, 1, 1},
               PixelTarget{&pixel, 1, SkinRect{0, 0, 1, 1}});
  EXPECT_TRUE(Near(0xFF80007F, pixel)) << std::hex << pixel;
}

// Sizes far past anything drawn cost only the part drawn, and nothing
// overflows.
TEST(Resample, HugeTargetsCostOnlyTheirVisiblePart) {
  const uint32_t pixels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  std::vector<uint32_t> out(16 * 16, 0);
  StretchBlend(PixelView{pixels, 2, 2, 2}, SkinRect{0, 0, 2, 2}, SkinRect{-1000000000, -5, 1000000000, 2000000000},
               PixelTarget{out.data(), 16, SkinRect{0, 0, 16, 16}});
  for (uint32_t p : out) EXPECT_EQ(0xFFu, p >> 24);
}

// A blend of two colours is their colours weighted by their alphas and the
// weight, whatever short cut it takes: pairs of opaque, half-transparent,
// faint and transparent colours (with and without colour channels), equal
// and different, at every weight.
TEST(Resample, BlendWeighsColoursByTheirAlphas) {
  // Opaque pairs mix plainly; others weigh each colour by its alpha, and
  // are transparent below an alpha of 1.
  auto weighted = [](uint32_t a, uint32_t b, uint32_t weight) -> uint32_t {
    const bool opaque = (a >> 24) == 255 && (b >> 24) == 255;
    const uint32_t start = (opaque ? 1 : a >> 24) * (255 - weight), end = (opaque ? 1 : b >> 24) * weight;
    const uint32_t total = start + end;
    if (total < 255) return 0;
    uint32_t out = (opaque ? 255 : total / 255) << 24;
    for (int shift = 0; shift < 24; shift += 8)
      out |= ((((a >> shift) & 0xFF) * start + ((b >> shift) & 0xFF) * end) / total) << shift;
    return out;
  };
  const uint32_t colours[] = {0xFF336699u, 0xFF336698u, 0x80336699u, 0x80C08040u, 0x01FFFFFFu,
                              0x00000000u, 0x00FF00FFu, 0x40336699u, 0xFEFFFFFFu, 0xFF000000u};
  for (const uint32_t a : colours)
    for (const uint32_t b : colours)
      for (uint32_t weight = 0; weight <= 255; ++weight)
        ASSERT_EQ(weighted(a, b, weight), BlendArgb(a, b, int(weight)))
            << std::hex << a << " " << b << " " << std::dec << weight;
}

// Each pixel sampled on its own, as the sampling is described above: the
// drawing StretchBlend must match exactly, however it shares the work
// between rows.
void StretchPixelByPixel(const PixelView& view, const SkinRect& source, const SkinRect& target,
                         const PixelTarget& out) {
  auto tap = [](int32_t start, int32_t length, int32_t targetLength, int32_t i, int32_t* i0, int32_t* i1) {
    const float at = float(start) + float(i) * (float(length) / float(targetLength));
    const float low = std::floor(at);
    *i0 = int32_t(low);
    *i1 = int32_t(std::ceil(at));
    return int32_t((at - low) * 255.0f + 0.5f);
  };
  auto sample = [&](int32_t x, int32_t y) -> uint32_t {
    return x >= 0 && y >= 0 && x < view.width && y < view.height ? view.pixels[y * view.stride + x] : 0;
  };
  for (int32_t y = std::max(target.top, out.area.top); y < std::min(target.bottom, out.area.bottom); ++y) {
    int32_t y0, y1;
    const int32_t wy = tap(source.top, source.Height(), target.Height(), y - target.top, &y0, &y1);
    for (int32_t x = std::max(target.left, out.area.left); x < std::min(target.right, out.area.right); ++x) {
      int32_t x0, x1;
      const int32_t wx = tap(source.left, source.Width(), target.Width(), x - target.left, &x0, &x1);
      const uint32_t c = BlendArgb(BlendArgb(sample(x0, y0), sample(x1, y0), wx),
                                   BlendArgb(sample(x0, y1), sample(x1, y1), wx), wy);
      if ((c >> 24) == 0) continue;
      const uint32_t p = PremultiplyArgb(c);
      uint32_t& o = out.pixels[(y - out.area.top) * out.stride + (x - out.area.left)];
      if ((p >> 24) == 255 || o == 0) {
        o = p;
        continue;
      }
      const uint32_t keep = 255 - (p >> 24);
      uint32_t r = 0;
      for (int shift = 0; shift < 32; shift += 8)
        r |= (((p >> shift) & 0xFF) + (((o >> shift) & 0xFF) * keep + 127) / 255) << shift;
      o = r;
    }
  }
}

// A picture of runs of equal rows (as skins' pictures are), with
// see-through and half-transparent parts, drawn enlarged, at its size and
// made smaller, whole and in bands, over nothing and over a picture: the
// same pixels as each pixel sampled on its own.
TEST(Resample, RowsAlikeDrawTheSamePixelsAsEachPixelOnItsOwn) {
  constexpr int32_t kW = 12, kH = 9;
  std::vector<uint32_t> image(size_t(kW * kH));
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      uint32_t p = 0xFF203040u + uint32_t(x * 0x0B0000);
      if (y >= 6) p = 0xFF806040u + uint32_t(x * 0x000903);           // rows 6..8 alike, apart from 0..5
      if ((x < 3 && y < 2) || (x >= 10 && y >= 7)) p = 0x00000000u;  // see-through corners
      if (x == 5 && y == 4) p = 0x80FF0000u;                          // one half-transparent pixel
      image[size_t(y * kW + x)] = p;
    }
  }
  const PixelView view{image.data(), kW, kW, kH};
  struct Case {
    SkinRect source, target;
  } cases[] = {
      {{0, 0, kW, kH}, {0, 0, 300, 200}},   // enlarged
      {{0, 0, kW, kH}, {3, 5, 15, 14}},     // at its size
      {{0, 0, kW, kH}, {0, 0, 7, 5}},       // smaller
      {{2, 1, 11, 8}, {-20, -9, 190, 170}}, // a part of it, partly off the target
      {{0, 0, kW, kH}, {0, 0, 61, 200}},    // taller only
  };
  for (const Case& c : cases) {
    for (const bool overPicture : {false, true}) {
      for (const int32_t bandRows : {200, 7}) {
        constexpr int32_t kOutW = 220, kOutH = 210;
        std::vector<uint32_t> expected(size_t(kOutW * kOutH)), got;
        for (size_t i = 0; i < expected.size(); ++i)
          expected[i] = overPicture ? (i % 5 ? 0xFF102030u : 0x80402010u) : 0u;
        got = expected;
        StretchPixelByPixel(view, c.source, c.target, PixelTarget{expected.data(), kOutW, SkinRect{0, 0, kOutW, kOutH}});
        for (int32_t y = 0; y < kOutH; y += bandRows) {
          const int32_t h = std::min(bandRows, kOutH - y);
          StretchBlend(view, c.source, c.target,
                       PixelTarget{got.data() + size_t(y * kOutW), kOutW, SkinRect{0, y, kOutW, y + h}});
        }
        for (size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(expected[i], got[i]) << "target " << c.target.right << "x" << c.target.bottom << " over "
                                         << overPicture << " bands " << bandRows << " at " << i % kOutW << ","
                                         << i / kOutW;
      }
    }
  }
}

// The opaque rectangles of a drawing hold opaque pixels only, and every
// opaque pixel of it but those beside a see-through one (where a blend may
// or may not take a share of the neighbour). A picture opaque throughout,
// enlarged without reading past it (as the tool stretches, one source pixel
// less), is one rectangle: the whole target.
TEST(Resample, OpaqueRectsAreOpaqueAndLeaveOutOnlyEdges) {
  constexpr int32_t kW = 10, kH = 8;
  std::vector<uint32_t> image(size_t(kW * kH), 0xFF336699u);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      if ((x < 3 && y < 2) || (x >= 8 && y >= 6)) image[size_t(y * kW + x)] = 0;  // see-through corners
      if (x == 5 && y == 4) image[size_t(y * kW + x)] = 0x80FF0000u;            // half-transparent
    }
  }
  const PixelView view{image.data(), kW, kW, kH};
  const SkinRect cases[][2] = {
      {{0, 0, kW, kH}, {0, 0, 300, 190}},
      {{0, 0, kW, kH}, {4, 3, 14, 11}},
      {{0, 0, kW, kH}, {0, 0, 7, 5}},
      {{1, 1, 9, 7}, {-5, 2, 120, 77}},
  };
  for (const auto& c : cases) {
    const SkinRect source = c[0], target = c[1];
    const int32_t w = target.right, h = target.bottom;  // the canvas, from 0, 0
    std::vector<uint32_t> drawn(size_t(w * h), 0);
    StretchBlend(view, source, target, PixelTarget{drawn.data(), w, SkinRect{0, 0, w, h}});
    std::vector<SkinRect> rects;
    OpaqueRects(view, source, target, &rects);
    std::vector<int> covered(drawn.size(), 0);
    for (const SkinRect& r : rects) {
      for (int32_t y = std::max(0, r.top); y < r.bottom; ++y)
        for (int32_t x = std::max(0, r.left); x < r.right; ++x) ++covered[size_t(y * w + x)];
    }
    auto opaqueAt = [&](int32_t x, int32_t y) {
      if (x < target.left || y < target.top || x >= w || y >= h) return true;  // beyond the drawing: no neighbour
      return (drawn[size_t(y * w + x)] >> 24) == 255;
    };
    for (int32_t y = std::max(0, target.top); y < h; ++y) {
      for (int32_t x = std::max(0, target.left); x < w; ++x) {
        const size_t i = size_t(y * w + x);
        ASSERT_LE(covered[i], 1) << "rectangles overlap at " << x << "," << y;
        if (covered[i]) {
          ASSERT_EQ(255u, drawn[i] >> 24) << "not opaque at " << x << "," << y;
        }
        if (opaqueAt(x, y) && opaqueAt(x - 1, y) && opaqueAt(x + 1, y) && opaqueAt(x, y - 1) && opaqueAt(x, y + 1)) {
          ASSERT_EQ(1, covered[i]) << "left out at " << x << "," << y << " of " << target.right << "x" << target.bottom;
        }
      }
    }
  }
  const std::vector<uint32_t> solid(12, 0xFF102030u);
  std::vector<SkinRect> whole;
  OpaqueRects(PixelView{solid.data(), 4, 4, 3}, SkinRect{0, 0, 3, 2}, SkinRect{5, 6, 805, 606}, &whole);
  ASSERT_EQ(1u, whole.size());
  EXPECT_TRUE(whole[0].left == 5 && whole[0].top == 6 && whole[0].right == 805 && whole[0].bottom == 606);
}

// The visible runs told from the alphas alone are those of the drawing's
// pixels that are not 0, row for row: alphas down to 1 (which blends may
// drop below 1), a half-transparent and a see-through part, enlarged,
// smaller, a part of the picture.
TEST(Resample, CoverageIsThatOfTheDrawing) {
  constexpr int32_t kW = 9, kH = 7;
  std::vector<uint32_t> image(size_t(kW * kH), 0xFF405060u);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      uint32_t& p = image[size_t(y * kW + x)];
      if (x < 2 && y < 3) p = 0;
      if (x == 6) p = 0x01FFFFFFu | (uint32_t(y) << 24);  // alphas 1 to 6
      if (y == 5 && x > 3) p = 0x80102030u;
      if (x == 8 && y > 4) p = 0x00FFFFFFu;                // see-through, with colour
    }
  }
  const PixelView view{image.data(), kW, kW, kH};
  const SkinRect cases[][2] = {
      {{0, 0, kW, kH}, {0, 0, 500, 333}}, {{0, 0, kW, kH}, {2, 3, 7, 9}},
      {{1, 1, 8, 6}, {-3, 4, 170, 221}}, {{0, 0, kW, kH}, {0, 0, 9, 7}},
  };
  for (const auto& c : cases) {
    const SkinRect source = c[0], target = c[1];
    const int32_t w = target.right, h = target.bottom;
    std::vector<uint32_t> drawn(size_t(w * h), 0);
    StretchBlend(view, source, target, PixelTarget{drawn.data(), w, SkinRect{0, 0, w, h}});
    const StretchCoverage coverage(view, source, target);
    for (int32_t y = std::max(0, target.top); y < h; ++y) {
      std::vector<int32_t> runs;
      coverage.VisibleRuns(y, &runs);
      std::vector<int32_t> expected;
      for (int32_t x = target.left; x < w;) {
        auto shown = [&](int32_t at) { return at >= 0 && drawn[size_t(y * w + at)] != 0; };
        while (x < w && !shown(x)) ++x;
        const int32_t start = x;
        while (x < w && shown(x)) ++x;
        if (x > start) {
          expected.push_back(start);
          expected.push_back(x);
        }
      }
      // Runs left of the canvas (negative columns) are not on it.
      while (runs.size() >= 2 && runs[1] <= 0) runs.erase(runs.begin(), runs.begin() + 2);
      if (!runs.empty() && runs[0] < 0) runs[0] = 0;
      ASSERT_EQ(expected, runs) << "row " << y << " of " << target.right << "x" << target.bottom;
    }
  }
}

}  // namespace
}  // namespace ox
