// Loading a skin of 200 controls and 100 images and drawing its main layout
// at 1280 x 720 into a memory bitmap, then drawing the unchanged layout
// again. Each run opens the package afresh (a new theme: every image is
// decoded again) and times:
//   open      the package and its "Skin.xml"
//   layout    the layout with its controls, tools and images (decoding)
//   draw 1    the layout pass and the first draw
//   draw 2    the same layout drawn again (tools and images cached)
// and checks that the second draw decodes nothing: after the first draw the
// package's image files are deleted (folder package) and the third draw
// must give the same pixels.
// Usage: layout_bench <work folder> [runs]   (run.sh runs it under Wine)
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings/command_ids.h"
#include "core/skin/layout/layout.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/theme/skin_theme.h"
#include "tests/support/bench_clock.h"

namespace {

using namespace ox;
using namespace ox::skintest;

constexpr int kImages = 100;  // one background and 99 strips
constexpr int kControls = 200;
constexpr int kWidth = 1280, kHeight = 720;

using ox::test::BenchNow;

uint32_t Colour(int i) { return 0xFF000000u | ((i * 0x3A5F17u + 0x203040u) & 0xFFFFFF); }

// The skin: a bordered background stretched over the window through its
// margin grid, 99 strips of four 48 x 48 frames with a state table, a text
// tool, and 200 controls of every kind on a grid.
SkinPackageBuilder BenchSkin(int controlSize) {
  const std::string size = std::to_string(controlSize);
  std::string style =
      "<ImageList id=\"bg\" type=\"image\"><Image>bg.png</Image>"
      "<Margins left=\"16\" right=\"16\" top=\"16\" bottom=\"16\"/></ImageList>"
      "<ImageStates id=\"states\"><State type=\"Normal\" index=\"0\"/><State type=\"Hot\" index=\"1\"/>"
      "<State type=\"Pressed\" index=\"2\"/><State type=\"Disabled\" index=\"3\"/></ImageStates>"
      "<ImageList id=\"text\" type=\"text\"><TextStateRef>colors</TextStateRef>"
      "<Font height=\"-12\" facename=\"Tahoma\"/></ImageList>"
      "<TextStates id=\"colors\"><State type=\"Normal\" color=\"#FFFFFF\"/></TextStates>";
  for (int i = 1; i < kImages; ++i) {
    const std::string n = std::to_string(i);
    style += "<ImageList id=\"t" + n + "\" type=\"image\" count=\"4\"><Image>s" + n +
             ".png</Image><ImageStateRef>states</ImageStateRef></ImageList>";
  }
  std::string layout =
      "<VXLayout id=\"main\" backgroundID=\"bg\" defsize.cx=\"1280\" defsize.cy=\"720\">";
  static const char* kTypes[] = {"button", "button", "checkbox", "label", "progress", "slider"};
  for (int i = 0; i < kControls; ++i) {
    const int col = i % 20, row = i / 20;
    const std::string type = kTypes[i % 6];
    const std::string tool = "t" + std::to_string(1 + i % (kImages - 1));
    const std::string tool2 = "t" + std::to_string(1 + (i + 7) % (kImages - 1));
    layout += "<Control type=\"" + type + "\" id=\"id.bench." + std::to_string(i) + "\" x=\"" +
              std::to_string(32 + col * 62) + "\" y=\"" + std::to_string(36 + row * 70) +
              "\" cx=\"" + size + "\" cy=\"" + size + "\" ";
    if (type == "label")
      layout += "foregroundID=\"text\" backgroundID=\"" + tool + "\" text=\"Label " + std::to_string(i) + "\"";
    else if (type == "progress" || type == "slider")
      layout += "backgroundID=\"" + tool + "\" foregroundID=\"" + tool2 + "\"";
    else
      layout += "backgroundID=\"" + tool + "\"";
    layout += (i % 10 == 9) ? "><ResizeInfo type=\"right\" parentType=\"right\" size=\"-8\"/></Control>" : "/>";
  }
  layout += "</VXLayout>";

  SkinPackageBuilder b;
  b.Skin(SkinXml(style, layout)).Png("bg.png", BorderedFrame(320, 180, 16, Colour(1000), Colour(1001)));
  for (int i = 1; i < kImages; ++i) {
    TestImage strip = SolidStrip(48, 48, 4, false, {Colour(4 * i), Colour(4 * i + 1), Colour(4 * i + 2), Colour(4 * i + 3)});
    // Transparent corners, so buttons get hit regions as real skins do.
    for (int f = 0; f < 4; ++f) {
      strip.Fill(f * 48, 0, f * 48 + 6, 6, kClear);
      strip.Fill(f * 48 + 42, 42, f * 48 + 48, 48, kClear);
    }
    b.Png("s" + std::to_string(i) + ".png", strip);
  }
  return b;
}

// The pixels of a canvas, for comparing two draws.
std::vector<uint32_t> Pixels(const MemoryCanvas& canvas) {
  std::vector<uint32_t> p;
  p.reserve(size_t(canvas.width()) * canvas.height());
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) p.push_back(canvas.At(x, y));
  return p;
}

using ox::test::Median;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: layout_bench <work folder> [runs]\n");
    return 2;
  }
  const std::wstring work = argv[1];
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 7;
  // Controls at their frames' size (48, drawn 1:1 as skins are) or another
  // (every frame stretched).
  const int controlSize = argc > 3 ? std::max(1, _wtoi(argv[3])) : 48;
  CoInitialize(nullptr);
  GdiplusSession gdiplus;
  const RECT client{0, 0, kWidth, kHeight};

  const SkinPackageBuilder skin = BenchSkin(controlSize);
  size_t bytes = 0;
  for (const auto& e : skin.entries()) bytes += e.second.size();
  wprintf(L"skin: %d controls of %d x %d pixels (frames 48 x 48), %d images, %zu entries, %.1f MB\n",
          kControls, controlSize, controlSize, kImages, skin.entries().size(), bytes / 1e6);

  for (PackageKind kind : {PackageKind::kArchive, PackageKind::kFolder}) {
    const std::wstring path = work + L"\\bench_" + PackageKindName(kind);
    if (FAILED(skin.Write(kind, path))) {
      fwprintf(stderr, L"cannot write the %ls package\n", PackageKindName(kind));
      return 1;
    }
    std::vector<double> open, build, draw1, draw2, total, back, controls, tools, firstParts[3];
    MemoryCanvas canvas(kWidth, kHeight);
    for (int run = 0; run <= runs; ++run) {  // run 0 warms up
      CommandIdMap commands(CommandIdMap::kFirstFreeId);
      SkinTheme theme(&commands);
      canvas.Clear(0);
      const double t0 = BenchNow();
      if (FAILED(theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr))) return 1;
      const double t1 = BenchNow();
      // The tools first (each image decoded once), so that the layout's own
      // part can be told apart.
      ComPtr<IVXDrawTool> tool;
      theme.GetDrawTool(L"bg", &tool);
      for (int i = 1; i < kImages; ++i) theme.GetDrawTool((L"t" + std::to_wstring(i)).c_str(), &tool);
      const double t1b = BenchNow();
      ComPtr<CVXLayout> layout;
      if (FAILED(theme.CreateLayout(L"main", &layout)) || layout->controls.size() != kControls) {
        fwprintf(stderr, L"the layout did not load\n");
        return 1;
      }
      const double t2 = BenchNow();
      RecalcLayoutControls(layout.Get(), client);
      const double t2a = BenchNow();
      // DrawLayoutContent's two parts, apart: the background, the controls.
      layout->background->DrawFrame(canvas.dc(), &client, 0);
      GdiFlush();
      const double t2b = BenchNow();
      for (const auto& c : layout->controls) c->Draw(canvas.dc());
      GdiFlush();
      const double t3 = BenchNow();
      DrawLayoutContent(layout.Get(), canvas.dc(), client, nullptr);
      GdiFlush();
      const double t4 = BenchNow();
      // The second draw's parts: the background alone, the controls alone.
      layout->background->DrawFrame(canvas.dc(), &client, 0);
      GdiFlush();
      const double t5 = BenchNow();
      for (const auto& c : layout->controls) c->Draw(canvas.dc());
      GdiFlush();
      const double t6 = BenchNow();
      if (run == 0) continue;
      firstParts[0].push_back(t2a - t2);
      firstParts[1].push_back(t2b - t2a);
      firstParts[2].push_back(t3 - t2b);
      back.push_back(t5 - t4);
      controls.push_back(t6 - t5);
      open.push_back(t1 - t0);
      tools.push_back(t1b - t1);
      build.push_back(t2 - t1b);
      draw1.push_back(t3 - t2);
      draw2.push_back(t4 - t3);
      total.push_back(t3 - t0);
    }
    wprintf(L"%ls package, median of %d runs: open %.1f ms, layout (decode) %.1f ms, "
            L"first draw %.1f ms, load and first draw %.1f ms; second draw %.1f ms\n",
            PackageKindName(kind), runs, Median(open) * 1e3, (Median(tools) + Median(build)) * 1e3,
            Median(draw1) * 1e3, Median(total) * 1e3, Median(draw2) * 1e3);
    wprintf(L"  the layout's parts: tools and images %.1f ms, controls and their regions %.1f ms\n",
            Median(tools) * 1e3, Median(build) * 1e3);
    wprintf(L"  the first draw's parts: layout pass %.1f ms, background %.1f ms, %d controls %.1f ms\n",
            Median(firstParts[0]) * 1e3, Median(firstParts[1]) * 1e3, kControls, Median(firstParts[2]) * 1e3);
    wprintf(L"  a later draw's parts: background %.1f ms, %d controls %.1f ms\n", Median(back) * 1e3,
            kControls, Median(controls) * 1e3);

    if (kind == PackageKind::kFolder) {
      // No decode on a later draw: with the image files gone, the layout
      // draws the same pixels from its cached tools.
      CommandIdMap commands(CommandIdMap::kFirstFreeId);
      SkinTheme theme(&commands);
      ComPtr<CVXLayout> layout;
      if (FAILED(theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr)) ||
          FAILED(theme.CreateLayout(L"main", &layout)))
        return 1;
      RecalcLayoutControls(layout.Get(), client);
      canvas.Clear(0);
      DrawLayoutContent(layout.Get(), canvas.dc(), client, nullptr);
      const std::vector<uint32_t> first = Pixels(canvas);
      int removed = 0;
      for (int i = 1; i < kImages; ++i)
        removed += DeleteFileW((path + L"\\s" + std::to_wstring(i) + L".png").c_str()) ? 1 : 0;
      removed += DeleteFileW((path + L"\\bg.png").c_str()) ? 1 : 0;
      canvas.Clear(0);
      DrawLayoutContent(layout.Get(), canvas.dc(), client, nullptr);
      const std::vector<uint32_t> again = Pixels(canvas);
      size_t differ = 0;
      for (size_t i = 0; i < first.size(); ++i) differ += first[i] != again[i];
      size_t drawn = 0;
      for (uint32_t p : first) drawn += p != 0;
      wprintf(L"second draw with the %d image files deleted: %zu of %zu pixels differ "
              L"(%zu pixels drawn): %ls\n",
              removed, differ, first.size(), drawn, differ == 0 && drawn > 0 ? L"no decode" : L"DECODED");
      if (differ != 0 || removed != kImages) return 1;
    }
  }
  CoUninitialize();
  return 0;
}
