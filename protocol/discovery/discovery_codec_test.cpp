/*
 * Checks the codec on hand-made inputs, without sockets. Expected bytes are written out as
 * literals instead of being computed with the codec's own helpers, so a wrong offset or byte order
 * shows up as a mismatch. Adapter lists mix entries that must be skipped with usable ones, which
 * tests the filter and the order of the results together.
 */
#include "protocol/discovery/discovery_codec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ox::discovery {
namespace {

// The filler 0xAB makes a byte lost in copying visible, which zeros would not. Below 20 bytes
// there is no room for the length at 16 to 19, so it is left out.
std::vector<uint8_t> Reply(size_t size, uint32_t length) {
  std::vector<uint8_t> r(size, 0xAB);
  if (size >= 20)
    for (int i = 0; i < 4; ++i) r[16 + i] = uint8_t(length >> (8 * i));
  return r;
}

TEST(Discovery, Request) {
  const auto r = BuildRequest();
  // The 27 entries not listed are zero, so the comparison covers the unused bytes too.
  const uint8_t expected[32] = {1, 1, 0, 0, 2};
  EXPECT_EQ(0, memcmp(r.data(), expected, 32));
}

TEST(Discovery, ReplySizesAndLength) {
  const struct {
    size_t size;
    uint32_t length;
    bool valid;
  } cases[] = {{124, 92, true}, {123, 92, false}, {125, 92, false}, {124, 91, false},
               {124, 0x20000000u | 92, true}, {0, 0, false}};
  for (const auto& c : cases) {
    const auto r = Reply(c.size, c.length);
    EXPECT_EQ(IsValidReply(r.data(), r.size()), c.valid) << c.size << " " << c.length;
  }
}

TEST(Discovery, RecordByteOrders) {
  const auto reply = Reply(124, 92);
  const uint8_t from[4] = {192, 0, 2, 9};
  const auto rec = BuildRecord(reply.data(), 0xFFFFFF00u, 0xC0000201u, from, 0xC00002FFu);
  EXPECT_EQ(0, memcmp(rec.data(), reply.data(), 124));
  // Numbers are little-endian, so mask 0xFFFFFF00 starts with 00, while the sender keeps its order
  // 192, 0, 2, 9.
  const uint8_t tail[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x00, 0xC0,
                            192,  0,    2,    9,    0xFF, 0x02, 0x00, 0xC0};
  EXPECT_EQ(0, memcmp(rec.data() + 124, tail, 16));
}

TEST(Discovery, TargetsFromAdapters) {
  const std::vector<Adapter> adapters = {
      {6, 1, 0xC0A80105u, 0xFFFFFF00u, 0},            // ethernet
      {kTypeLoopback, 2, 0x7F000001u, 0xFF000000u, 0},
      {kTypePpp, 3, 0x0A000001u, 0xFFFFFFFFu, 0},
      {71, 4, 0, 0, 0},                               // no address yet
      {6, 5, 0x7F000001u, 0xFF000000u, 0},
      {71, 6, 0x0A010203u, 0xFFFF0000u, 0},           // wireless
  };
  auto t = BuildTargets(adapters, kNoModem);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].destination, 0xC0A801FFu);
  EXPECT_EQ(t[0].mask, 0xFFFFFF00u);
  EXPECT_EQ(t[1].destination, 0x0A01FFFFu);
  // A modem address adds a unicast target per adapter: four requests.
  t = BuildTargets(adapters, 0xC0A80001u);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[1].ownAddress, 0xC0A80105u);
  EXPECT_EQ(t[1].mask, 0u);
  EXPECT_EQ(t[1].destination, 0xC0A80001u);
  // A loopback seam adapter 127.0.0.2/32 broadcasts to itself only.
  t = BuildTargets({{6, 1, 0x7F000002u, 0xFFFFFFFFu, 0}}, kNoModem);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].destination, 0x7F000002u);
}

TEST(Discovery, RouteAdapter) {
  const std::vector<Adapter> adapters = {
      {kTypePpp, 1, 1, 1, 0x0A000001u},
      {6, 2, 1, 1, 0xFFFFFFFFu},
      {6, 3, 1, 1, 0x7F000001u},
      {6, 4, 1, 1, 0xC0A80001u},
  };
  const Adapter* a = ChooseRouteAdapter(adapters);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->index, 4u);
  EXPECT_EQ(ChooseRouteAdapter({}), nullptr);
}

}  // namespace
}  // namespace ox::discovery
