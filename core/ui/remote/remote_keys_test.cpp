/*
 * Checks the key names, the shortcut list, the device keys and the key codes against fixed values,
 * without a system or a real remote package. Where many inputs share one rule, a table of cases
 * runs through one loop; elsewhere a small lambda or a joined string turns a result into one value
 * to compare. The dialling test brings its own key map, which CodeOf reads through the context
 * pointer.
 */
#include "core/ui/remote/remote_keys.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

using K = KeyMessageKind;

// The rows sit on the edges: 112 and 135 are the first and last function keys and 136 lies just
// past them. Code 101 is listed with Num Lock off and on, giving "clear" and then no name, while
// 96 as a system key keeps "ins" with Num Lock on.
TEST(RemoteKeysTest, KeyNames) {
  struct Case {
    uint32_t key;
    K kind;
    bool numLock;
    std::u16string name;
  } cases[] = {
      {112, K::kKeyDown, false, u"f1"},       {135, K::kKeyDown, false, u"f24"},
      {'P', K::kKeyDown, false, u"p"},        {'7', K::kSysKeyDown, false, u"7"},
      {8, K::kKeyDown, false, u"backspace"},  {9, K::kKeyDown, false, u"tab"},
      {12, K::kKeyDown, false, u"clear"},     {101, K::kKeyDown, false, u"clear"},
      {13, K::kKeyDown, false, u"enter"},     {19, K::kKeyDown, false, u"pause"},
      {27, K::kKeyDown, false, u"esc"},       {32, K::kKeyDown, false, u"space"},
      {32, K::kSysKeyDown, false, u""},       {33, K::kKeyDown, false, u"pageup"},
      {105, K::kKeyDown, false, u"pageup"},   {34, K::kKeyDown, false, u"pagedown"},
      {99, K::kKeyDown, false, u"pagedown"},  {35, K::kKeyDown, false, u"end"},
      {97, K::kKeyDown, false, u"end"},       {36, K::kKeyDown, false, u"home"},
      {103, K::kKeyDown, false, u"home"},     {37, K::kKeyDown, false, u"left"},
      {100, K::kKeyDown, false, u"left"},     {38, K::kKeyDown, false, u"up"},
      {104, K::kKeyDown, false, u"up"},       {39, K::kKeyDown, false, u"right"},
      {102, K::kKeyDown, false, u"right"},    {40, K::kKeyDown, false, u"down"},
      {98, K::kKeyDown, false, u"down"},      {45, K::kKeyDown, false, u"ins"},
      {96, K::kKeyDown, false, u"ins"},       {46, K::kKeyDown, false, u"del"},
      // Num Lock on: the pad's keys come as characters.
      {96, K::kKeyDown, true, u""},           {105, K::kKeyDown, true, u""},
      {46, K::kKeyDown, true, u""},           {101, K::kKeyDown, true, u""},
      {96, K::kSysKeyDown, true, u"ins"},     {45, K::kKeyDown, true, u"ins"},
      {'+', K::kChar, true, u"+"},            {'Q', K::kChar, false, u"q"},
      {0xE9, K::kChar, false, u"\u00e9"},     {0, K::kChar, false, u""},
      {16, K::kKeyDown, false, u""},          {136, K::kKeyDown, false, u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RemoteKeyName(c.key, c.kind, c.numLock), c.name) << c.key << " " << int(c.kind);
}

TEST(RemoteKeysTest, ShortcutGrammar) {
  struct Case {
    std::u16string text;
    bool valid;
    int modifiers;
    std::u16string key;
  } cases[] = {
      {u"Ctrl + Shift + P", true, kShortcutCtrl | kShortcutShift, u"p"},
      {u"  alt+F4 ", true, kShortcutAlt, u"f4"},
      {u"c+s+p", true, kShortcutCtrl | kShortcutShift, u"p"},
      {u"SH+a+Enter", true, kShortcutShift | kShortcutAlt, u"enter"},
      {u"PageUp", true, 0, u"pageup"},
      {u"+", true, 0, u"+"},
      {u" + ", true, 0, u"+"},
      {u"ctrl+shift", true, kShortcutCtrl, u"shift"},  // the last word is the key
      // An empty modifier word would compare no characters: invalid.
      {u"+x", false, 0, u""},
      {u"ctrl++x", false, 0, u""},
      {u"ctrl++", false, 0, u""},
      {u"ctrl+", false, 0, u""},
      {u"meta+x", false, 0, u""},
      {u"controls+x", false, 0, u""},
      {u"", false, 0, u""},
      {u"   ", false, 0, u""},
  };
  for (const Case& c : cases) {
    RemoteShortcut s;
    s.command = u"kept";
    bool valid = ParseShortcut(c.text, &s);
    EXPECT_EQ(valid, c.valid) << std::string(c.text.begin(), c.text.end());
    // In invalid rows the modifiers and key are fillers, so they are not compared there.
    if (valid && c.valid) {
      EXPECT_EQ(s.modifiers, c.modifiers);
      EXPECT_EQ(s.key, c.key);
      EXPECT_EQ(s.command, u"kept");
    }
  }
}

// The order of the calls matters. id.play takes ctrl+p first, so the same shortcut for id.stop is
// dropped, as are its empty item and the unknown word "bogus". The plain p of id.pause goes behind
// the two p entries and so before space.
TEST(RemoteKeysTest, ShortcutListKeepsFirstCommandAndGroupsKeys) {
  std::vector<RemoteShortcut> list;
  AddShortcuts(list, u"id.play", u"Ctrl+P, Space");
  AddShortcuts(list, u"id.stop", u"ctrl+p,  Ctrl+Shift+P,,bogus+q");
  AddShortcuts(list, u"id.pause", u"p");
  EXPECT_EQ(list, (std::vector<RemoteShortcut>{{kShortcutCtrl, u"p", u"id.play"},
                                               {kShortcutCtrl | kShortcutShift, u"p", u"id.stop"},
                                               {0, u"p", u"id.pause"},
                                               {0, u"space", u"id.play"}}));
  auto find = [&](bool exact, std::u16string_view key, int mods) {
    return FindShortcut(list, exact, key, mods).value_or(u"-");
  };
  EXPECT_EQ(find(true, u"p", kShortcutCtrl | kShortcutShift), u"id.stop");
  EXPECT_EQ(find(true, u"p", kShortcutCtrl), u"id.play");
  EXPECT_EQ(find(true, u"p", kShortcutAlt), u"-");
  // Ctrl and shift are held, yet the plain ctrl entry wins: it stands first and needs nothing that
  // is not held. With alt alone, the two entries before id.pause need ctrl, and the one without
  // modifiers matches.
  EXPECT_EQ(find(false, u"p", kShortcutCtrl | kShortcutShift), u"id.play");
  EXPECT_EQ(find(false, u"p", kShortcutAlt), u"id.pause");
  // An empty key name, as RemoteKeyName gives for a key without one, finds nothing, since
  // ParseShortcut refuses an item without a key.
  EXPECT_EQ(find(true, u"", 0), u"-");
}

TEST(RemoteKeysTest, DeviceKeysInLinkOrder) {
  // Joins the keys as "key=level " in the order returned, so one string checks order, text and
  // level; the digit arithmetic holds for levels up to 9.
  auto keys = [](std::u16string_view t, std::u16string_view b, std::u16string_view c) {
    std::u16string all;
    for (const DeviceKey& k : DeviceKeys(t, b, c))
      all += k.key + u"=" + char16_t(u'0' + k.level) + u" ";
    return all;
  };
  EXPECT_EQ(keys(u"CABLEBOX", u"B", u"C0123"),
            u"CABLEBOX.B.C0123=4 CABLEBOX.B=3 CABLEBOX.*.C0123=2 CABLEBOX=1 ");
  EXPECT_EQ(keys(u"CABLEBOX", u"B", u""), u"CABLEBOX.B=3 CABLEBOX=1 ");
  EXPECT_EQ(keys(u"CABLEBOX", u"", u"C0123"), u"CABLEBOX.*.C0123=2 CABLEBOX=1 ");
  EXPECT_EQ(keys(u"", u"B", u"C0123"), u"");
  // A brand with quotes and brackets is a plain part of the key.
  EXPECT_EQ(keys(u"TV", u"a\"]|x", u""), u"TV.a\"]|x=3 TV=1 ");
}

TEST(RemoteKeysTest, SimulatorIdsAndCommandTexts) {
  SimulatedDevice d = SplitSimulatorId(u"CABLEBOX");
  EXPECT_EQ(d.type + u"|" + d.brand + u"|" + d.code, u"PVR|CABLEBOX|");
  d = SplitSimulatorId(u"SATBOX.Acme.S0042.extra");
  EXPECT_EQ(d.type + u"|" + d.brand + u"|" + d.code, u"SATBOX|Acme|S0042");
  d = SplitSimulatorId(u"TV.Brand");
  EXPECT_EQ(d.type + u"|" + d.brand + u"|" + d.code, u"TV|Brand|");

  // The first semicolon splits and the second stays in the category; SplitList, cutting at commas,
  // then leaves it in the last part.
  CommandText t = SplitCommandText(u" Play ; Transport , Favourites ;x");
  EXPECT_EQ(t.name, u"Play");
  EXPECT_EQ(t.category, u"Transport , Favourites ;x");
  EXPECT_EQ(SplitList(t.category, u','), (std::vector<std::u16string>{u"Transport", u"Favourites ;x"}));
  t = SplitCommandText(u"Mute");
  EXPECT_EQ(t.name + u"|" + t.category, u"Mute|");
  EXPECT_TRUE(SplitList(u" , ,", u',').empty());
}

// 254 is the highest code accepted and 255 the first refused. The long rows of nines are clamped
// to the int limits by ParseDecimal, and both limits lie outside the range.
TEST(RemoteKeysTest, KeyCodesOutsideTheMapRangeAreSkipped) {
  struct Case {
    std::u16string text;
    int code;  // -1: none
  } cases[] = {{u"0", 0},     {u"20", 20},   {u" 254", 254}, {u"255", -1}, {u"300", -1},
               {u"-1", -1},   {u"12abc", 12}, {u"+7", 7},     {u"", -1},    {u"x1", -1},
               {u"99999999999999999999", -1}, {u"-99999999999999999999", -1}};
  for (const Case& c : cases) {
    std::optional<uint8_t> code = ParseKeyCode(c.text);
    EXPECT_EQ(code ? *code : -1, c.code) << std::string(c.text.begin(), c.text.end());
  }
}

// Returns the code of the first pair with that name. The cast from context is unchecked, so the
// caller must pass a vector of exactly this type.
std::optional<uint8_t> CodeOf(const void* context, std::u16string_view command) {
  const auto& codes = *static_cast<const std::vector<std::pair<std::u16string, uint8_t>>*>(context);
  for (const auto& [name, code] : codes)
    if (name == command) return code;
  return std::nullopt;
}

TEST(RemoteKeysTest, DiallingAChannelText) {
  std::vector<std::pair<std::u16string, uint8_t>> codes = {{u"id.remote.pvr.skip", 28},
                                                           {u"id.remote.pad.enter", 19}};
  // Digit d gets code 9 + d, so '0' is 9 and '7' is 16; the codes 9 to 18 stay clear of 19 for
  // Enter and 28 for skip.
  for (int d = 0; d <= 9; ++d) codes.push_back({u"id.remote.pad." + std::u16string(1, char16_t(u'0' + d)), uint8_t(9 + d)});
  // Without a dash key the skip key stands for '-'; other characters and
  // keys the remote lacks are left out.
  EXPECT_EQ(DialKeyCodes(u"12-3", false, CodeOf, &codes), (std::vector<uint8_t>{10, 11, 28, 12}));
  EXPECT_EQ(DialKeyCodes(u"a1.+", false, CodeOf, &codes), (std::vector<uint8_t>{10, 28, 19}));
  // Once the map has a dash key it is asked first, and the skip key still in the map is not used.
  codes.push_back({u"id.remote.directv.dash", 40});
  EXPECT_EQ(DialKeyCodes(u"1-2", false, CodeOf, &codes), (std::vector<uint8_t>{10, 40, 11}));
  // 25 digits: the first 20; with the enter flag 19, and nothing appended.
  const std::u16string digits(25, u'7');
  // The parentheses matter: they build 20 copies of 16, where braces would build the two elements
  // 20 and 16.
  EXPECT_EQ(DialKeyCodes(digits, false, CodeOf, &codes), std::vector<uint8_t>(20, 16));
  EXPECT_EQ(DialKeyCodes(digits, true, CodeOf, &codes), std::vector<uint8_t>(19, 16));
  // Below the limit the enter flag changes nothing: '4' gives 13 and '2' gives 11.
  EXPECT_EQ(DialKeyCodes(u"42", true, CodeOf, &codes), (std::vector<uint8_t>{13, 11}));
  EXPECT_TRUE(DialKeyCodes(u"", false, CodeOf, &codes).empty());
  EXPECT_EQ(DialKeyDelay(0), 250u);
  EXPECT_EQ(DialKeyDelay(400), 400u);
}

}  // namespace
}  // namespace ox
