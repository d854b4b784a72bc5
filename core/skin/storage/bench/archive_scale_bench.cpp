// Our archive at the size of a favourites group: "library.xml",
// "property.xml" and one 64 x 48 picture per favourite, for 250, 1,000 and
// 4,000 favourites. For each size, opened for writing as a group is:
//   load   open and read every entry by name
//   save   one entry changed, then Commit (the whole archive rewritten)
// each beside its bound measured in the same run on the same entries:
//   load   reading the file whole and deciphering every entry with TEA alone,
//          into a new buffer per entry kept until the end
//   save   the archive writer alone writing the same entries to a new file,
//          flushed and moved over the old one
// The cost per entry at each size shows whether the cabinet stays linear in
// the entries (the last line: growth from the smallest to the largest size
// over the growth in entries, 1.0 for linear).
// Usage: archive_scale_bench <work folder> [runs [sizes...]]  (run with
// bench/archive_scale.sh, under Wine).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/cipher/cipher_key.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/vx_archive.h"
#include "tests/support/bench_clock.h"

namespace {

using ox::test::BenchNow;
using ox::test::Median;

std::wstring PictureName(int i) { return L"logo" + std::to_wstring(i) + L".bmp"; }

std::string Picture(int seed) {
  std::string bytes(54 + 64 * 3 * 48, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  for (size_t i = 54; i < bytes.size(); ++i) bytes[i] = char((i / 3 + seed) * (i % 3 + 1));
  return bytes;
}

struct Entry {
  std::wstring name;
  std::string content;
};

std::vector<Entry> GroupEntries(int favourites) {
  std::vector<Entry> entries;
  std::string library = "<?xml version=\"1.0\"?>\r\n<VXFavorites>";
  for (int i = 0; i < favourites; ++i)
    library += "<Item type=\"channel\" image=\"logo" + std::to_string(i) + ".bmp\" caption=\"Channel " +
               std::to_string(i) + "\"/>";
  library += "</VXFavorites>";
  entries.push_back({L"library.xml", library});
  entries.push_back({L"property.xml", "<?xml version=\"1.0\"?>\r\n<VXProperties/>"});
  for (int i = 0; i < favourites; ++i) entries.push_back({PictureName(i), Picture(i)});
  return entries;
}

class FileSink : public ox::VxArchiveSink {
 public:
  explicit FileSink(HANDLE file) : file_(file) {}
  bool Write(const void* data, size_t n) override {
    DWORD put = 0;
    return WriteFile(file_, data, DWORD(n), &put, nullptr) && put == n;
  }
  bool WriteAt(uint64_t offset, const void* data, size_t n) override {
    LARGE_INTEGER at;
    at.QuadPart = int64_t(offset);
    return SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) && Write(data, n);
  }

 private:
  HANDLE file_;
};

// The bound of a save: the writer alone, to a new file moved over the old.
bool WriteArchive(const std::wstring& path, const std::vector<Entry>& entries) {
  const std::wstring temp = path + L"_bound";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  FileSink sink(f);
  ox::VxArchiveWriter writer(sink, ox::CurrentCipherKey());
  bool ok = writer.Begin();
  for (const Entry& e : entries) {
    ok = ok && writer.Add(std::u16string(e.name.begin(), e.name.end()),
                          reinterpret_cast<const uint8_t*>(e.content.data()), e.content.size());
  }
  ok = ok && writer.Finish() && FlushFileBuffers(f);
  CloseHandle(f);
  return ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// The bound of a load: the file read whole, every entry deciphered and kept.
size_t DecipherAlone(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size;
  GetFileSizeEx(f, &size);
  std::vector<uint8_t> bytes(size_t(size.QuadPart));
  DWORD n = 0;
  ReadFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
  CloseHandle(f);
  ox::VxArchiveMemorySource source(bytes.data(), bytes.size());
  ox::VxArchiveIndex index;
  if (ox::ReadVxArchiveIndex(source, &index) != ox::VxArchiveError::kNone) return 0;
  const ox::TeaKey key = ox::CurrentCipherKey();
  std::vector<std::vector<uint8_t>> kept;
  for (const ox::VxArchiveEntry& e : index.entries) {
    std::vector<uint8_t>& block = kept.emplace_back(bytes.begin() + index.dataBase + e.dataOffset,
                                                    bytes.begin() + index.dataBase + e.dataOffset + e.storedSize);
    ox::TeaDecipher(block.data(), block.size(), key);
  }
  return kept.size();
}

// Opens the group for writing, reads every entry by name; the entries read.
size_t Load(const std::wstring& path, const std::vector<Entry>& entries, ox::ComPtr<ox::IVXCabinet>* cab) {
  if (ox::OpenCabinet(path.c_str(), cab, GENERIC_READ | GENERIC_WRITE, ox::CabinetSniff, nullptr, 0, 0, nullptr) !=
      S_OK)
    return 0;
  size_t read = 0;
  std::vector<char> buf(16384);
  for (const Entry& e : entries) {
    ox::ComPtr<IStream> s;
    if (FAILED((*cab)->OpenStream(e.name.c_str(), s.Put(), GENERIC_READ))) return 0;
    ULONG n = 0;
    size_t got = 0;
    while (SUCCEEDED(s->Read(buf.data(), ULONG(buf.size()), &n)) && n) got += n;
    read += got == e.content.size();
  }
  return read;
}

bool Save(ox::IVXCabinet* cab, const std::vector<Entry>& entries) {
  ox::ComPtr<IStream> s;
  if (FAILED(cab->OpenStream(L"library.xml", s.Put(), GENERIC_WRITE))) return false;
  ULONG n = 0;
  const std::string& library = entries[0].content;
  return SUCCEEDED(s->Write(library.data(), ULONG(library.size()), &n)) && SUCCEEDED(cab->Commit());
}

struct Figures {
  int favourites;
  double load, loadBound, save, saveBound;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: archive_scale_bench <work folder> [runs [sizes...]]\n");
    return 2;
  }
  const std::wstring work = argv[1];
  const int runs = argc > 2 ? _wtoi(argv[2]) : 5;
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(_wtoi(argv[i]));
  if (sizes.empty()) sizes = {250, 1000, 4000};
  CoInitialize(nullptr);

  std::printf("our archive as a favourites group (pictures of %u bytes), median of %d runs\n",
              unsigned(Picture(0).size()), runs);
  std::printf("%8s %10s %10s %6s %9s %10s %10s %6s %9s\n", "entries", "load ms", "bound ms", "ratio", "us/entry",
              "save ms", "bound ms", "ratio", "us/entry");
  std::vector<Figures> all;
  for (int favourites : sizes) {
    const std::vector<Entry> entries = GroupEntries(favourites);
    const std::wstring path = work + L"\\group" + std::to_wstring(favourites) + L".tqf";
    if (!WriteArchive(path, entries)) {
      std::fprintf(stderr, "cannot write the archive\n");
      return 1;
    }
    std::vector<double> loads, saves, loadBounds, saveBounds;
    for (int run = 0; run < runs; ++run) {
      ox::ComPtr<ox::IVXCabinet> cab;
      double start = BenchNow();
      const size_t read = Load(path, entries, &cab);
      loads.push_back(BenchNow() - start);
      if (read != entries.size()) {
        std::fprintf(stderr, "read %u of %u entries\n", unsigned(read), unsigned(entries.size()));
        return 1;
      }
      start = BenchNow();
      if (!Save(cab.Get(), entries)) {
        std::fprintf(stderr, "save failed\n");
        return 1;
      }
      saves.push_back(BenchNow() - start);
      cab.Reset();

      start = BenchNow();
      if (DecipherAlone(path) != entries.size()) {
        std::fprintf(stderr, "the saved archive lost entries\n");
        return 1;
      }
      loadBounds.push_back(BenchNow() - start);
      start = BenchNow();
      if (!WriteArchive(path, entries)) return 1;
      saveBounds.push_back(BenchNow() - start);
    }
    Figures f{favourites, Median(loads), Median(loadBounds), Median(saves), Median(saveBounds)};
    const double n = double(entries.size());
    std::printf("%8u %10.1f %10.1f %6.2f %9.1f %10.1f %10.1f %6.2f %9.1f\n", unsigned(entries.size()),
                f.load * 1000, f.loadBound * 1000, f.load / f.loadBound, f.load / n * 1e6, f.save * 1000,
                f.saveBound * 1000, f.save / f.saveBound, f.save / n * 1e6);
    std::fflush(stdout);
    all.push_back(f);
    DeleteFileW(path.c_str());
  }
  if (all.size() > 1) {
    const Figures& a = all.front();
    const Figures& b = all.back();
    const double entries = double(b.favourites + 2) / double(a.favourites + 2);
    std::printf("growth from %d to %d favourites over the growth in entries (1.0 = linear): load %.2f, save %.2f\n",
                a.favourites, b.favourites, b.load / a.load / entries, b.save / a.save / entries);
  }
  CoUninitialize();
  return 0;
}
