// The packed YUY2 conversion: its own edge cases and the formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "filters/h264/h264_decoder.h"

namespace ox::h264 {
namespace {

std::vector<uint8_t> Picture(int w, int h, auto fy, auto fcb, auto fcr) {
  std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = uint8_t(fy(x, y));
  uint8_t* cb = p.data() + size_t(w) * h;
  uint8_t* cr = cb + size_t(w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      cb[y * (w / 2) + x] = uint8_t(fcb(x, y));
      cr[y * (w / 2) + x] = uint8_t(fcr(x, y));
    }
  return p;
}

TEST(Yuy2Test, RisingChromaColumn) {
  // C[k] = 8k gives 38 on luma row 10 and 42 on row 11 (k = 5).
  const int w = 16, h = 32;
  auto p = Picture(w, h, [](int, int) { return 77; }, [](int, int y) { return 8 * y; }, [](int, int) { return 128; });
  std::vector<uint8_t> out(size_t(w) * h * 2);
  H264ConvertToYuy2(p.data(), w, h, out.data());
  EXPECT_EQ(out[10 * 2 * w + 1], 38);
  EXPECT_EQ(out[11 * 2 * w + 1], 42);
  EXPECT_EQ(out[10 * 2 * w + 0], 77);
  EXPECT_EQ(out[10 * 2 * w + 3], 128);
  // The first and last six luma rows repeat their chroma row.
  for (int row : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(out[row * 2 * w + 1], 8 * (row / 2)) << row;
  for (int row = h - 6; row < h; ++row) EXPECT_EQ(out[row * 2 * w + 1], 8 * (row / 2)) << row;
}

TEST(Yuy2Test, ConstantStaysConstantAndLayout) {
  const int w = 32, h = 48;
  auto p = Picture(w, h, [](int x, int y) { return (x * 7 + y) & 255; }, [](int, int) { return 90; },
                   [](int, int) { return 200; });
  std::vector<uint8_t> out(size_t(w) * h * 2);
  H264ConvertToYuy2(p.data(), w, h, out.data());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const uint8_t* q = out.data() + y * 2 * w + 4 * x;
      ASSERT_EQ(q[0], (2 * x * 7 + y) & 255);
      ASSERT_EQ(q[1], 90);
      ASSERT_EQ(q[2], ((2 * x + 1) * 7 + y) & 255);
      ASSERT_EQ(q[3], 200);
    }
  }
}

TEST(Yuy2Test, ClippedFilter) {
  // A single bright chroma row in the middle overshoots: the result clips.
  const int w = 16, h = 32;
  auto p = Picture(w, h, [](int, int) { return 0; }, [](int, int y) { return y == 8 ? 255 : 0; },
                   [](int, int y) { return y == 8 ? 0 : 255; });
  std::vector<uint8_t> out(size_t(w) * h * 2);
  H264ConvertToYuy2(p.data(), w, h, out.data());
  // Row 18 (k = 9, even): 67 * C[8] / 256 -> (67 * 255 + 128) >> 8 = 67.
  EXPECT_EQ(out[18 * 2 * w + 1], (67 * 255 + 128) >> 8);
  // Row 16 (k = 8): 227 * 255.
  EXPECT_EQ(out[16 * 2 * w + 1], (227 * 255 + 128) >> 8);
  // Row 20 (k = 10): -16 * 255 < 0 clips to 0; Cr is the complement: clips to 255.
  EXPECT_EQ(out[20 * 2 * w + 1], 0);
  EXPECT_EQ(out[20 * 2 * w + 3], 255);
}

// Every output byte of random pictures against the filter written out per
// sample: heights with no filtered row up to many, widths whose chroma rows
// are filtered in one piece, in several, and with a short last one.
TEST(Yuy2Test, RandomPicturesMatchTheFormula) {
  struct Size {
    int w, h;
  } sizes[] = {{16, 16}, {16, 32}, {48, 16}, {176, 144}, {512, 32}, {528, 48}, {1040, 64}, {1024, 768}};
  std::mt19937 rng(7);
  for (const Size s : sizes) {
    std::vector<uint8_t> p(size_t(s.w) * s.h * 3 / 2);
    for (uint8_t& b : p) b = uint8_t(rng());
    std::vector<uint8_t> out(size_t(s.w) * s.h * 2);
    H264ConvertToYuy2(p.data(), s.w, s.h, out.data());
    const int wc = s.w / 2, hc = s.h / 2;
    const uint8_t* cb = p.data() + size_t(s.w) * s.h;
    const uint8_t* cr = cb + size_t(wc) * hc;
    auto chroma = [&](const uint8_t* plane, int row, int x) {
      const int k = row / 2;
      auto C = [&](int r) { return int(plane[size_t(r) * wc + x]); };
      if (k < 3 || k >= hc - 3) return C(k);
      const int v = row % 2 == 0 ? 3 * C(k - 3) - 16 * C(k - 2) + 67 * C(k - 1) + 227 * C(k) - 32 * C(k + 1) + 7 * C(k + 2)
                                 : 7 * C(k - 2) - 32 * C(k - 1) + 227 * C(k) + 67 * C(k + 1) - 16 * C(k + 2) + 3 * C(k + 3);
      return std::clamp((v + 128) >> 8, 0, 255);
    };
    for (int row = 0; row < s.h; ++row) {
      for (int x = 0; x < wc; ++x) {
        const uint8_t* q = out.data() + size_t(row) * 2 * s.w + 4 * x;
        const uint8_t* y = p.data() + size_t(row) * s.w + 2 * x;
        ASSERT_EQ(q[0], y[0]) << s.w << "x" << s.h << " row " << row << " x " << x;
        ASSERT_EQ(q[1], chroma(cb, row, x)) << s.w << "x" << s.h << " row " << row << " x " << x;
        ASSERT_EQ(q[2], y[1]) << s.w << "x" << s.h << " row " << row << " x " << x;
        ASSERT_EQ(q[3], chroma(cr, row, x)) << s.w << "x" << s.h << " row " << row << " x " << x;
      }
    }
  }
}

}  // namespace
}  // namespace ox::h264
