// Skinned windows on a virtual display (run through scripts/xvfb-run; the
// tests skip without OX_SCREENSHOT): a frame with a skinned menu bar docked
// at its top and a panel below, saved as a picture for a person to look at
// (and a second one with a popup of the bar open), and one drag of a
// control from one skinned window to another by real mouse input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "core/skin/window/drag_drop.h"
#include "core/skin/window/menu_bar.h"
#include "core/skin/window/testing/window_fixture.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

using namespace skintest;

const char* ScreenshotPath() { return getenv("OX_SCREENSHOT"); }

class OnScreenTest : public WindowTestBase {
 protected:
  void SetUp() override {
    if (!ScreenshotPath()) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
    WindowTestBase::SetUp();
  }
  static uint32_t Pixel(const std::vector<uint32_t>& pixels, int width, POINT pt) {
    return pixels[static_cast<size_t>(pt.y) * width + pt.x] & 0xFFFFFF;
  }
};

// Saves the screen's rectangle r next to the main picture, with a suffix.
bool SaveScreen(const RECT& r, const std::string& suffix, std::vector<uint32_t>* out = nullptr) {
  const auto pixels = test::CaptureScreen(r);
  std::string path = ScreenshotPath();
  if (!suffix.empty()) path.insert(path.rfind('.'), suffix);
  if (out) *out = pixels;
  return test::SaveBitmap(path.c_str(), r.right - r.left, r.bottom - r.top, pixels);
}

TEST_F(OnScreenTest, FrameWithMenuBarAndPanel) {
  MakeFrame(20, 20, 360, 224);
  CVXMenuBar bar;
  CVXWindow panel;
  ASSERT_TRUE(bar.Create(&theme_, L"menubar", WS_VISIBLE, &frame_, 0xE830));
  ASSERT_TRUE(panel.Create(&theme_, L"panel", WS_VISIBLE, &frame_, AFX_IDW_PANE_FIRST));
  bar.dockStyle = 0x2000;
  HMENU file = CreatePopupMenu(), view = CreatePopupMenu(), help = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 5001, L"&Open...");
  AppendMenuW(file, MF_STRING, 5002, L"E&xit");
  AppendMenuW(view, MF_STRING | MF_CHECKED, 5101, L"&Always on top");
  AppendMenuW(view, MF_STRING, 5102, L"&Full screen");
  AppendMenuW(help, MF_STRING, 5301, L"&About");
  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"&View");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
  ASSERT_EQ(bar.SetMenu(menu, &frame_, Id(u"id.menu.item")), S_OK);
  for (UINT id : {5001, 5002, 5101, 5102, 5301}) frame_.Handle(id);
  frame_.RecalcLayout();
  // Hot "View", pressed play, disabled stop, checked mute, the title's text.
  bar.SetHotControl(2);
  panel.GetControlAt(0)->SetState(0xB, 0xB);
  panel.GetControlAt(1)->SetState(3, 1);
  panel.GetControlAt(2)->SetState(4, 4);
  Pump(300);
  const RECT screen = frame_.GetWindowRect();
  const int w = screen.right - screen.left;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(SaveScreen(screen, "", &pixels));
  EXPECT_EQ(Pixel(pixels, w, {350, 4}), kBarRgb);
  EXPECT_EQ(Pixel(pixels, w, {200, 24 + 80}), kPanelRgb);
  EXPECT_EQ(Pixel(pixels, w, {40, 24 + 30}), kKeyPressed);
  EXPECT_EQ(Pixel(pixels, w, {100, 24 + 30}), kKeyDisabled);
  EXPECT_EQ(Pixel(pixels, w, {160, 24 + 30}), kKeySelected);
  const POINT viewCentre = Centre(bar.GetControlAt(2));
  EXPECT_EQ(Pixel(pixels, w, {viewCentre.x, 2}), kKeyHot);

  // Alt+V opens "View" with the system's popup; the picture is taken from
  // a timer while it is open, then the popup and the menu mode end.
  static RECT s_shot;
  static HWND s_bar;
  s_shot = {screen.left, screen.top, screen.right, screen.bottom + 80};
  s_bar = bar.m_hWnd;
  SetTimer(nullptr, 0, 600, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SaveScreen(s_shot, "_popup");
    EndMenu();
    PostMessageW(s_bar, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  LRESULT result = 0;
  EXPECT_TRUE(bar.OnOwnerWndMsg(WM_SYSCOMMAND, SC_KEYMENU, 'v', &result));
  EXPECT_FALSE(bar.InMenuMode());
  frame_.DestroyWindow();
}


// Hands the picture to the system's helper; keeps it when that refuses.
class FallbackHelper : public ComObject<FallbackHelper, IDragSourceHelper> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<FallbackHelper, IDragSourceHelper>(IID_IDragSourceHelper)};
  ~FallbackHelper() override {
    if (kept_) DeleteObject(kept_);
  }
  HRESULT STDMETHODCALLTYPE InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) override {
    ++pictures;
    ComPtr<IDragSourceHelper> system;
    HRESULT hr = CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_ALL, IID_IDragSourceHelper,
                                  reinterpret_cast<void**>(system.Put()));
    if (SUCCEEDED(hr)) hr = system->InitializeFromBitmap(image, data);
    char text[96];
    snprintf(text, sizeof text, "the system's helper answered 0x%08lX", static_cast<unsigned long>(hr));
    verdict = text;
    if (FAILED(hr)) kept_ = image->hbmpDragImage;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InitializeFromWindow(HWND, POINT*, IDataObject*) override { return E_NOTIMPL; }
  int pictures = 0;
  std::string verdict;

 private:
  HBITMAP kept_ = nullptr;
};

TEST_F(OnScreenTest, DragsAControlToAnotherWindow) {
  MakeFrame(20, 20, 760, 220);
  RecordingDragWindow left, right;
  ASSERT_TRUE(left.Create(&theme_, L"panel", WS_VISIBLE, &frame_, 0xE850));
  ASSERT_TRUE(right.Create(&theme_, L"panel", WS_VISIBLE, &frame_, 0xE851));
  left.MoveWindow(0, 0, 360, 200);
  right.MoveWindow(400, 10, 360, 200);
  // The system's drag-image helper draws the picture when it takes it;
  // where it refuses (Wine), the seam's helper keeps the picture and the
  // drag runs without one.
  auto helper = make_com<FallbackHelper>();
  DragImageHelperFactory previous = SetDragImageHelperFactory([&](ComPtr<IDragSourceHelper>* out) {
    *out = RetainCom<IDragSourceHelper>(helper.Get());
    return S_OK;
  });
  CVXDropSource shared;
  for (RecordingDragWindow* p : {&left, &right}) {
    p->dataSource.dragSource = &shared;
    p->dropTarget.dragSource = &shared;
    p->dropTarget.targetWindow = p;
    ASSERT_TRUE(p->dropTarget.Register(p));
  }
  Pump(200);

  // Press "video" on the left, move out of it and over to the right
  // window's "play", release there (the window is see-through for the
  // mouse outside its controls, so drops land on controls).
  const POINT target = Centre(right.GetControlAt(0));
  POINT from = Centre(left.GetControlAt(5)), to = target;
  ClientToScreen(left.m_hWnd, &from);
  ClientToScreen(right.m_hWnd, &to);
  std::thread mouse = test::StartMouseDrag(from, to);
  Pump(3000);
  mouse.join();
  Pump(200);
  SetDragImageHelperFactory(previous);
  std::cout << "[ info ] drag image: " << helper->verdict << "\n";
  ASSERT_EQ(helper->pictures, 1);
  ASSERT_EQ(right.drops.size(), 1u);
  EXPECT_EQ(right.drops[0].source, &left);
  EXPECT_EQ(right.drops[0].index, 5);
  EXPECT_NEAR(right.drops[0].at.x, target.x, 2);
  EXPECT_NEAR(right.drops[0].at.y, target.y, 2);
  EXPECT_TRUE(left.drops.empty());
  frame_.DestroyWindow();
}

}  // namespace
}  // namespace ox
