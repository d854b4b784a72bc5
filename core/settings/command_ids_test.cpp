/*
 * Checks the command id map through its public calls: which pair wins, how run-time ids are
 * counted and restarted, and what happens at the end of the range. Each test builds its own map,
 * so ids start from a known number; the process-wide map is asked only for an empty name, which
 * leaves it unchanged.
 */
#include "core/settings/command_ids.h"

#include <gtest/gtest.h>

#include <vector>

namespace ox {
namespace {

TEST(CommandIdMapTest, RegisterKeepsTheFirstPair) {
  CommandIdMap map(43000);
  EXPECT_TRUE(map.Register(u"id.remote.pad.5", 41125));
  EXPECT_TRUE(map.Register(u"id.remote.pad.5", 41125));
  EXPECT_FALSE(map.Register(u"id.remote.pad.5", 41999));
  EXPECT_EQ(map.Lookup(u"id.remote.pad.5", false), 41125u);
  EXPECT_FALSE(map.Register(u"", 1));
}

TEST(CommandIdMapTest, RunTimeIdsStartAgainEachRunAndStopAtTheirCap) {
  CommandIdMap map(43000);
  map.RegisterBuiltIns();
  EXPECT_EQ(map.Lookup(u"id.bar.close", false), 41005u);
  EXPECT_EQ(map.GetName(41154), u"id.remote.back");
  // A lookup without add takes no id, so the next line still gets the first one, 43000.
  EXPECT_EQ(map.Lookup(u"skin.a", false), 0u);
  EXPECT_EQ(map.Lookup(u"skin.a", true), 43000u);
  EXPECT_EQ(map.Lookup(u"skin.b", true), 43001u);
  EXPECT_EQ(map.Lookup(u"ID.REMOTE.PAD.5", false), 0u);  // case matters
  map.Clear();  // end of a run
  EXPECT_EQ(map.GetName(43000), u"");
  map.RegisterBuiltIns();
  EXPECT_EQ(map.Lookup(u"skin.c", true), 43000u);
  EXPECT_EQ(map.Lookup(u"", true), 0u);
}

TEST(CommandIdMapTest, TheCarrierStatusPaneHasItsRegisteredName) {
  CommandIdMap map(43000);
  map.RegisterBuiltIns();
  EXPECT_EQ(map.Lookup(u"id.status.corvyd", false), 41403u);
  EXPECT_EQ(map.GetName(41403), u"id.status.corvyd");
  // The other spelling is no built-in: a skin naming it gets a run-time id.
  EXPECT_EQ(map.Lookup(u"id.status.corvid", false), 0u);
  EXPECT_EQ(map.Lookup(u"id.status.corvid", true), 43000u);
  EXPECT_EQ(map.GetName(41403), u"id.status.corvyd");
}

TEST(CommandIdMapTest, ANameBeyondTheRangeGetsNoIdAndOneReport) {
  // Three ids only, 43000 to 43002, so the fourth new name already finds the range used up.
  CommandIdMap map(43000, 43002);
  std::vector<std::u16string> reports;
  map.SetExhaustedReporter([&](std::u16string_view name) { reports.emplace_back(name); });
  EXPECT_EQ(map.Lookup(u"a", true), 43000u);
  EXPECT_EQ(map.Lookup(u"b", true), 43001u);
  EXPECT_EQ(map.Lookup(u"c", true), 43002u);
  EXPECT_EQ(map.Lookup(u"d", true), 0u);
  // A second failing name gets 0 as well but adds no report.
  EXPECT_EQ(map.Lookup(u"e", true), 0u);
  EXPECT_EQ(map.Lookup(u"c", true), 43002u);  // known names keep theirs
  EXPECT_EQ(reports, (std::vector<std::u16string>{u"d"}));
  map.Clear();
  // Clear moved the counter back, so the name refused before now gets the first id.
  EXPECT_EQ(map.Lookup(u"d", true), 43000u);
  EXPECT_EQ(GetCommandIdMap().Lookup(u"", true), 0u);
  CommandIdMap full(CommandIdMap::kFirstFreeId);
  // 44999 - 43000 + 1 = 2000 names fill the default range; one varying character keeps each name
  // distinct.
  for (uint32_t i = 0; i < 2000; ++i)
    ASSERT_EQ(full.Lookup(u"n" + std::u16string(1, char16_t(0x100 + i)), true), 43000u + i);
  EXPECT_EQ(full.Lookup(u"one.more", true), 0u);
}

}  // namespace
}  // namespace ox
