// H.264 core benchmark: decodes the same streams with our core and with the
// reference decoder (`ffmpeg -threads 1`) and prints both times and the
// ratios; then Google Benchmark figures of the core.
//
//   h264_bench [--streams DIR] [--rounds N] [--no-compare]
//              [--stream=FILE.264 --width=W --height=H] [--passes N]
//              [--digest] [--benchmark_* flags]
//
// --passes N only decodes each stream N times, prints the fastest pass and
// exits (for a profiler, or a quick comparison of two builds). --digest
// adds a digest of every stream's decoded pictures (from one more pass,
// not timed), so that two builds can be seen to decode the same.
//
// DIR defaults to h264_bench_streams beside the program (in the build tree).
// Streams (150 pictures each, made with ffmpeg and libx264 when DIR lacks
// them; Baseline, CAVLC, one reference, IPPP, a moving noisy picture):
// 720x480 and 1024x768 at 2 and 6 Mbit/s, 1024x768 at crf 8 with light
// noise (about 50 Mbit/s, where entropy decoding dominates), and 1280x720
// and 1920x1080 at about the bits per sample of the 720x480 pair (where the
// pictures no longer fit the per-core cache). --stream adds a file of
// one's own.
//
// The comparison interleaves the decoders: each of N rounds (default 7)
// decodes every stream with our core (two passes from memory, this thread's
// CPU time per pass, into two pictures allocated beforehand and kept; the
// picture becomes the reference by a pointer swap, so the figure is the
// core's own) and then runs ffmpeg on the file once
// with its SIMD and once with `-cpuflags 0` (its plain C path), taking the
// user CPU time its `-benchmark` figure gives for the transcode loop (its
// start-up excluded). The table gives the medians; a ratio is ffmpeg's
// median over ours (above 1: the core is faster), with the range of the
// per-round ratios beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/codec/reference_timing.h"
#include "filters/h264/h264_decoder.h"
#include "filters/h264/testing/stream_utils.h"

namespace {

using namespace ox::h264;
using ox::codec::Median;
using ox::codec::ReferenceTiming;
using ox::codec::RunReferenceDecoder;

struct Stream {
  Stream() = default;
  Stream(const char* n, int w, int h, const char* r, int nz = 8) : name(n), width(w), height(h), rate(r), noise(nz) {}
  std::string name;
  int width = 0, height = 0;
  const char* rate = nullptr;  // "2000k", or nullptr for crf 8
  int noise = 8;               // strength of the noise on the picture
  std::string path;
  std::vector<std::string> aus;
  size_t bytes = 0;
};

constexpr int kFrames = 150;

std::vector<Stream> g_streams = {
    {"720x480 2 Mbit/s", 720, 480, "2000k"},   {"720x480 6 Mbit/s", 720, 480, "6000k"},
    {"1024x768 2 Mbit/s", 1024, 768, "2000k"}, {"1024x768 6 Mbit/s", 1024, 768, "6000k"},
    {"1024x768 crf 8", 1024, 768, nullptr, 2},
    {"1280x720 5 Mbit/s", 1280, 720, "5000k"}, {"1280x720 16 Mbit/s", 1280, 720, "16000k"},
    {"1920x1080 12 Mbit/s", 1920, 1080, "12000k"}, {"1920x1080 36 Mbit/s", 1920, 1080, "36000k"},
};

bool ReadStream(Stream& s) {
  std::ifstream in(s.path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string data = ss.str();
  s.bytes = data.size();
  s.aus = testing::SplitAccessUnits(data);
  return !s.aus.empty();
}

bool MakeStream(Stream& s) {
  if (ReadStream(s)) return true;
  char src[256];
  std::snprintf(src, sizeof src,
                "testsrc2=size=%dx%d:rate=25,noise=alls=%d:allf=t,"
                "crop=w=%d:h=%d:x='mod(n*7,iw-ow)':y='abs(mod(n*3,2*(ih-oh))-(ih-oh))'",
                s.width * 3 / 2, s.height * 3 / 2, s.noise, s.width, s.height);
  std::string rate = s.rate ? std::string("-b:v ") + s.rate + " -maxrate " + s.rate + " -bufsize " + s.rate
                            : std::string("-crf 8");
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i \"" + std::string(src) + "\" -frames:v " + std::to_string(kFrames) +
      " -c:v libx264 -threads 1 -profile:v baseline -preset medium " + rate +
      " -x264-params ref=1:bframes=0:cabac=0:8x8dct=0:weightp=0:partitions=i4x4:slices=1:sliced-threads=0:"
      "threads=1:keyint=50:scenecut=0 -f h264 \"" + s.path + ".tmp\" && mv \"" + s.path + ".tmp\" \"" + s.path +
      "\"";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "h264_bench: could not make %s (ffmpeg with libx264 needed)\n", s.path.c_str());
    return false;
  }
  return ReadStream(s);
}

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The caller's two pictures, kept from pass to pass as the decoder object
// keeps them from frame to frame (so a pass does not time the first-touch
// page faults of fresh buffers, which ffmpeg's reused frame pool does not
// pay either).
std::vector<uint8_t>& Pictures(const Stream& s) {
  static std::vector<uint8_t> pictures;
  const size_t bytes = size_t((s.width + 15) / 16 * 16) * ((s.height + 15) / 16 * 16) * 3 / 2;
  if (pictures.size() < 2 * bytes) pictures.assign(2 * bytes, 0);
  return pictures;
}

// FNV-1a over 64-bit words (the picture sizes are multiples of 8 bytes).
void Digest(uint64_t& h, const uint8_t* data, size_t bytes) {
  for (size_t i = 0; i + 8 <= bytes; i += 8) {
    uint64_t v;
    std::memcpy(&v, data + i, 8);
    h = (h ^ v) * 0x100000001B3ull;
  }
}

// One decoder over the whole stream; false when an access unit fails.
// digest, when given, takes in every decoded picture.
bool DecodeAll(const Stream& s, size_t* memory = nullptr, uint64_t* digest = nullptr) {
  H264DecParams p;
  p.width = uint16_t(s.width);
  p.height = uint16_t(s.height);
  H264DecHandle h = H264DecCreate(p);
  const size_t bytes = size_t((s.width + 15) / 16 * 16) * ((s.height + 15) / 16 * 16) * 3 / 2;
  uint8_t* cur = Pictures(s).data();
  uint8_t* ref = cur + bytes;
  bool ok = true;
  for (const std::string& au : s.aus) {
    H264DecParams d;
    d.data = reinterpret_cast<const uint8_t*>(au.data());
    d.length = uint32_t(au.size());
    d.currentPicture = cur;
    d.referencePicture = ref;
    if (H264DecDecode(h, d) != kH264Ok) {
      ok = false;
      break;
    }
    if (digest) Digest(*digest, cur, bytes);
    if (d.isReference) std::swap(cur, ref);
  }
  benchmark::DoNotOptimize(cur);
  if (memory) *memory = H264DecMemoryUsage(h);
  H264DecDestroy(h);
  return ok;
}

void Compare(int rounds) {
  const size_t n = g_streams.size();
  std::vector<std::vector<double>> ours(n), ff(n), ffc(n), ratio(n), ratioC(n);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < n; ++i) {
      const Stream& s = g_streams[i];
      std::vector<double> passes;
      Pictures(s);
      for (int pass = 0; pass < 2; ++pass) {
        const double t0 = ThreadCpuSeconds();
        if (!DecodeAll(s)) {
          std::fprintf(stderr, "h264_bench: the core refused %s\n", s.path.c_str());
          std::exit(1);
        }
        passes.push_back(ThreadCpuSeconds() - t0);
      }
      const ReferenceTiming simd = RunReferenceDecoder(s.path);
      const ReferenceTiming plain = RunReferenceDecoder(s.path, "-cpuflags 0");
      if (!simd.ok || !plain.ok) {
        std::fprintf(stderr, "h264_bench: ffmpeg gave no -benchmark figure for %s\n", s.path.c_str());
        std::exit(1);
      }
      const double o = Median(passes);
      ours[i].insert(ours[i].end(), passes.begin(), passes.end());
      ff[i].push_back(simd.utime);
      ffc[i].push_back(plain.utime);
      ratio[i].push_back(simd.utime / o);
      ratioC[i].push_back(plain.utime / o);
    }
  }
  std::printf("\nInterleaved comparison, %d rounds (medians; CPU time on one thread)\n", rounds);
  std::printf("%-20s %6s %7s %10s %13s %14s %12s %12s %13s\n", "stream", "frames", "Mbit/s", "ours ms/fr",
              "ffmpeg ms/fr", "ffmpeg C ms/fr", "ratio SIMD", "(rounds)", "ratio C (rounds)");
  size_t memory = 0;
  for (size_t i = 0; i < n; ++i) {
    const Stream& s = g_streams[i];
    DecodeAll(s, &memory);
    const double frames = double(s.aus.size());
    const double o = Median(ours[i]), f = Median(ff[i]), c = Median(ffc[i]);
    const auto [lo, hi] = std::minmax_element(ratio[i].begin(), ratio[i].end());
    const auto [loC, hiC] = std::minmax_element(ratioC[i].begin(), ratioC[i].end());
    char range[32], rangeC[48];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *lo, *hi);
    std::snprintf(rangeC, sizeof rangeC, "%.2f (%.2f-%.2f)", c / o, *loC, *hiC);
    std::printf("%-20s %6zu %7.1f %10.3f %13.3f %14.3f %12.2f %12s %13s\n", s.name.c_str(), s.aus.size(),
                double(s.bytes) * 8 * 25 / frames / 1e6, o / frames * 1e3, f / frames * 1e3, c / frames * 1e3,
                f / o, range, rangeC);
  }
  std::printf("ratio = ffmpeg -threads 1 time / our time (above 1: the core is faster); "
              "C = ffmpeg -cpuflags 0 (its plain C path). Core memory: %zu bytes.\n\n",
              memory);
  std::fflush(stdout);
}

void BM_Decode(benchmark::State& state, const Stream* s) {
  for (auto _ : state) {
    if (!DecodeAll(*s)) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(double(s->aus.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argv[0];
  const size_t slash = dir.find_last_of('/');
  dir = (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/h264_bench_streams";
  int rounds = 7;
  int passes = 0;
  bool digest = false;
  bool compare = true;
  Stream own;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--streams") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--digest") == 0) {
      digest = true;
    } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-compare") == 0) {
      compare = false;
    } else if (std::strncmp(argv[i], "--stream=", 9) == 0) {
      own.path = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--width=", 8) == 0) {
      own.width = std::atoi(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--height=", 9) == 0) {
      own.height = std::atoi(argv[i] + 9);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!own.path.empty()) {
    own.name = own.path.substr(own.path.find_last_of('/') + 1);
    if (own.width <= 0 || own.height <= 0 || !ReadStream(own)) {
      std::fprintf(stderr, "h264_bench: --stream needs a readable stream and --width and --height\n");
      return 2;
    }
    g_streams = {own};
  } else {
    if (std::system(("mkdir -p \"" + dir + "\"").c_str()) != 0) return 1;
    for (Stream& s : g_streams) {
      s.path = dir + "/bench_" + std::to_string(s.width) + "x" + std::to_string(s.height) + "_" +
               (s.rate ? s.rate : "crf8") + ".264";
      if (!MakeStream(s)) return 1;
    }
  }
  if (passes > 0) {
    for (const Stream& s : g_streams) {
      Pictures(s);
      double best = 1e9;
      for (int k = 0; k < passes; ++k) {
        const double t0 = ThreadCpuSeconds();
        if (!DecodeAll(s)) return 1;
        best = std::min(best, ThreadCpuSeconds() - t0);
      }
      std::printf("%-20s %8.3f ms/frame (fastest of %d passes)", s.name.c_str(), best / double(s.aus.size()) * 1e3,
                  passes);
      if (digest) {
        uint64_t h = 0xCBF29CE484222325ull;
        if (!DecodeAll(s, nullptr, &h)) return 1;
        std::printf("  pictures %016llx", static_cast<unsigned long long>(h));
      }
      std::printf("\n");
    }
    return 0;
  }
  for (const Stream& s : g_streams) {
    benchmark::RegisterBenchmark(s.name.c_str(), BM_Decode, &s)->Unit(benchmark::kMillisecond)->MinTime(0.5);
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (compare) Compare(rounds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
