// The draw tools drawn into 32-bit memory bitmaps, probed at pixel centres
// (away from the edges where GDI+ interpolates).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings/command_ids.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/draw/draw_text.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/theme/skin_theme.h"

namespace ox {
namespace {

using namespace skintest;

constexpr uint32_t kGround = 0xFFFFFFFF;  // the canvas before drawing (white)
constexpr uint32_t kMag = 0xFFFF00FF;

std::string Tool(const std::string& id, const std::string& inner, const std::string& attrs = "") {
  return "<ImageList id=\"" + id + "\" type=\"image\" " + attrs + ">" + inner + "</ImageList>";
}

const std::string kStyle =
    // Four solid frames; states Normal 0, Hot 1, Pressed 2 (moved by 3, 2),
    // Disabled 3; Hot recolours red to cyan.
    Tool("strip", "<Image>strip.png</Image><ImageStateRef>stripStates</ImageStateRef>", "count=\"4\"") +
    "<ImageStates id=\"stripStates\"><State type=\"Normal\" index=\"0\"/>"
    "<State type=\"Hot\" index=\"0\"><ColorRemap old=\"#FFFF0000\" new=\"#FF00FFFF\"/></State>"
    "<State type=\"Pressed\" index=\"2\" offsetX=\"3\" offsetY=\"2\"/>"
    "<State type=\"Disabled\" index=\"3\"/><State type=\"Selected\" index=\"9\"/></ImageStates>" +
    // A table without Normal: inherited states stay without a frame.
    Tool("nonormal", "<Image>strip.png</Image><ImageStateRef>pressedOnly</ImageStateRef>", "count=\"4\"") +
    "<ImageStates id=\"pressedOnly\"><State type=\"Pressed\" index=\"1\"/></ImageStates>" +
    Tool("zero", "<Image>strip.png</Image>", "count=\"0\"") +
    Tool("negative", "<Image>strip.png</Image>", "count=\"-4\"") +
    Tool("keyed", "<Image keyColor=\"#FF00FF\">keyed.bmp</Image>") +
    Tool("border", "<Image>border.png</Image><Margins left=\"5\" right=\"5\" top=\"5\" bottom=\"5\"/>") +
    Tool("bordermask", "<Image>border.png</Image><Margins left=\"5\" right=\"5\" top=\"5\" bottom=\"5\"/>",
         "mask=\"#757\"") +
    Tool("tile", "<Image>quad.png</Image><StretchType type=\"Tile\"/>") +
    Tool("tilefx", "<Image>quad.png</Image><StretchType type=\"Tile\" tileType=\"FlipX\"/>") +
    Tool("fit", "<Image>quad.png</Image><StretchType type=\"StretchEven\"/>") +
    Tool("fitright", "<Image>quad.png</Image><StretchType type=\"StretchEven\" alignment=\"RightBottom\"/>") +
    Tool("fill", "<Image>quad.png</Image><StretchType type=\"StretchEven\" inside=\"false\"/>") +
    Tool("plain", "<Image>quad.png</Image><StretchType type=\"Nostretch\"/>") +
    Tool("badstretch", "<Image>quad.png</Image><StretchType type=\"Squash\"/>") +
    Tool("dpi", "<Image>wide.png</Image><Margins left=\"5\" right=\"0\" top=\"0\" bottom=\"0\"/>") +
    Tool("dpizero", "<Image>wide.png</Image><ImageDPI x=\"0\" y=\"-5\"/>") +
    Tool("dpi192", "<Image>wide.png</Image><ImageDPI x=\"192\" y=\"192\"/>") +
    Tool("disc", "<Image>disc.png</Image>") +
    Tool("opaque", "<Image>quad.png</Image>") +
    Tool("masked", "<Image>quad.png</Image><Region image=\"mask.png\" color=\"#FF000000\" transparent=\"false\"/>") +
    Tool("regionnoimage", "<Image>disc.png</Image><Region color=\"#FF0000FF\" transparent=\"false\"/>") +
    Tool("badregion", "<Image>quad.png</Image><Region image=\"absent.png\"/>") +
    Tool("huge", "<Image>quad.png</Image><Margins left=\"40\" right=\"40\" top=\"40\" bottom=\"40\"/>") +
    Tool("discgrid", "<Image>disc.png</Image><Margins left=\"12\" right=\"9\" top=\"7\" bottom=\"14\"/>") +
    Tool("track", "<Image>track.png</Image><Margins left=\"4\" right=\"4\" top=\"3\" bottom=\"3\"/>") +
    Tool("stripgrid", "<Image>strip.png</Image><Margins left=\"3\" right=\"3\" top=\"3\" bottom=\"3\"/>",
         "count=\"4\"") +
    "<ImageList id=\"text\" type=\"text\" align=\"left\" valign=\"top\"><TextStateRef>textColors</TextStateRef>"
    "<Font height=\"-20\" weight=\"700\" facename=\"Tahoma\"/></ImageList>"
    "<TextStates id=\"textColors\"><State type=\"Normal\" color=\"#0000FF\"/>"
    "<State type=\"Bogus\" color=\"#00FF00\"/><State type=\"Pressed\" color=\"#00FF00\" offsetX=\"30\"/></TextStates>";

class DrawToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    gdiplus_ = new GdiplusSession;
    dir_ = MakeTestFolder(L"drawtools");
    TestImage keyed(20, 20, kBlue);
    keyed.Fill(0, 0, 10, 10, kMag);  // top-left quarter in the key colour
    TestImage mask(20, 20, kWhite);
    mask.Fill(0, 0, 10, 20, kBlack);  // the left half is the control
    SkinPackageBuilder b;
    b.Skin(SkinXml(kStyle))
        .Png("strip.png", SolidStrip(20, 20, 4, false, {kRed, kGreen, kBlue, kYellow}))
        .Bmp("keyed.bmp", keyed)
        .Png("border.png", BorderedFrame(30, 30, 5, kBlue, kRed))
        .Png("quad.png", Quadrants(20, 20, kRed, kGreen, kBlue, kYellow))
        .Png("wide.png", SolidStrip(50, 10, 1, false, {kGreen}))
        .Png("disc.png", Disc(40, 40, kRed))
        .Png("mask.png", mask)
        .Png("track.png", DiagonalTrack(60, 20, 3, 0xC0208040, 0x40FFFFFF));
    path_ = dir_ + L"\\skin";
    ASSERT_EQ(S_OK, b.Write(PackageKind::kFolder, path_));
  }
  static void TearDownTestSuite() {
    RemoveTree(dir_);
    delete gdiplus_;
    CoUninitialize();
  }
  void SetUp() override { ASSERT_EQ(S_OK, theme_.Open(path_.c_str(), nullptr, GENERIC_READ, nullptr)); }

  ComPtr<IVXDrawTool> Get(const wchar_t* id) {
    ComPtr<IVXDrawTool> tool;
    EXPECT_EQ(S_OK, theme_.GetDrawTool(id, &tool)) << id;
    return tool;
  }
  CVXDrawImage* Image(const ComPtr<IVXDrawTool>& tool) { return static_cast<CVXDrawImage*>(tool.Get()); }

  static GdiplusSession* gdiplus_;
  static std::wstring dir_, path_;
  CommandIdMap commands_{CommandIdMap::kFirstFreeId};
  SkinTheme theme_{&commands_};
};
GdiplusSession* DrawToolsTest::gdiplus_ = nullptr;
std::wstring DrawToolsTest::dir_, DrawToolsTest::path_;

// Colours are compared without alpha (the canvas is a plain DIB).
constexpr uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

TEST_F(DrawToolsTest, FramesPerStateWithOffsetsAndRecolouring) {
  auto tool = Get(L"strip");
  MemoryCanvas canvas(40, 40, kGround);
  const RECT cell = {0, 0, 20, 20};
  struct Case {
    uint32_t state;
    uint32_t colour;
  };
  const Case cases[] = {
      {kSkinStateNormal, kRed},
      {kSkinStateHot, kCyan},  // frame 0 recoloured red -> cyan
      {kSkinStateDisabled, kYellow},
      {kSkinStateFocused, kRed},                     // inherits Normal's frame
      {kSkinStateFocused | kSkinStateHot, kRed},     // inherits Hot's frame, not its recolouring
      {kSkinStateDisabled | kSkinStateHot, kYellow},
  };
  for (const Case& c : cases) {
    canvas.Clear(kGround);
    tool->Draw(canvas.dc(), &cell, c.state, nullptr);
    EXPECT_EQ(Rgb(c.colour), canvas.Rgb(10, 10)) << "state " << c.state;
    EXPECT_EQ(Rgb(kGround), canvas.Rgb(30, 30)) << "state " << c.state;
  }
  // Pressed: frame 2 moved by (3, 2); Pressed+Hot inherits frame 2 (not the offset).
  canvas.Clear(kGround);
  tool->Draw(canvas.dc(), &cell, kSkinStatePressed, nullptr);
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(21, 20));
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(1, 1));
  canvas.Clear(kGround);
  tool->Draw(canvas.dc(), &cell, kSkinStatePressed | kSkinStateHot, nullptr);
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(10, 10));
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(21, 21));
  // DrawFrame ignores the table.
  canvas.Clear(kGround);
  tool->DrawFrame(canvas.dc(), &cell, 1);
  EXPECT_EQ(Rgb(kGreen), canvas.Rgb(10, 10));
}

TEST_F(DrawToolsTest, FramesOutsideTheStripDrawNothing) {
  MemoryCanvas canvas(20, 20, kGround);
  const RECT cell = {0, 0, 20, 20};
  auto strip = Get(L"strip");
  strip->Draw(canvas.dc(), &cell, kSkinStateSelected, nullptr);  // index 9 of 4 frames
  strip->DrawFrame(canvas.dc(), &cell, -1);
  strip->DrawFrame(canvas.dc(), &cell, 4);
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(10, 10));
  // A table without Normal leaves Normal without a frame (-1): nothing.
  auto noNormal = Get(L"nonormal");
  noNormal->Draw(canvas.dc(), &cell, kSkinStateNormal, nullptr);
  noNormal->Draw(canvas.dc(), &cell, kSkinStateHot, nullptr);
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(10, 10));
  noNormal->Draw(canvas.dc(), &cell, kSkinStatePressed, nullptr);
  EXPECT_EQ(Rgb(kGreen), canvas.Rgb(10, 10));
  // Null device context or rectangle: nothing, no crash.
  strip->Draw(nullptr, &cell, 0, nullptr);
  strip->Draw(canvas.dc(), nullptr, 0, nullptr);
}

TEST_F(DrawToolsTest, CountOfZeroOrLessIsOneFrame) {
  for (const wchar_t* id : {L"zero", L"negative"}) {
    auto tool = Get(id);
    SIZE size = {};
    tool->GetSize(&size, nullptr);
    EXPECT_EQ(80, size.cx) << id;
    EXPECT_EQ(20, size.cy) << id;
    MemoryCanvas canvas(80, 20, kGround);
    const RECT all = {0, 0, 80, 20};
    tool->Draw(canvas.dc(), &all, 0, nullptr);
    EXPECT_EQ(Rgb(kRed), canvas.Rgb(10, 10)) << id;
    EXPECT_EQ(Rgb(kYellow), canvas.Rgb(70, 10)) << id;
  }
}

TEST_F(DrawToolsTest, ColourKeyMakesPixelsTransparent) {
  auto tool = Get(L"keyed");
  MemoryCanvas canvas(20, 20, kGround);
  const RECT all = {0, 0, 20, 20};
  tool->Draw(canvas.dc(), &all, 0, nullptr);
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(5, 5));  // key colour: the ground shows
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(15, 5));
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(5, 15));
  EXPECT_TRUE(tool->HasAlpha());
}

TEST_F(DrawToolsTest, MarginGridKeepsBordersAndHonoursTheMask) {
  MemoryCanvas canvas(100, 60, kGround);
  const RECT all = {0, 0, 100, 60};
  auto border = Get(L"border");
  border->Draw(canvas.dc(), &all, 0, nullptr);
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(2, 2));    // corner
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(50, 2));   // top edge stretched
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(97, 30));  // right edge
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(50, 30));   // centre
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(10, 10));   // the border stays 5 pixels wide
  // Mask 0x757: the middle column draws only its top and bottom cells.
  canvas.Clear(kGround);
  Get(L"bordermask")->Draw(canvas.dc(), &all, 0, nullptr);
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(2, 30));
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(50, 2));
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(50, 30));
  // Margins larger than the target: nothing mirrored, the corners only.
  canvas.Clear(kGround);
  const RECT small = {0, 0, 30, 30};
  Get(L"huge")->Draw(canvas.dc(), &small, 0, nullptr);
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(50, 30));
}

TEST_F(DrawToolsTest, TilingModes) {
  MemoryCanvas canvas(60, 40, kGround);
  const RECT all = {0, 0, 60, 40};
  Get(L"tile")->Draw(canvas.dc(), &all, 0, nullptr);
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(5, 5));
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(25, 5));  // the second tile repeats
  EXPECT_EQ(Rgb(kGreen), canvas.Rgb(35, 5));
  EXPECT_EQ(Rgb(kYellow), canvas.Rgb(55, 35));
  canvas.Clear(kGround);
  Get(L"tilefx")->Draw(canvas.dc(), &all, 0, nullptr);
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(5, 5));
  EXPECT_EQ(Rgb(kGreen), canvas.Rgb(25, 5));  // the second tile mirrored
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(35, 5));
}

TEST_F(DrawToolsTest, FitFillAndNoStretch) {
  MemoryCanvas canvas(100, 50, kGround);
  const RECT all = {0, 0, 100, 50};
  Get(L"fit")->Draw(canvas.dc(), &all, 0, nullptr);  // 50 x 50 centred at 25..75
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(10, 25));
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(35, 10));
  EXPECT_EQ(Rgb(kYellow), canvas.Rgb(65, 40));
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(90, 25));
  canvas.Clear(kGround);
  Get(L"fitright")->Draw(canvas.dc(), &all, 0, nullptr);  // at 50..100
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(30, 25));
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(60, 10));
  canvas.Clear(kGround);
  Get(L"fill")->Draw(canvas.dc(), &all, 0, nullptr);  // rows 5..15 of the cell over the whole target
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(10, 10));
  EXPECT_EQ(Rgb(kGreen), canvas.Rgb(90, 10));
  EXPECT_EQ(Rgb(kYellow), canvas.Rgb(90, 40));
  canvas.Clear(kGround);
  Get(L"plain")->Draw(canvas.dc(), &all, 0, nullptr);  // 20 x 20 at 40..60, 15..35
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(35, 25));
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(45, 20));
  EXPECT_EQ(Rgb(kYellow), canvas.Rgb(55, 30));
  // Unscaled into a smaller target: clipped to it.
  canvas.Clear(kGround);
  const RECT small = {0, 0, 10, 10};
  Get(L"plain")->Draw(canvas.dc(), &small, 0, nullptr);
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(2, 2));
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(12, 12));
  // An exact-size target is drawn 1:1 whatever the mode.
  canvas.Clear(kGround);
  const RECT exact = {0, 0, 20, 20};
  Get(L"fill")->Draw(canvas.dc(), &exact, 0, nullptr);
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(5, 5));
  EXPECT_EQ(Rgb(kYellow), canvas.Rgb(15, 15));
  // Empty or inverted targets draw nothing (never mirrored).
  canvas.Clear(kGround);
  const RECT inverted = {60, 40, 20, 10};
  for (const wchar_t* id : {L"fit", L"fill", L"tile", L"border", L"plain"}) Get(id)->Draw(canvas.dc(), &inverted, 0, nullptr);
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(40, 25));
  ComPtr<IVXDrawTool> bad;
  EXPECT_EQ(E_FAIL, theme_.GetDrawTool(L"badstretch", &bad));
}

TEST_F(DrawToolsTest, DpiScaling) {
  auto tool = Get(L"dpi");
  SIZE size = {};
  tool->GetSize(&size, nullptr);
  EXPECT_EQ(50, size.cx);
  tool->SetDPI(120, 120);
  tool->GetSize(&size, nullptr);
  EXPECT_EQ(63, size.cx);
  EXPECT_EQ(13, size.cy);  // 12.5 + 0.5
  EXPECT_EQ(6, Image(tool)->scaledMargins().left);
  tool->SetDPI(0, -1);  // refused
  tool->GetSize(&size, nullptr);
  EXPECT_EQ(63, size.cx);
  tool->SetDPI(96, 96);
  // An image DPI of 0 or less is refused (96 stays); 192 halves the size.
  Get(L"dpizero")->GetSize(&size, nullptr);
  EXPECT_EQ(50, size.cx);
  Get(L"dpi192")->GetSize(&size, nullptr);
  EXPECT_EQ(25, size.cx);
}

TEST_F(DrawToolsTest, RegionsFromVisiblePixels) {
  // A disc: the corners are outside, the centre inside.
  auto disc = Get(L"disc");
  HRGN region = disc->CreateRegion(40, 40);
  ASSERT_NE(nullptr, region);
  EXPECT_TRUE(RegionHit(region, 40, 40, POINT{20, 20}));
  EXPECT_FALSE(RegionHit(region, 40, 40, POINT{1, 1}));
  EXPECT_FALSE(RegionHit(region, 40, 40, POINT{38, 38}));
  RECT box;
  EXPECT_EQ(COMPLEXREGION, GetRgnBox(region, &box));
  EXPECT_EQ(0, box.top);
  EXPECT_EQ(40, box.bottom);
  DeleteObject(region);
  // Stretched with the tool: at 80 x 40 the region is an ellipse.
  region = disc->CreateRegion(80, 40);
  ASSERT_NE(nullptr, region);
  EXPECT_TRUE(RegionHit(region, 80, 40, POINT{70, 20}));
  EXPECT_FALSE(RegionHit(region, 80, 40, POINT{75, 3}));
  DeleteObject(region);

  // Key-coloured pixels fall outside.
  region = Get(L"keyed")->CreateRegion(20, 20);
  ASSERT_NE(nullptr, region);
  EXPECT_FALSE(RegionHit(region, 20, 20, POINT{5, 5}));
  EXPECT_TRUE(RegionHit(region, 20, 20, POINT{15, 5}));
  DeleteObject(region);

  // A "Region" image: inside are the pixels equal to the colour (not transparent).
  region = Get(L"masked")->CreateRegion(20, 20);
  ASSERT_NE(nullptr, region);
  EXPECT_TRUE(RegionHit(region, 20, 20, POINT{5, 15}));
  EXPECT_FALSE(RegionHit(region, 20, 20, POINT{15, 5}));
  DeleteObject(region);
  // "Region" without "image" changes nothing: the disc's transparency counts.
  region = Get(L"regionnoimage")->CreateRegion(40, 40);
  ASSERT_NE(nullptr, region);
  EXPECT_TRUE(RegionHit(region, 40, 40, POINT{20, 20}));
  EXPECT_FALSE(RegionHit(region, 40, 40, POINT{1, 1}));
  DeleteObject(region);
  // A region image that is not in the package fails the tool.
  ComPtr<IVXDrawTool> bad;
  EXPECT_TRUE(FAILED(theme_.GetDrawTool(L"badregion", &bad)));

  // Opaque: no region (the whole rectangle), computed once.
  auto opaque = Get(L"opaque");
  EXPECT_EQ(nullptr, opaque->CreateRegion(20, 20));
  EXPECT_FALSE(Image(opaque)->regionWanted());
  EXPECT_EQ(nullptr, opaque->CreateRegion(20, 20));
  EXPECT_TRUE(RegionHit(nullptr, 20, 20, POINT{19, 19}));
  EXPECT_FALSE(RegionHit(nullptr, 20, 20, POINT{20, 5}));
  // Zero sizes: none.
  EXPECT_EQ(nullptr, disc->CreateRegion(0, 40));
  EXPECT_EQ(nullptr, disc->CreateRegion(40, -1));
}

// The opaque region of a drawing holds only pixels the drawing makes opaque
// (drawn over a see-through canvas), and every one of them but those beside
// a see-through pixel: in each state (its frame, offset and recolouring),
// through a margin grid and its mask, fitted, unscaled. Tiles (drawn by
// GDI+) and half-transparent pictures count as see-through.
TEST_F(DrawToolsTest, OpaqueRegionsAreWhatTheDrawingCovers) {
  constexpr uint32_t kHot = 8, kPressed = 3;  // states: recoloured; moved, another frame
  struct Case {
    const wchar_t* tool;
    uint32_t state;
    bool some;  // some part is opaque
  } cases[] = {
      {L"strip", 0, true},      {L"strip", kHot, true},   {L"strip", kPressed, true}, {L"disc", 0, true},
      {L"border", 0, true},                   {L"bordermask", 0, true},
      {L"fit", 0, true},                      {L"plain", 0, true},
      {L"discgrid", 0, true},                 {L"track", 0, false},
      {L"tile", 0, false},
  };
  const RECT rect = {7, 5, 167, 105};
  for (const Case& c : cases) {
    auto tool = Get(c.tool);
    MemoryCanvas canvas(180, 120, 0);
    tool->Draw(canvas.dc(), &rect, c.state, nullptr);
    HRGN region = Image(tool)->CreateOpaqueRegion(rect, c.state);
    ASSERT_EQ(c.some, region != nullptr) << c.tool << " " << c.state;
    auto opaque = [&](int x, int y) {
      return x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height() || (canvas.At(x, y) >> 24) == 0xFF;
    };
    int inside = 0;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const bool in = region && PtInRegion(region, x, y);
        inside += in;
        if (in) {
          ASSERT_EQ(0xFFu, canvas.At(x, y) >> 24) << c.tool << " " << c.state << " at " << x << "," << y;
        } else if (region && opaque(x, y) && opaque(x - 1, y) && opaque(x + 1, y) && opaque(x, y - 1) &&
                   opaque(x, y + 1)) {
          ADD_FAILURE() << c.tool << " " << c.state << ": opaque " << x << "," << y << " left out";
          break;
        }
      }
    }
    if (region) {
      EXPECT_GT(inside, 0) << c.tool;
      DeleteObject(region);
    }
  }
}

// A region is that of the visible pixels of the drawing at its size, row
// for row, however it is made (rows equal to the one above are not drawn
// again): enlarged, made smaller, through a margin grid, with a key colour,
// half-transparent throughout (the whole rectangle).
TEST_F(DrawToolsTest, RegionsAreThoseOfTheDrawingRowForRow) {
  struct Case {
    const wchar_t* tool;
    int width, height;
  } cases[] = {{L"disc", 400, 300}, {L"disc", 33, 27}, {L"discgrid", 250, 310}, {L"keyed", 170, 90},
               {L"track", 300, 100}, {L"disc", 41, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tool << " " << c.width << "x" << c.height);
    auto tool = Get(c.tool);
    CRgn made;
    made.Attach(tool->CreateRegion(c.width, c.height));
    if (!made) made.CreateRectRgn(0, 0, c.width, c.height);  // the whole rectangle
    // The drawing over a see-through canvas: inside are its pixels that are
    // not see-through.
    MemoryCanvas canvas(c.width, c.height, 0);
    const RECT all = {0, 0, c.width, c.height};
    tool->DrawFrame(canvas.dc(), &all, 0);
    CRgn scanned;
    scanned.CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width;) {
        while (x < c.width && canvas.At(x, y) == 0) ++x;
        const int start = x;
        while (x < c.width && canvas.At(x, y) != 0) ++x;
        if (x > start) {
          CRgn run;
          run.CreateRectRgn(start, y, x, y + 1);
          scanned.CombineRgn(scanned, run, RGN_OR);
        }
      }
    }
    EXPECT_TRUE(EqualRgn(made, scanned));
  }
}

// Everything a paint needs is prepared once: drawing again never goes back
// to the package.
TEST_F(DrawToolsTest, DrawingAgainUsesThePreparedImage) {
  const std::wstring copy = dir_ + L"\\copy";
  SkinPackageBuilder b;
  b.Skin(SkinXml(Tool("a", "<Image>s.png</Image>") + Tool("b", "<Image>s.png</Image>")))
      .Png("s.png", SolidStrip(10, 10, 1, false, {kGreen}));
  ASSERT_EQ(S_OK, b.Write(PackageKind::kFolder, copy));
  SkinTheme theme(&commands_);
  ASSERT_EQ(S_OK, theme.Open(copy.c_str(), nullptr, GENERIC_READ, nullptr));
  ComPtr<IVXDrawTool> a;
  ASSERT_EQ(S_OK, theme.GetDrawTool(L"a", &a));
  ASSERT_TRUE(DeleteFileW((copy + L"\\s.png").c_str()));
  MemoryCanvas canvas(30, 30, kGround);
  const RECT all = {0, 0, 30, 30};
  for (int i = 0; i < 3; ++i) {
    canvas.Clear(kGround);
    a->Draw(canvas.dc(), &all, 0, nullptr);
    EXPECT_EQ(Rgb(kGreen), canvas.Rgb(15, 15));
  }
  // Another tool naming the file takes the prepared image.
  ComPtr<IVXDrawTool> other;
  EXPECT_EQ(S_OK, theme.GetDrawTool(L"b", &other));
}

// A paint at an unchanged size blends the cells drawn the first time; the
// region at that size is scanned apart and keeps nothing.
TEST_F(DrawToolsTest, RepaintsReuseTheDrawnCells) {
  auto tool = Get(L"strip");
  CVXDrawImage* image = Image(tool);
  MemoryCanvas canvas(60, 60, kGround);
  const RECT r = {0, 0, 40, 30};
  tool->Draw(canvas.dc(), &r, kSkinStateNormal, nullptr);
  EXPECT_EQ(1u, image->compositeCount());
  canvas.Clear(kGround);
  tool->Draw(canvas.dc(), &r, kSkinStateNormal, nullptr);
  EXPECT_EQ(1u, image->compositeCount());
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(20, 15));
  EXPECT_EQ(Rgb(kGround), canvas.Rgb(50, 50));
  HRGN region = tool->CreateRegion(40, 30);  // opaque: none
  EXPECT_EQ(nullptr, region);
  EXPECT_EQ(1u, image->compositeCount());
  // Another state (a recoloured frame) or size is drawn once more.
  tool->Draw(canvas.dc(), &r, kSkinStateHot, nullptr);
  EXPECT_EQ(Rgb(kCyan), canvas.Rgb(20, 15));
  EXPECT_EQ(2u, image->compositeCount());
  // At most kMaxComposites sizes are kept.
  for (int w = 10; w < 30; ++w) {
    const RECT sized = {0, 0, w, 20};
    tool->Draw(canvas.dc(), &sized, kSkinStateNormal, nullptr);
  }
  EXPECT_EQ(CVXDrawImage::kMaxComposites, image->compositeCount());
  // A change of DPI drops them: the margins change what is drawn.
  tool->SetDPI(120, 120);
  EXPECT_EQ(0u, image->compositeCount());
  tool->SetDPI(96, 96);
}

// A frame being sized draws its background at a new size at every step:
// once the tool keeps as many drawings as it may, the least recently used
// one's bitmap takes the new size when it can hold it (no new memory), and
// draws the same pixels as a bitmap of its own. The region at a size kept
// drawn is scanned from that drawing: the same region as one drawn apart.
TEST_F(DrawToolsTest, SizingReusesTheOldestDrawingAndRegionsScanIt) {
  auto tool = Get(L"discgrid");
  CVXDrawImage* image = Image(tool);
  const RECT small = {0, 0, 70, 36};
  auto draw = [&](const RECT& r) {
    MemoryCanvas canvas(r.right, r.bottom, kGround);
    tool->DrawFrame(canvas.dc(), &r, 0);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) pixels.push_back(canvas.At(x, y));
    return pixels;
  };
  // Apart: nothing kept at either size yet.
  HRGN apart = tool->CreateRegion(70, 36);
  HRGN bigApart = tool->CreateRegion(80, 40);
  ASSERT_NE(nullptr, apart);
  ASSERT_NE(nullptr, bigApart);
  EXPECT_EQ(0u, image->compositeCount());
  const std::vector<uint32_t> own = draw(small);  // in a bitmap of its own
  tool->SetDPI(96, 96);                           // drops it
  ASSERT_EQ(0u, image->compositeCount());

  draw(RECT{0, 0, 80, 40});
  HRGN scanned = tool->CreateRegion(80, 40);
  EXPECT_TRUE(EqualRgn(scanned, bigApart));
  for (int w = 79; image->compositeCount() < CVXDrawImage::kMaxComposites; --w) draw(RECT{0, 0, w, 40});
  const int64_t kept = theme_.drawings()->keptPixels();
  // 80 x 40, the oldest, holds 70 x 36.
  EXPECT_EQ(own, draw(small));
  EXPECT_EQ(CVXDrawImage::kMaxComposites, image->compositeCount());
  EXPECT_EQ(kept, theme_.drawings()->keptPixels());
  HRGN reused = tool->CreateRegion(70, 36);
  EXPECT_TRUE(EqualRgn(reused, apart));
  // A size the oldest cannot hold gets a bitmap of its own.
  draw(RECT{0, 0, 90, 40});
  EXPECT_EQ(CVXDrawImage::kMaxComposites, image->compositeCount());
  for (HRGN r : {apart, bigApart, scanned, reused}) DeleteObject(r);
}

// Tools that draw in turn more than the theme's budget keeps (two drawings
// of 3000 x 3000 where one fits) drop each other's drawing and draw into its
// bitmap: the budget keeps what it kept, and each drawing is its own (a
// see-through disc shows nothing of the opaque picture drawn there before).
TEST_F(DrawToolsTest, DrawingsPastTheBudgetTakeTheBitmapOfTheOneDropped) {
  auto disc = Get(L"disc");
  auto opaque = Get(L"opaque");
  constexpr int kSide = 3000;
  ASSERT_LT(theme_.drawings()->maxPixels(), 2 * int64_t(kSide) * kSide);
  MemoryCanvas canvas(kSide, kSide, kGround);
  const RECT all = {0, 0, kSide, kSide};
  const int64_t kept = int64_t(kSide) * kSide;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    canvas.Clear(kGround);
    disc->DrawFrame(canvas.dc(), &all, 0);
    EXPECT_EQ(1u, Image(disc)->compositeCount());
    EXPECT_EQ(0u, Image(opaque)->compositeCount());
    EXPECT_EQ(kept, theme_.drawings()->keptPixels());
    EXPECT_EQ(Rgb(kGround), canvas.Rgb(10, 10));  // outside the disc
    EXPECT_EQ(Rgb(kRed), canvas.Rgb(kSide / 2, kSide / 2));
    canvas.Clear(kGround);
    opaque->DrawFrame(canvas.dc(), &all, 0);
    EXPECT_EQ(0u, Image(disc)->compositeCount());
    EXPECT_EQ(1u, Image(opaque)->compositeCount());
    EXPECT_EQ(kept, theme_.drawings()->keptPixels());
    EXPECT_EQ(Rgb(kRed), canvas.Rgb(10, 10));
    EXPECT_EQ(Rgb(kYellow), canvas.Rgb(kSide - 10, kSide - 10));
  }
}

// A frame sized to and fro asks for the region of the same few sizes again:
// each answer is a region of the caller's own (deleting it leaves the next
// answer whole), equal to the one made the first time; the least recently
// asked for size goes past kMaxRegions, and a change of what the region is
// made from (the margins through the DPI) drops them all.
TEST_F(DrawToolsTest, RegionsOfASizeAskedForAgainAreKeptCopies) {
  auto tool = Get(L"discgrid");
  CVXDrawImage* image = Image(tool);
  HRGN first = tool->CreateRegion(70, 36);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(1u, image->regionCount());
  HRGN again = tool->CreateRegion(70, 36);
  ASSERT_NE(nullptr, again);
  EXPECT_NE(first, again);
  EXPECT_TRUE(EqualRgn(first, again));
  DeleteObject(first);
  HRGN third = tool->CreateRegion(70, 36);
  EXPECT_TRUE(EqualRgn(again, third));
  EXPECT_EQ(1u, image->regionCount());
  for (int w = 71; w < 71 + int(CVXDrawImage::kMaxRegions) + 2; ++w) DeleteObject(tool->CreateRegion(w, 36));
  EXPECT_EQ(CVXDrawImage::kMaxRegions, image->regionCount());
  HRGN remade = tool->CreateRegion(70, 36);  // went first: made again, the same
  EXPECT_TRUE(EqualRgn(again, remade));
  tool->SetDPI(192, 192);
  EXPECT_EQ(0u, image->regionCount());
  HRGN scaled = tool->CreateRegion(70, 36);
  EXPECT_FALSE(EqualRgn(again, scaled));  // margins twice as wide
  tool->SetDPI(96, 96);
  for (HRGN r : {again, third, remade, scaled}) DeleteObject(r);
}

// The tool stretches with its own resampler; GDI+ (its high-quality mode,
// as the tool drew before) gives the same pixels within 2 levels per
// channel, on the test builder's pictures, enlarged, shrunk, through
// margins, fitted, filled and recoloured.
TEST_F(DrawToolsTest, StretchingMatchesGdiplus) {
  struct Case {
    const wchar_t* tool;
    int width, height;
    uint32_t state = kSkinStateNormal;
  } cases[] = {
      {L"border", 90, 70},      {L"border", 17, 13},   {L"border", 30, 30},    {L"border", 61, 200},
      {L"bordermask", 75, 44},  {L"discgrid", 80, 40}, {L"discgrid", 13, 27},  {L"disc", 123, 57},
      {L"disc", 29, 31},        {L"track", 240, 33},   {L"track", 45, 12},     {L"fit", 64, 30},
      {L"fitright", 25, 70},    {L"fill", 64, 30},     {L"plain", 50, 11},     {L"stripgrid", 47, 19},
      {L"strip", 33, 55, kSkinStateHot},               {L"strip", 7, 9, kSkinStatePressed},
      {L"keyed", 50, 35},       {L"dpi192", 40, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.tool, c.tool + wcslen(c.tool)) << " at " << c.width << " x "
                                    << c.height);
    CVXDrawImage* tool = Image(Get(c.tool));
    const ImageStateEntry* entry = tool->states() ? &tool->states()->Entry(c.state) : nullptr;
    const int frame = entry ? entry->frameIndex : 0;
    const std::vector<ColorRemapEntry>* colors = entry && !entry->colorMap.empty() ? &entry->colorMap : nullptr;
    MemoryCanvas ours(c.width, c.height, 0);
    const RECT all = {0, 0, c.width, c.height};
    RECT moved = all;
    if (entry) OffsetRect(&moved, -entry->offsetX, -entry->offsetY);
    tool->Draw(ours.dc(), &moved, c.state, nullptr);

    // GDI+ over the same cells, into premultiplied pixels.
    std::vector<uint32_t> gdiplus(size_t(c.width) * c.height, 0);
    std::vector<bool> seam(gdiplus.size(), false);
    {
      Gdiplus::ImageAttributes remap;
      std::vector<Gdiplus::ColorMap> map;
      for (const ColorRemapEntry& e : colors ? *colors : std::vector<ColorRemapEntry>{}) {
        map.push_back(Gdiplus::ColorMap{Gdiplus::Color(e.oldColor), Gdiplus::Color(e.newColor)});
      }
      if (!map.empty()) remap.SetRemapTable(UINT(map.size()), map.data());
      SkinRect cell;
      ASSERT_TRUE(StripFrameRect(tool->strip(), frame, &cell));
      const SkinRect target{0, 0, c.width, c.height};
      // GDI+ under Wine now and then leaves the first row or column of a
      // stretched piece transparent (the inverse of its transform lands a
      // hair before the source's edge, and it samples nothing there): a
      // seam the tool's drawings no longer have. Such pixels are noted and
      // left out of the comparison.
      auto draw = [&](const SkinRect& dst, const SkinRect& src, bool shrink) {
        const SkinRect from = shrink ? ShrinkSourceForEnlarge(src, dst.Width(), dst.Height()) : src;
        std::vector<uint32_t> piece(size_t(dst.Width()) * dst.Height(), 0);
        {
          Gdiplus::Bitmap own(dst.Width(), dst.Height(), dst.Width() * 4, PixelFormat32bppPARGB,
                              reinterpret_cast<BYTE*>(piece.data()));
          Gdiplus::Graphics pg(&own);
          pg.SetInterpolationMode(Gdiplus::InterpolationModeHighQuality);
          pg.SetPageUnit(Gdiplus::UnitPixel);
          pg.DrawImage(tool->image(), Gdiplus::Rect(0, 0, dst.Width(), dst.Height()), from.left, from.top,
                       from.Width(), from.Height(), Gdiplus::UnitPixel, map.empty() ? nullptr : &remap);
        }
        for (int y = 0; y < dst.Height(); ++y) {
          for (int x = 0; x < dst.Width(); ++x) {
            const uint32_t p = piece[size_t(y) * dst.Width() + x];
            const size_t at = size_t(y + dst.top) * c.width + x + dst.left;
            if ((x == 0 || y == 0) && p == 0) seam[at] = true;
            uint32_t& d = gdiplus[at];
            const uint32_t keep = 255 - (p >> 24);
            uint32_t over = 0;
            for (int shift = 0; shift < 32; shift += 8) {
              over |= (((p >> shift) & 0xFF) + (((d >> shift) & 0xFF) * keep + 127) / 255) << shift;
            }
            d = over;
          }
        }
      };
      SkinRect r;
      if (c.width == cell.Width() && c.height == cell.Height()) {
        draw(target, cell, false);
      } else if (tool->stretchMode() == kStretchModeStretch) {
        GridCell cells[9];
        const int n = ComputeGrid(target, cell, tool->scaledMargins(), tool->cellMask(), false, cells);
        for (int i = 0; i < n; ++i) draw(cells[i].target, cells[i].source, true);
      } else if (tool->stretchMode() == kStretchModeFitInside) {
        ASSERT_TRUE(FitInside(target, cell.Width(), cell.Height(), tool->alignment(), &r));
        draw(r, cell, true);
      } else if (tool->stretchMode() == kStretchModeFillCrop) {
        ASSERT_TRUE(FillCrop(target, cell, tool->alignment(), &r));
        draw(target, r, true);
      } else {
        const SkinRect placed = CenterUnscaled(target, cell.Width(), cell.Height());
        const SkinRect dst{std::max(placed.left, 0), std::max(placed.top, 0), std::min(placed.right, c.width),
                           std::min(placed.bottom, c.height)};
        draw(dst, SkinRect{cell.left + dst.left - placed.left, cell.top + dst.top - placed.top,
                           cell.left + dst.right - placed.left, cell.top + dst.bottom - placed.top}, false);
      }
    }
    int worst = 0, wx = 0, wy = 0, seams = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const uint32_t a = ours.At(x, y), b = gdiplus[size_t(y) * c.width + x];
        if (seam[size_t(y) * c.width + x] && a != 0) {
          ++seams;
          continue;
        }
        for (int shift = 0; shift < 32; shift += 8) {
          const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
          if (d > worst) worst = d, wx = x, wy = y;
        }
      }
    }
    EXPECT_LE(seams, 3 * (c.width + c.height));  // a row or a column of some pieces
    EXPECT_LE(worst, 2) << "at " << wx << "," << wy << std::hex << ": " << ours.At(wx, wy) << " for "
                        << gdiplus[size_t(wy) * c.width + wx];
  }
}

// What a theme's tools keep of their drawings is bounded together: the
// least recently drawn go first, and drawing them again gives the same
// pixels.
TEST_F(DrawToolsTest, AThemeKeepsBoundedDrawings) {
  const int64_t budget = theme_.drawings()->maxPixels();
  const int side = 1600;  // 2.56 million pixels a drawing
  const wchar_t* ids[] = {L"border", L"disc", L"opaque", L"fit", L"fill", L"track", L"discgrid", L"stripgrid"};
  ASSERT_GT(int64_t(side) * side * int64_t(std::size(ids)), budget);
  MemoryCanvas canvas(side, side, 0);
  const RECT all = {0, 0, side, side};
  std::vector<ComPtr<IVXDrawTool>> tools;
  for (const wchar_t* id : ids) {
    ComPtr<IVXDrawTool> tool;
    if (FAILED(theme_.GetDrawTool(id, &tool))) continue;
    tool->DrawFrame(canvas.dc(), &all, 0);
    tools.push_back(tool);
    EXPECT_LE(theme_.drawings()->keptPixels(), budget);
  }
  EXPECT_EQ(0u, Image(tools.front())->compositeCount());  // the first one drawn went
  EXPECT_EQ(1u, Image(tools.back())->compositeCount());
  canvas.Clear(0);
  tools.front()->DrawFrame(canvas.dc(), &all, 0);
  EXPECT_EQ(Rgb(kRed), canvas.Rgb(side / 2, side / 2));  // the border's centre
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(1, side / 2));
  EXPECT_LE(theme_.drawings()->keptPixels(), budget);
}

// A kept drawing goes onto the canvas as an alpha blend, whole or through a
// clip: its opaque pixels are its own (they are copied), the see-through
// ones blend the ground beneath (within a level of rounding), and the
// canvas outside the drawing and the clip keeps its ground. Drawings with
// opaque bands (a disc through margins, a bordered frame opaque
// throughout), with a see-through edge changing at every row (a stretched
// disc) and see-through all over (the track).
TEST_F(DrawToolsTest, KeptDrawingsBlendOverTheGround) {
  struct Case {
    const wchar_t* tool;
    RECT target;
    RECT clip;  // empty: none
  } cases[] = {
      {L"discgrid", {5, 3, 85, 43}, {}},          {L"discgrid", {5, 3, 85, 43}, {20, 10, 70, 30}},
      {L"discgrid", {0, 0, 200, 60}, {150, 0, 220, 25}},
      {L"border", {0, 0, 90, 70}, {}},           {L"border", {10, 20, 190, 160}, {40, 0, 130, 90}},
      {L"disc", {3, 7, 203, 157}, {}},           {L"disc", {3, 7, 203, 157}, {0, 60, 220, 70}},
      {L"track", {0, 0, 120, 40}, {}},           {L"track", {30, 30, 150, 70}, {0, 0, 100, 60}},
  };
  const int width = 220, height = 170;
  auto ground = [](int x, int y) {
    return 0xFF000000u | (uint32_t(x * 7) & 0xFF) << 16 | (uint32_t(y * 5) & 0xFF) << 8 | (uint32_t(x + y) & 0xFF);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tool " << c.tool << " target " << c.target.left << "," << c.target.top
                                    << " " << c.target.right << "," << c.target.bottom << " clip "
                                    << c.clip.left << "," << c.clip.top << " " << c.clip.right << ","
                                    << c.clip.bottom);
    auto tool = Get(c.tool);
    // Over a transparent black ground: the drawing's own premultiplied pixels.
    MemoryCanvas own(width, height, 0);
    tool->DrawFrame(own.dc(), &c.target, 0);
    MemoryCanvas canvas(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) canvas.Set(x, y, ground(x, y));
    const bool clipped = !IsRectEmpty(&c.clip);
    const int saved = SaveDC(canvas.dc());
    if (clipped) IntersectClipRect(canvas.dc(), c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    tool->DrawFrame(canvas.dc(), &c.target, 0);
    RestoreDC(canvas.dc(), saved);
    int opaque = 0, wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const POINT pt = {x, y};
        const bool drawn = PtInRect(&c.target, pt) && (!clipped || PtInRect(&c.clip, pt));
        const uint32_t g = ground(x, y), got = canvas.At(x, y);
        if (!drawn) {
          if (got != g && wrong++ < 3) ADD_FAILURE() << "ground changed at " << x << "," << y;
          continue;
        }
        const uint32_t p = own.At(x, y), a = p >> 24;
        if (a == 0xFF) {
          ++opaque;
          if (got != p && wrong++ < 3)
            ADD_FAILURE() << std::hex << "opaque " << p << " drawn as " << got << " at " << std::dec << x << "," << y;
          continue;
        }
        for (int shift = 0; shift < 24; shift += 8) {
          const int want = int((p >> shift) & 0xFF) + int(((g >> shift) & 0xFF) * (255 - a) + 127) / 255;
          const int have = int((got >> shift) & 0xFF);
          if (std::abs(want - have) > 1 && wrong++ < 3)
            ADD_FAILURE() << std::hex << p << " over " << g << " drawn as " << got << " at " << std::dec << x << ","
                          << y;
        }
      }
    }
    EXPECT_EQ(0, wrong);
    if (wcscmp(c.tool, L"track") != 0) EXPECT_GT(opaque, 0);
  }
}

// A drawing too big to keep is drawn in bands, only where the canvas shows
// it: the same pixels as a kept one.
TEST_F(DrawToolsTest, DrawingsTooBigToKeepAreDrawnWhereVisible) {
  auto tool = Get(L"border");
  MemoryCanvas small(100, 80, 0);
  const RECT huge = {-30000, -20000, 30070, 20060};  // 60100 x 40060: far past the drawings kept
  tool->DrawFrame(small.dc(), &huge, 0);
  EXPECT_EQ(0u, Image(tool)->compositeCount());
  EXPECT_EQ(Rgb(kRed), small.Rgb(50, 40));  // inside the margins
  const RECT corner = {-60000, -60000, 90, 70};  // its bottom-right border shows
  small.Clear(0);
  tool->DrawFrame(small.dc(), &corner, 0);
  EXPECT_EQ(Rgb(kBlue), small.Rgb(87, 67));
  EXPECT_EQ(Rgb(kRed), small.Rgb(50, 40));
  EXPECT_EQ(0u, small.At(95, 75));  // outside the target: untouched
}

// A drawing whose clipping shows only a part of it (a region of several
// rectangles, as a control partly under others has) draws that part alone,
// the same pixels as the whole drawing there, and keeps no drawing of its
// size; once drawn whole (and kept), a clipped paint blends the kept one.
// The same with the DC's origin moved. A disc through margins, and a
// picture shaped by its key colour stretched large, whose see-through
// quarter fills much of the clipped block.
TEST_F(DrawToolsTest, ADrawingClippedToARegionDrawsThatPartAlone) {
  struct Case {
    const wchar_t* tool;
    double margins[4];  // those the tool has
  } cases[] = {{L"discgrid", {12, 7, 9, 14}}, {L"keyed", {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    auto tool = Get(c.tool);
    const RECT target = {10, 5, 210, 155};
    MemoryCanvas whole(220, 160, kGround);
    tool->DrawFrame(whole.dc(), &target, 0);
    ASSERT_EQ(1u, Image(tool)->compositeCount());
    for (const POINT origin : {POINT{0, 0}, POINT{-15, 8}}) {
      for (const bool keptFirst : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.tool << " origin " << origin.x << "," << origin.y << " kept "
                                        << keptFirst);
        // Drops what the tool kept; the margins it had.
        Image(tool)->SetMargins(c.margins[0], c.margins[1], c.margins[2], c.margins[3]);
        ASSERT_EQ(0u, Image(tool)->compositeCount());
        if (keptFirst) {
          MemoryCanvas scratch(220, 160, kGround);
          tool->DrawFrame(scratch.dc(), &target, 0);
        }
        MemoryCanvas clipped(220, 160, kGround);
        SetViewportOrgEx(clipped.dc(), origin.x, origin.y, nullptr);
        // Three parts: a band along the top, a block at the top left and one
        // at the bottom right (device coordinates).
        CRgn region, block, corner;
        region.CreateRectRgn(20 + origin.x, 10 + origin.y, 200 + origin.x, 30 + origin.y);
        block.CreateRectRgn(150 + origin.x, 100 + origin.y, 205 + origin.x, 150 + origin.y);
        corner.CreateRectRgn(12 + origin.x, 40 + origin.y, 100 + origin.x, 90 + origin.y);
        region.CombineRgn(region, block, RGN_OR);
        region.CombineRgn(region, corner, RGN_OR);
        SelectClipRgn(clipped.dc(), region);
        tool->DrawFrame(clipped.dc(), &target, 0);
        EXPECT_EQ(keptFirst ? 1u : 0u, Image(tool)->compositeCount());
        for (int y = 0; y < 160; ++y) {
          for (int x = 0; x < 220; ++x) {
            // The canvas pixel at logical (x, y) is at device (x + origin).
            const int dx = x + origin.x, dy = y + origin.y;
            if (dx < 0 || dy < 0 || dx >= 220 || dy >= 160) continue;
            const bool in = (x >= 20 && x < 200 && y >= 10 && y < 30) ||
                            (x >= 150 && x < 205 && y >= 100 && y < 150) || (x >= 12 && x < 100 && y >= 40 && y < 90);
            ASSERT_EQ(in ? whole.At(x, y) : kGround, clipped.At(dx, dy)) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(DrawToolsTest, TextInTheStateColour) {
  auto text = Get(L"text");
  auto* t = static_cast<CVXDrawText*>(text.Get());
  EXPECT_EQ(0x800u & t->format(), 0u);
  EXPECT_EQ(0u, t->format());  // left, top
  EXPECT_NE(nullptr, t->font());
  SIZE size = {};
  text->GetSize(&size, L"Hello");
  EXPECT_GT(size.cx, 10);
  EXPECT_GT(size.cy, 10);
  text->GetSize(&size, L"");
  EXPECT_EQ(0, size.cx);

  MemoryCanvas canvas(200, 40, kGround);
  const RECT all = {0, 0, 200, 40};
  auto count = [&](uint32_t rgb, int fromX) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = fromX; x < 200; ++x) n += canvas.Rgb(x, y) == rgb;
    return n;
  };
  auto inked = [&](int fromX, int toX) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = fromX; x < toX; ++x) n += canvas.Rgb(x, y) != Rgb(kGround);
    return n;
  };
  // Normal: red (COLORREF 0x0000FF).
  text->Draw(canvas.dc(), &all, kSkinStateNormal, L"Hello");
  EXPECT_GT(count(0xFF0000, 0), 20);
  // Hot is not listed: black.
  canvas.Clear(kGround);
  text->Draw(canvas.dc(), &all, kSkinStateHot, L"Hello");
  EXPECT_GT(count(0x000000, 0), 20);
  EXPECT_EQ(0, count(0xFF0000, 0));
  // Pressed: green, moved 30 pixels right (the state that failed to load
  // was skipped, the others loaded).
  canvas.Clear(kGround);
  text->Draw(canvas.dc(), &all, kSkinStatePressed, L"Hello");
  EXPECT_GT(count(0x00FF00, 0), 20);
  EXPECT_EQ(0, inked(0, 30));
  // Empty and null texts draw nothing.
  canvas.Clear(kGround);
  text->Draw(canvas.dc(), &all, 0, L"");
  text->Draw(canvas.dc(), &all, 0, nullptr);
  EXPECT_EQ(0, inked(0, 200));
  EXPECT_EQ(nullptr, text->CreateRegion(10, 10));
  EXPECT_TRUE(text->HasAlpha());
}

TEST_F(DrawToolsTest, ToolWithoutThemeOwnsItsImage) {
  ComPtr<CVXDrawImage> tool = make_com<CVXDrawImage>();
  Gdiplus::Bitmap source(30, 10, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&source);
    Gdiplus::SolidBrush red(Gdiplus::Color(255, 255, 0, 0)), blue(Gdiplus::Color(255, 0, 0, 255));
    g.FillRectangle(&red, 0, 0, 15, 10);
    g.FillRectangle(&blue, 15, 0, 15, 10);
  }
  tool->SetImage(&source, 2, false, nullptr, L"own");
  SIZE size = {};
  tool->GetSize(&size, nullptr);
  EXPECT_EQ(15, size.cx);
  MemoryCanvas canvas(15, 10, kGround);
  const RECT all = {0, 0, 15, 10};
  tool->DrawFrame(canvas.dc(), &all, 1);
  EXPECT_EQ(Rgb(kBlue), canvas.Rgb(7, 5));
  // No image: nothing, frame count 0.
  ComPtr<CVXDrawImage> empty = make_com<CVXDrawImage>();
  empty->SetImage(nullptr, 3, false, nullptr, L"none");
  EXPECT_EQ(0, empty->strip().frameCount);
  EXPECT_FALSE(empty->HasAlpha());
  EXPECT_EQ(E_FAIL, empty->LoadImage(nullptr, L"x.png", 1, false));
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

// The skin's own PNG and BMP decoding gives the pixels GDI+ gives, on the
// builder's images (strips with alpha, a key-colour BMP, a mask, a disc
// with clear corners, a diagonal track) and on every PNG colour type and
// row filter. Exact: both paths keep 8-bit straight alpha and clear fully
// transparent pixels to 0, and neither applies gamma (files with gamma or
// colour profiles, 16-bit and interlaced ones still go through GDI+).
TEST(SkinImageDecodeTest, GivesThePixelsGdiplusGives) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    GdiplusSession gdiplus;
    TestImage alpha = SolidStrip(16, 12, 3, true, {0x80FF0000u, 0x3300FF80u, kBlue});
    alpha.Fill(0, 0, 4, 4, 0x00123456u);  // clear but coloured
    for (int x = 0; x < 16; ++x) alpha.Set(x, 5, uint32_t(x * 16) << 24 | 0x00406080u);
    TestImage keyed(20, 20, kBlue);
    keyed.Fill(0, 0, 10, 10, kMag);
    TestImage mask(20, 20, kWhite);
    mask.Fill(0, 0, 10, 20, kBlack);
    struct Case {
      std::string what;
      std::string file;
      uint32_t key;
    };
    std::vector<Case> cases = {
        {"strip", EncodePng(SolidStrip(20, 20, 4, false, {kRed, kGreen, kBlue, kYellow})), 0},
        {"alpha", EncodePng(alpha), 0},
        {"alpha keyed", EncodePng(alpha), 0xFF0000FFu},
        {"keyed bmp", EncodeBmp(keyed), 0xFFFF00FFu},
        {"bmp", EncodeBmp(alpha), 0},
        {"mask", EncodePng(mask), 0},
        {"disc", EncodePng(Disc(40, 40, kRed)), 0},
        {"track", EncodePng(DiagonalTrack(60, 14, 3, kGreen, kClear)), 0},
    };
    for (int type : {0, 2, 3, 4, 6})
      for (int filter = 0; filter <= 5; ++filter)
        cases.push_back({"type " + std::to_string(type) + " filter " + std::to_string(filter),
                         EncodePng(alpha, {type, filter}), 0});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto stream = [&] {
        ComPtr<IStream> s;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, c.file.size());
        std::memcpy(GlobalLock(memory), c.file.data(), c.file.size());
        GlobalUnlock(memory);
        EXPECT_EQ(S_OK, CreateStreamOnHGlobal(memory, TRUE, s.Put()));
        return s;
      };
      std::unique_ptr<Gdiplus::Bitmap> ours, system;
      ASSERT_EQ(S_OK, DecodeSkinImage(stream().Get(), c.key, &ours));
      ASSERT_EQ(S_OK, DecodeSkinImageWithGdiplus(stream().Get(), c.key, &system));
      ASSERT_EQ(ours->GetWidth(), system->GetWidth());
      ASSERT_EQ(ours->GetHeight(), system->GetHeight());
      ASSERT_EQ(ours->GetPixelFormat(), system->GetPixelFormat());
      const int w = int(ours->GetWidth()), h = int(ours->GetHeight());
      Gdiplus::BitmapData a, b;
      Gdiplus::Rect all(0, 0, w, h);
      ASSERT_EQ(Gdiplus::Ok, ours->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &a));
      ASSERT_EQ(Gdiplus::Ok, system->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &b));
      int differ = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t pa = static_cast<const uint32_t*>(a.Scan0)[y * a.Stride / 4 + x];
          const uint32_t pb = static_cast<const uint32_t*>(b.Scan0)[y * b.Stride / 4 + x];
          if (pa != pb && differ++ < 3) ADD_FAILURE() << x << "," << y << std::hex << " ours " << pa << " gdi+ " << pb;
        }
      EXPECT_EQ(differ, 0);
      ours->UnlockBits(&a);
      system->UnlockBits(&b);
    }
  }
  CoUninitialize();
}


}  // namespace
}  // namespace ox
