// AAC-LC core benchmark: decodes the same ADTS streams with our core (Google
// Benchmark) and with `ffmpeg -threads 1` in one run and prints the ratio.
//
//   aac_bench [--streams DIR] [--ffmpeg-runs N] [--benchmark_* flags]
//
// DIR defaults to aac_bench_streams beside the program (in the build tree).
// Streams (60 s each, made with ffmpeg's native AAC encoder, TNS and PNS off,
// when DIR lacks them): 48 kHz stereo at 128 and 320 kbit/s, 44.1 kHz mono
// at 96 kbit/s. Our time is the whole stream decoded from memory (frame
// splitting and 16-bit output included) on one thread; ffmpeg's is the user
// CPU time that `-benchmark` reports for its transcode loop (demux, parse,
// decode, conversion to s16 for the null muxer), the best of N runs. The
// ratio is ffmpeg's time over ours: above 1 means the core is faster. Both
// sides take their best: the least CPU time of 5 repetitions (ours) and of N
// runs (ffmpeg), which damps the noise of a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filters/aac/aac_decoder.h"

using namespace ox::aac;

namespace {

struct Stream {
  const char* name;
  int rate;
  int channels;
  int bitrate;
  std::string path;
  std::vector<uint8_t> data;
  size_t frames = 0;
  double oursSeconds = 0;    // per pass over the stream
  double ffmpegSeconds = 0;  // best utime
  double ffmpegNoSimdSeconds = 0;
};

std::vector<Stream> g_streams = {
    {"48kHz stereo 128 kbit/s", 48000, 2, 128000, {}, {}},
    {"48kHz stereo 320 kbit/s", 48000, 2, 320000, {}, {}},
    {"44.1kHz mono 96 kbit/s", 44100, 1, 96000, {}, {}},
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  out->clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return !out->empty();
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
  s->frames = frames;
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_realtime"] =
      benchmark::Counter(double(frames) * 1024.0 / s->rate, benchmark::Counter::kIsIterationInvariantRate);
  AacDecDestroy(dec);
}

// Collects the per-iteration CPU time of each benchmark.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      for (Stream& s : g_streams) {
        if (r.benchmark_name().find(s.name) != std::string::npos) {
          const double t = r.cpu_accumulated_time / double(r.iterations);
          s.oursSeconds = s.oursSeconds > 0 ? std::min(s.oursSeconds, t) : t;
        }
      }
    }
  }
};

double FfmpegUtime(const std::string& path, int runs, bool noSimd) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    std::string cmd = "ffmpeg -nostdin -hide_banner -benchmark -threads 1";
    if (noSimd) cmd += " -cpuflags 0";
    cmd += " -i \"" + path + "\" -f null - 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return 0;
    char line[512];
    double t = -1;
    while (std::fgets(line, sizeof line, pipe)) {
      const char* u = std::strstr(line, "bench: utime=");
      if (u) t = std::atof(u + std::strlen("bench: utime="));
    }
    pclose(pipe);
    if (t >= 0 && (best == 0 || t < best)) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argv[0];
  const size_t slash = dir.find_last_of('/');
  dir = (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/aac_bench_streams";
  int ffmpegRuns = 7;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--streams") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--ffmpeg-runs") == 0 && i + 1 < argc) {
      ffmpegRuns = std::max(1, std::atoi(argv[++i]));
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
    benchmark::RegisterBenchmark(s.name, BM_Decode, &s)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-26s %8s %12s %12s %12s %9s %14s\n", "stream", "frames", "ours us/fr", "x realtime",
              "ffmpeg us/fr", "ratio", "ffmpeg C us/fr");
  for (Stream& s : g_streams) {
    if (s.oursSeconds <= 0 || s.frames == 0) continue;
    s.ffmpegSeconds = FfmpegUtime(s.path, ffmpegRuns, false);
    s.ffmpegNoSimdSeconds = FfmpegUtime(s.path, ffmpegRuns, true);
    const double ours = s.oursSeconds / double(s.frames) * 1e6;
    const double ff = s.ffmpegSeconds / double(s.frames) * 1e6;
    const double ffc = s.ffmpegNoSimdSeconds / double(s.frames) * 1e6;
    const double realtime = double(s.frames) * 1024.0 / s.rate / s.oursSeconds;
    std::printf("%-26s %8zu %12.2f %12.0f %12.2f %9.2f %14.2f\n", s.name, s.frames, ours, realtime, ff,
                ours > 0 ? ff / ours : 0.0, ffc);
  }
  std::printf("ratio = ffmpeg -threads 1 time / our time (above 1: the core is faster); "
              "ffmpeg C = ffmpeg with -cpuflags 0 (no SIMD).\n");
  return 0;
}
