// The skinned window in a frame (Wine, null driver): hit test, hover and
// presses through posted mouse messages, commands routed to the frame,
// command state after an idle pass and from its timer, tool-tip texts,
// docking as a bar, rows, child windows and control effects.
#include "core/skin/window/vx_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "core/skin/window/control_effect.h"
#include "core/skin/window/testing/window_fixture.h"
#include "framework/tooltip/tooltip.h"

inline bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

namespace ox {
namespace {

using namespace skintest;

constexpr uint32_t kPressedHot = 0xB;

class SkinWindowTest : public WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    play_ = Id(u"id.play");
    stop_ = Id(u"id.stop");
    mute_ = Id(u"id.mute");
    title_ = Id(u"id.title");
    clock_ = Id(u"id.clock");
    video_ = Id(u"id.video");
    MakeFrame();
    ASSERT_TRUE(window_.Create(&theme_, L"panel", WS_VISIBLE, &frame_, AFX_IDW_PANE_FIRST));
    window_.MoveWindow(0, 0, 360, 200);
    Pump();
  }
  CVXControl* C(int i) { return window_.GetControlAt(i); }
  // The window at a client point, as the system asks it.
  LRESULT HitAt(POINT pt) {
    ClientToScreen(window_.m_hWnd, &pt);
    return window_.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  }
  void Post(UINT message, POINT pt, WPARAM wParam = 0) { window_.PostMessage(message, wParam, At(pt)); }

  uint32_t play_, stop_, mute_, title_, clock_, video_;
  CVXWindow window_;
};

TEST_F(SkinWindowTest, HitTestIsSeeThroughOutsideControls) {
  EXPECT_EQ(window_.GetControlCount(), 8);
  EXPECT_EQ(HitAt(Centre(C(0))), HTCLIENT);        // a button
  EXPECT_EQ(HitAt({200, 80}), HTTRANSPARENT);       // nothing there
  EXPECT_EQ(HitAt(Centre(C(3))), HTTRANSPARENT);  // a label
  EXPECT_EQ(window_.HitTestControl(Centre(C(1)), kHitFilterMouse), 1);
}

TEST_F(SkinWindowTest, HoverFollowsPostedMouseMoves) {
  Post(WM_MOUSEMOVE, Centre(C(0)));
  Pump();
  EXPECT_EQ(window_.GetHotIndex(), 0);
  EXPECT_EQ(C(0)->state, skin::kStateHot);
  Post(WM_MOUSEMOVE, Centre(C(1)));
  Pump();
  EXPECT_EQ(window_.GetHotIndex(), 1);
  EXPECT_EQ(C(0)->state, 0u);
  EXPECT_EQ(C(1)->state, skin::kStateHot);
  Post(WM_MOUSEMOVE, {200, 80});
  Pump();
  EXPECT_EQ(window_.GetHotIndex(), -1);
  Post(WM_MOUSEMOVE, Centre(C(0)));
  window_.PostMessage(WM_MOUSELEAVE);
  Pump();
  EXPECT_EQ(window_.GetHotIndex(), -1);
  EXPECT_EQ(C(0)->state, 0u);
}

// The press loop takes the messages queued behind the button press.
TEST_F(SkinWindowTest, PressFiresOnceOnlyWhenReleasedOverTheButton) {
  frame_.Handle(play_);
  const POINT on = Centre(C(0)), off = {200, 80};
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, POINT>> after;  // messages after the press
    size_t fired;
  } cases[] = {
      {"release on", {{WM_LBUTTONUP, on}}, 1},
      {"off, on, release", {{WM_MOUSEMOVE, off}, {WM_MOUSEMOVE, on}, {WM_LBUTTONUP, on}}, 1},
      {"release off", {{WM_MOUSEMOVE, off}, {WM_LBUTTONUP, off}}, 0},
      {"escape", {{WM_KEYDOWN, {}}, {WM_LBUTTONUP, on}}, 0},
      {"right button", {{WM_RBUTTONDOWN, on}, {WM_LBUTTONUP, on}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.commands.clear();
    Post(WM_LBUTTONDOWN, on, MK_LBUTTON);
    for (const auto& [message, pt] : c.after) {
      if (message == WM_KEYDOWN)
        window_.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
      else
        Post(message, pt);
    }
    Pump();
    EXPECT_EQ(frame_.commands.size(), c.fired);
    EXPECT_EQ(window_.GetPressedIndex(), -1);
    EXPECT_EQ(C(0)->state & skin::kStateBaseMask, 0u);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

// A message dispatched by the press loop destroys the frame, and with it
// the self-deleting skinned window: the loop ends and nothing is written
// into the freed window.
TEST_F(SkinWindowTest, PressLoopEndsWhenADispatchedMessageDestroysTheWindow) {
  using Watched = FreedWatch<CVXWindow>;
  auto* panel = Watched::Make();
  ASSERT_TRUE(panel->Create(&theme_, L"panel", WS_VISIBLE, &frame_, AFX_IDW_PANE_FIRST + 1));
  panel->MoveWindow(0, 0, 360, 200);
  Pump();
  constexpr UINT kDestroyFrame = WM_APP + 1;
  frame_.onMessage[kDestroyFrame] = [this] {
    frame_.DestroyWindow();
    return LRESULT(0);
  };
  const POINT on = Centre(panel->GetControlAt(0));
  panel->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(on));
  frame_.PostMessage(kDestroyFrame);
  // The release a loop that went on would wait for.
  PostThreadMessageW(GetCurrentThreadId(), WM_LBUTTONUP, 0, At(on));
  Pump();
  ASSERT_TRUE(Watched::Freed());
  EXPECT_TRUE(Watched::Unchanged());
  Watched::Free();
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SkinWindowTest, MovingOffAndBackShowsPressedOnlyOverTheButton) {
  const POINT on = Centre(C(0)), off = {200, 80};
  std::vector<uint32_t> states;
  window_.AddNotify(kControlNotifyState, play_, play_, [&](UINT, NMHDR* h, LRESULT*) {
    states.push_back(reinterpret_cast<ControlStateNotify*>(h)->newState);
    return true;
  });
  Post(WM_LBUTTONDOWN, on, MK_LBUTTON);
  Post(WM_MOUSEMOVE, off, MK_LBUTTON);
  Post(WM_MOUSEMOVE, on, MK_LBUTTON);
  Post(WM_LBUTTONUP, on);
  Pump();
  // Hot, pressed and hot, normal (off), pressed and hot, released (hot).
  EXPECT_EQ(states, (std::vector<uint32_t>{skin::kStateHot, kPressedHot, 0, kPressedHot, skin::kStateHot}));
}

TEST_F(SkinWindowTest, CommandStateAfterAnIdlePass) {
  frame_.Handle(play_);
  frame_.Handle(stop_);
  frame_.AddUpdate(stop_, [](CCmdUI* ui) { ui->Enable(FALSE); });
  frame_.AddUpdate(mute_, [](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(1);
  });
  frame_.AddUpdate(title_, [](CCmdUI* ui) { ui->SetText(L"Now playing"); });
  C(0)->SetState(skin::kStateBaseMask, skin::kStateDisabled);  // enabled again by the pass
  window_.AddCommand(video_, [] {});                              // the window's own handler
  app_.OnIdle(0);
  EXPECT_EQ(C(0)->state, skin::kStateNormal);
  EXPECT_EQ(C(1)->state, skin::kStateDisabled);
  EXPECT_EQ(C(2)->state, skin::kStateSelected);
  EXPECT_EQ(C(3)->text, L"Now playing");
  EXPECT_EQ(C(4)->state, skin::kStateDisabled);  // no handler anywhere
  EXPECT_EQ(C(5)->state, skin::kStateNormal);    // handled by the window itself

  // A derived window's hook for all controls comes first.
  int hooked = 0;
  window_.AddEntry(kUpdateAllControlsCode, 0, 0, [&](UINT, void*) { return ++hooked > 0; });
  EXPECT_TRUE(window_.UpdateCmdUI(0, TRUE));
  EXPECT_EQ(hooked, 8);
}

TEST_F(SkinWindowTest, ClickedCommandsReachTheFrame) {
  frame_.Handle(play_);
  Post(WM_LBUTTONDOWN, Centre(C(0)), MK_LBUTTON);
  Post(WM_LBUTTONUP, Centre(C(0)));
  Pump();
  EXPECT_EQ(frame_.commands, (std::vector<UINT>{play_}));
  // A checkbox toggles, then its command goes the same way.
  frame_.Handle(mute_);
  Post(WM_LBUTTONDOWN, Centre(C(2)), MK_LBUTTON);
  Post(WM_LBUTTONUP, Centre(C(2)));
  Pump();
  EXPECT_EQ(frame_.commands.back(), mute_);
  EXPECT_TRUE(C(2)->state & skin::kStateSelected);
}

TEST_F(SkinWindowTest, ClockControlIsRefreshedByItsTimer) {
  // The panel's "id.clock" refreshes every second.
  int updates = 0;
  frame_.AddUpdate(clock_, [&](CCmdUI*) { ++updates; });
  Pump(1300);
  EXPECT_GE(updates, 1);
  EXPECT_LE(updates, 2);
}

TEST_F(SkinWindowTest, ToolTipTextsComeFromTheFrame) {
  frame_.tips[play_] = L"Play";
  frame_.tips[title_] = L"Title";
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  CWnd& wnd = window_;
  ASSERT_EQ(wnd.OnToolHitTest(Centre(C(0)), &info), static_cast<INT_PTR>(play_));
  EXPECT_EQ(info.uId, play_);
  EXPECT_EQ(info.lpszText, LPSTR_TEXTCALLBACKW);
  EXPECT_EQ(info.uFlags, kControlToolFlags);
  EXPECT_EQ(info.rect, C(0)->rect);
  EXPECT_EQ(wnd.OnToolHitTest({200, 80}, &info), -1);

  // Through the thread's tool tip, as the message loop drives it.
  for (auto [index, text] : {std::pair{0, L"Play"}, std::pair{3, L"Title"}}) {
    MSG msg = {window_.m_hWnd, WM_MOUSEMOVE, 0, At(Centre(C(index)))};
    FilterToolTipMessage(&msg);
    ASSERT_NE(GetThreadToolTip(), nullptr);
    EXPECT_EQ(GetThreadToolTip()->GetText(window_.m_hWnd, C(index)->commandId), text);
  }
  DestroyThreadToolTip();
}

TEST_F(SkinWindowTest, DocksAsABarOfItsFrame) {
  CVXWindow top, side;
  ASSERT_TRUE(top.Create(&theme_, L"topbar", WS_VISIBLE, &frame_, 0xE810));
  ASSERT_TRUE(side.Create(&theme_, L"sidebar", WS_VISIBLE, &frame_, 0xE811));
  top.dockStyle = 0x2000;
  side.dockStyle = 0x1000;
  frame_.RecalcLayout();
  // The top bar takes the full width at its background's height, the side
  // bar the rest of the height at its width; the pane what is left.
  EXPECT_EQ(top.GetWindowRect().bottom - top.GetWindowRect().top, 30);
  RECT r = top.GetWindowRect();
  frame_.ScreenToClient(&r);
  EXPECT_EQ(r, (RECT{0, 0, 360, 30}));
  r = side.GetWindowRect();
  frame_.ScreenToClient(&r);
  EXPECT_EQ(r, (RECT{0, 30, 40, 200}));
  r = window_.GetWindowRect();
  frame_.ScreenToClient(&r);
  EXPECT_EQ(r, (RECT{40, 30, 360, 200}));

  // Hidden or without an edge: no room taken.
  side.ShowWindow(SW_HIDE);
  top.dockStyle = 0;
  frame_.RecalcLayout();
  r = window_.GetWindowRect();
  frame_.ScreenToClient(&r);
  EXPECT_EQ(r, (RECT{0, 0, 360, 200}));
}

TEST_F(SkinWindowTest, LayoutChangesAndRows) {
  CVXLayout* layout = window_.GetLayout();
  EXPECT_EQ(window_.SetLayout(layout), S_OK);
  EXPECT_EQ(window_.GetLayout(), layout);
  EXPECT_EQ(C(0)->owner, &window_);

  // A child window with a control's command id sits on the control.
  CWnd child;
  ASSERT_TRUE(child.CreateEx(0, CWnd::RegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                             window_.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(video_))));
  window_.RecalcLayout();
  RECT r = child.GetWindowRect();
  window_.ScreenToClient(&r);
  EXPECT_EQ(r, C(5)->rect);
  // The owner's callback sees every control before children are moved and
  // may move it.
  struct Shift : IVXWindowCallback {
    uint32_t id = 0;
    int seen = 0;
    void OnLayoutControl(CVXControl* c) override {
      ++seen;
      if (c->commandId == id) OffsetRect(&c->rect, 10, 0);
    }
  } shift;
  shift.id = video_;
  window_.callback = &shift;
  const RECT moved = [&] {
    RECT m = C(5)->rect;
    OffsetRect(&m, 10, 0);
    return m;
  }();
  window_.RecalcLayout();
  window_.callback = nullptr;
  EXPECT_EQ(shift.seen, 8);
  r = child.GetWindowRect();
  window_.ScreenToClient(&r);
  EXPECT_EQ(r, moved);

  // Rows: too little room hides the controls that do not fit.
  C(6)->SetMinArrangeWidth(30);
  C(7)->SetMinArrangeWidth(60);
  const uint32_t ids[] = {Id(u"id.left"), Id(u"id.right"), 0};
  window_.ArrangeControlsInRow(0, 160, 300, 180, ids, 4);
  EXPECT_EQ(C(6)->rect, (RECT{4, 160, 34, 180}));
  EXPECT_EQ(C(7)->rect, (RECT{266, 160, 296, 180}));
  window_.ArrangeControlsInRow(0, 160, 80, 190, ids, 4);
  EXPECT_FALSE(C(6)->state & skin::kStateHidden);
  EXPECT_TRUE(C(7)->state & skin::kStateHidden);  // 38 left, 60 wanted
  EXPECT_EQ(C(6)->rect, (RECT{4, 165, 34, 185}));  // centred vertically
  window_.ArrangeControlsInRow(0, 160, 300, 180, ids, 4);
  EXPECT_FALSE(C(7)->state & skin::kStateHidden);

  // Null: a new, empty layout; the old controls lose their owner.
  ComPtr<CVXControl> first = RetainCom(C(0));
  EXPECT_EQ(window_.SetLayout(nullptr), S_OK);
  EXPECT_EQ(window_.GetControlCount(), 0);
  EXPECT_EQ(first->owner, nullptr);
  child.DestroyWindow();
}

// A change of one control draws only that control into the kept image.
TEST_F(SkinWindowTest, HoverRepaintsOnlyTheChangedControl) {
  window_.RedrawRect(TRUE, nullptr);
  const auto before = window_.paintCounts;
  Post(WM_MOUSEMOVE, Centre(C(0)));
  Post(WM_MOUSEMOVE, Centre(C(1)));
  Pump();
  EXPECT_EQ(window_.paintCounts.full, before.full);
  // On 0, off 0, on 1: drawn by the one paint after the moves (the panel's
  // picture has an alpha channel, so the paint's box is composed).
  EXPECT_EQ(window_.paintCounts.partial, before.partial + 1);

  // What the window prints is the state now.
  MemoryCanvas canvas(360, 200);
  window_.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
  EXPECT_EQ(canvas.Rgb(40, 30), kKeyNormal);
  EXPECT_EQ(canvas.Rgb(100, 30), kKeyHot);
  EXPECT_EQ(canvas.Rgb(200, 80), kPanelRgb);
}

// A command-state update draws nothing itself: a control whose state it
// changed is invalidated (its rectangle alone) and drawn by the next paint;
// an update that changes nothing leaves nothing to paint. The change shows
// in what the window paints.
TEST_F(SkinWindowTest, CommandStateUpdatesRedrawOnlyTheChangedControlAtTheNextPaint) {
  for (uint32_t id : {play_, stop_, mute_, title_, clock_, video_}) frame_.Handle(id);
  bool stopOn = true, muteOn = false;
  frame_.AddUpdate(stop_, [&](CCmdUI* ui) { ui->Enable(stopOn); });
  frame_.AddUpdate(mute_, [&](CCmdUI* ui) { ui->SetCheck(muteOn ? 1 : 0); });
  app_.OnIdle(0);
  Pump();
  RECT pending;
  ASSERT_FALSE(GetUpdateRect(window_.m_hWnd, &pending, FALSE));

  const struct {
    const char* name;
    std::function<void()> change;  // then a command-state update
    int control;
    uint32_t rgb;  // at its centre afterwards
  } cases[] = {
      {"nothing changes", [] {}, -1, 0},
      {"stop disabled", [&] { stopOn = false; }, 1, kKeyDisabled},
      {"mute checked", [&] { muteOn = true; }, 2, kKeySelected},
      {"stop enabled again", [&] { stopOn = true; }, 1, kKeyNormal},
      {"mute unchecked", [&] { muteOn = false; }, 2, kKeyNormal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = window_.paintCounts;
    c.change();
    app_.OnIdle(0);
    // Nothing drawn yet; only the changed control's rectangle to paint.
    EXPECT_EQ(window_.paintCounts.full, before.full);
    EXPECT_EQ(window_.paintCounts.partial, before.partial);
    const bool invalid = GetUpdateRect(window_.m_hWnd, &pending, FALSE) != FALSE;
    if (c.control < 0) {
      EXPECT_FALSE(invalid);
      continue;
    }
    ASSERT_TRUE(invalid);
    EXPECT_EQ(pending, C(c.control)->rect);
    Pump();
    EXPECT_FALSE(GetUpdateRect(window_.m_hWnd, &pending, FALSE));
    EXPECT_EQ(window_.paintCounts.full, before.full);
    EXPECT_EQ(window_.paintCounts.partial, before.partial + 1);
    MemoryCanvas canvas(360, 200);
    window_.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
    const POINT centre = Centre(C(c.control));
    EXPECT_EQ(canvas.Rgb(centre.x, centre.y), c.rgb);
    EXPECT_EQ(canvas.Rgb(40, 30), kKeyNormal);  // play, untouched
  }

  // Many changes before a paint are drawn by it once: a press flashed and
  // ended, stop disabled, mute checked.
  const auto before = window_.paintCounts;
  window_.ApplyControlEffect(C(0), 1);
  stopOn = false;
  muteOn = true;
  app_.OnIdle(0);
  window_.ApplyControlEffect(C(0), 2);
  EXPECT_EQ(window_.paintCounts.partial, before.partial);
  Pump();
  EXPECT_EQ(window_.paintCounts.full, before.full);
  EXPECT_EQ(window_.paintCounts.partial, before.partial + 1);
  MemoryCanvas canvas(360, 200);
  window_.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
  EXPECT_EQ(canvas.Rgb(40, 30), kKeyNormal);
  EXPECT_EQ(canvas.Rgb(100, 30), kKeyDisabled);
  EXPECT_EQ(canvas.Rgb(160, 30), kKeySelected);
}

// A skinned window whose kept image can be copied out.
class KeptImageWindow : public CVXWindow {
 public:
  void CopyKeptImage(HDC dc) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    CopyFromCache(dc, client);
  }
};

// The window's layout drawn the plain way into dc: the background, then
// every control shown, each whole over the ones before.
void DrawOneOverAnother(const CVXWindow& window, HDC dc) {
  RECT client;
  ::GetClientRect(window.m_hWnd, &client);
  window.GetBackgroundTool()->DrawFrame(dc, &client, 0);
  for (int i = 0; i < window.GetControlCount(); ++i) {
    CVXControl* c = window.GetControlAt(i);
    if (!(c->state & skin::kStateHidden)) c->Draw(dc);
  }
}

// The first pixel (x, y) where two canvases differ in colour; {-1, -1}
// when none does.
POINT FirstDifference(const MemoryCanvas& a, const MemoryCanvas& b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.Rgb(x, y) != b.Rgb(x, y)) return {x, y};
  return {-1, -1};
}

// Controls over one another, each partly see-through (clear corners, a
// disc, a half-transparent pane, a label's text), are composed only where
// they show, and the window shows exactly the picture of each drawn whole
// over the ones before: when first painted (the lowest control pressed, its
// frame moved), after changes painted in part (a control hovered and
// recoloured, one hidden), and drawn into a DC whose origin is moved.
TEST_F(WindowTestBase, OverlappingControlsShowAsEachDrawnOverTheOnesBefore) {
  MakeFrame();
  KeptImageWindow window;
  ASSERT_TRUE(window.Create(&theme_, L"stack", WS_VISIBLE, &frame_, AFX_IDW_PANE_FIRST));
  ASSERT_EQ(6, window.GetControlCount());
  window.GetControlAt(0)->SetState(skin::kStatePressed, skin::kStatePressed);
  window.MoveWindow(0, 0, 360, 200);
  Pump();
  auto expectPlainPicture = [&](const char* when) {
    SCOPED_TRACE(when);
    MemoryCanvas shown(360, 200), plain(360, 200);
    window.CopyKeptImage(shown.dc());
    DrawOneOverAnother(window, plain.dc());
    const POINT at = FirstDifference(shown, plain);
    EXPECT_EQ(-1, at.x) << "at " << at.x << "," << at.y << std::hex << ": " << shown.Rgb(at.x, at.y) << " for "
                        << plain.Rgb(at.x, at.y);
    // Each control shows somewhere: the picture is the stack's.
    EXPECT_EQ(kKeySelected, shown.Rgb(170, 40));  // the disc, above the top control
    EXPECT_EQ(kKeyPressed, shown.Rgb(40, 150));   // the lowest control
    return shown.Rgb(190, 70);                     // the top control
  };
  EXPECT_EQ(kKeyNormal, expectPlainPicture("first paint"));

  const auto before = window.paintCounts;
  window.PostMessage(WM_MOUSEMOVE, 0, At({190, 70}));  // the top control turns hot
  window.GetControlAt(5)->SetState(skin::kStateHidden, skin::kStateHidden);
  Pump();
  EXPECT_EQ(before.full, window.paintCounts.full);
  EXPECT_GT(window.paintCounts.partial, before.partial);
  EXPECT_EQ(0x10E0E0u, expectPlainPicture("after changes painted in part"));

  MemoryCanvas moved(300, 150), plain(300, 150);
  for (HDC dc : {moved.dc(), plain.dc()}) SetViewportOrgEx(dc, -40, -30, nullptr);
  RECT client;
  window.GetClientRect(&client);
  DrawLayoutContent(window.GetLayout(), moved.dc(), client, nullptr);
  DrawOneOverAnother(window, plain.dc());
  const POINT at = FirstDifference(moved, plain);
  EXPECT_EQ(-1, at.x) << "moved origin, at " << at.x << "," << at.y;
  window.DestroyWindow();
}

// A repaint on turning redraw back on paints the window whole once: no paint
// is left pending to draw it again. A window made smaller keeps its bitmap
// for the kept image and is drawn whole at the new size.
TEST_F(SkinWindowTest, ARepaintNowLeavesNothingPendingAndASmallerSizeIsDrawnWhole) {
  Pump();
  window_.SetRedraw(FALSE, FALSE, nullptr);
  window_.MoveWindow(0, 0, 300, 150);
  window_.Invalidate(TRUE);
  const auto before = window_.paintCounts;
  window_.SetRedraw(TRUE, TRUE, nullptr);
  Pump();
  EXPECT_EQ(window_.paintCounts.full, before.full + 1);
  EXPECT_EQ(window_.paintCounts.partial, before.partial);
  MemoryCanvas canvas(300, 150);
  window_.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
  EXPECT_EQ(canvas.Rgb(40, 30), kKeyNormal);
  EXPECT_EQ(canvas.Rgb(200, 80), kPanelRgb);
  // Back to the first size: a bigger bitmap, drawn whole.
  window_.MoveWindow(0, 0, 360, 200);
  window_.RedrawRect(TRUE, nullptr);
  MemoryCanvas big(360, 200);
  window_.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(big.dc()), PRF_CLIENT);
  EXPECT_EQ(big.Rgb(40, 30), kKeyNormal);
  EXPECT_EQ(big.Rgb(200, 80), kPanelRgb);
}

// Child windows that note the rectangles they paint (and leave redraw to
// the system's default handling, which drops a pending paint when redraw
// goes off).
std::vector<std::pair<HWND, RECT>>& ChildPaints() {
  static std::vector<std::pair<HWND, RECT>> paints;
  return paints;
}

LRESULT CALLBACK NotingChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    ChildPaints().emplace_back(hwnd, ps.rcPaint);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND NotingChild(HWND parent, const RECT& r) {
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = NotingChildProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SkinWindowTestNotingChild";
    return RegisterClassW(&wc);
  }();
  if (!atom) return nullptr;
  return CreateWindowExW(0, L"SkinWindowTestNotingChild", L"", WS_CHILD | WS_VISIBLE, r.left, r.top,
                         r.right - r.left, r.bottom - r.top, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

std::vector<RECT> PaintsOf(HWND child) {
  std::vector<RECT> rects;
  for (const auto& [h, r] : ChildPaints())
    if (h == child) rects.push_back(r);
  return rects;
}

// Child windows laid out with redraw off repaint when it comes back on, at
// once and at their new places: the others whole (the window's picture was
// copied over them), the excluded one (left out of the copy) only in what
// it did not cover before, or whole when it moved.
TEST_F(SkinWindowTest, ChildrenLaidOutWithRedrawOffRepaintAtTheirNewPlaces) {
  const struct {
    const char* name;
    RECT to;                      // the excluded child's new place (from 100,50 100x60)
    std::vector<RECT> excluded;   // what it paints, in its client
  } kCases[] = {
      {"grown right and down", {100, 50, 240, 130}, {{100, 0, 140, 80}, {0, 60, 140, 80}}},
      {"grown right only", {100, 50, 220, 110}, {{100, 0, 120, 60}}},
      {"made smaller", {100, 50, 180, 90}, {}},
      {"moved", {104, 50, 204, 110}, {{0, 0, 100, 60}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND other = NotingChild(window_.m_hWnd, {10, 10, 60, 30});
    HWND excluded = NotingChild(window_.m_hWnd, {100, 50, 200, 110});
    ASSERT_TRUE(other && excluded);
    Pump();
    ChildPaints().clear();
    window_.SetRedraw(FALSE, FALSE, nullptr);
    ::SetWindowPos(other, nullptr, 10, 10, 80, 20, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    ::SetWindowPos(excluded, nullptr, c.to.left, c.to.top, c.to.right - c.to.left,
                   c.to.bottom - c.to.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    window_.SetRedraw(TRUE, TRUE, excluded);
    // Painted before any message is dispatched.
    EXPECT_EQ(PaintsOf(other), (std::vector<RECT>{{0, 0, 80, 20}}));
    EXPECT_EQ(PaintsOf(excluded), c.excluded);
    Pump();
    ::DestroyWindow(other);
    ::DestroyWindow(excluded);
  }
}

// ---- Control effects -------------------------------------------------------------------

class ControlEffectTest : public SkinWindowTest {
 protected:
  void SetUp() override {
    SkinWindowTest::SetUp();
    ASSERT_TRUE(second_.Create(&theme_, L"panel", WS_VISIBLE, &frame_, 0xE820));
    frame_.Handle(play_);
    // The frame's update handler applies the effects, as the player does.
    frame_.AddUpdate(play_, [this](CCmdUI* ui) {
      ui->Enable(TRUE);
      effects_.ApplyToCmdUI(ui);
    });
  }
  CVXWindow second_;
  CVXControlEffect effects_;
};

TEST_F(ControlEffectTest, AKeyCommandFlashesEveryControlOnceForAboutATenthOfASecond) {
  effects_.SetEffect(play_, kEffectFlash, nullptr);
  app_.OnIdle(0);
  EXPECT_EQ(C(0)->state, kPressedHot);
  EXPECT_EQ(second_.GetControlAt(0)->state, kPressedHot);
  Pump(250);
  EXPECT_EQ(C(0)->state, 0u);
  EXPECT_EQ(second_.GetControlAt(0)->state, 0u);
  // A second pass flashes nothing; recording the command again does.
  app_.OnIdle(0);
  EXPECT_EQ(C(0)->state, 0u);
  effects_.SetEffect(play_, kEffectFlash, nullptr);
  // The mouse is over the first window's button: it ends Normal and Hot.
  window_.SendMessage(WM_MOUSEMOVE, 0, At(Centre(C(0))));
  app_.OnIdle(0);
  EXPECT_EQ(C(0)->state, kPressedHot);
  Pump(250);
  EXPECT_EQ(C(0)->state, skin::kStateHot);
}

TEST_F(ControlEffectTest, TheClickedButtonDoesNotFlashAgain) {
  // The click fires the command; the player records the effect with the
  // control that fired it.
  window_.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Centre(C(0))));
  window_.PostMessage(WM_LBUTTONUP, 0, At(Centre(C(0))));
  Pump();
  ASSERT_EQ(frame_.commands.size(), 1u);
  EXPECT_TRUE(C(0)->firedBySelf);
  effects_.SetEffect(play_, kEffectFlash, C(0));
  app_.OnIdle(0);
  EXPECT_FALSE(C(0)->state & skin::kStateBaseMask);
  EXPECT_EQ(second_.GetControlAt(0)->state, kPressedHot);
  // Two updates after one record: once.
  Pump(250);
  app_.OnIdle(0);
  EXPECT_EQ(second_.GetControlAt(0)->state, 0u);
}

TEST_F(ControlEffectTest, OtherCommandUIsAndKindsPassThrough) {
  CCmdUI plain;
  plain.m_nID = play_;
  effects_.SetEffect(play_, kEffectFlash, nullptr);
  EXPECT_FALSE(effects_.ApplyToCmdUI(&plain));
  EXPECT_FALSE(effects_.ApplyToCmdUI(nullptr));
  effects_.SetEffect(play_, kEffectNone, nullptr);
  app_.OnIdle(0);
  EXPECT_EQ(C(0)->state, 0u);
  EXPECT_FALSE(window_.ApplyControlEffect(C(0), 3));
}

// A flash still running when the control list changes ends with the
// control it started on (its timer was numbered by the old index).
TEST_F(ControlEffectTest, AFlashEndsOnItsControlWhenTheListChanges) {
  effects_.SetEffect(play_, kEffectFlash, nullptr);
  app_.OnIdle(0);
  ComPtr<CVXControl> play = RetainCom(C(0));
  ASSERT_EQ(play->state, kPressedHot);
  auto extra = make_com<CVXButtonControl>();
  extra->rect = {0, 0, 5, 5};
  ASSERT_TRUE(window_.AddControl(extra.Get(), 0));
  Pump(250);
  EXPECT_EQ(play->state & kPressedHot, 0u);
  EXPECT_EQ(extra->state, 0u);
}

}  // namespace
}  // namespace ox
