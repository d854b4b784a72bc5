/*
 * Checks the element reader on small trees built in memory, with no DOM, theme or window. Each
 * test builds a FakeElement, passes it with a FakeCommands lookup to the reader and compares the
 * record or the result code. The fake lookup hands out ids from 43000 in the order names are first
 * asked for, so the expected ids also pin the order in which the reader resolves names.
 */
#include "core/skin/layout/control_desc.h"

#include <gtest/gtest.h>

#include "core/skin/layout/testing/fake_element.h"

namespace ox::skin {
namespace {

using testing::FakeCommands;
using testing::FakeElement;

// The smallest element ReadControlDesc accepts when the type is a known one; tests add attributes
// and children to it.
FakeElement Control(const std::wstring& type, const std::wstring& id) {
  FakeElement e(L"Control");
  e.Set(L"type", type).Set(L"id", id);
  return e;
}

TEST(ControlDescTest, AttributesAndDefaults) {
  FakeCommands commands;
  FakeElement e = Control(L"button", L"id.play");
  // Mixes the number notations: "#20" is hexadecimal, so 32, and " 10px" reads as 10 despite the
  // blank and the unit.
  e.Set(L"x", L"100").Set(L"y", L"#20").Set(L"cx", L"21").Set(L"cy", L" 10px")
      .Set(L"backgroundID", L"bg").Set(L"foregroundID", L"fg").Set(L"flags", L"#11")
      .Set(L"hittestID", L"ht.caption").Set(L"text", L"Play").Set(L"frgdmargin.left", L"2")
      .Set(L"frgdmargin.bottom", L"-3");
  ControlDesc d;
  ASSERT_EQ(ReadControlDesc(e, commands.Lookup(), &d), kDescOk);
  EXPECT_EQ(d.type, ControlType::kButton);
  EXPECT_EQ(d.id, L"id.play");
  EXPECT_EQ(d.commandId, 43000u);
  // Left is 100 - 21 / 2 = 90 in whole numbers and right 90 + 21 = 111; top is 32 - 5 = 27 and
  // bottom 37.
  EXPECT_EQ(d.rect, (Rect{90, 27, 111, 37}));
  EXPECT_EQ(d.flags, 0x11u);
  // 2 is HTCAPTION, the Windows hit-test code for a title bar.
  EXPECT_EQ(d.hitTestCode, 2);
  EXPECT_EQ(d.text, L"Play");
  EXPECT_EQ(d.fgMargins, (Rect{2, 0, 0, -3}));
  EXPECT_EQ(d.backgroundId, L"bg");
  EXPECT_EQ(d.foregroundId, L"fg");

  ControlDesc bare;
  ASSERT_EQ(ReadControlDesc(Control(L"label", L"l"), commands.Lookup(), &bare), kDescOk);
  EXPECT_EQ(bare.rect, (Rect{0, 0, -1, -1}));  // no size: empty, never hit
  EXPECT_EQ(bare.hitTestCode, -1);
  EXPECT_EQ(bare.flags, 0u);
  // Empty number text counts as missing: the default stays.
  FakeElement empty = Control(L"label", L"l");
  empty.Set(L"cx", L"").Set(L"x", L"");
  ASSERT_EQ(ReadControlDesc(empty, commands.Lookup(), &bare), kDescOk);
  EXPECT_EQ(bare.rect, (Rect{0, 0, -1, -1}));
}

TEST(ControlDescTest, TypesAndRequiredParts) {
  FakeCommands commands;
  // The last two give kDescNotImpl rather than kDescFail: type names are case-sensitive, and
  // "menu" is no type the reader knows.
  const std::pair<std::wstring, int32_t> types[] = {
      {L"button", kDescOk}, {L"checkbox", kDescOk}, {L"label", kDescOk}, {L"slider", kDescOk},
      {L"progress", kDescOk}, {L"Button", kDescNotImpl}, {L"menu", kDescNotImpl}};
  for (const auto& [type, want] : types) {
    ControlDesc d;
    EXPECT_EQ(ReadControlDesc(Control(type, L"x"), commands.Lookup(), &d), want) << type.size();
  }
  ControlDesc d;
  FakeElement noId(L"Control");
  noId.Set(L"type", L"button");
  // Two ways to fail: this element has a valid type but lacks an id, the next has no attributes at
  // all and already stops at the type.
  EXPECT_EQ(ReadControlDesc(noId, commands.Lookup(), &d), kDescFail);
  EXPECT_EQ(ReadControlDesc(FakeElement(L"Control"), commands.Lookup(), &d), kDescFail);
}

TEST(ControlDescTest, StateInfoInOrder) {
  // The first two cases hold the same states in opposite order. Disabled overwrites what came
  // before it, while Selected only adds its bit, so the results differ.
  struct Case {
    std::vector<std::wstring> states;
    uint32_t want;
  } cases[] = {
      {{L"Selected", L"Disabled"}, kStateDisabled},
      {{L"Disabled", L"Selected"}, kStateDisabled | kStateSelected},
      {{L"Hidden", L"Selected"}, kStateHidden | kStateSelected},
      {{L"Hidden", L"Disabled"}, kStateDisabled},
      {{L"hidden", L"Pressed"}, 0},  // other text: nothing
  };
  for (const Case& c : cases) {
    FakeCommands commands;
    FakeElement e = Control(L"button", L"b");
    for (const auto& s : c.states) e.Add(L"StateInfo").SetText(s);
    ControlDesc d;
    ASSERT_EQ(ReadControlDesc(e, commands.Lookup(), &d), kDescOk);
    EXPECT_EQ(d.state, c.want);
  }
}

TEST(ControlDescTest, AnchorsLimitsStylesOverlays) {
  FakeCommands commands;
  FakeElement e = Control(L"slider", L"id.volume");
  e.Set(L"vertical", L"TRUE").Set(L"image.mask", L"track.png");
  // Sets the left edge a first time; the third "ResizeInfo" sets it again, and neither the right
  // kind nor the -10 may survive.
  e.Add(L"ResizeInfo").Set(L"type", L"left").Set(L"parentType", L"right").Set(L"size", L"-10");
  e.Add(L"ResizeInfo").Set(L"type", L"top").Set(L"parentType", L"center.vertical")
      .Set(L"absolute", L"false").Set(L"size", L"0.5").Set(L"parentID", L"id.other");
  e.Add(L"ResizeInfo").Set(L"type", L"left").Set(L"parentType", L"foreground").Set(L"size", L"4");
  e.Add(L"AlignInfo").Set(L"right", L"parent").Set(L"bottom", L"id.other");
  e.Add(L"LimitInfo").Set(L"leftmax", L"100").Set(L"widthmin", L"50");
  e.Add(L"StyleInfo").Set(L"id", L"big").Set(L"foregroundID", L"f2");
  e.Add(L"StyleInfo").Set(L"id", L"small");
  e.Add(L"Overlay").Set(L"toolID", L"ov").Set(L"margin.left", L"1").Set(L"margin.bottom", L"-1");
  e.Add(L"Overlay");
  // An unknown child is skipped, even with a "type" that would make a "ResizeInfo" fail.
  e.Add(L"Unknown").Set(L"type", L"nonsense");
  ControlDesc d;
  ASSERT_EQ(ReadControlDesc(e, commands.Lookup(), &d), kDescOk);
  EXPECT_TRUE(d.vertical);
  EXPECT_EQ(d.trackImage, L"track.png");
  // A later "ResizeInfo" for an edge replaces the earlier one.
  EXPECT_EQ(d.anchors.edge[kEdgeLeft].kind, kAnchorForeground);
  EXPECT_EQ(d.anchors.edge[kEdgeLeft].value, 4);
  EXPECT_EQ(d.anchors.edge[kEdgeTop].kind, kAnchorCenterVertical);
  EXPECT_EQ(d.anchors.edge[kEdgeTop].absolute, 0);
  // "id.volume" was looked up first and took 43000, so "id.other" gets 43001. The "AlignInfo"
  // below names it again and must get the same id.
  EXPECT_EQ(d.anchors.edge[kEdgeTop].refId, 43001);  // ids in document order
  EXPECT_EQ(d.anchors.edge[kEdgeRight].kind, kAnchorNone);
  // "parent" is stored as 0, which differs from the -1 of an edge without a reference.
  EXPECT_EQ(d.alignRefs[kEdgeRight], 0);
  EXPECT_EQ(d.alignRefs[kEdgeBottom], 43001);
  EXPECT_EQ(d.alignRefs[kEdgeLeft], -1);
  EXPECT_EQ(d.anchors.leftMax, 100);
  EXPECT_EQ(d.anchors.widthMin, 50);
  // Not named in the "LimitInfo", so it gets the default for edge limits, -1.
  EXPECT_EQ(d.anchors.rightMax, -1);
  ASSERT_EQ(d.styles.size(), 2u);
  EXPECT_EQ(d.styles[0].foregroundId, L"f2");
  ASSERT_EQ(d.overlays.size(), 2u);
  EXPECT_EQ(d.overlays[0].margins, (Rect{1, 0, 0, -1}));
  // The overlay without attributes still takes its place in the list.
  EXPECT_TRUE(d.overlays[1].toolId.empty());
}

TEST(ControlDescTest, FailingChildrenFailTheControl) {
  // Reads a button holding a single child with the given attributes and returns the result code;
  // the button itself is valid, so a failure comes from the child.
  auto control = [](const std::wstring& child, std::vector<std::pair<std::wstring, std::wstring>> attrs) {
    FakeCommands commands;
    FakeElement e = Control(L"button", L"b");
    FakeElement& c = e.Add(child);
    for (auto& [n, v] : attrs) c.Set(n, v);
    ControlDesc d;
    return ReadControlDesc(e, commands.Lookup(), &d);
  };
  EXPECT_EQ(control(L"Unknown", {}), kDescOk);
  EXPECT_EQ(control(L"ResizeInfo", {}), kDescFail);
  EXPECT_EQ(control(L"ResizeInfo", {{L"type", L"middle"}}), kDescFail);
  // "centre" is not in the table of references; the names there are "center.vertical" and
  // "center.horizontal".
  EXPECT_EQ(control(L"ResizeInfo", {{L"type", L"left"}, {L"parentType", L"centre"}}), kDescFail);
  EXPECT_EQ(control(L"ResizeInfo", {{L"type", L"left"}}), kDescOk);  // no anchor
  // A style is applied by its name, so one without an id fails the control, whereas an overlay
  // without a tool is accepted.
  EXPECT_EQ(control(L"StyleInfo", {{L"foregroundID", L"f"}}), kDescFail);
  EXPECT_EQ(control(L"Overlay", {}), kDescOk);
}

TEST(ControlDescTest, LayoutAttributes) {
  FakeElement e(L"VXLayout");
  // Sets only one number of each size pair, so the other falls back to 0. "#100" is hexadecimal,
  // hence the 256 below.
  e.Set(L"id", L"main").Set(L"backgroundID", L"bg").Set(L"minsize.cx", L"200")
      .Set(L"defsize.cy", L"#100");
  LayoutDesc d;
  ASSERT_EQ(ReadLayoutDesc(e, &d), kDescOk);
  EXPECT_EQ(d.id, L"main");
  EXPECT_EQ(d.backgroundId, L"bg");
  EXPECT_EQ(d.minWidth, 200);
  EXPECT_EQ(d.minHeight, 0);
  EXPECT_EQ(d.defHeight, 256);
  LayoutDesc none;
  EXPECT_EQ(ReadLayoutDesc(FakeElement(L"VXLayout"), &none), kDescFail);
}

}  // namespace
}  // namespace ox::skin
