/*
 * Checks the window-free rules with fixed inputs and no fixture, so each test stands alone. The
 * cases sit mostly on boundaries: host parts of all zeros or ones, the edge of a private range,
 * the highest port and its successor, and router entries with parts missing.
 */
#include "core/wizard/wan/wan_rules.h"

#include <gtest/gtest.h>

namespace ox::wizard {
namespace {

// Casts before shifting, so an octet of 128 or more can't run into an int's sign bit; Ip(192, 168,
// 0, 237) gives 0xC0A800ED.
constexpr uint32_t Ip(int a, int b, int c, int d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

TEST(WanRules, HostPart) {
  const uint32_t c24 = Ip(255, 255, 255, 0);
  struct Case {
    uint32_t address, mask;
    bool valid;
  } cases[] = {
      {Ip(10, 0, 0, 0), c24, false},       // host part all zeros
      {Ip(10, 0, 0, 255), c24, false},     // all ones
      {Ip(10, 0, 0, 1), c24, true},
      {Ip(192, 168, 0, 237), c24, true},
      {Ip(10, 0, 1, 0), Ip(255, 255, 0, 0), true},
      {Ip(10, 0, 255, 255), Ip(255, 255, 0, 0), false},
      {Ip(10, 0, 0, 1), 0xFFFFFFFFu, false},  // a mask without host bits
      {0, 0, false},
      {Ip(1, 2, 3, 4), 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPartValid(c.address, c.mask), c.valid) << std::hex << c.address;
}

TEST(WanRules, DhcpBoxGetsAFixedAddress) {
  BoxNetwork dhcp{2, Ip(192, 168, 0, 23), 80};
  BoxNetwork p = ProposeFixedAddress(dhcp);
  EXPECT_EQ(p.ipType, 3u);
  EXPECT_EQ(p.address, Ip(192, 168, 0, 237));
  EXPECT_EQ(p.port, 5001u);
  // Types other than 2 must come back untouched, port 80 included.
  for (uint32_t type : {1u, 3u}) {
    BoxNetwork kept{type, Ip(192, 168, 0, 23), 80};
    p = ProposeFixedAddress(kept);
    EXPECT_EQ(p.ipType, type);
    EXPECT_EQ(p.address, kept.address);
    EXPECT_EQ(p.port, 80u);
  }
}

TEST(WanRules, IpSetupFlag) {
  EXPECT_TRUE(IpSetupFlag(2, Ip(192, 168, 0, 20)));
  EXPECT_TRUE(IpSetupFlag(2, Ip(10, 1, 2, 3)));
  EXPECT_TRUE(IpSetupFlag(2, Ip(172, 31, 0, 1)));
  EXPECT_FALSE(IpSetupFlag(2, Ip(172, 32, 0, 1)));
  EXPECT_FALSE(IpSetupFlag(2, Ip(127, 0, 0, 1)));
  EXPECT_FALSE(IpSetupFlag(2, Ip(81, 2, 3, 4)));
  EXPECT_FALSE(IpSetupFlag(0, Ip(192, 168, 0, 20)));
  // Settings other than 2 ignore the address, so a public one still gives true here.
  EXPECT_TRUE(IpSetupFlag(1, Ip(81, 2, 3, 4)));
}

TEST(WanRules, PortText) {
  EXPECT_EQ(ParsePortText(u"5001"), 5001u);
  EXPECT_EQ(ParsePortText(u" 80 "), 80u);
  EXPECT_EQ(ParsePortText(u"65535"), 65535u);
  EXPECT_EQ(ParsePortText(u"65536"), 65536u);  // out of range, refused by the page
  // All of these parse to 0: "1 2" because only outer blanks are trimmed, the long run of nines
  // because its seventh digit passes the 1000000 cap.
  for (const char16_t* bad : {u"", u"0", u"-1", u"12a", u"1 2", u"99999999999999999999", u"0x50"})
    EXPECT_TRUE(ParsePortText(bad) < kMinPort || ParsePortText(bad) > kMaxPort);
}

TEST(WanRules, RouterList) {
  RouterList list;
  std::u16string acme = u"Acme", ACME = u"ACME", zeta = u"Zeta";
  std::u16string r1 = u"R1", r2 = u"R2", url1 = u"http://acme/r1";
  list.Add(nullptr, &r1, &url1);  // no manufacturer: passed over
  list.Add(&acme, &r1, &url1);
  list.Add(&zeta, nullptr, nullptr);  // a manufacturer without models
  list.Add(&acme, &r2, nullptr);      // a model without URL
  list.Add(&ACME, &r1, &url1);        // letter case makes another one
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.Manufacturer(0), acme);
  EXPECT_EQ(list.Manufacturer(1), zeta);
  EXPECT_EQ(list.Manufacturer(2), ACME);
  EXPECT_EQ(list.Models(0), (std::vector<std::u16string>{r1, r2}));
  // The missing URL holds its place as an empty string, keeping index 1 matched to R2.
  EXPECT_EQ(list.Urls(0), (std::vector<std::u16string>{url1, u""}));
  EXPECT_TRUE(list.Models(1).empty());
  EXPECT_EQ(list.Models(2).size(), 1u);
  list.Clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace ox::wizard
