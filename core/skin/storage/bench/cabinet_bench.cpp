// Opening a 50 MB package of 2,000 entries and reading every entry through
// the cabinets, for each kind, beside what bounds it on the same bytes:
//   folder        plain file reads of the same files
//   our archive   reading the same data and deciphering it with TEA alone
//   zip           zlib's raw inflate alone on the same compressed data
// Each bound is given twice: into one reused buffer, and into a new buffer per
// entry kept until the end, as a cabinet keeps what it extracted. The second
// bound pays what the machine charges for touching fresh memory (on a
// virtual machine whose page faults are dear, most of a cabinet's time).
// Usage: cabinet_bench <work folder> <package.zip made beside it> [runs]
// (run.sh makes the zip with Python's zipfile and runs this under Wine).
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cipher/cipher_key.h"
#include "core/skin/storage/cabinet.h"
#include "tests/support/bench_clock.h"

namespace {

constexpr int kEntries = 2000;
constexpr size_t kEntrySize = 25000;

using ox::test::BenchNow;

std::wstring EntryName(int i) { return L"picture" + std::to_wstring(i) + L".bmp"; }

std::string Content(int i) {
  std::string s(kEntrySize, '\0');
  for (size_t j = 0; j < s.size(); ++j) s[j] = char((j / 64 + i) % 23 + 'a');  // compresses a little
  return s;
}

std::string ReadWhole(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size;
  GetFileSizeEx(f, &size);
  std::string out(size_t(size.QuadPart), '\0');
  DWORD n = 0;
  ReadFile(f, out.data(), DWORD(out.size()), &n, nullptr);
  CloseHandle(f);
  return out;
}

// Opens the package and reads every entry; the bytes read.
uint64_t ReadPackage(const std::wstring& path, const wchar_t* password) {
  ox::ComPtr<ox::IVXCabinet> cab;
  if (ox::OpenCabinet(path.c_str(), &cab, GENERIC_READ, ox::CabinetSniff, password, 0, 0, nullptr) != S_OK) {
    return 0;
  }
  uint64_t total = 0;
  std::vector<char> buf(65536);
  for (int i = 0; i < kEntries; ++i) {
    ox::ComPtr<IStream> s;
    if (FAILED(cab->OpenStream(EntryName(i).c_str(), s.Put(), GENERIC_READ))) return 0;
    ULONG n = 0;
    while (SUCCEEDED(s->Read(buf.data(), ULONG(buf.size()), &n)) && n) total += n;
  }
  return total;
}

uint64_t PlainReads(const std::wstring& folder) {
  uint64_t total = 0;
  std::vector<char> buf(65536);
  for (int i = 0; i < kEntries; ++i) {
    HANDLE f = CreateFileW((folder + L"\\" + EntryName(i)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    DWORD n = 0;
    while (ReadFile(f, buf.data(), DWORD(buf.size()), &n, nullptr) && n) total += n;
    CloseHandle(f);
  }
  return total;
}

uint64_t TeaAlone(const std::wstring& archive, bool keep) {
  std::string bytes = ReadWhole(archive);
  const size_t stored = (kEntrySize + 7) & ~size_t(7);
  const ox::TeaKey key = ox::CurrentCipherKey();
  std::vector<std::vector<uint8_t>> kept;
  std::vector<uint8_t> reused(stored);
  for (int i = 0; i < kEntries; ++i) {
    std::vector<uint8_t>& block = keep ? kept.emplace_back(stored) : reused;
    std::copy_n(bytes.data() + 32 + size_t(i) * stored, stored, block.data());
    ox::TeaDecipher(block.data(), block.size(), key);
  }
  return uint64_t(kEntries) * kEntrySize;
}

// Raw inflate of every entry's data, found through the local headers.
uint64_t InflateAlone(const std::wstring& zip, bool keep) {
  std::string bytes = ReadWhole(zip);
  std::vector<std::vector<unsigned char>> kept;
  std::vector<unsigned char> reused(kEntrySize + 1024);
  uint64_t total = 0;
  size_t at = 0;
  auto u16 = [&](size_t p) { return unsigned(uint8_t(bytes[p])) | unsigned(uint8_t(bytes[p + 1])) << 8; };
  auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
  while (at + 30 <= bytes.size() && u32(at) == 0x04034b50) {
    std::vector<unsigned char>& out = keep ? kept.emplace_back(kEntrySize + 1024) : reused;
    const unsigned compressed = u32(at + 18);
    const size_t data = at + 30 + u16(at + 26) + u16(at + 28);
    z_stream z = {};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(bytes.data() + data);
    z.avail_in = compressed;
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    inflate(&z, Z_FINISH);
    total += z.total_out;
    inflateEnd(&z);
    at = data + compressed;
  }
  return total;
}

template <class F>
double Median(int runs, F&& f, uint64_t* bytes) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    double t0 = BenchNow();
    *bytes = f();
    times.push_back(BenchNow() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Report(const char* kind, const char* bound, int runs, uint64_t (*)(void*), double a, uint64_t ab,
            double b, uint64_t bb) {
  std::printf("%-12s %8.1f ms (%llu bytes)   %-22s %8.1f ms (%llu bytes)   ratio %.2f   median of %d\n", kind,
              a * 1000, (unsigned long long)ab, bound, b * 1000, (unsigned long long)bb, a / b, runs);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cabinet_bench <work folder> <package.zip> [runs]\n");
    return 2;
  }
  const std::wstring work = argv[1];
  const std::wstring zip = argv[2];
  const int runs = argc > 3 ? _wtoi(argv[3]) : 5;
  CoInitialize(nullptr);

  // The folder and our archive of the same entries.
  const std::wstring folder = work + L"\\folder";
  const std::wstring archive = work + L"\\package.vxcb";
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW(archive.c_str());
  {
    ox::ComPtr<ox::IVXCabinet> dir, cab;
    ox::OpenCabinet(folder.c_str(), &dir, GENERIC_READ | GENERIC_WRITE, ox::CabinetFolder, nullptr, 0, 0, nullptr);
    ox::OpenCabinet(archive.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, ox::CabinetCustom, nullptr, 0, 0, nullptr);
    for (int i = 0; i < kEntries; ++i) {
      const std::string content = Content(i);
      for (ox::IVXCabinet* c : {dir.Get(), cab.Get()}) {
        ox::ComPtr<IStream> s;
        ULONG n;
        c->OpenStream(EntryName(i).c_str(), s.Put(), GENERIC_WRITE);
        s->Write(content.data(), ULONG(content.size()), &n);
      }
    }
    cab->Commit();
  }
  std::printf("packages made\n");
  std::fflush(stdout);

  uint64_t ab = 0, bb = 0;
  double a = Median(runs, [&] { return ReadPackage(folder, nullptr); }, &ab);
  double b = Median(runs, [&] { return PlainReads(folder); }, &bb);
  std::fflush(stdout);
  Report("folder", "plain file reads", runs, nullptr, a, ab, b, bb);
  a = Median(runs, [&] { return ReadPackage(archive, nullptr); }, &ab);
  b = Median(runs, [&] { return TeaAlone(archive, false); }, &bb);
  Report("our archive", "TEA alone", runs, nullptr, a, ab, b, bb);
  b = Median(runs, [&] { return TeaAlone(archive, true); }, &bb);
  Report("", "TEA alone, kept", runs, nullptr, a, ab, b, bb);
  std::fflush(stdout);
  a = Median(runs, [&] { return ReadPackage(zip, nullptr); }, &ab);
  b = Median(runs, [&] { return InflateAlone(zip, false); }, &bb);
  Report("zip", "zlib inflate alone", runs, nullptr, a, ab, b, bb);
  b = Median(runs, [&] { return InflateAlone(zip, true); }, &bb);
  Report("", "inflate alone, kept", runs, nullptr, a, ab, b, bb);
  std::fflush(stdout);
  CoUninitialize();
  return 0;
}
