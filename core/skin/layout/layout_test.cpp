// Layouts loaded from skin packages through the real theme and draw tools
// (Wine, null driver; the screen test under Xvfb): controls hit, pressed,
// drawn and notified through a recording owner window.
#include "core/skin/layout/layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/log/testing/text_log.h"
#include "core/log/log.h"
#include "core/settings/command_ids.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/layout/slider.h"
#include "core/skin/layout/testing/fake_tools.h"
#include "core/skin/layout/testing/test_skin.h"
#include "core/skin/testing/skin_test_fixture.h"
#include "core/skin/theme/skin_theme.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

inline bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

namespace ox {
namespace {

using namespace skintest;

constexpr RECT kDesign{0, 0, 360, 200};

class LayoutTest : public SkinTestFixture {
 protected:
  // Opens the test skin as a folder and builds "main".
  ComPtr<CVXLayout> MainLayout() {
    const std::wstring path = Write(AllControlsSkin(), PackageKind::kFolder, L"skin");
    EXPECT_EQ(S_OK, theme_.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
    ComPtr<CVXLayout> layout;
    EXPECT_EQ(S_OK, theme_.CreateLayout(L"main", &layout));
    return layout;
  }
  uint32_t Id(const char16_t* name) { return commands_.Lookup(name, false); }
  // The control a press at pt goes to, as the skinned window finds it:
  // from the last control to the first, filter 7.
  static int Hit(CVXLayout* layout, POINT pt, uint32_t filter = 7) {
    for (int i = static_cast<int>(layout->controls.size()) - 1; i >= 0; --i)
      if (layout->controls[static_cast<size_t>(i)]->HitTestFiltered(pt, filter)) return i;
    return -1;
  }

  CommandIdMap commands_{CommandIdMap::kFirstFreeId};
  SkinTheme theme_{&commands_};
};

TEST_F(LayoutTest, LoadsFromEveryPackageKind) {
  for (PackageKind kind : kAllPackageKinds) {
    SCOPED_TRACE(PackageKindName(kind));
    const std::wstring path = Write(AllControlsSkin(), kind, std::wstring(L"skin_") + PackageKindName(kind));
    SkinTheme theme(&commands_);
    ASSERT_EQ(S_OK, theme.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
    ComPtr<CVXLayout> layout;
    ASSERT_EQ(S_OK, theme.CreateLayout(L"main", &layout));
    EXPECT_EQ(layout->id, L"main");
    EXPECT_EQ(layout->minWidth, 200);
    EXPECT_EQ(layout->minHeight, 100);
    EXPECT_EQ(layout->defWidth, 360);
    EXPECT_EQ(layout->defHeight, 200);
    ASSERT_NE(layout->background, nullptr);
    // The unknown type and the control with a bad "ResizeInfo" are left out.
    ASSERT_EQ(layout->controls.size(), 12u);
    const auto& c = layout->controls;
    EXPECT_NE(dynamic_cast<CVXButtonControl*>(c[0].Get()), nullptr);
    EXPECT_NE(dynamic_cast<CVXButtonCheckBox*>(c[2].Get()), nullptr);
    EXPECT_NE(dynamic_cast<CVXLabelControl*>(c[4].Get()), nullptr);
    EXPECT_NE(dynamic_cast<CVXProgressControl*>(c[5].Get()), nullptr);
    EXPECT_NE(dynamic_cast<CVXSliderControl*>(c[6].Get()), nullptr);
    EXPECT_EQ(c[0]->id, L"id.play");
    EXPECT_EQ(c[0]->commandId, Id(u"id.play"));
    EXPECT_EQ(c[0]->rect, (RECT{20, 20, 60, 40}));
    EXPECT_EQ(c[1]->state, skin::kStateDisabled);
    EXPECT_EQ(c[3]->state, skin::kStateSelected);
    EXPECT_EQ(c[4]->hitTestCode, 2);
    EXPECT_EQ(c[4]->text, L"Skin test");
    EXPECT_EQ(c[11]->state, skin::kStateHidden);
    // Two controls with one command id: the later one is found.
    EXPECT_EQ(layout->FindControl(Id(u"id.play")), c[8].Get());
    // Tools are shared by id.
    EXPECT_EQ(c[0]->background.Get(), c[1]->background.Get());
    // The vertical slider read its track image.
    auto* balance = dynamic_cast<CVXSliderControl*>(c[7].Get());
    ASSERT_NE(balance, nullptr);
    EXPECT_TRUE(balance->vertical);
    EXPECT_EQ(balance->track.width, 40);
    EXPECT_EQ(balance->track.height, 120);
    EXPECT_EQ(balance->track.first, 0);
    EXPECT_EQ(balance->track.last, 119);

    ComPtr<CVXLayout> none;
    EXPECT_EQ(E_FAIL, theme.CreateLayout(L"other", &none));
  }
}

TEST_F(LayoutTest, ALayoutOfTheParentIsBuiltWithTheParentsTools) {
  ComPtr<CVXLayout> own = MainLayout();
  ASSERT_TRUE(own);
  // A child package that defines a tool "btn" of its own but no layouts.
  SkinPackageBuilder child;
  child.Skin(SkinXml("<ImageList id=\"btn\" type=\"image\"><Image>other.png</Image></ImageList>"))
      .Png("other.png", TestImage(4, 4, kMagenta));
  const std::wstring path = Write(child, PackageKind::kFolder, L"child");
  SkinTheme theme(&commands_);
  ASSERT_EQ(S_OK, theme.Open(path.c_str(), &theme_, GENERIC_READ, nullptr));
  ComPtr<CVXLayout> layout;
  ASSERT_EQ(S_OK, theme.CreateLayout(L"main", &layout));
  ComPtr<IVXDrawTool> parentButton, childButton;
  ASSERT_EQ(S_OK, theme_.GetDrawTool(L"btn", &parentButton));
  ASSERT_EQ(S_OK, theme.GetDrawTool(L"btn", &childButton));
  EXPECT_NE(parentButton.Get(), childButton.Get());
  EXPECT_EQ(layout->controls[0]->background.Get(), parentButton.Get());
}

TEST_F(LayoutTest, AnchorsWithRealTools) {
  ComPtr<CVXLayout> layout = MainLayout();
  ASSERT_TRUE(layout);
  const auto& c = layout->controls;
  RecalcLayoutControls(layout.Get(), kDesign);
  EXPECT_EQ(c[9]->rect, (RECT{330, 5, 350, 25}));  // at the design size it stays
  // Its right foreground anchor: a 60-pixel frame at equal DPI plus 4.
  EXPECT_EQ(c[10]->rect.left, 10);
  EXPECT_EQ(c[10]->rect.right, 74);
  // 40 pixels wider: the "parent"-aligned button keeps its distance from
  // the right border.
  RecalcLayoutControls(layout.Get(), RECT{0, 0, 400, 240});
  EXPECT_EQ(c[9]->rect, (RECT{370, 5, 390, 25}));
  EXPECT_EQ(c[0]->rect, (RECT{20, 20, 60, 40}));  // no anchors: stays
}

TEST_F(LayoutTest, ControlsHitPressedAndNotifiedThroughTheirOwner) {
  ComPtr<CVXLayout> layout = MainLayout();
  ASSERT_TRUE(layout);
  RecordingOwner owner;
  ASSERT_TRUE(owner.CreateWindowFor());
  layout->SetOwner(&owner);
  const auto& c = layout->controls;

  // Hits: the later of overlapping controls first; the label is
  // see-through for presses (7) and the window (5) but has a tool tip (1);
  // the disabled button takes no press; the hidden one none at all.
  EXPECT_EQ(Hit(layout.Get(), {30, 30}), 0);
  EXPECT_EQ(Hit(layout.Get(), {230, 30}), -1);
  EXPECT_EQ(Hit(layout.Get(), {230, 30}, 5), -1);
  EXPECT_EQ(Hit(layout.Get(), {230, 30}, 1), 4);
  EXPECT_EQ(Hit(layout.Get(), {230, 30}, 8), 4);  // the caption control for frames
  EXPECT_EQ(Hit(layout.Get(), {40, 70}), -1);
  EXPECT_EQ(Hit(layout.Get(), {200, 180}, 1), -1);
  EXPECT_EQ(Hit(layout.Get(), {5, 5}), -1);

  // Press and release the play button: a click record, then the command.
  CVXControl* play = c[0].Get();
  ASSERT_TRUE(play->OnButtonDown({30, 30}));
  play->SetState(0xB, 0xB);
  play->SetState(3, 0);
  ASSERT_TRUE(play->OnButtonUp({30, 30}));
  PumpMessages();
  ASSERT_EQ(owner.notifications.size(), 3u);
  EXPECT_EQ(owner.notifications[0].code, kControlNotifyState);
  EXPECT_EQ(owner.notifications[0].newState, 0xBu);
  EXPECT_EQ(owner.notifications[1].newState, 0x8u);
  EXPECT_EQ(owner.notifications[2].code, kControlNotifyClick);
  EXPECT_EQ(owner.notifications[2].id, Id(u"id.play"));
  ASSERT_EQ(owner.commands.size(), 1u);
  EXPECT_EQ(owner.commands[0].id, Id(u"id.play"));

  // The check box toggles before its command.
  owner.stateOf = [&](UINT) { return c[2]->state; };
  ASSERT_TRUE(c[2]->OnButtonUp({110, 30}));
  PumpMessages();
  ASSERT_EQ(owner.commands.size(), 2u);
  EXPECT_EQ(owner.commands[1].id, Id(u"id.mute"));
  EXPECT_EQ(owner.commands[1].stateAtCommand, skin::kStateSelected);

  // The volume slider: a click on its track sets the value under it.
  auto* volume = dynamic_cast<CVXSliderControl*>(c[6].Get());
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(volume->thumbRegion, nullptr);  // the thumb image has transparent pixels
  owner.notifications.clear();
  EXPECT_TRUE(volume->OnButtonDown({130, 150}));
  EXPECT_EQ(volume->pos, 50);
  ASSERT_EQ(owner.notifications.size(), 1u);
  EXPECT_EQ(owner.notifications[0].code, kControlNotifySliderPos);
  EXPECT_EQ(owner.notifications[0].id, Id(u"id.volume"));
  EXPECT_EQ(owner.notifications[0].pos, 50);
  volume->OnMouseMove({150, 150}, TRUE);
  EXPECT_EQ(volume->pos, 60);
  volume->OnButtonUp({150, 150});
  PumpMessages();
  EXPECT_EQ(owner.commands.size(), 2u);  // sliders post no command

  layout->SetOwner(nullptr);
  owner.DestroyWindow();
}

TEST_F(LayoutTest, DrawsEveryControlInItsState) {
  ComPtr<CVXLayout> layout = MainLayout();
  ASSERT_TRUE(layout);
  const auto& c = layout->controls;
  auto* progress = dynamic_cast<CVXProgressControl*>(c[5].Get());
  auto* volume = dynamic_cast<CVXSliderControl*>(c[6].Get());
  auto* balance = dynamic_cast<CVXSliderControl*>(c[7].Get());
  progress->pos = 50;
  volume->pos = 25;
  balance->pos = 100;
  c[8]->SetState(skin::kStateHot, skin::kStateHot);
  MemoryCanvas canvas(360, 200);
  RecalcLayoutControls(layout.Get(), canvas.Rect());
  DrawLayoutContent(layout.Get(), canvas.dc(), canvas.Rect(), nullptr);
  GdiFlush();
  EXPECT_EQ(canvas.Rgb(5, 190), kBackRgb);
  EXPECT_EQ(canvas.Rgb(40, 30), kButtonNormal);
  EXPECT_EQ(canvas.Rgb(40, 70), kButtonDisabled);
  EXPECT_EQ(canvas.Rgb(40, 110), kButtonHot);
  EXPECT_EQ(canvas.Rgb(110, 30), kCheckOff);
  EXPECT_EQ(canvas.Rgb(110, 70), kCheckOn);
  EXPECT_EQ(canvas.Rgb(200, 180), kBackRgb);  // hidden: not drawn
  // The progress bar filled to half.
  EXPECT_EQ(canvas.Rgb(80, 110), kFillRgb);
  EXPECT_EQ(canvas.Rgb(180, 110), kTrackRgb);
  // The volume thumb at a quarter: centred on 30 + 200 / 4.
  EXPECT_EQ(canvas.Rgb(80, 150), kThumbRgb);
  EXPECT_EQ(canvas.Rgb(100, 150), kTrackRgb);
  // The balance thumb at the top of the diagonal: top right.
  const RECT thumb = balance->ThumbRect();
  EXPECT_GT((thumb.left + thumb.right) / 2, 320 + 10);
  EXPECT_LT((thumb.top + thumb.bottom) / 2, 60 + 10);

  // Pressed, and a repaint of just that control.
  c[0]->SetState(0xB, 0xB);
  const RECT clip = c[0]->rect;
  DrawLayoutContent(layout.Get(), canvas.dc(), canvas.Rect(), &clip);
  GdiFlush();
  EXPECT_EQ(canvas.Rgb(40, 30), kButtonPressed);
}

TEST_F(LayoutTest, ADiagonalTrackMovesTheThumbDiagonally) {
  ComPtr<CVXLayout> layout = MainLayout();
  ASSERT_TRUE(layout);
  auto* balance = dynamic_cast<CVXSliderControl*>(layout->controls[7].Get());
  ASSERT_NE(balance, nullptr);
  POINT last = {-1000, 100000};
  for (int pos = 0; pos <= 100; pos += 25) {
    balance->pos = pos;
    const RECT t = balance->ThumbRect();
    const POINT centre = {(t.left + t.right) / 2, (t.top + t.bottom) / 2};
    EXPECT_GT(centre.x, last.x) << pos;  // to the right
    EXPECT_LT(centre.y, last.y) << pos;  // and up
    last = centre;
  }
}

// What a window of the test layout shows, with every control kind in
// several states, saved for a person to look at (scripts/xvfb-run).
class LayoutWindow : public CVXControlHost {
 public:
  explicit LayoutWindow(CVXLayout* layout) : layout_(layout) {}
  OptResult OnEraseBkgnd(HDC) override { return 1; }
  OptResult OnPaint() override {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    const RECT client = GetClientRect();
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    DrawLayoutContent(layout_, mem, client, nullptr);
    BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    EndPaint(m_hWnd, &ps);
    return 0;
  }

 private:
  CVXLayout* layout_;
};

// Memory and time bounded by what a skin is worth: a package of about 8 KB
// whose 24 controls claim 4000 x 4000 pixels each (shaped, so each would
// want a hit region) loads within 200 MB and 2 s. Controls past the
// screen's limits are left out with a log line; the ones within them get
// their regions without a drawing of their size being kept.
TEST_F(LayoutTest, AHugeSkinLoadsInBoundedMemoryAndTime) {
  std::string style, layout = "<VXLayout id=\"main\" backgroundID=\"bg\">";
  for (int i = 0; i < 26; ++i) {
    const std::string n = std::to_string(i);
    style += "<ImageList id=\"t" + n + "\" type=\"image\"><Image>disc.png</Image></ImageList>";
    const int side = i < 24 ? 4000 : 600;
    layout += "<Control type=\"button\" id=\"id.huge." + n + "\" x=\"" + std::to_string(side / 2) + "\" y=\"" +
              std::to_string(side / 2) + "\" cx=\"" + std::to_string(side) + "\" cy=\"" + std::to_string(side) +
              "\" backgroundID=\"t" + n + "\"/>";
  }
  style += "<ImageList id=\"bg\" type=\"image\"><Image>disc.png</Image></ImageList>";
  layout += "</VXLayout>";
  SkinPackageBuilder b;
  b.Skin(SkinXml(style, layout)).Png("disc.png", Disc(24, 24, kRed));
  const std::wstring path = Write(b, PackageKind::kZip, L"huge.tqs");
  WIN32_FILE_ATTRIBUTE_DATA file;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file));
  EXPECT_LT(file.nFileSizeLow, 12000u);

  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  const test::MemoryUse before = test::StartMemoryMeasure();
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  ASSERT_EQ(S_OK, theme_.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
  ComPtr<CVXLayout> main;
  ASSERT_EQ(S_OK, theme_.CreateLayout(L"main", &main));
  QueryPerformanceCounter(&end);
  const test::MemoryUse after = test::ProcessMemory();
  SetDebugLog(nullptr);
  const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
  const double peakMb = double(test::PeakGrowth(before, after)) / 1e6;
  const double keptMb = double(after.now) / 1e6 - double(before.now) / 1e6;
  std::printf("24 controls of 4000 x 4000 and 2 of 600 x 600 from %lu bytes: %.3f s, %.1f MB at most, %.1f MB kept\n",
              file.nFileSizeLow, seconds, peakMb, keptMb);
  EXPECT_LT(seconds, 2.0);
  EXPECT_LT(peakMb, 200.0);
  EXPECT_LT(keptMb, 200.0);

  const SIZE limits = ControlSizeLimits();
  const bool fits = limits.cx >= 4000 && limits.cy >= 4000;
  EXPECT_EQ(main->controls.size(), fits ? 26u : 2u);
  if (!fits) {
    for (int i = 0; i < 24; ++i) {
      EXPECT_NE(log->Text().find("control \"id.huge." + std::to_string(i) + "\" of 4000 x 4000 is past the screen's"),
                std::string::npos)
          << log->Text();
    }
  }
  // The shaped controls within the limits hit as discs, and no drawing of
  // their size was kept to find that out.
  for (const auto& c : main->controls) {
    if (c->rect.right - c->rect.left != 600) continue;
    EXPECT_TRUE(c->HitTest(POINT{c->rect.left + 300, c->rect.top + 300}));
    EXPECT_FALSE(c->HitTest(POINT{c->rect.left + 10, c->rect.top + 10}));
    EXPECT_EQ(static_cast<CVXDrawImage*>(c->background.Get())->compositeCount(), 0u);
  }
  EXPECT_EQ(theme_.drawings()->keptPixels(), 0);
}

TEST_F(LayoutTest, ScreenShowsEveryControlKind) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  ComPtr<CVXLayout> layout = MainLayout();
  ASSERT_TRUE(layout);
  const auto& c = layout->controls;
  LayoutWindow window(layout.Get());
  const wchar_t* cls = CWnd::RegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW));
  ASSERT_TRUE(window.CreateEx(0, cls, L"layout", WS_POPUP | WS_VISIBLE, 20, 20, 400, 240, nullptr, nullptr));
  layout->SetOwner(&window);
  RecalcLayoutControls(layout.Get(), window.GetClientRect());
  // States: play pressed, its twin hot, stop disabled (from the skin), mute
  // toggled on by a click, repeat (selected in the skin) toggled off, progress at
  // 70 %, volume at 30 and balance at 80 dragged there, the hidden button
  // hidden.
  c[0]->SetState(0xB, 0xB);
  c[8]->SetState(skin::kStateHot, skin::kStateHot);
  c[2]->OnButtonUp({110, 30});
  c[3]->OnButtonUp({110, 70});
  dynamic_cast<CVXProgressControl*>(c[5].Get())->SetPos(70);
  dynamic_cast<CVXSliderControl*>(c[6].Get())->SetPos(30, TRUE);
  dynamic_cast<CVXSliderControl*>(c[7].Get())->SetPos(80, TRUE);
  window.RedrawRect(TRUE, nullptr);
  for (int i = 0; i < 20; ++i) {
    PumpMessages();
    Sleep(25);
  }
  const RECT screen = window.GetWindowRect();
  const auto pixels = test::CaptureScreen(screen);
  const int w = screen.right - screen.left, h = screen.bottom - screen.top;
  ASSERT_TRUE(test::SaveBitmap(path, w, h, pixels));
  // The picture is the layout: the pressed button's colour at its centre.
  EXPECT_EQ(pixels[static_cast<size_t>(30) * w + 40] & 0xFFFFFF, kButtonPressed);
  EXPECT_EQ(pixels[static_cast<size_t>(30) * w + 110] & 0xFFFFFF, kCheckOn);
  EXPECT_EQ(pixels[static_cast<size_t>(70) * w + 110] & 0xFFFFFF, kCheckOff);
  layout->SetOwner(nullptr);
  window.DestroyWindow();
}

}  // namespace
}  // namespace ox
