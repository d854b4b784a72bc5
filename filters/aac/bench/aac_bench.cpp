// AAC-LC core benchmark: decodes the same ADTS streams with our core and with
// the reference decoder (`ffmpeg -threads 1`) and prints both times and the
// ratio; then Google Benchmark figures of the core and of its filterbank.
//
//   aac_bench [--streams DIR] [--rounds N] [--no-compare] [--benchmark_* flags]
//
// DIR defaults to aac_bench_streams beside the program (in the build tree).
// Streams (60 s each, made with ffmpeg's native AAC encoder, TNS and PNS off,
// when DIR lacks them): 48 kHz stereo at 128 and 320 kbit/s, 44.1 kHz mono
// at 96 kbit/s.
//
// The comparison interleaves the two: each of N rounds (default 9) decodes
// every stream with our core (three passes from memory, frame splitting and
// 16-bit output included, this thread's CPU time per pass) and then runs
// ffmpeg on it once with its SIMD and once with `-cpuflags 0` (its C path),
// taking the user CPU time its `-benchmark` figure gives for the transcode
// loop (its start-up excluded; demux, parse, decode and the conversion to
// s16 for the null muxer). The table gives the medians; the ratio is
// ffmpeg's median over ours (above 1: the core is faster), with the range of
// the per-round ratios beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "filters/aac/aac_decoder.h"
#include "filters/aac/aac_filterbank.h"
#include "filters/codec/reference_timing.h"

using namespace ox::aac;
using ox::codec::Median;
using ox::codec::ReferenceTiming;
using ox::codec::RunReferenceDecoder;

namespace {

struct Stream {
  const char* name;
  int rate;
  int channels;
  int bitrate;
  std::string path;
  std::vector<uint8_t> data;
  size_t frames = 0;
};

std::vector<Stream> g_streams = {
    {"48kHz stereo 128 kbit/s", 48000, 2, 128000, {}, {}},
    {"48kHz stereo 320 kbit/s", 48000, 2, 320000, {}, {}},
    {"44.1kHz mono 96 kbit/s", 44100, 1, 96000, {}, {}},
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  out->assign(size > 0 ? size_t(size) : 0, 0);
  const bool ok = size > 0 && std::fread(out->data(), 1, out->size(), f) == out->size();
  std::fclose(f);
  return ok;
}

void MakeStream(const Stream& s) {
  const std::string r = std::to_string(s.rate);
  std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y"
      " -f lavfi -i anoisesrc=d=60:c=pink:a=0.25:seed=1:r=" + r +
      " -f lavfi -i anoisesrc=d=60:c=pink:a=0.25:seed=2:r=" + r +
      " -f lavfi -i \"aevalsrc='0.3*sin(2*PI*440*t)*mod(floor(t*3),2)+0.2*sin(2*PI*2637*t)':s=" + r + ":d=60\"";
  if (s.channels == 2) {
    cmd += " -filter_complex \"[2]asplit[t1][t2];[0][t1]amix=inputs=2:normalize=0[l];"
           "[1][t2]amix=inputs=2:normalize=0[r];[l][r]amerge=inputs=2[a]\"";
  } else {
    cmd += " -filter_complex \"[0][2]amix=inputs=2:normalize=0[a]\"";
  }
  cmd += " -map \"[a]\" -c:a aac -aac_tns 0 -aac_pns 0 -aac_is 1 -aac_ms 1 -b:a " +
         std::to_string(s.bitrate) + " -ar " + r + " -ac " + std::to_string(s.channels) +
         " -f adts \"" + s.path + "\"";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "aac_bench: ffmpeg could not make %s\n", s.path.c_str());
    std::exit(1);
  }
}

// One pass over the stream: returns the frames decoded.
size_t DecodeAll(AacDecContext* dec, const std::vector<uint8_t>& data, int16_t* pcm) {
  AacDecParams p;
  size_t pos = 0, frames = 0;
  while (pos < data.size()) {
    p.data = data.data() + pos;
    p.length = uint32_t(data.size() - pos);
    p.output = pcm;
    p.outputSize = kAacMaxFrameSamples;
    if (AacDecDecode(dec, &p) != 0 && p.bytesConsumed == 0) break;
    pos += p.bytesConsumed;
    ++frames;
  }
  return frames;
}

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Compare(int rounds) {
  const size_t n = g_streams.size();
  std::vector<std::vector<double>> ours(n), ff(n), ffc(n), ratio(n);
  std::vector<int16_t> pcm(kAacMaxFrameSamples);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < n; ++i) {
      Stream& s = g_streams[i];
      std::vector<double> passes;
      for (int pass = 0; pass < 3; ++pass) {
        AacDecContext* dec = AacDecCreate();
        AacDecParams p;
        p.sampleRate = uint32_t(s.rate);
        AacDecSetParams(dec, &p);
        const double t0 = ThreadCpuSeconds();
        s.frames = DecodeAll(dec, s.data, pcm.data());
        passes.push_back(ThreadCpuSeconds() - t0);
        AacDecDestroy(dec);
      }
      const ReferenceTiming simd = RunReferenceDecoder(s.path);
      const ReferenceTiming plain = RunReferenceDecoder(s.path, "-cpuflags 0");
      if (!simd.ok || !plain.ok) {
        std::fprintf(stderr, "aac_bench: ffmpeg gave no -benchmark figure for %s\n", s.path.c_str());
        std::exit(1);
      }
      ours[i].insert(ours[i].end(), passes.begin(), passes.end());
      ff[i].push_back(simd.utime);
      ffc[i].push_back(plain.utime);
      ratio[i].push_back(simd.utime / Median(passes));
    }
  }
  std::printf("\nInterleaved comparison, %d rounds (medians; CPU time on one thread)\n", rounds);
  std::printf("%-26s %7s %11s %10s %13s %7s %13s %16s\n", "stream", "frames", "ours us/fr", "x realtime",
              "ffmpeg us/fr", "ratio", "round ratios", "ffmpeg C us/fr");
  for (size_t i = 0; i < n; ++i) {
    const Stream& s = g_streams[i];
    const double frames = double(s.frames);
    const double o = Median(ours[i]), f = Median(ff[i]), c = Median(ffc[i]);
    const auto [lo, hi] = std::minmax_element(ratio[i].begin(), ratio[i].end());
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *lo, *hi);
    std::printf("%-26s %7zu %11.2f %10.0f %13.2f %7.2f %13s %16.2f\n", s.name, s.frames, o / frames * 1e6,
                frames * 1024.0 / s.rate / o, f / frames * 1e6, f / o, range, c / frames * 1e6);
  }
  std::printf("ratio = ffmpeg -threads 1 time / our time (above 1: the core is faster); "
              "ffmpeg C = ffmpeg -cpuflags 0 (its plain C path).\n\n");
  std::fflush(stdout);
}

void BM_Decode(benchmark::State& state, Stream* s) {
  AacDecContext* dec = AacDecCreate();
  AacDecParams p;
  p.sampleRate = uint32_t(s->rate);
  AacDecSetParams(dec, &p);
  std::vector<int16_t> pcm(kAacMaxFrameSamples);
  size_t frames = 0;
  for (auto _ : state) {
    frames = DecodeAll(dec, s->data, pcm.data());
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_realtime"] =
      benchmark::Counter(double(frames) * 1024.0 / s->rate, benchmark::Counter::kIsIterationInvariantRate);
  AacDecDestroy(dec);
}

// One channel's synthesis (IMDCT, windows, overlap-add) of random
// coefficients, by window sequence, with the filterbank this CPU gets.
void BM_Synthesize(benchmark::State& state, int windowSequence) {
  const FilterbankOps& fb = SelectFilterbank();
  auto* work = new FbWork;
  alignas(64) static double coefs[1024], overlap[1024], out[1024];
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> d(-3000, 3000);
  for (double& v : coefs) v = d(rng);
  for (auto _ : state) {
    fb.synthesize(*work, coefs, overlap, windowSequence, 1, 0, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetLabel(fb.name);
  delete work;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argv[0];
  const size_t slash = dir.find_last_of('/');
  dir = (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/aac_bench_streams";
  int rounds = 9;
  bool compare = true;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--streams") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-compare") == 0) {
      compare = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::string mk = "mkdir -p \"" + dir + "\"";
  if (std::system(mk.c_str()) != 0) return 1;
  for (Stream& s : g_streams) {
    s.path = dir + "/bench_" + std::to_string(s.rate) + "_" + std::to_string(s.channels) + "ch_" +
             std::to_string(s.bitrate / 1000) + "k.aac";
    if (!ReadFile(s.path, &s.data)) {
      MakeStream(s);
      if (!ReadFile(s.path, &s.data)) return 1;
    }
    benchmark::RegisterBenchmark(s.name, BM_Decode, &s)->Unit(benchmark::kMillisecond)->MinTime(0.3);
  }
  benchmark::RegisterBenchmark("synthesize long", BM_Synthesize, 0)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("synthesize eight short", BM_Synthesize, 2)->Unit(benchmark::kMicrosecond);
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (compare) Compare(rounds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
