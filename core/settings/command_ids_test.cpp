#include "core/settings/command_ids.h"

#include <gtest/gtest.h>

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

TEST(CommandIdMapTest, NewNamesGetIdsThatAreNeverReused) {
  CommandIdMap map(43000);
  map.RegisterBuiltIns();
  EXPECT_EQ(map.Lookup(u"id.bar.close", false), 41005u);
  EXPECT_EQ(map.GetName(41154), u"id.remote.back");
  EXPECT_EQ(map.Lookup(u"skin.a", false), 0u);
  EXPECT_EQ(map.Lookup(u"skin.a", true), 43000u);
  EXPECT_EQ(map.Lookup(u"skin.b", true), 43001u);
  EXPECT_EQ(map.Lookup(u"ID.REMOTE.PAD.5", false), 0u);  // case matters
  map.Clear();  // end of a run
  EXPECT_EQ(map.GetName(43000), u"");
  map.RegisterBuiltIns();
  EXPECT_EQ(map.Lookup(u"skin.c", true), 43002u);
  EXPECT_EQ(map.Lookup(u"", true), 0u);
}

}  // namespace
}  // namespace ox
