// The cost of a skin's tools under Wine: a package of 100 images (four-frame
// strips with alpha) and 110 tools is opened and every tool loaded (each
// image decoded once), then 200 controls and a window background are drawn
// into a 1280 x 720 memory bitmap, first and again (the tools cached), and
// the region of a 1280 x 720 shaped background is built.
//   core/skin/draw/bench/run.sh [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings/command_ids.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/theme/skin_theme.h"

using namespace ox;
using namespace ox::skintest;

namespace {

// Milliseconds from the performance counter, of use only as differences. The frequency is asked
// for once, on the first call; at 10 MHz, for example, 25000 ticks are 2.5 ms.
double Now() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Adds the PNG files to the builder and returns the XML that refers to them by name, so both must
// be in the builder before it writes the package.
std::string Package(SkinPackageBuilder* b) {
  static const char* const kModes[] = {
      "", "<StretchType type=\"Tile\"/>", "<StretchType type=\"StretchEven\"/>", "<StretchType type=\"Nostretch\"/>"};
  std::string style =
      "<ImageStates id=\"st\"><State type=\"Normal\" index=\"0\"/><State type=\"Hot\" index=\"1\"/>"
      "<State type=\"Pressed\" index=\"2\"/><State type=\"Disabled\" index=\"3\"/></ImageStates>"
      "<TextStates id=\"ts\"><State type=\"Normal\" color=\"#202020\"/></TextStates>";
  for (int i = 0; i < 100; ++i) {
    // A different colour for each image. The largest, i = 99, gives 0xC7F1B5, which stays below
    // the alpha byte, so every frame is opaque; the XOR masks in the next line leave that byte
    // alone too.
    const uint32_t c = 0xFF000000u | uint32_t(i * 0x020507);
    TestImage strip = SolidStrip(40, 40, 4, false, {c, c ^ 0x00FFFFFF, c ^ 0x0000FF00, c ^ 0x00FF0000});
    for (int f = 0; f < 4; ++f) strip.Fill(f * 40, 0, f * 40 + 4, 4, 0x00000000);  // transparent corners
    const std::string name = "img" + std::to_string(i) + ".png";
    b->Png(name, strip);
    style += "<ImageList id=\"t" + std::to_string(i) + "\" type=\"image\" count=\"4\"><Image>" + name +
             "</Image><ImageStateRef>st</ImageStateRef><Margins left=\"6\" right=\"6\" top=\"6\" bottom=\"6\"/>" +
             kModes[i % 4] + "</ImageList>";
  }
  for (int i = 0; i < 10; ++i) {
    style += "<ImageList id=\"x" + std::to_string(i) +
             "\" type=\"text\"><TextStateRef>ts</TextStateRef><Font height=\"-12\" facename=\"Tahoma\"/></ImageList>";
  }
  // A 320 x 180 disc, which the 1280 x 720 background stretches by four each way.
  b->Png("shape.png", Disc(320, 180, 0xFF3060A0));
  style += "<ImageList id=\"bg\" type=\"image\"><Image>shape.png</Image></ImageList>";
  return SkinXml(style);
}

}  // namespace

// Exit codes: 1 the package could not be written, 2 the skin did not open, 3 a tool is missing, 4
// no region.
int main(int argc, char** argv) {
  // At least one run, also when atoi returns 0 for text, because the median needs a value to pick.
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  CoInitialize(nullptr);
  GdiplusSession gdiplus;
  const std::wstring dir = MakeTestFolder(L"bench");
  SkinPackageBuilder builder;
  builder.Skin(Package(&builder));
  // The package kind: zip unless OX_BENCH_KIND says folder or archive.
  const char* kindName = getenv("OX_BENCH_KIND");
  const PackageKind kind = !kindName ? PackageKind::kZip
                           : std::string(kindName) == "folder" ? PackageKind::kFolder
                           : std::string(kindName) == "archive" ? PackageKind::kArchive
                                                                 : PackageKind::kZip;
  const std::wstring path = dir + L"\\skin";
  if (FAILED(builder.Write(kind, path))) return 1;

  std::vector<double> load, first, again, region;
  CommandIdMap commands(CommandIdMap::kFirstFreeId);
  MemoryCanvas canvas(1280, 720, 0xFFFFFFFF);
  for (int run = 0; run < runs; ++run) {
    // A new theme for every run, so that nothing loaded by the run before shortens this one. It is
    // declared before the tools, which are therefore released first.
    SkinTheme theme(&commands);
    double t0 = Now();
    if (FAILED(theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr))) return 2;
    // The load time below counts from the same t0 and so includes the opening.
    if (getenv("OX_BENCH_SPLIT")) std::printf("open %.1f\n", Now() - t0);
    // The order matters to paint: image tools take the indexes 0 to 99, text tools 100 to 109.
    std::vector<ComPtr<IVXDrawTool>> tools;
    for (int i = 0; i < 100; ++i) {
      ComPtr<IVXDrawTool> tool;
      if (FAILED(theme.GetDrawTool((L"t" + std::to_wstring(i)).c_str(), &tool))) return 3;
      tools.push_back(tool);
    }
    for (int i = 0; i < 10; ++i) {
      ComPtr<IVXDrawTool> tool;
      if (FAILED(theme.GetDrawTool((L"x" + std::to_wstring(i)).c_str(), &tool))) return 3;
      tools.push_back(tool);
    }
    ComPtr<IVXDrawTool> bg;
    if (FAILED(theme.GetDrawTool(L"bg", &bg))) return 3;
    load.push_back(Now() - t0);

    auto paint = [&] {
      const RECT all = {0, 0, 1280, 720};
      bg->Draw(canvas.dc(), &all, 0, nullptr);
      for (int c = 0; c < 200; ++c) {
        // Twenty cells of 64 x 72 a row and ten rows fill the canvas exactly. Controls are 40, 52
        // or 64 wide and 40 or 56 high, so they stay in their cells: number 199 covers 1216 to
        // 1268 and 648 to 704.
        const int x = (c % 20) * 64, y = (c / 20) * 72;
        const RECT r = {x, y, x + 40 + (c % 3) * 12, y + 40 + (c % 2) * 16};
        // Each image tool is drawn twice a paint in the same state but at another width: tool 0 is
        // 40 wide at c = 0 and 52 at c = 100.
        tools[size_t(c % 100)]->Draw(canvas.dc(), &r, uint32_t(c % 4), nullptr);
        // Twenty labels, two for each text tool: c = 0 and 10 use tool 100, c = 180 and 190 use
        // tool 109.
        if (c % 10 == 0) tools[size_t(100 + c / 20)]->Draw(canvas.dc(), &r, 0, L"Label");
      }
      // GDI may batch calls; flushing makes their cost fall inside the measured time.
      GdiFlush();
    };
    t0 = Now();
    paint();
    first.push_back(Now() - t0);
    t0 = Now();
    paint();
    again.push_back(Now() - t0);
    t0 = Now();
    HRGN rgn = bg->CreateRegion(1280, 720);
    // Taken before the region is deleted, so only its building is timed.
    region.push_back(Now() - t0);
    if (!rgn) return 4;
    DeleteObject(rgn);
  }
  RemoveTree(dir);
  // Sorts a copy. For an even number of runs it takes the upper middle value: the third smallest
  // of four.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("runs %d (medians, ms)\n", runs);
  std::printf("open + load 110 tools, 101 images decoded: %8.1f\n", median(load));
  std::printf("first paint, 1280x720, bg + 200 tools:     %8.1f\n", median(first));
  std::printf("second paint (cached tools):               %8.1f\n", median(again));
  std::printf("region of a 1280x720 shape (720 rows):     %8.1f\n", median(region));
  CoUninitialize();
  return 0;
}
