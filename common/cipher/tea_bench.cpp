// Payload cipher throughput over message-sized and stream-sized buffers.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/cipher/tea.h"

namespace {

void BM_TeaEncipher(benchmark::State& state) {
  const ox::TeaKey key = ox::TeaKeyFromBytes(ox::kDefaultTeaKeyBytes);
  std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
  for (auto _ : state) {
    // Works in place, so each pass enciphers the previous output; the number of rounds does not
    // depend on the data.
    ox::TeaEncipher(data.data(), data.size(), key);
    // Keeps the optimizer from dropping work whose result is never read.
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// 256 and 65536 bytes are both multiples of 8, so the whole buffer is processed.
BENCHMARK(BM_TeaEncipher)->Arg(256)->Arg(64 << 10);

void BM_TeaDecipher(benchmark::State& state) {
  const ox::TeaKey key = ox::TeaKeyFromBytes(ox::kDefaultTeaKeyBytes);
  std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
  for (auto _ : state) {
    // The input need not be real cipher text, as any 8 bytes take the same steps.
    ox::TeaDecipher(data.data(), data.size(), key);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TeaDecipher)->Arg(256)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
