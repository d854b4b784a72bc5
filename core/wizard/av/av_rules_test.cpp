#include "core/wizard/av/av_rules.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace ox::wizard {
namespace {

struct KeyMap {
  uint8_t flags[kKeyMapSize] = {};
  KeyMap(std::initializer_list<int> keys) {
    for (int k : keys) flags[k] = 1;
  }
};

TEST(AvRules, TestKeyChoice) {
  struct Case {
    KeyMap map;
    uint32_t source;
    int32_t model;
    std::optional<uint8_t> key;
    bool available;
  } cases[] = {
      {{1, 4, 24}, 2, 0, 1, true},       // power first
      {{4, 24, 33}, 2, 0, 4, true},      // then channel up
      {{24, 33}, 2, 0, 33, true},        // menu before play for non-DVD devices
      {{4, 33, 24}, 6, 0, 24, true},     // a DVD player: power or play only
      {{7, 9, 4}, 6, 0, 4, true},        // DVD without power and play: lowest allowed
      {{0, 9}, 6, 0, 0, true},           // key 0 is a real key when allowed
      {{}, 2, 0, std::nullopt, false},   // no key at all: its own state
      {{1}, 2, 0x1234, 0x34, false},     // the model's test command, not in the map
      {{1, 0x34}, 2, 0x1234, 0x34, true},
      {{254}, 2, 0, 254, true},
  };
  for (const Case& c : cases) {
    std::optional<uint8_t> key = ChooseTestKey(c.map.flags, c.source, c.model);
    EXPECT_EQ(key, c.key) << c.source << " " << c.model;
    EXPECT_EQ(TestKeyAvailable(key, c.map.flags), c.available) << c.source << " " << c.model;
  }
  KeyMap map{};
  EXPECT_FALSE(TestKeyAvailable(uint8_t{255}, map.flags));
}

TEST(AvRules, TestKeyNames) {
  bool numbered = true;
  EXPECT_STREQ(TestKeyNameKey(std::nullopt, &numbered), "command.name.na");
  EXPECT_FALSE(numbered);
  EXPECT_STREQ(TestKeyNameKey(uint8_t{0}, &numbered), "command.name.default");
  EXPECT_TRUE(numbered);
  struct {
    uint8_t key;
    const char* name;
  } named[] = {{1, "command.name.power"}, {4, "command.name.channelup"}, {24, "command.name.play"},
               {33, "command.name.menu"}, {7, "command.name.default"}};
  for (auto& n : named) EXPECT_STREQ(TestKeyNameKey(n.key, &numbered), n.name);
}

TEST(AvRules, DecoderBlocks) {
  const int sliders[4] = {10, 120, -5, 50};
  SettingsBlock video = BuildVideoBlock(false, sliders);
  EXPECT_EQ(video.flags, 15u);
  EXPECT_EQ(video.values[0], 10);
  EXPECT_EQ(video.values[1], 100);
  EXPECT_EQ(video.values[2], 0);
  EXPECT_EQ(video.values[3], 50);
  SettingsBlock reset = BuildVideoBlock(true, sliders);
  EXPECT_EQ(reset.flags, 0x000F000Fu);
  EXPECT_EQ(reset, (SettingsBlock{0x000F000F, {0, 0, 0, 0}}));
  const uint8_t stored[4] = {70, 60, 0xAB, 0xCD};
  SettingsBlock audio = BuildAudioBlock(false, 42, stored);
  EXPECT_EQ(audio, (SettingsBlock{3, {42, 42, 0xAB, 0xCD}}));
  EXPECT_EQ(BuildAudioBlock(true, 42, stored), (SettingsBlock{15, {0, 0, 0xAB, 0xCD}}));
}

TEST(AvRules, ExternalChannel) {
  struct {
    const char16_t* text;
    std::optional<int> channel;
  } cases[] = {{u"3", 3}, {u" 99 ", 99}, {u"1", 1}, {u"0", std::nullopt}, {u"100", std::nullopt},
               {u"", std::nullopt}, {u"4a", std::nullopt}, {u"-1", std::nullopt}, {u"  ", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(ParseExternalChannel(c.text), c.channel);
}

TEST(AvRules, TunerRadios) {
  // An input stored as analog antenna shows as cable when antenna is not
  // offered; digital falls back the same way when it is not shown.
  EXPECT_EQ(TunerRadioOfSourceType(32, true, true), 1);
  EXPECT_EQ(TunerRadioOfSourceType(32, false, true), 0);
  EXPECT_EQ(TunerRadioOfSourceType(33, true, true), 0);
  EXPECT_EQ(TunerRadioOfSourceType(34, true, true), 2);
  EXPECT_EQ(TunerRadioOfSourceType(34, true, false), 1);
  EXPECT_EQ(TunerRadioOfSourceType(34, false, false), 0);
  EXPECT_EQ(TunerRadioOfSourceType(2, true, true), -1);
  for (int radio = 0; radio < 3; ++radio)
    EXPECT_EQ(TunerRadioOfSourceType(TunerSourceTypeOfRadio(radio), true, true), radio);
}

}  // namespace
}  // namespace ox::wizard
