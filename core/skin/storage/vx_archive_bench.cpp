// Opening a 50 MB package of 2,000 entries in our archive format and reading
// every entry, beside what bounds it on the same file: reading the same
// bytes and deciphering them with TEA alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/skin/storage/vx_archive.h"

namespace {

constexpr int kEntries = 2000;
// Comes to 25,000 bytes, a multiple of 8, so the stored entries carry no padding.
constexpr size_t kEntrySize = 50u * 1000 * 1000 / kEntries;

// Serves the archive reader from an open file through pread, which leaves the file position alone.
// The descriptor is borrowed: the caller closes it after the last read.
class PosixSource : public ox::VxArchiveSource {
 public:
  PosixSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    auto* p = static_cast<uint8_t*>(buffer);
    while (n) {
      // pread may return fewer bytes than asked, so the loop goes on from where it stopped; end of
      // file or an error fails the whole read.
      ssize_t got = pread(fd_, p, n, off_t(offset));
      if (got <= 0) return false;
      p += got;
      n -= size_t(got);
      offset += uint64_t(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

const ox::TeaKey& Key() {
  static const ox::TeaKey key = ox::TeaKeyFromBytes(ox::kDefaultTeaKeyBytes);
  return key;
}

// The package, written once per run.
const std::string& PackagePath() {
  // Built on the first call. Both benchmarks make that call before their timed loop, so writing
  // the package is not measured.
  static const std::string path = [] {
    std::string p = "/tmp/vx_archive_bench_" + std::to_string(getpid()) + ".vxcb";
    ox::VxArchiveMemorySink sink;
    ox::VxArchiveWriter writer(sink, Key());
    writer.Begin();
    std::vector<uint8_t> content(kEntrySize);
    for (int i = 0; i < kEntries; ++i) {
      for (size_t j = 0; j < content.size(); ++j) content[j] = uint8_t(i * 31 + j * 7);
      std::u16string name = u"images/picture" + std::u16string(1, char16_t(u'a' + i % 26)) +
                            std::u16string(1, char16_t(u'0' + i % 10)) + u".png";
      // These two letters and the one after "picture" are i in base 26, which keeps the 2,000
      // names distinct: i = 1999 gives images/picturex9.pngYC.
      name += char16_t(u'A' + i / 26 % 26);
      name += char16_t(u'A' + i / 676);
      writer.Add(name, content.data(), content.size());
    }
    writer.Finish();
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(sink.bytes.data(), 1, sink.bytes.size(), f);
    std::fclose(f);
    std::atexit([] { std::remove(PackagePath().c_str()); });
    return p;
  }();
  return path;
}

// Opens the file and parses the index anew in each iteration, so both count towards the time,
// while the byte rate counts entry content alone.
void BM_ArchiveOpenAndReadEveryEntry(benchmark::State& state) {
  const std::string& path = PackagePath();
  int64_t bytes = 0;
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    PosixSource source(fd, uint64_t(lseek(fd, 0, SEEK_END)));
    ox::VxArchiveIndex index;
    if (ox::ReadVxArchiveIndex(source, &index) != ox::VxArchiveError::kNone) state.SkipWithError("index");
    std::vector<uint8_t> content;
    for (const ox::VxArchiveEntry& e : index.entries) {
      if (ox::ReadVxArchiveEntry(source, index, e, Key(), &content) != ox::VxArchiveError::kNone) {
        state.SkipWithError("entry");
      }
      bytes += int64_t(content.size());
      benchmark::DoNotOptimize(content.data());
    }
    close(fd);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ArchiveOpenAndReadEveryEntry)->Unit(benchmark::kMillisecond);

// The bound: the same entry data read in the same pieces and deciphered.
void BM_TeaAloneOnTheSameBytes(benchmark::State& state) {
  const std::string& path = PackagePath();
  const size_t stored = (kEntrySize + 7) & ~size_t(7);
  int64_t bytes = 0;
  std::vector<uint8_t> block(stored);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    for (int i = 0; i < kEntries; ++i) {
      // Entries lie back to back after the 32-byte header, all of one stored size, so entry 1
      // starts at 25,032 and no index is needed.
      if (pread(fd, block.data(), stored, off_t(32 + uint64_t(i) * stored)) != ssize_t(stored)) {
        state.SkipWithError("read");
      }
      ox::TeaDecipher(block.data(), block.size(), Key());
      // Counted in content bytes as in the other benchmark, so the two rates compare directly.
      bytes += int64_t(kEntrySize);
      benchmark::DoNotOptimize(block.data());
    }
    close(fd);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TeaAloneOnTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
