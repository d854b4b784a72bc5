// The IR code page's list of every code of a device type: the brands' code
// lists merged into one array, each code once. One brand with 65,536 codes,
// and a database of about 4 MB (brands whose lists share many codes).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/wizard/avdb/av_codes.h"

namespace {

std::u16string Token(char letter, unsigned number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  std::string token = letter + digits + ",";
  return std::u16string(token.begin(), token.end());
}

// brands lists of codes, about bytes in all: brand b takes numbers from a
// window that moves through the 65,536 numbers of a few kinds.
std::vector<std::u16string> Database(size_t bytes, size_t brands) {
  std::vector<std::u16string> lists(brands);
  const char letters[] = {'C', 'S', 'V', 'D'};
  size_t total = 0;
  unsigned step = 0;
  for (size_t b = 0; total < bytes; b = (b + 1) % brands) {
    std::u16string token = Token(letters[step % 4], (step * 7919u) % 65536u);
    total += token.size() * 2;
    lists[b] += token;
    ++step;
  }
  return lists;
}

void Merge(benchmark::State& state, const std::vector<std::u16string>& lists) {
  std::vector<std::u16string_view> views(lists.begin(), lists.end());
  size_t count = 0;
  for (auto _ : state) {
    std::vector<ox::CAVIRCode> codes;
    ox::AppendCodeLists(views, codes);
    count = codes.size();
    benchmark::DoNotOptimize(codes.data());
  }
  state.counters["codes"] = static_cast<double>(count);
}

void BM_OneBrandOf65536Codes(benchmark::State& state) {
  std::u16string list;
  for (unsigned n = 0; n < 65536; ++n) list += Token('C', n);
  Merge(state, {list});
}
BENCHMARK(BM_OneBrandOf65536Codes)->Unit(benchmark::kMillisecond);

void BM_FourMegabyteDatabase(benchmark::State& state) {
  Merge(state, Database(4u << 20, 2000));
}
BENCHMARK(BM_FourMegabyteDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
