// The BGRA conversion's speed beside ffmpeg's (swscale, yuv420p to bgra,
// one thread) on the same pictures, in the same run.
//
//   bgra_bench [--rounds N] [--loops N]
//
// For each size (640x352 as the box sends, 720x480, 1024x768) ffmpeg makes
// ten pictures of its moving test picture (testsrc2). Each of N rounds
// (default 7) converts them with each of our row kernels (the plain one,
// which the decoder object used before, SSE2 and AVX2: this thread's CPU
// time over --loops passes, default 30), then runs ffmpeg twice on the same
// raw pictures looped as many times: once converting to bgra, once passing
// them on unconverted; the difference of the user CPU times its -benchmark
// report gives is swscale's cost. The table gives medians per picture and
// ffmpeg's figure over ours (above 1: ours is faster).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "filters/codec/reference_timing.h"
#include "filters/h264/bgra.h"

namespace {

using ox::codec::Median;
using ox::codec::ParseReferenceBenchmark;
using ox::codec::ReferenceTiming;
using namespace ox::h264;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

std::string Run(const std::string& cmd) {
  std::string output;
  FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  pclose(pipe);
  return output;
}

// ffmpeg's user CPU seconds for the raw pictures looped `loops` times
// through the filter `vf`.
double FfmpegSeconds(const std::string& path, int w, int h, int loops, const char* vf) {
  char cmd[1024];
  std::snprintf(cmd, sizeof cmd,
                "ffmpeg -nostdin -hide_banner -benchmark -threads 1 -filter_threads 1 -stream_loop %d "
                "-f rawvideo -pix_fmt yuv420p -s %dx%d -i '%s' -vf %s -f null -",
                loops - 1, w, h, path.c_str(), vf);
  ReferenceTiming t;
  if (!ParseReferenceBenchmark(Run(cmd), &t)) return -1;
  return t.utime;
}

struct Size {
  int w, h;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7, loops = 30;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--loops") && i + 1 < argc) loops = std::atoi(argv[++i]);
  }
  constexpr int kPictures = 10;
  struct Kernel {
    const char* name;
    BgraRow row;
  };
  std::vector<Kernel> kernels = {{"plain", BgraRowReference}};
  if (BgraRow k = BgraRowSse2()) kernels.push_back({"SSE2", k});
  if (BgraRow k = BgraRowAvx2()) kernels.push_back({"AVX2", k});
  std::printf("BGRA conversion, ms per picture (medians of %d rounds, %d pictures x %d loops); "
              "ratio = ffmpeg / ours\n", rounds, kPictures, loops);
  std::printf("%-9s", "size");
  for (const Kernel& k : kernels) std::printf(" %8s", k.name);
  std::printf(" %8s %9s %9s\n", "swscale", "ratio", "vs plain");
  for (Size s : {Size{640, 352}, Size{720, 480}, Size{1024, 768}}) {
    char path[256];
    std::snprintf(path, sizeof path, "/tmp/bgra_bench_%dx%d_%d.yuv", s.w, s.h, static_cast<int>(getpid()));
    char make[512];
    std::snprintf(make, sizeof make,
                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=%dx%d:rate=25 -frames:v %d "
                  "-pix_fmt yuv420p -f rawvideo '%s'", s.w, s.h, kPictures, path);
    Run(make);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string yuv = bytes.str();
    const size_t frame = static_cast<size_t>(s.w) * s.h * 3 / 2;
    if (yuv.size() != frame * kPictures) {
      std::printf("%dx%d: ffmpeg made no pictures\n", s.w, s.h);
      continue;
    }
    std::vector<uint8_t> out(static_cast<size_t>(s.w) * s.h * 4);
    std::vector<std::vector<double>> ours(kernels.size());
    std::vector<double> theirs;
    for (int r = 0; r < rounds; ++r) {
      for (size_t k = 0; k < kernels.size(); ++k) {
        const double start = ThreadSeconds();
        for (int l = 0; l < loops; ++l)
          for (int p = 0; p < kPictures; ++p) {
            const auto* y = reinterpret_cast<const uint8_t*>(yuv.data()) + p * frame;
            const uint8_t* cb = y + s.w * s.h;
            const uint8_t* cr = cb + s.w * s.h / 4;
            for (int row = 0; row < s.h; ++row)
              kernels[k].row(y + row * s.w, cb + (row / 2) * (s.w / 2), cr + (row / 2) * (s.w / 2), s.w,
                             out.data() + static_cast<size_t>(row) * s.w * 4);
          }
        ours[k].push_back((ThreadSeconds() - start) * 1e3 / (loops * kPictures));
      }
      const double converted = FfmpegSeconds(path, s.w, s.h, loops, "format=bgra");
      const double passed = FfmpegSeconds(path, s.w, s.h, loops, "null");
      if (converted >= 0 && passed >= 0) theirs.push_back((converted - passed) * 1e3 / (loops * kPictures));
    }
    std::remove(path);
    std::printf("%4dx%-4d", s.w, s.h);
    std::vector<double> medians;
    for (auto& v : ours) {
      medians.push_back(Median(v));
      std::printf(" %8.3f", medians.back());
    }
    const double best = *std::min_element(medians.begin(), medians.end());
    if (theirs.empty()) {
      std::printf(" %8s\n", "-");
      continue;
    }
    const double sws = Median(theirs);
    std::printf(" %8.3f %8.2fx %8.2fx\n", sws, sws / best, medians[0] / best);
  }
  return 0;
}
