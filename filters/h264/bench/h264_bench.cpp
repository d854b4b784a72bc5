// Google Benchmark program: decodes a given H.264 stream with the core,
// whole stream per iteration, and reports frames per second of CPU time.
//
//   h264_bench --stream=FILE.264 [--width=W --height=H] [benchmark flags]
//
// bench/run_bench.py runs it next to ffmpeg (see README.md).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/h264/h264_decoder.h"
#include "filters/h264/testing/stream_utils.h"

namespace {

using namespace ox::h264;

struct Stream {
  std::string path;
  std::vector<std::string> aus;
  int width = 1024, height = 768;
};

void DecodeStream(benchmark::State& state, const Stream* s) {
  H264DecParams p;
  p.width = 1024;
  p.height = 768;
  H264DecHandle h = H264DecCreate(p);
  p.width = uint16_t(s->width);
  p.height = uint16_t(s->height);
  H264DecSetSize(h, p);
  const size_t bytes = size_t((s->width + 15) / 16 * 16) * ((s->height + 15) / 16 * 16) * 3 / 2;
  std::vector<uint8_t> a(bytes), b(bytes);
  uint8_t* cur = a.data();
  uint8_t* ref = b.data();
  int64_t frames = 0;
  for (auto _ : state) {
    for (const std::string& au : s->aus) {
      H264DecParams d;
      d.data = reinterpret_cast<const uint8_t*>(au.data());
      d.length = uint32_t(au.size());
      d.currentPicture = cur;
      d.referencePicture = ref;
      const int r = H264DecDecode(h, d);
      if (r != kH264Ok) {
        state.SkipWithError("decode failed");
        break;
      }
      // The picture becomes the reference (pointer swap instead of the
      // decoder object's copy: the core's cost only).
      if (d.isReference) std::swap(cur, ref);
      ++frames;
    }
    benchmark::DoNotOptimize(cur);
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["frames"] = double(s->aus.size());
  state.counters["core_bytes"] = double(H264DecMemoryUsage(h));
  H264DecDestroy(h);
}

}  // namespace

int main(int argc, char** argv) {
  static Stream s;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--stream=", 9) == 0) {
      s.path = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--width=", 8) == 0) {
      s.width = std::atoi(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--height=", 9) == 0) {
      s.height = std::atoi(argv[i] + 9);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (s.path.empty()) {
    std::fprintf(stderr, "usage: %s --stream=FILE.264 [--width=W --height=H] [benchmark flags]\n", argv[0]);
    return 2;
  }
  std::ifstream in(s.path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  s.aus = ox::h264::testing::SplitAccessUnits(ss.str());
  if (s.aus.empty()) {
    std::fprintf(stderr, "no access units in %s\n", s.path.c_str());
    return 2;
  }
  benchmark::RegisterBenchmark("DecodeStream", DecodeStream, &s)->Unit(benchmark::kMillisecond);
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
