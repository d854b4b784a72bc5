#include "core/ui/options/option_values.h"

#include <gtest/gtest.h>

#include <set>

namespace ox::options {
namespace {

EncodeControl Lan(int hi, int veryHi, int ultra) {
  // The zeroed record keeps the fields the tests do not name equal between two calls.
  EncodeControl r = {};
  r.HiResLAN = hi, r.VeryHiResLAN = veryHi, r.UltraHiResLAN = ultra;
  return r;
}

TEST(OptionValues, LanQualityLevelCountsEachFlagOnce) {
  EXPECT_EQ(LanQualityLevel(Lan(0, 0, 0)), 1);
  EXPECT_EQ(LanQualityLevel(Lan(1, 0, 1)), 3);  // a hole still counts
  EXPECT_EQ(LanQualityLevel(Lan(7, -1, 2)), 4);  // any non-zero value is one
  const struct { int level, hi, veryHi, ultra; } cases[] = {
      {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 1, 0}, {4, 1, 1, 1}, {0, 0, 0, 0}, {9, 1, 1, 1}};
  for (const auto& c : cases) {
    // Starting from 1, 0, 1 shows that each flag is really written: level 2 has to clear the last
    // flag, and level 3 has to set the middle one as well.
    EncodeControl r = Lan(1, 0, 1);
    SetLanQualityLevel(&r, c.level);
    EXPECT_EQ(r.HiResLAN, c.hi) << c.level;
    EXPECT_EQ(r.VeryHiResLAN, c.veryHi) << c.level;
    EXPECT_EQ(r.UltraHiResLAN, c.ultra) << c.level;
  }
}

TEST(OptionValues, ProfileIndexMapsBothWays) {
  // Profiles that are not in the list, such as 0 and 99, fall to the second item.
  const struct { int profile, index; } load[] = {{4, 0}, {2, 2}, {5, 2}, {3, 1}, {1, 1}, {0, 1}, {99, 1}};
  for (const auto& c : load) EXPECT_EQ(ProfileToIndex(c.profile), c.index) << c.profile;
  const struct { int index, profile; } save[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {-1, 1}};
  for (const auto& c : save) EXPECT_EQ(IndexToProfile(c.index), c.profile) << c.index;
  // A stored 5 shows the third item and goes back as 2.
  EXPECT_EQ(IndexToProfile(ProfileToIndex(5)), 2);
}

TEST(OptionValues, TotalBandwidthIsTruncatedAndNeedsTwoNumbers) {
  EXPECT_EQ(TotalBandwidth(L"300", L"32"), 348);    // 348.6
  EXPECT_EQ(TotalBandwidth(L"6000", L"96"), 6400);  // 6400.8
  EXPECT_EQ(TotalBandwidth(L"20", L"0"), 21);       // exactly 21, not 20.99...
  EXPECT_EQ(TotalBandwidth(L" 50 ", L"16"), 69);    // 69.3
  EXPECT_FALSE(TotalBandwidth(L"", L"32"));
  EXPECT_FALSE(TotalBandwidth(L"3x0", L"32"));
  EXPECT_FALSE(TotalBandwidth(L"300", L"-1"));
  // Fourteen digits are over the parser's limit of nine, so the text counts as no number instead
  // of overflowing.
  EXPECT_FALSE(TotalBandwidth(L"99999999999999", L"1"));
}

TEST(OptionValues, AdvancedSwitchesKeepTheOtherFlagBits) {
  // 0x100 is "do not ask" as it is; 0x800 inverted; the panels inverted.
  const AdvancedSwitches s = SwitchesFromFlags(0x1 | 0x100 | 0x800 | 0x400, true);
  EXPECT_EQ(s.fullScreenNoPrompt, 1);
  EXPECT_EQ(s.autoReconnect, 0);
  EXPECT_EQ(s.controlModeAlert, 0);
  EXPECT_EQ(s.streamAdviser, 0);
  EXPECT_EQ(s.oneClickToggle, 0);
  AdvancedSwitches on = s;
  on.autoReconnect = 1, on.controlModeAlert = 1, on.streamAdviser = 1, on.fullScreenNoPrompt = 0;
  // Of the four edited bits, 0x100 and 0x800 go away and 0x2 and 0x200 appear. 0x1 and 0x400
  // belong to no switch and must survive.
  EXPECT_EQ(ApplySwitchesToFlags(0x1 | 0x100 | 0x800 | 0x400, on), 0x1u | 0x2 | 0x200 | 0x400);
  // Writing back unchanged switches must give the same word.
  EXPECT_EQ(ApplySwitchesToFlags(0x1 | 0x100 | 0x800 | 0x400, s), 0x1u | 0x100 | 0x800 | 0x400);
}

TEST(OptionValues, StreamRestartOnlyForTheListedValuesWhileConnected) {
  PlayerProperties player;
  EncodeControl encoder = Lan(1, 1, 1);
  PlayerProperties page = player;
  page.PrechargeAuto = !player.PrechargeAuto;  // not a restart reason
  EXPECT_FALSE(NeedsStreamRestart(true, page, player, encoder, encoder));
  // Takes the player's values again, so that the next difference stands alone.
  page = player;
  page.UseVMR9 = !player.UseVMR9;
  EXPECT_TRUE(NeedsStreamRestart(true, page, player, encoder, encoder));
  EXPECT_FALSE(NeedsStreamRestart(false, page, player, encoder, encoder));
  // UltraHiResLAN switched off asks; switched on does not.
  EXPECT_TRUE(NeedsStreamRestart(true, player, player, Lan(1, 1, 0), encoder));
  EXPECT_FALSE(NeedsStreamRestart(true, player, player, encoder, Lan(1, 1, 0)));
}

TEST(OptionValues, SkinCopyNames) {
  std::set<std::wstring> taken = {L"blue", L"blue copy"};
  // Ignores case as KeepBothSkinName expects of its caller; with an exact comparison Blue Copy
  // would not meet the stored blue copy.
  auto isTaken = [&](const std::wstring& n) {
    for (const auto& t : taken)
      if (EqualNoCase(t, n)) return true;
    return false;
  };
  EXPECT_EQ(KeepBothSkinName(L"Blue", isTaken), L"Blue Copy(2)");
  taken.erase(L"blue copy");
  EXPECT_EQ(KeepBothSkinName(L"Blue", isTaken), L"Blue Copy");
  EXPECT_EQ(KeepBothSkinName(L"Blue", [](const std::wstring&) { return true; }), L"");

  std::set<std::wstring> files = {L"Blue - Copy.tqs", L"Blue - Copy(2).tqs"};
  auto exists = [&](const std::wstring& n) { return files.count(n) > 0; };
  EXPECT_EQ(FreeSkinFileName(L"Blue.tqs", L" - Copy", exists), L"Blue - Copy(3).tqs");
  // Without an extension the copy text simply goes at the end.
  EXPECT_EQ(FreeSkinFileName(L"Folder", L" - Copy", exists), L"Folder - Copy");
  int tries = 0;
  // Each call is counted and then answered with true, so the search has to give up by itself.
  EXPECT_EQ(FreeSkinFileName(L"a.tqs", L" c", [&](const std::wstring&) { return ++tries, true; }), L"");
  EXPECT_EQ(tries, 100);
}

TEST(OptionValues, ServerAddressIsCutAt127) {
  EXPECT_EQ(ClipServerAddress(std::wstring(200, L'a')).size(), 127u);
  EXPECT_EQ(ClipServerAddress(L"lookup.example"), L"lookup.example");
}

}  // namespace
}  // namespace ox::options
