#include "core/skin/theme/skin_theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "common/log/testing/text_log.h"
#include "core/log/log.h"
#include "core/settings/command_ids.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/draw/draw_text.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/testing/skin_test_fixture.h"
#include "core/skin/testing/test_images.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using namespace skintest;

// A strip of four frames and the tools that use it.
const std::string kStyle =
    "<ImageList id=\"btn\" type=\"image\" count=\"4\"><Image>strip.png</Image>"
    "<ImageStateRef>btnStates</ImageStateRef></ImageList>"
    "<ImageList id=\"btn2\" type=\"image\" count=\"4\"><Image>strip.png</Image></ImageList>"
    "<ImageList id=\"keyed\" type=\"image\" count=\"4\"><Image keyColor=\"#FF0000\">strip.png</Image></ImageList>"
    "<ImageList id=\"label\" type=\"text\" align=\"left\"><TextStateRef>labelColors</TextStateRef></ImageList>"
    "<ImageList id=\"nofile\" type=\"image\"><Image>missing.png</Image></ImageList>"
    "<ImageList id=\"odd\" type=\"shape\"><Image>strip.png</Image></ImageList>"
    "<ImageStates id=\"btnStates\"><State type=\"Normal\" index=\"0\"/><State type=\"Pressed\" index=\"2\"/></ImageStates>"
    "<TextStates id=\"labelColors\"><State type=\"Normal\" color=\"#0000FF\"/></TextStates>";
const std::string kLayouts = "<VXLayout id=\"main\" backgroundID=\"btn\"/>";

class SkinThemeTest : public SkinTestFixture {
 protected:
  static SkinPackageBuilder Standard() {
    SkinPackageBuilder b;
    b.Skin(SkinXml(kStyle, kLayouts)).Png("strip.png", SolidStrip(10, 10, 4, false, {kRed, kGreen, kBlue, kYellow}));
    return b;
  }

  CommandIdMap commands_{CommandIdMap::kFirstFreeId};
};

TEST_F(SkinThemeTest, OpensFromEveryPackageKindAndCachesTools) {
  for (PackageKind kind : kAllPackageKinds) {
    SCOPED_TRACE(PackageKindName(kind));
    const std::wstring path = Write(Standard(), kind, std::wstring(L"skin_") + PackageKindName(kind));
    SkinTheme theme(&commands_);
    ASSERT_EQ(S_OK, theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
    EXPECT_EQ(path, theme.path());
    EXPECT_EQ(&commands_, theme.commands());

    ComPtr<IVXDrawTool> a, b, text;
    ASSERT_EQ(S_OK, theme.GetDrawTool(L"btn", &a));
    ASSERT_EQ(S_OK, theme.GetDrawTool(L"btn", &b));
    EXPECT_EQ(a.Get(), b.Get());  // one shared object per id
    SIZE size = {};
    a->GetSize(&size, nullptr);
    EXPECT_EQ(10, size.cx);
    EXPECT_EQ(10, size.cy);
    EXPECT_FALSE(a->IsTextTool());
    ASSERT_EQ(S_OK, theme.GetDrawTool(L"label", &text));
    EXPECT_TRUE(text->IsTextTool());
    EXPECT_EQ(L"label", text->GetId());

    // Tools naming one file share one prepared image; another key colour
    // is another image.
    ComPtr<IVXDrawTool> twin, keyed;
    ASSERT_EQ(S_OK, theme.GetDrawTool(L"btn2", &twin));
    ASSERT_EQ(S_OK, theme.GetDrawTool(L"keyed", &keyed));
    auto* ia = static_cast<CVXDrawImage*>(a.Get());
    EXPECT_EQ(ia->image(), static_cast<CVXDrawImage*>(twin.Get())->image());
    EXPECT_NE(ia->image(), static_cast<CVXDrawImage*>(keyed.Get())->image());
    // Frame tables are shared and inherited.
    ComPtr<CVXImageState> states;
    ASSERT_EQ(S_OK, theme.GetImageState(L"btnStates", &states));
    EXPECT_EQ(states.Get(), ia->states());
    EXPECT_EQ(2, states->Entry(kSkinStatePressed | kSkinStateHot).frameIndex);
    EXPECT_EQ(0, states->Entry(kSkinStateDisabled).frameIndex);

    // After Close and Open the same id gives a new object.
    const IVXDrawTool* old = a.Get();
    a.Reset();
    b.Reset();
    twin.Reset();
    keyed.Reset();
    EXPECT_EQ(S_OK, theme.Close());
    EXPECT_FALSE(theme.IsOpen());
    EXPECT_EQ(E_POINTER, theme.GetDrawTool(L"btn", &a));
    ASSERT_EQ(S_OK, theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
    ComPtr<IVXDrawTool> again;
    ASSERT_EQ(S_OK, theme.GetDrawTool(L"btn", &again));
    EXPECT_NE(nullptr, again.Get());
    (void)old;  // the old object may have been freed: compare the caches instead
    ComPtr<IVXDrawTool> again2;
    ASSERT_EQ(S_OK, theme.GetDrawTool(L"btn", &again2));
    EXPECT_EQ(again.Get(), again2.Get());
  }
}

TEST_F(SkinThemeTest, OpenErrors) {
  // No Skin.xml: the stream's error.
  SkinPackageBuilder none;
  const std::wstring noSkin = Write(none, PackageKind::kFolder, L"noskin");
  SkinTheme theme(&commands_);
  EXPECT_TRUE(FAILED(theme.Open(noSkin.c_str(), nullptr, GENERIC_READ, nullptr)));
  EXPECT_FALSE(theme.IsOpen());
  EXPECT_TRUE(theme.path().empty());

  // Malformed Skin.xml: the parser's error, no path.
  SkinPackageBuilder bad;
  bad.Skin("<VXTheme><VXStyle></VXTheme>");
  const std::wstring malformed = Write(bad, PackageKind::kZip, L"bad.zip");
  const HRESULT hr = theme.Open(malformed.c_str(), nullptr, GENERIC_READ, nullptr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(theme.path().empty());
  EXPECT_FALSE(theme.IsOpen());

  // Packages for another format or product.
  SkinPackageBuilder format2 = Standard();
  format2.Properties(SkinProperties(2));
  EXPECT_EQ(CAB_E_FORMAT, theme.Open(Write(format2, PackageKind::kArchive, L"f2.vxcb").c_str(), nullptr,
                                     GENERIC_READ, nullptr));
  SkinPackageBuilder product = Standard();
  product.Properties(SkinProperties(1, "AB12, CD34"));
  const std::wstring productPath = Write(product, PackageKind::kFolder, L"product");
  EXPECT_EQ(CAB_E_PRODUCT, theme.Open(productPath.c_str(), nullptr, GENERIC_READ, L"ZZ99"));
  EXPECT_EQ(S_OK, theme.Open(productPath.c_str(), nullptr, GENERIC_READ, L"cd34"));
  // Without a product id only the format is checked.
  EXPECT_EQ(S_OK, theme.Open(productPath.c_str(), nullptr, GENERIC_READ, nullptr));
  EXPECT_EQ(E_FAIL, theme.Open((dir_ + L"\\absent").c_str(), nullptr, GENERIC_READ, nullptr));
}

TEST_F(SkinThemeTest, LookupErrors) {
  SkinTheme theme(&commands_);
  ComPtr<IVXDrawTool> tool;
  ComPtr<IXMLDOMElement> node;
  EXPECT_EQ(E_POINTER, theme.GetDrawTool(L"btn", &tool));  // closed
  EXPECT_EQ(E_POINTER, theme.FindNode(kSkinToolPath, L"btn", &node));
  ComPtr<IStream> stream;
  EXPECT_EQ(E_FAIL, theme.OpenStream(L"strip.png", &stream, GENERIC_READ));
  ASSERT_EQ(S_OK, theme.Open(Write(Standard(), PackageKind::kFolder, L"s").c_str(), nullptr, GENERIC_READ, nullptr));
  EXPECT_EQ(E_FAIL, theme.GetDrawTool(L"", &tool));
  EXPECT_EQ(E_FAIL, theme.GetDrawTool(nullptr, &tool));
  EXPECT_EQ(E_FAIL, theme.GetDrawTool(L"absent", &tool));
  EXPECT_EQ(E_FAIL, theme.GetDrawTool(L"BTN", &tool));  // ids are exact
  EXPECT_EQ(E_NOINTERFACE, theme.GetDrawTool(L"odd", &tool));
  // A tool whose image is missing fails with the stream's error, each time.
  const HRESULT first = theme.GetDrawTool(L"nofile", &tool);
  EXPECT_TRUE(FAILED(first));
  EXPECT_EQ(first, theme.GetDrawTool(L"nofile", &tool));
  EXPECT_EQ(S_OK, theme.OpenStream(L"strip.png", &stream, GENERIC_READ));
}

// Ids are compared with the file's attributes, never put into a query: an id
// holding a double quote is never found, and cannot select another element.
TEST_F(SkinThemeTest, IdWithQuoteIsNeverFound) {
  SkinPackageBuilder b = Standard();
  b.Skin(SkinXml(kStyle + "<ImageList id='q\"t' type=\"image\"><Image>strip.png</Image></ImageList>", kLayouts));
  SkinTheme theme(&commands_);
  ASSERT_EQ(S_OK, theme.Open(Write(b, PackageKind::kFolder, L"q").c_str(), nullptr, GENERIC_READ, nullptr));
  ComPtr<IVXDrawTool> tool;
  EXPECT_EQ(E_FAIL, theme.GetDrawTool(L"q\"t", &tool));
  for (const wchar_t* id : {L"x\"]|//ImageList[@id=\"btn", L"x\" or @id=\"btn", L"btn\""}) {
    EXPECT_EQ(E_FAIL, theme.GetDrawTool(id, &tool)) << id;
    ComPtr<IXMLDOMElement> node;
    EXPECT_EQ(E_FAIL, theme.FindNode(kSkinToolPath, id, &node));
    SkinTheme* owner = nullptr;
    EXPECT_EQ(E_FAIL, theme.FindLayout(L"main\" or @id=\"x", &node, &owner));
  }
  EXPECT_EQ(S_OK, theme.GetDrawTool(L"btn", &tool));
}

TEST_F(SkinThemeTest, ParentThemes) {
  // The parent holds "btn", "label", "main" and a layout "only"; the child
  // defines "btn" again, a text tool using the parent's colour table, and
  // its own layout.
  SkinPackageBuilder parentPkg = Standard();
  parentPkg.Skin(SkinXml(kStyle, kLayouts + "<VXLayout id=\"only\"/>"));
  SkinPackageBuilder childPkg;
  childPkg.Skin(SkinXml("<ImageList id=\"btn\" type=\"image\"><Image>other.png</Image></ImageList>"
                        "<ImageList id=\"label2\" type=\"text\"><TextStateRef>labelColors</TextStateRef></ImageList>",
                        "<VXLayout id=\"childLayout\"/>"))
      .Png("other.png", SolidStrip(6, 6, 1, false, {kCyan}));
  SkinTheme parent(&commands_), child(&commands_);
  ASSERT_EQ(S_OK, parent.Open(Write(parentPkg, PackageKind::kZip, L"p.zip").c_str(), nullptr, GENERIC_READ, nullptr));
  ASSERT_EQ(S_OK, child.Open(Write(childPkg, PackageKind::kArchive, L"c.vxcb").c_str(), &parent, GENERIC_READ, nullptr));
  EXPECT_EQ(&parent, child.parent());

  // A tool only in the parent is made and cached by the parent.
  ComPtr<IVXDrawTool> fromChild, fromParent;
  ASSERT_EQ(S_OK, child.GetDrawTool(L"btn2", &fromChild));
  ASSERT_EQ(S_OK, parent.GetDrawTool(L"btn2", &fromParent));
  EXPECT_EQ(fromChild.Get(), fromParent.Get());
  ComPtr<IXMLDOMElement> node;
  EXPECT_EQ(E_FAIL, child.FindNode(kSkinToolPath, L"btn2", &node));
  // The child's own "btn" wins over the parent's.
  ASSERT_EQ(S_OK, child.GetDrawTool(L"btn", &fromChild));
  ASSERT_EQ(S_OK, parent.GetDrawTool(L"btn", &fromParent));
  EXPECT_NE(fromChild.Get(), fromParent.Get());
  SIZE size = {};
  fromChild->GetSize(&size, nullptr);
  EXPECT_EQ(6, size.cx);
  // Text colour tables are looked up only in the tool's own theme.
  EXPECT_TRUE(FAILED(child.GetDrawTool(L"label2", &fromChild)));
  // A layout found only in the parent is built by the parent.
  SkinTheme* owner = nullptr;
  ASSERT_EQ(S_OK, child.FindLayout(L"only", &node, &owner));
  EXPECT_EQ(&parent, owner);
  ASSERT_EQ(S_OK, child.FindLayout(L"childLayout", &node, &owner));
  EXPECT_EQ(&child, owner);
  EXPECT_EQ(E_FAIL, child.FindLayout(L"none", &node, &owner));
  EXPECT_EQ(nullptr, owner);
}

// A parent chain that leads back to the theme being opened is cut at open
// (and logged): lookups of unknown ids end instead of recursing for ever.
TEST_F(SkinThemeTest, ParentCyclesAreCutAndLogged) {
  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  const std::wstring path = Write(Standard(), PackageKind::kFolder, L"cyc");
  SkinTheme a(&commands_), b(&commands_), c(&commands_);

  // Itself as parent.
  ASSERT_EQ(S_OK, a.Open(path.c_str(), &a, GENERIC_READ, nullptr));
  EXPECT_EQ(nullptr, a.parent());

  // Two themes: b's parent is a, then a is reopened with b as parent.
  ASSERT_EQ(S_OK, b.Open(path.c_str(), &a, GENERIC_READ, nullptr));
  ASSERT_EQ(S_OK, a.Open(path.c_str(), &b, GENERIC_READ, nullptr));
  // (Asserted: with the cycle left in place the lookups below would not end.)
  ASSERT_EQ(nullptr, a.parent());
  ComPtr<IVXDrawTool> tool;
  EXPECT_EQ(E_FAIL, b.GetDrawTool(L"unknown", &tool));
  SkinTheme* owner = nullptr;
  ComPtr<IXMLDOMElement> node;
  EXPECT_EQ(E_FAIL, b.FindLayout(L"unknown", &node, &owner));

  // Three themes: c -> b -> a, then a reopened with c.
  ASSERT_EQ(S_OK, b.Open(path.c_str(), &a, GENERIC_READ, nullptr));
  ASSERT_EQ(S_OK, c.Open(path.c_str(), &b, GENERIC_READ, nullptr));
  ASSERT_EQ(S_OK, a.Open(path.c_str(), &c, GENERIC_READ, nullptr));
  ASSERT_EQ(nullptr, a.parent());
  EXPECT_EQ(E_FAIL, c.GetDrawTool(L"unknown", &tool));
  EXPECT_EQ(&b, c.parent());

  const std::string text = log->Text();
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("SKIN: ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(3u, lines) << text;
  EXPECT_NE(std::string::npos, text.find("parent theme chain")) << text;
  SetDebugLog(nullptr);
}

// A skin whose image would inflate to 1 GiB from a package of 1 MB (made by
// tests/packages/make_packages.py): the theme opens and finds its layout,
// the tool of that image fails at once with the reason, and the log names
// the entry.
TEST_F(SkinThemeTest, AnImageInflatingPastItsBoundsFailsItsToolOnly) {
  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  const std::string bomb = test::DataPath("packages\\bomb.zip");
  const std::wstring path(bomb.begin(), bomb.end());
  SkinTheme theme(&commands_);
  ASSERT_EQ(S_OK, theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
  const test::MemoryUse before = test::StartMemoryMeasure();
  ComPtr<IVXDrawTool> tool;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), theme.GetDrawTool(L"big", &tool));
  ComPtr<IXMLDOMElement> layout;
  SkinTheme* owner = nullptr;
  EXPECT_EQ(S_OK, theme.FindLayout(L"main", &layout, &owner));
  EXPECT_LT(test::PeakGrowth(before, test::ProcessMemory()), size_t(32) << 20);
  SetDebugLog(nullptr);
  EXPECT_NE(std::string::npos, log->Text().find("entry \"big.png\" inflates to 1073741824 bytes")) << log->Text();
}

// A picture is bounded by the size its header declares, before a pixel is
// decoded: a 12000 x 12000 picture in a small package fails its tool at
// once with a line naming it, and the package's other pictures still load.
TEST_F(SkinThemeTest, APicturePastTheScreensLimitIsRefusedFromItsHeader) {
  SkinPackageBuilder b = Standard();
  b.Entry("huge.png", EncodeSolidPng(12000, 12000, 9));
  b.Skin(SkinXml(kStyle + "<ImageList id=\"huge\" type=\"image\"><Image>huge.png</Image></ImageList>", kLayouts));
  const std::wstring path = Write(b, PackageKind::kZip, L"huge_picture.tqs");
  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  SkinTheme theme(&commands_);
  ASSERT_EQ(S_OK, theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
  const test::MemoryUse before = test::StartMemoryMeasure();
  ComPtr<IVXDrawTool> huge, strip;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), theme.GetDrawTool(L"huge", &huge));
  const size_t peak = test::PeakGrowth(before, test::ProcessMemory());
  ASSERT_EQ(S_OK, theme.GetDrawTool(L"btn", &strip));
  SetDebugLog(nullptr);
  std::printf("a picture declaring 12000 x 12000: %.1f MB at most\n", double(peak) / 1e6);
  EXPECT_LT(peak, size_t(32) << 20);
  EXPECT_NE(std::string::npos, log->Text().find("picture \"huge.png\" declares 12000 x 12000 pixels, past the "
                                                "screen's limit"))
      << log->Text();
  EXPECT_EQ(theme.pictures().usedPixels(), 40 * 10);  // the strip alone
}

// The pictures of one theme share a budget of decoded pixels (eight screens'
// worth): eight pictures each within the screen's limit, together far past
// it, load while the budget lasts and are refused after it, each refusal
// named; another theme has a budget of its own, and closing gives it back.
TEST_F(SkinThemeTest, ThePicturesOfAThemeShareABudget) {
  ASSERT_EQ(PictureBudgetPixels(), 8 * ScreenPixels());
  const int side = int(std::sqrt(double(PicturePixelLimit()))) - 8;  // just within a picture's limit
  const int64_t each = int64_t(side) * side;
  const int fit = int(PictureBudgetPixels() / each);
  ASSERT_GE(fit, 2);
  ASSERT_LT(fit, 8);
  std::string style;
  SkinPackageBuilder b;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    style += "<ImageList id=\"p" + n + "\" type=\"image\"><Image>p" + n + ".png</Image></ImageList>";
    b.Entry("p" + n + ".png", EncodeSolidPng(side, side, uint8_t(i)));
  }
  b.Skin(SkinXml(style, kLayouts));
  const std::wstring path = Write(b, PackageKind::kZip, L"budget.tqs");
  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  const test::MemoryUse before = test::StartMemoryMeasure();
  {
    SkinTheme theme(&commands_), other(&commands_);
    ASSERT_EQ(S_OK, theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
    std::vector<ComPtr<IVXDrawTool>> tools(8);
    for (int i = 0; i < 8; ++i) {
      const std::wstring id = L"p" + std::to_wstring(i);
      EXPECT_EQ(i < fit ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), theme.GetDrawTool(id.c_str(), &tools[i]))
          << i;
    }
    EXPECT_EQ(theme.pictures().usedPixels(), fit * each);
    ASSERT_EQ(S_OK, other.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
    ComPtr<IVXDrawTool> first;
    EXPECT_EQ(S_OK, other.GetDrawTool(L"p7", &first));
    other.Close();
    EXPECT_EQ(other.pictures().usedPixels(), 0);
  }
  const size_t peak = test::PeakGrowth(before, test::ProcessMemory());
  SetDebugLog(nullptr);
  std::printf("eight pictures of %d x %d, %d within the budget: %.1f MB at most\n", side, side, fit,
              double(peak) / 1e6);
  // What fits, decoded once more while it is made: far below the eight.
  EXPECT_LT(peak, size_t(fit + 3) * size_t(each) * 4 + (size_t(32) << 20));
  for (int i = fit; i < 8; ++i) {
    EXPECT_NE(std::string::npos, log->Text().find("picture \"p" + std::to_string(i) + ".png\" of " +
                                                  std::to_string(side) + " x " + std::to_string(side) +
                                                  " pixels would pass the package's budget"))
        << i << log->Text();
  }
}

}  // namespace
}  // namespace ox
