#include "core/settings/command_ranges.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

bool IsFavouriteSkipped(const CommandRange& range) {
  for (const CommandRange& s : kFavouriteSkipped)
    if (&s != &range && s.first == range.first && s.last == range.last) return true;
  return false;
}
bool IsFavouriteSpan(const CommandRange& r) {
  return r.first == kCommandsFavourite.first && r.last == kCommandsFavourite.last;
}

// The ranges that own their ids: every pair is disjoint (the built-in span
// is the umbrella of most of them and is left out), except that the
// favourite span holds the ranges it passes over.
TEST(CommandRangesTest, OwnedRangesNeverOverlapAndAllAreRouted) {
  for (const CommandRange& a : kCommandRanges) {
    EXPECT_LE(a.first, a.last) << a.name;
    if (&a != &kCommandRanges[0]) {  // the options id lies below the routed span
      EXPECT_TRUE(InRange(kCommandsRouted, a.first) && InRange(kCommandsRouted, a.last)) << a.name;
    }
    if (a.first == kCommandsBuiltIn.first && a.last == kCommandsBuiltIn.last) continue;
    for (const CommandRange& b : kCommandRanges) {
      if (&a == &b || (b.first == kCommandsBuiltIn.first && b.last == kCommandsBuiltIn.last))
        continue;
      if ((IsFavouriteSpan(a) && IsFavouriteSkipped(b)) || (IsFavouriteSpan(b) && IsFavouriteSkipped(a)))
        continue;
      EXPECT_TRUE(a.last < b.first || b.last < a.first) << a.name << " / " << b.name;
    }
  }
}

TEST(CommandRangesTest, GrowingRangesStopAtTheirCap) {
  struct Case {
    CommandRange range;
    uint32_t index;
    std::optional<uint32_t> id;
  } cases[] = {
      {kCommandsRunTime, 0, 43000},          {kCommandsRunTime, 1999, 44999},
      {kCommandsRunTime, 2000, std::nullopt}, {kCommandsRemoteDefinition, 9, 41099},
      {kCommandsRemoteDefinition, 10, std::nullopt}, {kCommandsFavouriteGroup, 110, 41625},
      {kCommandsFavouriteGroup, 111, std::nullopt},  {kCommandsFavourite, 1359, 42999},
      {kCommandsFavourite, 1360, std::nullopt},       {kCommandsSimulator, 50, 41850},
      {kCommandsSimulator, 51, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RangeId(c.range, c.index), c.id) << c.range.name << c.index;
  EXPECT_EQ(RangeIndex(kCommandsAvInput, 41063), 3u);
  EXPECT_EQ(RangeIndex(kCommandsAvInput, 41070), std::nullopt);
  // The favourite span holds every range it passes over and ends right
  // before the run-time names.
  for (const CommandRange& skipped : kFavouriteSkipped)
    EXPECT_TRUE(Contains(kCommandsFavourite, skipped)) << skipped.name;
  EXPECT_EQ(kCommandsFavourite.last + 1, kCommandsRunTime.first);
  // The run-time range ends below the routed span's end: a run-time id is
  // always routed.
  EXPECT_LE(kCommandsRunTime.last, kCommandsRouted.last);
}

}  // namespace
}  // namespace ox
