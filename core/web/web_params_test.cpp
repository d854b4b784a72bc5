/*
 * Pins down the exact query text that the portable formatters produce: escaping, name order, and
 * which parameters appear under which conditions. Expected strings are compared whole, so an
 * added, renamed or reordered parameter shows up as a failure. No box object or window is needed,
 * because the facts are filled in by hand.
 */
#include "core/web/web_params.h"

#include <gtest/gtest.h>

#include "core/box/box_config.h"

namespace ox {
namespace {

// Escaping works on UTF-8 bytes, so U+20AC becomes three groups. It does not recognise text that
// is already escaped: "a%26b" has its "%" escaped again and becomes "a%2526b".
TEST(WebParamsTest, EscapesEveryReservedByteIncludingPercent) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"a b&c=d", u"a%20b%26c%3dd"},
      {u"AZaz09!'()*-./:_~", u"AZaz09!'()*-./:_~"},
      {u"50%", u"50%25"},  // decodes back to "50%", never to another byte
      {u"a%26b", u"a%2526b"},
      {u"\u00e9", u"%c3%a9"},
      {u"\u20ac", u"%e2%82%ac"},
      {u"#+?", u"%23%2b%3f"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeUrlParam(c.in), c.out);
}

// Code-unit order puts "B" (0x42) before "a" (0x61), and names differing in case are separate
// entries. The second "b" replaces the value 2 with 3 and adds no pair.
TEST(WebParamsTest, ListIsSortedByNameAndReplacesValues) {
  CParamList list;
  list.Set(u"b", u"2");
  list.Set(u"a", u"1");
  list.Set(u"B", u"x");
  list.Set(u"b", u"3");
  EXPECT_EQ(CParamFormatterUrl<CParamList>().Format(list), u"B=x&a=1&b=3");
  EXPECT_EQ(CParamFormatterUrl<CParamList>().Format(CParamList()), u"");
}

TEST(WebParamsTest, BoxParamsForATableOfBoxes) {
  BoxConfig config;
  // Any nonzero parts value turns the configuration parameters on; noParts below keeps its
  // default, so even its given country "DEU" is dropped.
  config.mask.parts = kPartGeneral;
  config.productSignature[0] = 0x0A;
  config.productSignature[1] = 0xB1;
  config.productSignature[2] = 0x02;
  config.ipAddress = 0xC0A80102;
  config.serverAddress = 0x0A000001;
  const uint8_t mac[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  config.mac.Assign(mac, sizeof mac);
  config.hardwareVersion[0] = 2;
  config.firmwareVersion[0] = 1;
  config.firmwareVersion[1] = 5;
  config.firmwareVersion[2] = 338;
  config.wanAccess = 0x100;  // only the low byte counts
  BoxConfig noParts;

  struct Case {
    BoxParamFacts facts;
    BoxPassword password;
    std::u16string expected;
  } cases[] = {
      {{u"Den & Co", u"0011", u"admin", u"p%w&=", nullptr, u""}, BoxPassword::kInclude,
       u"finder_id=0011&name=Den%20%26%20Co&password=p%25w%26%3d&username=admin"},
      // The all-boxes form never carries a password.
      {{u"Den", u"0011", u"admin", u"secret", nullptr, u""}, BoxPassword::kOmit,
       u"finder_id=0011&name=Den&username=admin"},
      {{u"x", u"1", u"u", u"", &noParts, u"DEU"}, BoxPassword::kOmit,
       u"finder_id=1&name=x&username=u"},
      {{u"x", u"1", u"u", u"pw", &config, u"DEU"}, BoxPassword::kInclude,
       u"finder_id=1&fw_ver=1.5.338&hw_ver=2.0.0&install_country=DEU&lan_ip=192.168.1.2"
       u"&mac=00:1A:2B:3C:4D:5E&name=x&password=pw&product_signature=0A:B1:02&username=u"
       u"&wan_accessible=0&wan_ip=10.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBoxParams(c.facts, c.password), c.expected);
}

// The arguments come in the order action, product, language, version, but lang_id sorts before
// product_id in the result.
TEST(WebParamsTest, CommonParamsInNameOrder) {
  EXPECT_EQ(FormatCommonParamsFrom(u"register", u"P&1", u"en", u"1.5.1.338"),
            u"action=register&lang_id=en&product_id=P%261&sw_ver=1.5.1.338");
}

}  // namespace
}  // namespace ox
