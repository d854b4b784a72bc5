// Controls against fake tools and a recording owner window (Wine, null
// driver).
#include <gtest/gtest.h>

#include "core/skin/layout/layout.h"
#include "core/skin/layout/slider.h"
#include "core/skin/layout/testing/fake_tools.h"

// RECT is a global type: its comparison for the expectations lives there.
inline bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

namespace ox {
namespace {

using skintest::FakeTool;
using skintest::PumpMessages;
using skintest::RecordingOwner;

template <class T>
ComPtr<T> MakeControl(RECT rect, uint16_t id) {
  ComPtr<T> c = make_com<T>();
  c->rect = rect;
  c->commandId = id;
  return c;
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.CreateWindowFor());
  }
  void TearDown() override {
    if (owner_.m_hWnd) owner_.DestroyWindow();
  }
  RecordingOwner owner_;
};

TEST_F(ControlTest, DrawsEachToolInItsRectangle) {
  auto bg = make_com<FakeTool>(L"bg");
  auto fg = make_com<FakeTool>(L"fg");
  auto ov = make_com<FakeTool>(L"ov");
  auto c = MakeControl<CVXButtonControl>({10, 20, 110, 70}, 1);
  c->background = bg;
  c->foreground = fg;
  c->fgMargins = {2, 3, -4, -5};
  c->overlays = {nullptr, ov, ov};
  c->overlayMargins = {{1, 1, 1, 1}, {-1, -2, 3, 4}};  // the third has no margins: not drawn
  c->state = skin::kStateSelected | skin::kStateHot;
  c->text = L"Play";
  HDC dc = CreateCompatibleDC(nullptr);
  c->Draw(dc);
  DeleteDC(dc);
  ASSERT_EQ(bg->calls.size(), 1u);
  EXPECT_EQ(bg->calls[0].rect, (RECT{10, 20, 110, 70}));
  EXPECT_EQ(bg->calls[0].state, 0xCu);
  EXPECT_EQ(bg->calls[0].text, L"Play");
  ASSERT_EQ(fg->calls.size(), 1u);
  EXPECT_EQ(fg->calls[0].rect, (RECT{12, 23, 106, 65}));
  ASSERT_EQ(ov->calls.size(), 1u);
  EXPECT_EQ(ov->calls[0].rect, (RECT{9, 18, 113, 74}));
}

TEST_F(ControlTest, RegionsAndFiltersDecideHits) {
  auto bg = make_com<FakeTool>(L"bg");
  bg->regionRect = {0, 0, 50, 50};  // the left half of a 100 x 50 control
  auto c = MakeControl<CVXButtonControl>({100, 100, 200, 150}, 1);
  c->SetBackgroundTool(bg.Get());
  ASSERT_NE(c->region, nullptr);
  EXPECT_TRUE(c->HitTest({100, 100}));
  EXPECT_TRUE(c->HitTest({149, 149}));
  EXPECT_FALSE(c->HitTest({150, 120}));  // inside the rectangle, outside the region
  EXPECT_TRUE(c->HitTestFiltered({120, 120}, 7));

  // Flag 0x10: never hit, and no region is built.
  c->ModifyFlags(skin::kFlagNoHit, TRUE);
  EXPECT_FALSE(c->HitTestFiltered({120, 120}, 0));
  const int made = bg->regionsMade;
  c->RebuildRegion();
  EXPECT_EQ(bg->regionsMade, made);

  // A label: not pressed or hovered (7) and see-through for the window (5),
  // yet it shows a tool tip (1) when it has tools.
  auto label = MakeControl<CVXLabelControl>({0, 0, 50, 20}, 2);
  label->foreground = make_com<FakeTool>(L"text");
  EXPECT_FALSE(label->HitTestFiltered({10, 10}, 7));
  EXPECT_FALSE(label->HitTestFiltered({10, 10}, 5));
  EXPECT_TRUE(label->HitTestFiltered({10, 10}, 1));
  EXPECT_FALSE(label->OnButtonDown({10, 10}));

  // Without cx and cy the rectangle is empty: never hit.
  auto empty = make_com<CVXButtonControl>();
  empty->rect = ToRECT(skin::RectFromCentre(100, 100, -1, -1));
  empty->background = bg;
  EXPECT_FALSE(empty->HitTestFiltered({100, 100}, 0));
  EXPECT_FALSE(empty->HitTestFiltered({99, 99}, 0));

  // The layout pass rebuilds the region only when the size changes.
  auto anchored = MakeControl<CVXButtonControl>({0, 0, 100, 50}, 3);
  anchored->SetBackgroundTool(bg.Get());
  anchored->anchors.edge[skin::kEdgeLeft].kind = skin::kAnchorLeft;
  anchored->anchors.edge[skin::kEdgeLeft].value = 0;
  const RECT client{0, 0, 400, 300};
  const int before = bg->regionsMade;
  EXPECT_EQ(anchored->Recalc(&client, nullptr), S_OK);
  EXPECT_EQ(bg->regionsMade, before);
  anchored->anchors.edge[skin::kEdgeRight].kind = skin::kAnchorRight;
  EXPECT_EQ(anchored->Recalc(&client, nullptr), S_OK);
  EXPECT_EQ(anchored->rect, (RECT{0, 0, 400, 50}));
  EXPECT_EQ(bg->regionsMade, before + 1);
  auto still = MakeControl<CVXButtonControl>({5, 5, 10, 10}, 4);
  EXPECT_EQ(still->Recalc(&client, nullptr), E_FAIL);
}

TEST_F(ControlTest, ButtonFiresOnlyWhenReleasedOverIt) {
  auto c = MakeControl<CVXButtonControl>({10, 10, 60, 40}, 1234);
  c->background = make_com<FakeTool>();
  c->SetOwner(&owner_);
  EXPECT_TRUE(c->OnButtonDown({20, 20}));
  EXPECT_FALSE(c->OnButtonUp({70, 20}));  // released outside: nothing
  PumpMessages();
  EXPECT_TRUE(owner_.notifications.empty());
  EXPECT_TRUE(owner_.commands.empty());
  EXPECT_FALSE(c->firedBySelf);

  EXPECT_TRUE(c->OnButtonUp({20, 20}));
  EXPECT_TRUE(c->firedBySelf);
  // The click record reaches the owner at once; the command is posted.
  ASSERT_EQ(owner_.notifications.size(), 1u);
  EXPECT_EQ(owner_.notifications[0].code, kControlNotifyClick);
  EXPECT_EQ(owner_.notifications[0].id, 1234u);
  EXPECT_EQ(owner_.notifications[0].from, owner_.m_hWnd);
  EXPECT_TRUE(owner_.commands.empty());
  PumpMessages();
  ASSERT_EQ(owner_.commands.size(), 1u);
  EXPECT_EQ(owner_.commands[0].id, 1234u);
  EXPECT_EQ(owner_.commands[0].code, 0u);
  EXPECT_EQ(owner_.commands[0].from, nullptr);  // lParam 0, as a menu command

  // Without an owner nothing fires.
  auto lone = MakeControl<CVXButtonControl>({10, 10, 60, 40}, 5);
  lone->Fire();
  PumpMessages();
  EXPECT_EQ(owner_.commands.size(), 1u);
}

TEST_F(ControlTest, CheckBoxTogglesBeforeItsCommand) {
  auto c = MakeControl<CVXButtonCheckBox>({10, 10, 60, 40}, 77);
  c->SetOwner(&owner_);
  owner_.stateOf = [&](UINT) { return c->state; };
  ASSERT_TRUE(c->OnButtonUp({20, 20}));
  // The state record comes first, then the click; the command handler sees
  // the new state.
  ASSERT_EQ(owner_.notifications.size(), 2u);
  EXPECT_EQ(owner_.notifications[0].code, kControlNotifyState);
  EXPECT_EQ(owner_.notifications[0].oldState, 0u);
  EXPECT_EQ(owner_.notifications[0].newState, skin::kStateSelected);
  EXPECT_EQ(owner_.notifications[1].code, kControlNotifyClick);
  PumpMessages();
  ASSERT_EQ(owner_.commands.size(), 1u);
  EXPECT_EQ(owner_.commands[0].stateAtCommand, skin::kStateSelected);
  c->Fire();
  EXPECT_EQ(c->state, 0u);
}

TEST_F(ControlTest, SetStateAnnouncesOnlyChanges) {
  auto c = MakeControl<CVXButtonControl>({10, 10, 60, 40}, 9);
  c->SetOwner(&owner_);
  EXPECT_TRUE(c->SetState(skin::kStateBaseMask, skin::kStatePressed));
  ASSERT_EQ(owner_.notifications.size(), 1u);
  EXPECT_EQ(owner_.notifications[0].oldState, 0u);
  EXPECT_EQ(owner_.notifications[0].newState, skin::kStatePressed);
  ASSERT_EQ(owner_.redraws.size(), 1u);
  EXPECT_EQ(owner_.redraws[0], c->rect);
  // The same value again: no record, no repaint.
  EXPECT_FALSE(c->SetState(skin::kStateBaseMask, skin::kStatePressed));
  EXPECT_EQ(owner_.notifications.size(), 1u);
  EXPECT_EQ(owner_.redraws.size(), 1u);
  // Texts: equal text changes nothing, null is empty.
  c->SetText(L"a");
  c->SetText(L"a");
  EXPECT_EQ(owner_.redraws.size(), 2u);
  c->SetText(nullptr);
  EXPECT_EQ(c->text, L"");
}

TEST_F(ControlTest, ProgressFillsUpToPos) {
  auto fg = make_com<FakeTool>(L"fill");
  auto p = MakeControl<CVXProgressControl>({10, 0, 110, 10}, 3);
  p->foreground = fg;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 200, 20);
  HGDIOBJ old = SelectObject(dc, bmp);
  struct Case {
    int32_t min, max, pos;
    LONG clipRight;  // 0: the foreground is not drawn
  } cases[] = {{0, 100, 0, 0}, {0, 100, 100, 110}, {0, 100, 25, 35}, {0, 100, 400, 110},
               {50, 50, 50, 0}, {50, 50, 80, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    fg->calls.clear();
    p->min = c.min;
    p->max = c.max;
    p->pos = c.pos;
    p->Draw(dc);
    if (c.clipRight == 0) {
      EXPECT_TRUE(fg->calls.empty());
    } else {
      ASSERT_EQ(fg->calls.size(), 1u);
      EXPECT_EQ(fg->calls[0].rect, p->rect);  // drawn whole, clipped
      EXPECT_EQ(fg->calls[0].clip, (RECT{10, 0, c.clipRight, 10}));
    }
  }
  // The clip is restored.
  RECT box;
  GetClipBox(dc, &box);
  EXPECT_EQ(box, (RECT{0, 0, 200, 20}));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  // SetPos repaints when it changes, with no record.
  p->SetOwner(&owner_);
  p->SetPos(30);
  p->SetPos(30);
  EXPECT_EQ(owner_.redraws.size(), 1u);
  EXPECT_TRUE(owner_.notifications.empty());
}

// A horizontal slider 100 pixels wide from x = 10 over 0..100 whose thumb
// image has transparent pixels (only its middle 20 columns are visible).
class SliderTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    thumb_ = make_com<FakeTool>(L"thumb");
    thumb_->regionRect = {40, 0, 60, 20};
    slider_ = MakeControl<CVXSliderControl>({10, 0, 110, 20}, 41);
    slider_->background = make_com<FakeTool>(L"track");
    slider_->SetForegroundTool(thumb_.Get());
    slider_->RebuildRegion();
    slider_->SetOwner(&owner_);
  }
  ComPtr<FakeTool> thumb_;
  ComPtr<CVXSliderControl> slider_;
};

TEST_F(SliderTest, ClickOnTheTrackSetsTheValueUnderIt) {
  ASSERT_NE(slider_->thumbRegion, nullptr);
  EXPECT_TRUE(slider_->OnButtonDown({35, 10}));  // away from the thumb at 0
  EXPECT_EQ(slider_->pos, 25);
  ASSERT_EQ(owner_.notifications.size(), 1u);
  EXPECT_EQ(owner_.notifications[0].code, kControlNotifySliderPos);
  EXPECT_EQ(owner_.notifications[0].id, 41u);
  EXPECT_EQ(owner_.notifications[0].pos, 25);
  EXPECT_EQ(owner_.notifications[0].min, 0);
  EXPECT_EQ(owner_.notifications[0].max, 100);
  EXPECT_TRUE(slider_->dragging);
  // Dragging keeps the offset between pointer and thumb.
  slider_->OnMouseMove({45, 3}, TRUE);
  EXPECT_EQ(slider_->pos, 35);
  slider_->OnMouseMove({80, 3}, FALSE);  // button up: nothing
  EXPECT_EQ(slider_->pos, 35);
  EXPECT_TRUE(slider_->OnButtonUp({45, 3}));
  EXPECT_FALSE(slider_->dragging);
  slider_->OnMouseMove({90, 3}, TRUE);
  EXPECT_EQ(slider_->pos, 35);
  // The slider never posts a command.
  PumpMessages();
  EXPECT_TRUE(owner_.commands.empty());

  // A press on the thumb itself starts a drag without moving it.
  const RECT thumb = slider_->ThumbRect();
  owner_.notifications.clear();
  EXPECT_TRUE(slider_->OnButtonDown({thumb.left + 45, 10}));
  EXPECT_EQ(slider_->pos, 35);
  EXPECT_TRUE(owner_.notifications.empty());
  slider_->OnMouseMove({thumb.left + 45 + 10, 10}, TRUE);
  EXPECT_EQ(slider_->pos, 45);
  // At the maximum the thumb reaches beyond the track, where its region is
  // hit.
  slider_->SetPos(100, FALSE);
  EXPECT_TRUE(slider_->HitTest({115, 10}));
  EXPECT_FALSE(slider_->HitTest({125, 10}));
}

TEST_F(SliderTest, ValuesBeyondTheRangeAreClampedBeforeTheyAreReported) {
  owner_.notifyResult = 1;
  EXPECT_TRUE(slider_->SetPos(250, TRUE));  // the owner's answer
  EXPECT_EQ(slider_->pos, 100);
  ASSERT_EQ(owner_.notifications.size(), 1u);
  EXPECT_EQ(owner_.notifications[0].pos, 100);
  // The old thumb, the track and the new thumb are repainted.
  ASSERT_FALSE(owner_.redraws.empty());
  EXPECT_EQ(owner_.redraws.back(), (RECT{-40, 0, 160, 20}));
  EXPECT_FALSE(slider_->SetPos(-5, FALSE));
  EXPECT_EQ(slider_->pos, 0);
  EXPECT_EQ(owner_.notifications.size(), 1u);
  slider_->SetOwner(nullptr);
  EXPECT_FALSE(slider_->SetPos(50, TRUE));
  EXPECT_EQ(owner_.notifications.size(), 1u);
}

TEST_F(SliderTest, WithoutAThumbRegionPressesNeverMoveIt) {
  thumb_->regionRect = {};  // a thumb image without transparent pixels
  slider_->RebuildRegion();
  EXPECT_EQ(slider_->thumbRegion, nullptr);
  EXPECT_TRUE(slider_->OnButtonDown({35, 10}));
  EXPECT_EQ(slider_->pos, 0);
  EXPECT_FALSE(slider_->dragging);
  EXPECT_TRUE(owner_.notifications.empty());
}

// An empty range or an empty rectangle divides by nothing: the thumb stays
// at the minimum's place and the pointer changes nothing.
TEST_F(SliderTest, EmptyRangeAndEmptyRectangle) {
  slider_->min = slider_->max = 7;
  EXPECT_TRUE(slider_->OnButtonDown({35, 10}));
  EXPECT_EQ(slider_->pos, 7);
  slider_->OnMouseMove({90, 10}, TRUE);
  EXPECT_EQ(slider_->pos, 7);
  EXPECT_EQ(slider_->ThumbRect(), (RECT{-40, 0, 60, 20}));
  slider_->rect = {10, 10, 10, 10};
  slider_->min = 0;
  slider_->max = 100;
  slider_->dragging = TRUE;
  slider_->OnMouseMove({90, 10}, TRUE);
  EXPECT_EQ(slider_->pos, 7);
  HDC dc = CreateCompatibleDC(nullptr);
  slider_->Draw(dc);
  DeleteDC(dc);
}

TEST_F(SliderTest, StateChangesRepaintTheThumb) {
  EXPECT_TRUE(slider_->SetState(skin::kStateHot, skin::kStateHot));
  ASSERT_EQ(owner_.redraws.size(), 2u);
  EXPECT_EQ(owner_.redraws[1], slider_->ThumbRect());
  HDC dc = CreateCompatibleDC(nullptr);
  slider_->Draw(dc);
  DeleteDC(dc);
  ASSERT_EQ(thumb_->calls.size(), 1u);
  EXPECT_EQ(thumb_->calls[0].rect, slider_->ThumbRect());
  EXPECT_EQ(thumb_->calls[0].state, skin::kStateHot);
  EXPECT_EQ(thumb_->calls[0].text, L"");
}

TEST_F(ControlTest, StylesAndCopies) {
  auto a = make_com<FakeTool>(L"a");
  auto b = make_com<FakeTool>(L"b");
  auto c = MakeControl<CVXButtonControl>({0, 0, 20, 20}, 1);
  c->styles = {{L"Big", a, nullptr}, {L"small", nullptr, b}};
  c->currentStyle = L"Big";
  c->SetOwner(&owner_);
  EXPECT_TRUE(c->SetStyle(L"Big"));  // the current one: nothing applied
  EXPECT_EQ(c->foreground, nullptr);
  EXPECT_TRUE(c->SetStyle(L"SMALL"));  // names without regard to case
  EXPECT_EQ(c->currentStyle, L"small");
  EXPECT_EQ(c->background.Get(), b.Get());
  EXPECT_EQ(c->foreground, nullptr);  // a style without a foreground keeps it
  EXPECT_FALSE(c->SetStyle(L"none"));

  // A copy fills only the target's existing overlay entries.
  c->overlays = {a, b, a};
  c->overlayMargins = {{1, 1, 1, 1}, {}, {}};
  c->text = L"copied";
  c->fgMargins = {1, 2, 3, 4};
  auto target = MakeControl<CVXButtonControl>({50, 50, 60, 60}, 2);
  target->overlays = {nullptr, nullptr};
  target->overlayMargins = {{5, 5, 5, 5}};
  EXPECT_EQ(c->CopyTo(target.Get()), S_OK);
  EXPECT_EQ(c->CopyTo(nullptr), E_FAIL);
  EXPECT_EQ(target->commandId, 1);
  EXPECT_EQ(target->background.Get(), b.Get());
  ASSERT_EQ(target->overlays.size(), 2u);
  EXPECT_EQ(target->overlays[0].Get(), a.Get());
  EXPECT_EQ(target->overlays[1].Get(), b.Get());
  ASSERT_EQ(target->overlayMargins.size(), 1u);
  EXPECT_EQ(target->overlayMargins[0], (RECT{5, 5, 5, 5}));
  EXPECT_EQ(target->rect, c->rect);
  EXPECT_EQ(target->fgMargins, (RECT{1, 2, 3, 4}));
  EXPECT_EQ(target->text, L"copied");
}

TEST(LayoutListTest, DuplicateIdsAndRemoval) {
  auto layout = make_com<CVXLayout>();
  auto a = MakeControl<CVXButtonControl>({0, 0, 10, 10}, 5);
  auto b = MakeControl<CVXButtonControl>({20, 0, 30, 10}, 5);
  auto zero = MakeControl<CVXButtonControl>({0, 0, 1, 1}, 0);
  layout->InsertControl(a.Get(), -1);
  layout->InsertControl(b.Get(), -1);
  layout->InsertControl(zero.Get(), 0);
  layout->InsertControl(a.Get(), -1);  // already in: stays where it is, wins by id again
  ASSERT_EQ(layout->controls.size(), 3u);
  EXPECT_EQ(layout->IndexOf(zero.Get()), 0);
  EXPECT_EQ(layout->IndexOf(a.Get()), 1);
  EXPECT_EQ(layout->FindControl(5), a.Get());
  EXPECT_EQ(layout->FindControl(0), nullptr);  // id 0 is never entered
  layout->InsertControl(b.Get(), -1);
  EXPECT_EQ(layout->FindControl(5), b.Get());
  // Removing the control found by the id leaves the other one findable.
  EXPECT_EQ(layout->RemoveControl(b.Get()), S_OK);
  EXPECT_EQ(layout->FindControl(5), a.Get());
  EXPECT_EQ(layout->RemoveControl(b.Get()), E_FAIL);
  EXPECT_EQ(layout->RemoveControl(zero.Get()), S_OK);
  EXPECT_EQ(layout->FindControl(5), a.Get());
}

TEST(LayoutListTest, AlignInfoAgainstTheDesignSize) {
  auto layout = make_com<CVXLayout>();
  layout->background = make_com<FakeTool>(L"bg", SIZE{360, 200});
  auto c = MakeControl<CVXButtonControl>({300, 10, 350, 30}, 8);
  c->alignRefs[skin::kEdgeLeft] = 0;
  c->alignRefs[skin::kEdgeRight] = 0;
  auto d = MakeControl<CVXButtonControl>({310, 40, 340, 60}, 9);
  d->alignRefs[skin::kEdgeTop] = 8;   // 30 below control 8's top
  d->alignRefs[skin::kEdgeBottom] = 1234;  // no such control: stops here
  layout->InsertControl(c.Get(), -1);
  layout->InsertControl(d.Get(), -1);
  EXPECT_EQ(c->ResolveAlign(layout.Get()), S_OK);
  EXPECT_EQ(d->ResolveAlign(layout.Get()), E_FAIL);
  RecalcLayoutControls(layout.Get(), RECT{0, 0, 400, 300});
  EXPECT_EQ(c->rect, (RECT{340, 10, 390, 30}));
  EXPECT_EQ(d->rect.top, 40);
  EXPECT_EQ(d->rect.bottom, 60);
  // Without a background tool, "parent" cannot be resolved.
  layout->background = nullptr;
  EXPECT_EQ(c->ResolveAlign(layout.Get()), E_FAIL);
}

}  // namespace
}  // namespace ox
