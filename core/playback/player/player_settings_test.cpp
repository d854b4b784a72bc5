/*
 * Checks the settings records, the property table and the text and mode helpers of the player
 * without a window or a settings file. MemoryStore stands in for the file and logs its writes, so
 * save order and skipped keys can be compared. NullHost and PropertyValues stand in for the
 * playback graph: ApplyPlayerProperties pushes a record through a PlayerPropertyTable, and the
 * test reads the outcome from the plain fields. Each test builds its own records and stores, so
 * the tests can run in any order.
 */
#include "core/playback/player/player_settings.h"
#include "core/playback/player/player_test_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ox {
namespace {

// A settings file in memory, with the order of its writes.
class MemoryStore : public ISettingsStore {
 public:
  // Looks up with find rather than operator[], so a read never creates an entry and a later
  // count() still tells which keys were really written.
  int GetInt(const wchar_t* section, const wchar_t* key, int defaultValue) override {
    auto it = values.find(Name(section, key));
    return it == values.end() ? defaultValue : it->second;
  }
  // A key written twice has one entry in values but two in writes, which is how the doubled
  // "VideoSmoothness" below becomes visible.
  void WriteInt(const wchar_t* section, const wchar_t* key, int value) override {
    values[Name(section, key)] = value;
    writes.push_back(Name(section, key));
  }
  static std::wstring Name(const wchar_t* section, const wchar_t* key) {
    return std::wstring(section) + L"/" + key;
  }
  std::map<std::wstring, int> values;
  std::vector<std::wstring> writes;
};

TEST(PlayerSettingsTest, PlayerPropertiesSaveOrderAndLoad) {
  PlayerProperties p;
  MemoryStore store;
  p.Exchange(true, store);
  const std::vector<std::wstring> order = {
      L"PrechargeAuto", L"PrechargeTime", L"BufferSize", L"AutoRateControl", L"StreamFastStart",
      L"AudioMute", L"AudioVolume", L"VideoSmoothing", L"VideoPostProcessing", L"UseVMR", L"UseVMR9",
      L"UseOverlay", L"VMR9Brightness", L"VMR9Contrast", L"VMR9Saturation", L"VMR9Hue", L"VMR9Default"};
  ASSERT_EQ(store.writes.size(), order.size());
  // Compares position by position, so a key that moves in the save order fails here even if the
  // set of keys is unchanged.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(store.writes[i], L"PlayerProperties/" + order[i]);
  EXPECT_EQ(store.values[L"PlayerProperties/BufferSize"], 0x100000);
  EXPECT_EQ(store.values[L"PlayerProperties/VMR9Hue"], -1);

  // Loading keeps present values for missing keys; a volume of 150 is 80.
  MemoryStore file;
  file.values[L"PlayerProperties/AudioVolume"] = 150;
  file.values[L"PlayerProperties/PrechargeTime"] = 3;
  PlayerProperties q;
  // Set away from its default of 0 on purpose: the key is missing from the file, so a load that
  // fell back to defaults would turn it into 0 again.
  q.UseVMR9 = 1;
  q.Exchange(false, file);
  EXPECT_EQ(q.AudioVolume, 80);
  EXPECT_EQ(q.PrechargeTime, 3);
  EXPECT_EQ(q.UseVMR9, 1);

  // The video half alone.
  MemoryStore video;
  // The last argument limits the exchange to the video half. Of the 17 keys above, the first seven
  // (buffering, rate and sound) drop out and ten remain, beginning with VideoSmoothing.
  p.Exchange(true, video, kPlayerPropertiesSection, true);
  ASSERT_EQ(video.writes.size(), 10u);
  EXPECT_EQ(video.writes.front(), L"PlayerProperties/VideoSmoothing");
  // A stored volume that the video-only load has to pass over: p keeps its 80, while the
  // brightness planted next to it is taken.
  video.values[L"PlayerProperties/AudioVolume"] = 10;
  video.values[L"PlayerProperties/VMR9Brightness"] = 4000;
  p.Exchange(false, video, kPlayerPropertiesSection, true);
  EXPECT_EQ(p.AudioVolume, 80);
  EXPECT_EQ(p.VMR9Brightness, 4000);
}

TEST(PlayerSettingsTest, StreamDefaultsKeepSoundAndUnstoredFields) {
  PlayerProperties p;
  // Each field here differs from its default, so the checks can tell a field that was kept from
  // one that was reset.
  p.AudioMute = 1;
  p.AudioVolume = 33;
  p.recordOn = 1;
  p.text = L"x";
  p.BufferSize = 5;
  p.UseVMR = 0;
  p.SetStreamDefaults();
  EXPECT_EQ(p.AudioMute, 1);
  EXPECT_EQ(p.AudioVolume, 33);
  EXPECT_EQ(p.recordOn, 1);
  EXPECT_EQ(p.text, L"x");
  EXPECT_EQ(p.BufferSize, 0x100000);
  EXPECT_EQ(p.UseVMR, 1);
}

TEST(PlayerSettingsTest, EncodeControlDefaultsEqualityAndExchange) {
  EncodeControl e;
  // Fills the record with a pattern first, so a field that SetDefaults leaves out shows up as
  // 0x5A5A5A5A and not as a lucky zero.
  std::memset(&e, 0x5A, sizeof(e));
  SetDefaults(&e);
  EXPECT_EQ(e.Profile, 3);
  EXPECT_EQ(e.BitRate, 300);
  EXPECT_EQ(e.FrameRate, 30);
  EXPECT_EQ(e.IFrameInterval, 5);
  EXPECT_EQ(e.VideoResolution, 1);
  EXPECT_EQ(e.AudioBitRate, 32);
  EXPECT_EQ(e.VideoSmoothness, 50);
  EXPECT_EQ(e.PlayerValue, 1);
  EXPECT_EQ(e.HiResLAN, 1);
  EXPECT_EQ(e.VeryHiResLAN, 1);
  EXPECT_EQ(e.UltraHiResLAN, 0);
  EXPECT_EQ(e.HiResWAN, 0);
  EXPECT_EQ(e.Extended, 0);
  for (int32_t v : e.ExtendedValues) EXPECT_EQ(v, 0);

  EncodeControl f = e;
  f.PlayerValue = 0;
  f.Extended = 1;
  f.ExtendedValues[2] = 7;
  EXPECT_TRUE(IsEqual(e, f));  // post-processing word, key flag and nonce aside
  // In contrast to the three fields above, a resolution flag takes part in the comparison: a
  // difference here has to lead to a new stream request.
  f.HiResWAN = 1;
  EXPECT_FALSE(IsEqual(e, f));

  // An untouched file keeps no resolution keys; "VideoSmoothness" goes twice.
  MemoryStore store;
  // HiResLAN and VeryHiResLAN are 1 in the record and still not written, because they equal their
  // defaults and the store has no such keys.
  Exchange(&e, true, store);
  const std::vector<std::wstring> order = {L"Profile", L"BitRate", L"FrameRate", L"IFrameInterval",
                                           L"FixedEncoding", L"VideoResolution", L"VideoSmoothness",
                                           L"AudioType", L"AudioOnly", L"AudioBitRate", L"VideoSmoothness"};
  ASSERT_EQ(store.writes.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(store.writes[i], L"EncodeConrol/" + order[i]);
  // A changed flag is written.
  e.UltraHiResLAN = 1;
  Exchange(&e, true, store);
  EXPECT_EQ(store.values[L"EncodeConrol/UltraHiResLAN"], 1);
  // Changing one resolution flag writes that flag alone; its neighbours at their defaults still
  // leave no key behind.
  EXPECT_EQ(store.values.count(L"EncodeConrol/HiResLAN"), 0u);

  EncodeControl g;
  SetDefaults(&g);
  store.values[L"EncodeConrol/AudioType"] = 3;
  // Three sources meet in this load: AudioType from the value planted above, UltraHiResLAN from
  // the second save, and HiResLAN, which has no key, from SetDefaults.
  Exchange(&g, false, store);
  EXPECT_EQ(g.AudioType, 3);
  EXPECT_EQ(g.UltraHiResLAN, 1);
  EXPECT_EQ(g.HiResLAN, 1);
}

// Both ends of 5 to 25 are allowed. A value outside is replaced by 15 and not moved to the nearer
// end, so 4 gives 15 and not 5. The stored value is signed, so -3 has to be refused before it
// becomes a large unsigned number.
TEST(PlayerSettingsTest, RateControlRangeFromTheFile) {
  struct Case {
    int stored;
    uint32_t applied;
  } cases[] = {{4, 15}, {5, 5}, {25, 25}, {26, 15}, {-3, 15}};
  for (const Case& c : cases) {
    MemoryStore store;
    store.values[L"PlayerProperties/RateControlRange"] = c.stored;
    EXPECT_EQ(ReadRateControlRange(store), c.applied) << c.stored;
  }
  MemoryStore empty;
  EXPECT_EQ(ReadRateControlRange(empty), 15u);
}

// Has basic audio and nothing else, and each call that returns a status returns 0. A failure seen
// in a test therefore comes from the property table or from the test's own callback, not from the
// host.
class NullHost : public IPlayerPropertyHost {
 public:
  bool HasTransport() override { return false; }
  bool HasGraph() override { return false; }
  bool HasReader() override { return false; }
  bool HasVideoRenderer() override { return false; }
  bool HasBasicAudio() override { return true; }
  bool HasAudioPostProcessor() override { return false; }
  int32_t ApplyVolume() override { return 0; }
  int32_t SetReaderPrecharge(uint32_t) override { return 0; }
  int32_t SetReaderRecording(bool) override { return 0; }
  int32_t SetReaderRecordPath(const std::wstring&) override { return 0; }
  int32_t Redraw() override { return 0; }
  int32_t ShowVideo(bool) override { return 0; }
  void ResetPlaybackRate() override {}
  int32_t UpdatePlaybackRate(int) override { return 0; }
  int32_t SelectVideoRenderer() override { return 0; }
  int32_t SelectVideoDecoder() override { return 0; }
  int32_t SetPostProcessMode(int) override { return 0; }
  void LogUnknownProperty(uint32_t) override {}
};

TEST(PlayerSettingsTest, ApplyPlayerPropertiesSetsTheTable) {
  PlayerProperties p;
  p.PrechargeAuto = 1;
  p.PrechargeTime = 3;
  p.AudioVolume = 40;
  p.UseVMR9 = 1;
  p.VMR9Default = 0;
  p.VMR9Brightness = 5000;
  // Control mode overrides the record: precharge, automatic rate and fast start all go to 0.
  // Otherwise the record's values arrive, with 7000 ms for the automatic precharge.
  struct Case {
    bool control;
    uint32_t precharge;
    int32_t autoRate, fastStart;
  } cases[] = {{false, 7000, 1, 1}, {true, 0, 0, 0}};
  for (const Case& c : cases) {
    NullHost host;
    test::PropertyValues values;
    PlayerPropertyTable table(&values, &host);
    auto set = [&](uint32_t id, const PropValue& v) { return table.Set(id, v, 0); };
    ProcAmpRecord seen;
    int32_t procAmp = 1;
    EXPECT_EQ(ApplyPlayerProperties(p, c.control, 20, set,
                                    [&](const ProcAmpRecord& r) { seen = r; return prop::kFail; }, &procAmp),
              0);
    EXPECT_EQ(procAmp, prop::kFail);  // reported apart: it does not fail the rest
    const test::PropertyValues& v = values;
    EXPECT_EQ(v.prechargeMs, c.precharge);  // 7000 with PrechargeAuto whatever PrechargeTime says
    EXPECT_EQ(v.autoRateControl, c.autoRate);
    EXPECT_EQ(v.streamFastStart, c.fastStart);
    EXPECT_EQ(v.rateControlMode, 1);
    // The range is the caller's argument of 20; PropertyValues starts at 10, so the check proves
    // that it was set.
    EXPECT_EQ(v.rateControlRange, 20u);
    EXPECT_EQ(v.volume, 40);
    EXPECT_EQ(v.useVMR9, 1);
    // The picture values go to the callback as one record: the brightness of 5000 arrives and the
    // three values not touched here stay at -1.
    EXPECT_EQ(seen, (ProcAmpRecord{0, 5000, -1, -1, -1}));
  }
  p.PrechargeAuto = 0;
  // With PrechargeAuto off the stored seconds count: 3 becomes 3000 ms.
  EXPECT_EQ(p.PrechargeMs(), 3000u);
  // A failing property is returned, the later ones still set.
  p.AudioVolume = 150;
  NullHost host;
  test::PropertyValues values;
    PlayerPropertyTable table(&values, &host);
    auto set = [&](uint32_t id, const PropValue& v) { return table.Set(id, v, 0); };
  // Also shows that the picture callback and its result pointer may both be null.
  EXPECT_EQ(ApplyPlayerProperties(p, false, 15, set, nullptr, nullptr), prop::kInvalidArg);
  EXPECT_EQ(values.useVMR9, 1);
}

TEST(PlayerSettingsTest, AudioChannelModes) {
  int32_t value;
  const char* key;
  // The arguments and results of these modes are table indexes; the entry's value is a separate
  // number, here 6 for index 2.
  ASSERT_TRUE(GetAudioChannelModeEntry(2, &value, &key));
  EXPECT_EQ(value, 6);
  EXPECT_STREQ(key, "id.state.right");
  EXPECT_FALSE(GetAudioChannelModeEntry(4, &value, &key));

  auto noLeftRight = [](int i) { return i == 0 || i == 3; };
  auto stereoOnly = [](int i) { return i == 0; };
  auto all = [](int) { return true; };
  int out = -1;
  // Modes 1 and 2 below name an index directly, 4 steps forward and 5 steps backward, both
  // wrapping around and passing over disallowed entries; 6 is invalid.
  EXPECT_EQ(NextAudioChannelMode(0, 4, noLeftRight, &out), 0);  // stereo -> mono, L and R skipped
  EXPECT_EQ(out, 3);
  EXPECT_EQ(NextAudioChannelMode(3, 4, noLeftRight, &out), 0);  // mono wraps to stereo
  EXPECT_EQ(out, 0);
  EXPECT_EQ(NextAudioChannelMode(0, 5, noLeftRight, &out), 0);  // backward
  EXPECT_EQ(out, 3);
  EXPECT_EQ(NextAudioChannelMode(0, 5, all, &out), 0);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(NextAudioChannelMode(2, 5, all, &out), 0);
  EXPECT_EQ(out, 1);
  // With no other entry allowed, a step is refused and does not settle on the current one. Naming
  // a disallowed index, as in the next line, gives the same error.
  EXPECT_EQ(NextAudioChannelMode(0, 4, stereoOnly, &out), kAccessDenied);
  EXPECT_EQ(NextAudioChannelMode(0, 1, noLeftRight, &out), kAccessDenied);
  EXPECT_EQ(NextAudioChannelMode(0, 2, all, &out), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(NextAudioChannelMode(0, 6, all, &out), prop::kInvalidArg);
}

TEST(PlayerSettingsTest, StatusKeys) {
  // The arguments are play state, control mode, automatic rate control and playback rate. The
  // limit lies at 0.95, which already counts as normal streaming.
  EXPECT_STREQ(StatusTextKey(4, false, true, 0.94), "status.optimizing");
  EXPECT_STREQ(StatusTextKey(4, false, true, 0.95), "status.streaming");
  // A slow rate alone is not enough: without automatic rate control the text stays at streaming.
  // Control mode in turn wins over optimizing.
  EXPECT_STREQ(StatusTextKey(4, false, false, 0.5), "status.streaming");
  EXPECT_STREQ(StatusTextKey(4, true, true, 0.5), "status.controlling");
  EXPECT_STREQ(StatusTextKey(1, false, false, 1), "status.not.connected");
  EXPECT_STREQ(StatusTextKey(3, false, false, 1), "status.starting");
  EXPECT_STREQ(StatusTextKey(5, false, false, 1), "status.buffering");
  EXPECT_STREQ(StatusTextKey(6, false, false, 1), "status.paused");
  EXPECT_STREQ(StatusTextKey(7, false, false, 1), "status.disconnecting");
  // An unknown state gives null and no fallback key, so callers have to test the result before
  // using it as a string.
  EXPECT_EQ(StatusTextKey(8, false, false, 1), nullptr);
  EXPECT_STREQ(EncoderActionTextKey(1), "encoder.medium.action");
  EXPECT_EQ(EncoderActionTextKey(3), nullptr);
}

}  // namespace
}  // namespace ox
