// The image tool's pixel work on a large shaped control, as a skin of 24
// buttons of 4000 x 4000 stacked a pixel apart makes it (see
// core/skin/window/bench/big_controls_bench.cpp for the whole window under
// Wine): a 38 x 21 frame with see-through corners stretched to 4000 x 4000,
//   Corner     the part of it around its see-through bottom-right corner,
//              which is what shows of each button beneath the top one,
//              drawn into a zeroed band;
//   Whole      the whole drawing, a band of a million pixels at a time;
//   PlanBands  finding the parts of those bands to copy, blend or leave
//              out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/skin/draw/blend_parts.h"
#include "core/skin/draw/resample.h"

namespace {

using namespace ox;

constexpr int32_t kSize = 4000;

// The frame: an opaque colour with clear corners of 4 x 4, beside the next
// frame of its strip (stretching reads a column past its frame).
std::vector<uint32_t> Strip() {
  std::vector<uint32_t> strip(76 * 21, 0xFF306090u);
  for (int y = 0; y < 21; ++y)
    for (int x = 38; x < 76; ++x) strip[size_t(y * 76 + x)] = 0xFF30C060u;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      strip[size_t(y * 76 + x)] = 0;
      strip[size_t((20 - y) * 76 + 37 - x)] = 0;
    }
  return strip;
}

const SkinRect kSource{0, 0, 38, 21};
const SkinRect kTarget{0, 0, kSize, kSize};

void Corner(benchmark::State& state) {
  const std::vector<uint32_t> strip = Strip();
  const PixelView view{strip.data(), 76, 76, 21};
  const SkinRect area{3580, 3220, kSize, kSize};
  std::vector<uint32_t> band(size_t(area.Width()) * size_t(area.Height()));
  for (auto _ : state) {
    std::fill(band.begin(), band.end(), 0u);
    StretchBlend(view, kSource, kTarget, PixelTarget{band.data(), area.Width(), area});
    benchmark::DoNotOptimize(band.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(band.size()));
}
BENCHMARK(Corner)->Unit(benchmark::kMillisecond);

void Whole(benchmark::State& state) {
  const std::vector<uint32_t> strip = Strip();
  const PixelView view{strip.data(), 76, 76, 21};
  constexpr int32_t kRows = (1 << 20) / kSize;
  std::vector<uint32_t> band(size_t(kSize) * kRows);
  for (auto _ : state) {
    for (int32_t y = 0; y < kSize; y += kRows) {
      const int32_t h = std::min(kRows, kSize - y);
      std::fill_n(band.begin(), size_t(kSize) * size_t(h), 0u);
      StretchBlend(view, kSource, kTarget, PixelTarget{band.data(), kSize, SkinRect{0, y, kSize, y + h}});
      benchmark::DoNotOptimize(band.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}
BENCHMARK(Whole)->Unit(benchmark::kMillisecond);

void PlanBands(benchmark::State& state) {
  const std::vector<uint32_t> strip = Strip();
  std::vector<uint32_t> drawing(size_t(kSize) * kSize, 0);
  StretchBlend(PixelView{strip.data(), 76, 76, 21}, kSource, kTarget,
               PixelTarget{drawing.data(), kSize, SkinRect{0, 0, kSize, kSize}});
  constexpr int32_t kRows = (1 << 20) / kSize;
  std::vector<BlendPart> parts;
  for (auto _ : state) {
    for (int32_t y = 0; y < kSize; y += kRows)
      benchmark::DoNotOptimize(PlanBlendParts(drawing.data() + size_t(y) * kSize, kSize, kSize,
                                              std::min(kRows, kSize - y), 64, &parts));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}
BENCHMARK(PlanBands)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
