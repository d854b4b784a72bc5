#include "core/wizard/av/av_input_layout.h"

#include <gtest/gtest.h>

namespace ox::wizard {
namespace {

constexpr unsigned kAll = 0x1F;
const std::array<std::array<int, 2>, kConnectorCount> kSizes = {
    {{96, 20}, {96, 20}, {96, 20}, {96, 20}, {96, 20}}};

TEST(AvInputLayout, HardwareKindsByProductCode) {
  struct Case {
    uint8_t code[3];
    int kind;
    const char* suffix;
  } cases[] = {
      {{0, 0, 0}, 0, "MK1"}, {{0, 0, 2}, 0, "MK1"},    {{0, 0, 4}, 1, "MK2"},
      {{0, 0, 3}, 2, "MK3"}, {{0, 0, 1}, 3, "MK4"},    {{0, 0, 6}, 4, "QMODEM"},
      {{0, 0, 7}, 5, "MK5"}, {{0, 0, 9}, 0, "MK1"},    {{1, 0, 4}, 0, "MK1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HardwareKindOf(c.code), c.kind) << int(c.code[0]) << int(c.code[2]);
    EXPECT_STREQ(HardwareKindSuffix(HardwareKindOf(c.code)), c.suffix);
  }
}

TEST(AvInputLayout, OrderFollowsThePanelFromLeftToRight) {
  using Order = std::array<uint32_t, kConnectorCount>;
  AvInputLayout layout;
  layout.Set(0, kAll);  // MK1: antenna 268, S-Video 331, composite 370
  EXPECT_EQ(layout.Order(), (Order{3, 1, 2, 4, 255}));
  layout.Set(4, kAll);  // QMODEM: audio 49, composite 122, S-Video 173, component 218, antenna 400
  EXPECT_EQ(layout.Order(), (Order{255, 2, 1, 4, 3}));
  layout.Set(1, kAll);  // MK2: only the antenna
  EXPECT_EQ(layout.Order(), (Order{3, 1, 2, 4, 255}));
  // A connector whose bitmap did not load has no place: it moves right.
  layout.Set(3, kAll & ~(1u << kConnectorAntenna));
  EXPECT_EQ(layout.place(kConnectorAntenna).x, -1);
  EXPECT_EQ(layout.Order(), (Order{2, 1, 4, 3, 255}));
}

TEST(AvInputLayout, RowsShowEachInputOnce) {
  using Rows = std::vector<int>;
  AvInputLayout layout;
  layout.Set(1, kAll);  // MK2: the RF input is the first row
  EXPECT_EQ(layout.RowInputs({2, 3, 1}), (Rows{1, 2, 0}));
  layout.Set(0, kAll);  // MK1: antenna, S-Video, composite
  EXPECT_EQ(layout.RowInputs({3, 2, 1}), (Rows{0, 2, 1}));
  // Two inputs of one kind: the last comes first, the other still shows.
  EXPECT_EQ(layout.RowInputs({3, 3, 2}), (Rows{1, 0, 2}));
  // A kind no input has takes the first input not shown yet; after the
  // fifth row the inputs follow in their order.
  EXPECT_EQ(layout.RowInputs({0, 0, 0, 0, 0, 0, 3}), (Rows{6, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(layout.RowInputs({}), Rows{});
  EXPECT_EQ(layout.RowInputs(std::vector<uint32_t>(40, 1)).size(), 32u);
}

TEST(AvInputLayout, HitTestCoversAThirdOfTheStripWidth) {
  AvInputLayout layout;
  layout.Set(0, kAll);  // antenna 268,11; S-Video 331,11; composite 370,12
  EXPECT_EQ(layout.HitTest(268, 11, kSizes), kConnectorAntenna);
  EXPECT_EQ(layout.HitTest(268 + 31, 11 + 19, kSizes), kConnectorAntenna);
  EXPECT_EQ(layout.HitTest(268 + 32, 11, kSizes), -1);  // between two connectors
  EXPECT_EQ(layout.HitTest(267, 11, kSizes), -1);
  EXPECT_EQ(layout.HitTest(331, 30, kSizes), kConnectorSVideo);
  EXPECT_EQ(layout.HitTest(331, 31, kSizes), -1);
  EXPECT_EQ(layout.HitTest(370, 11, kSizes), -1);  // above the composite connector
  EXPECT_EQ(layout.HitTest(370, 12, kSizes), kConnectorComposite);
  // Not loaded: no place, no hit.
  layout.Set(0, kAll & ~(1u << kConnectorAntenna));
  EXPECT_EQ(layout.HitTest(270, 15, kSizes), -1);
}

}  // namespace
}  // namespace ox::wizard
