// A group of 500 channel favourites, each with its own 64 x 48 picture, as
// the program makes groups (a compound file): opening it (reading
// "library.xml" and decoding every picture, as the strip shows them), and
// saving it after one change (a favourite moved). Then the logo list of the
// favourite dialog over two logo libraries (folders) of 1,000 logos each:
// from listing both to the list's first paint.
// Usage: favourites_bench <work folder> [runs [favourites]]  (run.sh runs it
// under Wine).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ui/favourites/favorite_groups.h"
#include "core/ui/favourites/logo_list.h"
#include "tests/support/bench_clock.h"

namespace {

using ox::test::BenchNow;
using ox::test::Median;

// Number of favourites in each group; the third argument replaces it before the first group is
// made. MakeGroup writes this many pictures and the decode check expects the same count back.
int kFavorites = 500;

// Builds a 24-bit BMP in memory: 14 bytes of file header and 40 of info header make 54, and 48
// rows of 192 bytes add 9,216, so 9,270 in all. A row of 64 pixels is already a multiple of 4
// bytes, so it needs no padding.
std::string Bitmap(int seed) {
  const int width = 64, height = 48, row = width * 3;
  std::string bytes(54 + row * height, '\0');
  // BMP fields are little-endian, so the lowest byte goes first.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, uint32_t(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  bytes[26] = 1;
  bytes[28] = 24;
  put32(34, uint32_t(row * height));
  // The seed shifts the pattern, so neighbouring pictures differ. With seed 0 the first pixel is
  // 18, 36, 54; the cast keeps the low byte of larger products.
  for (int i = 54; i < int(bytes.size()); ++i) bytes[i] = char((i / 3 + seed) * (i % 3 + 1));
  return bytes;
}

// Answers each question with a refusal, so that no dialog can stop a timed run.
class NoView : public ox::IFavoriteGroupsView {
 public:
  void OnFavoritesChanged() override {}
  void OnGroupOpened(bool) override {}
  int ShowMessage(const std::wstring&, UINT) override { return IDCANCEL; }
  bool EditGroupProperties(bool, std::wstring*, std::wstring*) override { return false; }
  bool ChooseImportFile(std::wstring*) override { return false; }
  bool GetInputNames(int, std::wstring*, std::wstring*) override { return false; }
};

// Writes the library, the properties and one picture for each favourite, then commits once at the
// end. False at the first step that fails.
bool MakeGroup(const std::wstring& path, ox::CabinetType kind) {
  // A folder package gets its directory first. The result is ignored, so a work folder left by an
  // earlier run can be used again.
  if (kind == ox::CabinetFolder) CreateDirectoryW(path.c_str(), nullptr);
  ox::ComPtr<ox::IVXCabinet> cabinet;
  if (FAILED(ox::OpenCabinet(path.c_str(), &cabinet, GENERIC_READ | GENERIC_WRITE, kind, nullptr, 0, 0, nullptr)))
    return false;
  std::string library = "<?xml version=\"1.0\"?>\r\n<VXFavorites>";
  for (int i = 0; i < kFavorites; ++i) {
    library += "<Item id=\"\" type=\"channel\" is.image=\"true\" image=\"logo" + std::to_string(i) +
               ".bmp\" caption=\"Channel " + std::to_string(i) + "\" number=\"" + std::to_string(100 + i) +
               "\" description=\"The channel numbered " + std::to_string(100 + i) + "\"/>";
  }
  library += "</VXFavorites>";
  const std::string properties =
      "<?xml version=\"1.0\"?>\r\n<VXProperties><VXProperty key=\"Type\" value=\"VXlibrary\"/>"
      "<VXProperty key=\"State\" value=\"list\"/><VXProperty key=\"Name\" value=\"Bench\"/></VXProperties>";
  // The stream is released when the lambda returns, so one entry is open at a time.
  auto write = [&](const std::wstring& name, const std::string& bytes) {
    ox::ComPtr<IStream> entry;
    ULONG written = 0;
    return SUCCEEDED(cabinet->OpenStream(name.c_str(), entry.Put(), GENERIC_WRITE)) &&
           SUCCEEDED(entry->Write(bytes.data(), ULONG(bytes.size()), &written));
  };
  if (!write(L"library.xml", library) || !write(L"property.xml", properties)) return false;
  for (int i = 0; i < kFavorites; ++i)
    if (!write(L"logo" + std::to_wstring(i) + L".bmp", Bitmap(i))) return false;
  return SUCCEEDED(cabinet->Commit());
}

// Also the seed of the second library, whose ids and captions therefore run from 1000 to 1999
// after the first one's 0 to 999.
constexpr int kLogos = 1000;

// Entry names start at logo0.bmp in both libraries, while ids, captions and pixels use seed + i,
// so the two libraries share no id.
bool MakeLogoLibrary(const std::wstring& path, int seed) {
  CreateDirectoryW(path.c_str(), nullptr);
  ox::ComPtr<ox::IVXCabinet> cabinet;
  if (FAILED(ox::OpenCabinet(path.c_str(), &cabinet, GENERIC_READ | GENERIC_WRITE, ox::CabinetFolder, nullptr, 0, 0,
                             nullptr)))
    return false;
  std::string library = "<?xml version=\"1.0\"?>\r\n<VXlibrary><Country code=\"-1\"/>";
  for (int i = 0; i < kLogos; ++i)
    library += "<Item id=\"logo" + std::to_string(seed + i) + "\" type=\"channel\" image=\"logo" +
               std::to_string(i) + ".bmp\" caption=\"Channel " + std::to_string(seed + i) + "\"/>";
  library += "</VXlibrary>";
  const std::string properties =
      "<?xml version=\"1.0\"?>\r\n<VXProperties><VXProperty key=\"Type\" value=\"VXlibrary\"/></VXProperties>";
  auto write = [&](const std::wstring& name, const std::string& bytes) {
    ox::ComPtr<IStream> entry;
    ULONG written = 0;
    return SUCCEEDED(cabinet->OpenStream(name.c_str(), entry.Put(), GENERIC_WRITE)) &&
           SUCCEEDED(entry->Write(bytes.data(), ULONG(bytes.size()), &written));
  };
  if (!write(L"library.xml", library) || !write(L"property.xml", properties)) return false;
  for (int i = 0; i < kLogos; ++i)
    if (!write(L"logo" + std::to_wstring(i) + L".bmp", Bitmap(seed + i))) return false;
  return SUCCEEDED(cabinet->Commit());
}

// The logo list as the favourite dialog holds it, over both libraries.
int LogoListBench(const std::wstring& folder, int runs) {
  const std::wstring first = folder + L"\\First.tql", second = folder + L"\\Second.tql";
  if (!MakeLogoLibrary(first, 0) || !MakeLogoLibrary(second, kLogos)) {
    std::fprintf(stderr, "cannot make the logo libraries\n");
    return 1;
  }
  std::vector<double> opens;
  int listed = 0;

  // Parent and list are made anew for each run, so nothing the list holds carries over to the next
  // one.
  for (int run = 0; run < runs; ++run) {
    ox::CWnd parent;
    if (!parent.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 300, 180, nullptr, nullptr))
      return 1;
    ox::CFVRTBListCtrl list;
    // The clock starts after the parent window exists: the list's creation, both packages and the
    // paint are counted, the parent is not.
    const double start = BenchNow();
    if (!list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, {0, 0, 298, 178}, &parent, 1288)) return 1;
    for (const std::wstring* path : {&first, &second})
      list.AddPackage(*path, ox::kFavoriteChannel, L"", nullptr, 826);
    // RDW_UPDATENOW paints before the call returns and RDW_ALLCHILDREN includes the list;
    // otherwise the painting would wait for a message loop and miss the measurement.
    RedrawWindow(parent.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    opens.push_back(BenchNow() - start);
    listed = list.GetItemCount();
    list.DestroyWindow();
    parent.DestroyWindow();
  }
  std::printf("logo list over two libraries of %d logos (folders), %d listed, %d runs (median)\n", kLogos, listed,
              runs);
  std::printf("  open and first paint:          %7.1f ms (aim under 500)\n", Median(opens) * 1000);
  // Fails unless the last run listed both libraries in full, 2,000 logos, so a fast but incomplete
  // listing does not pass.
  return listed == 2 * kLogos ? 0 : 1;
}

}  // namespace

// Exit code 2 for missing arguments, 1 for a failed step, 0 when each group and the logo list came
// out complete.
int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: favourites_bench <work folder> [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? _wtoi(argv[2]) : 5;
  if (argc > 3) kFavorites = _wtoi(argv[3]);
  CoInitialize(nullptr);
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  // GDI+ has to be running before the first picture is decoded, and is shut down after the last
  // bench has let go of its pictures.
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  struct Kind {
    ox::CabinetType type;
    const wchar_t* file;
    const char* name;
  } kinds[] = {{ox::CabinetStorage, L"\\Storage.tqf", "compound file (the kind of new groups)"},
               {ox::CabinetCustom, L"\\Custom.tqf", "our archive"},
               {ox::CabinetFolder, L"\\Folder.tqf", "folder"}};
  std::printf("group of %d channel favourites with pictures (64 x 48), %d runs (median)\n", kFavorites, runs);
  for (const Kind& kind : kinds) {
    const std::wstring path = std::wstring(argv[1]) + kind.file;
    if (!MakeGroup(path, kind.type)) {
      std::fprintf(stderr, "cannot make the group\n");
      return 1;
    }
    // Declared before the groups object, which keeps a pointer to it, so it is destroyed later.
    NoView view;
    std::vector<double> loads, saves, libraries;
    for (int run = 0; run < runs; ++run) {
      // A new object each run: the package is opened again, as at start-up.
      ox::CFavoriteGroups groups(&view, [] { return nullptr; });
      double start = BenchNow();
      if (FAILED(groups.LoadGroup(path))) return 1;
      // Taken before the pictures are decoded: this share is the opening of the package and its
      // library, while the figure in loads contains both.
      libraries.push_back(BenchNow() - start);
      size_t decoded = 0;
      // Each bitmap is freed as soon as it is counted, so the pictures are not all in memory
      // together.
      for (const auto& item : groups.Items()) decoded += groups.LoadPicture(item->image) != nullptr;
      loads.push_back(BenchNow() - start);
      // A picture that failed to decode would make the time look shorter, so the bench stops
      // instead.
      if (decoded != kFavorites) {
        std::fprintf(stderr, "decoded %u of %d pictures\n", unsigned(decoded), kFavorites);
        return 1;
      }
      // Takes the last favourite to the front. MoveFavorite changes the list in memory and writes
      // nothing, so the whole cost of writing falls into the timed SaveGroup.
      groups.MoveFavorite(groups.Items().back()->commandId, 0);
      start = BenchNow();
      groups.SaveGroup();  // without a box: saved, given to no input
      saves.push_back(BenchNow() - start);
    }
    std::printf("%s\n", kind.name);
    std::printf("  load and decode every picture: %7.1f ms (aim under 300)\n", Median(loads) * 1000);
    std::printf("    of which the group's library:%7.1f ms\n", Median(libraries) * 1000);
    std::printf("  save after one change:         %7.1f ms (aim under 200)\n", Median(saves) * 1000);
  }
  const int logos = LogoListBench(argv[1], runs);
  Gdiplus::GdiplusShutdown(token);
  CoUninitialize();
  return logos;
}
