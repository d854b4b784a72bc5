// Benchmark: demultiplexes a minute of 6 Mbit/s H.264 video with AAC audio
// (made by make_asf_fixtures.py --bench on first use) in pull and push mode,
// then times ffmpeg's own demuxer on the same file in the same run
// (`ffmpeg -i file -c copy -f null -`) and prints both in MB/s.
//
// The file: $OX_ASF_BENCH_FILE, or bench.asf in the test data folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filters/asf/asf_demux.h"

namespace {

using namespace ox::asf;
using ox::ComPtr;
using ox::RetainCom;

// A lent buffer that the callback hands straight back: no allocation per
// sample, as with the reader's own allocators. The pool owns its samples,
// so their counts are fixed (nothing is deleted at zero).
class PoolSample final : public IAsfSample {
 public:
  explicit PoolSample(uint32_t size) : buffer_(size) {}
  void AddRef() override {}
  void Release() override {}
  uint8_t* Buffer() override { return buffer_.data(); }
  uint32_t Capacity() override { return uint32_t(buffer_.size()); }
  void SetActualDataLength(uint32_t n) override { length_ = n; }
  void SetTime(int64_t, int64_t) override {}
  void SetSyncPoint(bool) override {}
  void SetDiscontinuity(bool) override {}
  uint32_t length_ = 0;

 private:
  std::vector<uint8_t> buffer_;
};

class BenchCallback final : public IAsfDemuxCallback {
 public:
  CAsfDemux* demux = nullptr;
  uint64_t bytes = 0, samples = 0;
  std::vector<std::unique_ptr<PoolSample>> pool;
  std::unique_ptr<PoolSample> large{new PoolSample(0x120000)};

  HResult DeliverSample(unsigned stream, ComPtr<IAsfSample> s, int) override {
    bytes += static_cast<PoolSample*>(s.Get())->length_;
    ++samples;
    if (s.Get() != large.get()) demux->AddSampleBuffer(stream, s.Get());
    return kOk;
  }
  HResult OnStatus(HResult) override { return kOk; }
  HResult OnHeader() override {
    unsigned n = demux->GetStreamCount();
    for (unsigned i = 0; i < n; ++i) {
      int stream = demux->GetNextStreamNumber();
      for (int k = 0; k < 4; ++k) {
        pool.push_back(std::make_unique<PoolSample>(0xC000));
        demux->AddSampleBuffer(unsigned(stream), pool.back().get());
      }
    }
    return kOk;
  }
  HResult SetBuffering(HResult, int) override { return kOk; }
  HResult OnStreamBase(int64_t) override { return kOk; }
  HResult GetLargeSample(ComPtr<IAsfSample>* out, unsigned size) override {
    if (size <= large->Capacity()) *out = RetainCom<IAsfSample>(large.get());
    return kOk;
  }
};

class MemorySource final : public IAsfByteSource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& b) : b_(b) {}
  HResult Read(void* dst, uint32_t size, uint32_t* read) override {
    size_t n = std::min<size_t>(size, b_.size() - pos_);
    std::memcpy(dst, b_.data() + pos_, n);
    pos_ += n;
    *read = uint32_t(n);
    return n ? kOk : static_cast<HResult>(0x93300005u);
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

std::string g_path;
std::vector<uint8_t> g_file;

// Demultiplexes the whole file in pull mode, one packet per call as the
// reader's worker does; the count of samples delivered.
uint64_t DemuxWholeFile() {
  CAsfDemux demux;
  BenchCallback cb;
  cb.demux = &demux;
  MemorySource src(g_file);
  demux.Open(&cb, &src);
  HResult hr = kOk;
  // Until the end of the Data Object (the file's index follows it).
  while (Succeeded(hr) || hr == kMoreData) hr = demux.ProcessStreamData(-1);
  demux.Close();
  return cb.samples;
}

void BM_DemuxPull(benchmark::State& state) {
  uint64_t samples = 0;
  for (auto _ : state) samples = DemuxWholeFile();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_file.size()));
  state.counters["samples"] = double(samples);
}

void BM_DemuxPush(benchmark::State& state) {
  for (auto _ : state) {
    CAsfDemux demux;
    BenchCallback cb;
    cb.demux = &demux;
    demux.Open(&cb, nullptr);
    for (size_t off = 0; off < g_file.size(); off += 65536) {
      demux.PushData(g_file.data() + off, unsigned(std::min<size_t>(65536, g_file.size() - off)));
    }
    demux.Close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_file.size()));
}

BENCHMARK(BM_DemuxPull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DemuxPush)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double Seconds(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("OX_ASF_BENCH_FILE");
  g_path = env ? env : std::string(OX_ASF_TEST_DATA) + "/asf/bench.asf";
  {
    std::ifstream probe(g_path, std::ios::binary);
    if (!probe) {
      std::string make = std::string("python3 ") + OX_ASF_SOURCE + "/make_asf_fixtures.py --bench '" +
                         g_path.substr(0, g_path.find_last_of('/')) + "' >/dev/null";
      std::printf("making %s (a minute of 6 Mbit/s video)...\n", g_path.c_str());
      if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", g_path.c_str());
        return 1;
      }
    }
  }
  std::ifstream in(g_path, std::ios::binary);
  g_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const double mb = double(g_file.size()) / 1e6;
  std::printf("file: %s, %.1f MB\n", g_path.c_str(), mb);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // Our demultiplexer once more, timed by the wall clock like ffmpeg below.
  double ours = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    DemuxWholeFile();
    ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // ffmpeg: best of five; the file is in the page cache after the first.
  double ff = 1e9;
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + g_path + "' -c copy -f null - ";
  for (int i = 0; i < 5; ++i) {
    double s = Seconds(cmd);
    if (s > 0) ff = std::min(ff, s);
  }
  // ffmpeg's process start and probing, measured on the same file cut to
  // its first 100 KB, so that the comparison can also be read without it.
  const std::string head = g_path + ".head.asf";
  std::system(("head -c 100000 '" + g_path + "' > '" + head + "'").c_str());
  double start = 1e9;
  for (int i = 0; i < 5; ++i) {
    double s = Seconds("ffmpeg -nostdin -v quiet -i '" + head + "' -c copy -f null - ");
    if (s > 0) start = std::min(start, s);
  }
  std::remove(head.c_str());
  std::printf("\n%-44s %8.1f MB/s (%.3f s)\n", "CAsfDemux, pull mode (wall clock, best of 5)", mb / ours, ours);
  if (ff < 1e9) {
    std::printf("%-44s %8.1f MB/s (%.3f s)\n", "ffmpeg -i file -c copy -f null - (best of 5)", mb / ff, ff);
    if (start < ff) {
      std::printf("%-44s %8.1f MB/s (%.3f s, less %.3f s start-up)\n", "ffmpeg without its start-up",
                  mb / (ff - start), ff - start, start);
    }
    std::printf("ratio: %.1fx ffmpeg's demuxer\n", ff / ours);
  } else {
    std::printf("ffmpeg could not be run\n");
  }
  return 0;
}
