/*
 * Tests how PlayerPropertyTable reads, checks, stores and applies player properties that are
 * addressed by number. A test puts a table over a PropertyValues record and a RecordingHost, whose
 * flags say which playback objects exist. Sets that have an effect reach the host as calls, which
 * it keeps as short strings in order, so a test can compare the whole sequence. The third argument
 * of a set picks the mode: 0 or left out applies the value, 1 only checks it, and 2 only asks
 * whether the change would have to wait. An answer of 1 means the change is waiting, 0 means it is
 * done or nothing was needed.
 */
#include "core/playback/player/player_properties.h"
#include "core/playback/player/player_test_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

// The player double: what exists, and every call a change makes.
class RecordingHost : public IPlayerPropertyHost {
 public:
  // The six Has answers come straight from the flags below, so a test can add an object halfway
  // through, as EffectsWithoutTheObjects does with the post-processor.
  bool HasTransport() override { return transport; }
  bool HasGraph() override { return graph; }
  bool HasReader() override { return reader; }
  bool HasVideoRenderer() override { return videoRenderer; }
  bool HasBasicAudio() override { return basicAudio; }
  bool HasAudioPostProcessor() override { return app; }
  int32_t ApplyVolume() override { return Call("volume"); }
  int32_t SetReaderPrecharge(uint32_t ms) override { return Call("precharge " + std::to_string(ms)); }
  int32_t SetReaderRecording(bool on) override { return Call("recording " + std::to_string(on)); }
  int32_t SetReaderRecordPath(const std::wstring& p) override {
    // Narrows the path one character at a time, which keeps the text intact only for plain ASCII
    // paths such as the one used below.
    return Call("path " + std::string(p.begin(), p.end()));
  }
  int32_t Redraw() override { return Call("redraw"); }
  int32_t ShowVideo(bool show) override { return Call("show " + std::to_string(show)); }
  // Returns nothing, so the result set for failing calls cannot reach the table through this one.
  void ResetPlaybackRate() override { Call("rate 1"); }
  int32_t UpdatePlaybackRate(int fill) override { return Call("update rate " + std::to_string(fill)); }
  int32_t SelectVideoRenderer() override { return Call("renderer"); }
  int32_t SelectVideoDecoder() override { return Call("decoder"); }
  int32_t SetPostProcessMode(int mode) override { return Call("pp " + std::to_string(mode)); }
  void LogUnknownProperty(uint32_t id) override { logged.push_back(id); }

  // Records the call first and then answers with the shared result, so a call that is told to fail
  // still shows up in the list.
  int32_t Call(std::string what) {
    calls.push_back(std::move(what));
    return result;
  }

  // A fresh host stands for a player in which nothing has been built yet.
  bool transport = false, graph = false, reader = false, videoRenderer = false, basicAudio = false, app = false;
  int32_t result = 0;
  std::vector<std::string> calls;
  std::vector<uint32_t> logged;
};

// Reads the defaults through Get alone, before any set, so the rows pin both the number and the
// type under which each property is handed out.
TEST(PlayerPropertiesTest, DefaultsAndTypes) {
  RecordingHost host;
  test::PropertyValues values;
  PlayerPropertyTable table(&values, &host);
  struct Row {
    uint32_t id;
    PropValue::Type type;
    uint32_t value;
  } rows[] = {
      {1, PropValue::kUI4, 0x100000}, {2, PropValue::kUI4, 5000},  {3, PropValue::kI4, 0},
      {4, PropValue::kI4, 80},        {5, PropValue::kUI4, 0},     {6, PropValue::kUI4, 0xC0C0C0},
      {9, PropValue::kI4, 0},         {10, PropValue::kI4, 1},     {256, PropValue::kI4, 0},
      {257, PropValue::kI4, 0},       {258, PropValue::kUI4, 100}, {259, PropValue::kUI4, 10},
      {512, PropValue::kI4, 0},       {513, PropValue::kI4, 1},    {514, PropValue::kI4, 0},
      {768, PropValue::kI4, 0},       {769, PropValue::kI4, 0},    {0x10000, PropValue::kI4, 0},
      {0x20000, PropValue::kI4, 0},   {0x80000, PropValue::kI4, 0},
  };
  for (const Row& r : rows) {
    // Starts from a text value so that Get has to replace the type and also clear the old string;
    // a Get that only wrote the number would fail the last check of the loop.
    PropValue v = PropValue::Text(L"stale");
    ASSERT_EQ(table.Get(r.id, &v), 0) << r.id;
    EXPECT_EQ(v.type, r.type) << r.id;
    EXPECT_EQ(v.Bits(), r.value) << r.id;
    EXPECT_TRUE(v.text.empty()) << r.id;
  }
  // These two properties hold text and are empty by default, so they are checked by string and not
  // by Bits.
  for (uint32_t id : {7u, 0x40000u}) {
    PropValue v;
    ASSERT_EQ(table.Get(id, &v), 0);
    EXPECT_EQ(v.type, PropValue::kText);
    EXPECT_EQ(v.text, L"");
  }
  EXPECT_EQ(table.Get(1, nullptr), prop::kPointer);
  // Neither the successful reads nor the null pointer for a known id may be reported as an unknown
  // property.
  EXPECT_TRUE(host.logged.empty());
}

// Reading and writing an unknown id both fail and each logs the id once, hence two entries of 11.
TEST(PlayerPropertiesTest, UnknownIdIsLoggedAndFails) {
  RecordingHost host;
  test::PropertyValues values;
  PlayerPropertyTable table(&values, &host);
  PropValue v;
  EXPECT_EQ(table.Get(11, &v), prop::kFail);
  EXPECT_EQ(table.SetInt(11, 1), prop::kFail);
  EXPECT_EQ(host.logged, (std::vector<uint32_t>{11, 11}));
}

// The fixed rate is kept as a fraction; every percent reads back as set.
// Truncating the product read 29 back as 28 (and 57, 58, 115, 116 ...).
TEST(PlayerPropertiesTest, FixedRateReadsBackRoundedToNearest) {
  RecordingHost host;
  test::PropertyValues values;
  PlayerPropertyTable table(&values, &host);
  // Runs past 100 because rates above normal speed must survive the round trip through the
  // fraction too.
  for (uint32_t percent = 0; percent <= 400; ++percent) {
    ASSERT_EQ(table.SetUInt(258, percent), 0);
    PropValue v;
    table.Get(258, &v);
    ASSERT_EQ(v.ui4, percent);
    // Setting it again is no change.
    host.calls.clear();
    ASSERT_EQ(table.SetUInt(258, percent), 0);
  }
  table.SetUInt(258, 85);
  EXPECT_DOUBLE_EQ(table.values().fixedRate, 0.85);
}

// The range check comes before the flag is looked at, so 101 is refused even when only a check is
// asked for, while 100 passes and leaves the stored 80 alone.
TEST(PlayerPropertiesTest, VolumeRangeChecksAndFlags) {
  RecordingHost host;
  host.basicAudio = true;
  test::PropertyValues values;
  PlayerPropertyTable table(&values, &host);
  EXPECT_EQ(table.SetInt(4, 101, 1), prop::kInvalidArg);  // even with flag 1
  EXPECT_EQ(table.SetInt(4, -1), prop::kInvalidArg);
  EXPECT_EQ(table.SetInt(4, 100, 1), 0);  // only checked
  EXPECT_EQ(table.values().volume, 80);
  EXPECT_TRUE(host.calls.empty());
  // Signed properties use the low 16 bits: 0x10032 is 50.
  EXPECT_EQ(table.SetUInt(4, 0x10032), 0);
  EXPECT_EQ(table.values().volume, 50);
  // Written straight into the record, past the table, so that no host call is logged for it and
  // the list at the end holds only the volume changes.
  table.values().mute = 1;
  EXPECT_EQ(table.SetInt(4, 60), 0);
  EXPECT_EQ(table.values().mute, 0);  // a volume unmutes
  // One entry for 50 and one for 60: clearing the mute adds no call of its own.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"volume", "volume"}));
}

// Whether a set counts as a change decides both its answer and its side effects, so the same
// number is sent once with the matching type and once with the other.
TEST(PlayerPropertiesTest, ChangeTestComparesTypeAndValue) {
  RecordingHost host;
  host.transport = true;
  test::PropertyValues values;
  PlayerPropertyTable table(&values, &host);
  // An equal number of the same type is no change.
  EXPECT_EQ(table.SetUInt(1, 0x100000), 0);
  // A VT_I4 into a VT_UI4 property always counts as a change.
  EXPECT_EQ(table.SetInt(1, 0x100000), 1);  // waits for the next stream
  // The message text is empty by default, so setting an empty text is no change and must not
  // redraw.
  EXPECT_EQ(table.SetText(7, L""), 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(table.SetText(7, L"Hello"), 0);
  EXPECT_EQ(table.values().messageText, L"Hello");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"redraw"}));
  // Texts and numbers do not mix; a value that could not be made fails.
  EXPECT_EQ(table.SetInt(7, 1), prop::kInvalidArg);
  EXPECT_EQ(table.SetText(2, L"7000"), prop::kInvalidArg);
  // An error value carries its own code, and Set hands back that code instead of a general invalid
  // argument.
  EXPECT_EQ(table.Set(7, PropValue::Error(static_cast<int32_t>(0x8007000E)), 0),
            static_cast<int32_t>(0x8007000E));
  EXPECT_EQ(table.values().messageText, L"Hello");
}

// Takes each listed property through the three modes on a host that has everything. The values
// differ from the defaults, since an equal value would count as no change and cause no effect.
TEST(PlayerPropertiesTest, EffectsAndRestartAnswers) {
  struct Row {
    uint32_t id;
    PropValue value;
    std::vector<std::string> calls;  // with everything present
    int32_t result;                  // with everything present
  } rows[] = {
      {1, PropValue::UI4(4096), {}, 1},
      {2, PropValue::UI4(7000), {"precharge 7000"}, 0},
      {3, PropValue::I4(1), {"volume"}, 0},
      {5, PropValue::UI4(0xFF), {"redraw"}, 0},
      {6, PropValue::UI4(0xFF), {"redraw"}, 0},
      {9, PropValue::I4(1), {}, 0},
      {10, PropValue::I4(0), {"show 0"}, 0},
      {256, PropValue::I4(1), {}, 1},
      {257, PropValue::I4(1), {"update rate 0"}, 0},
      {259, PropValue::UI4(15), {}, 0},
      {512, PropValue::I4(1), {"renderer"}, 1},
      {513, PropValue::I4(0), {"renderer"}, 1},
      {514, PropValue::I4(1), {"renderer"}, 1},
      {768, PropValue::I4(1), {"recording 1"}, 0},
      {769, PropValue::I4(1), {}, 1},
      {0x10000, PropValue::I4(1), {}, 1},
      {0x20000, PropValue::I4(1), {}, 1},
      {0x40000, PropValue::Text(L"c:\\rec.asf"), {"path c:\\rec.asf"}, 0},
      {0x80000, PropValue::I4(1), {"decoder"}, 1},
  };
  for (const Row& r : rows) {
    // A new host and record for each row keep the calls and stored values of one property out of
    // the next.
    RecordingHost host;
    host.transport = host.graph = host.reader = host.videoRenderer = host.basicAudio = host.app = true;
    test::PropertyValues values;
  PlayerPropertyTable table(&values, &host);
    // The ids that answer 1 to flag 2. Property 769 is not among them although applying it answers
    // 1, so the two answers are listed separately.
    const bool waits = r.id == 1 || r.id == 256 || r.id == 512 || r.id == 513 || r.id == 514 ||
                       r.id == 0x10000 || r.id == 0x20000 || r.id == 0x80000;
    // The order matters: flags 2 and 1 go first and must store nothing. Had either stored the
    // value, the last set would find it unchanged and the expected calls would be missing.
    EXPECT_EQ(table.Set(r.id, r.value, 2), waits ? 1 : 0) << r.id;
    EXPECT_EQ(table.Set(r.id, r.value, 1), 0) << r.id;
    EXPECT_TRUE(host.calls.empty()) << r.id;
    EXPECT_EQ(table.Set(r.id, r.value, 0), r.result) << r.id;
    EXPECT_EQ(host.calls, r.calls) << r.id;
    PropValue back;
    table.Get(r.id, &back);
    // Number and text are both compared so that one loop serves both kinds of property.
    EXPECT_EQ(back.Bits(), r.value.Bits()) << r.id;
    EXPECT_EQ(back.text, r.value.text) << r.id;
  }
}

// Shows which effects are skipped, postponed or still attempted when the objects they need do not
// exist.
TEST(PlayerPropertiesTest, EffectsWithoutTheObjects) {
  RecordingHost host;  // nothing exists yet
  test::PropertyValues values;
  PlayerPropertyTable table(&values, &host);
  EXPECT_EQ(table.SetInt(3, 1, 2), 1);   // mute waits while no audio interface is fetched
  // The renderer choice has nothing to wait for here, whereas the same question answers 1 in the
  // test above, where all objects exist.
  EXPECT_EQ(table.SetInt(512, 1, 2), 0);
  EXPECT_EQ(table.SetUInt(2, 3000), 0);  // stored for the next reader start
  EXPECT_EQ(table.SetInt(768, 1), 0);
  EXPECT_EQ(table.SetUInt(1, 4096), 0);
  // The volume call is made even without an audio interface, and the answer 1 says that the mute
  // is still to come. It is the only call so far, because the precharge and the recording switch
  // were merely stored.
  EXPECT_EQ(table.SetInt(3, 1), 1);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"volume"}));
  // Turning rate control off resets the rate only where a post-processor is.
  host.calls.clear();
  // Switching on first is needed because the property is 0 by default and switching it off at once
  // would be no change.
  table.SetInt(256, 1);
  table.SetInt(256, 0);
  EXPECT_TRUE(host.calls.empty());
  host.app = true;
  table.SetInt(256, 1);
  table.SetInt(256, 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"rate 1"}));
  // Post-processing off sets mode 0; a renderer choice that fails is returned.
  host.calls.clear();
  table.SetInt(0x20000, 1);
  table.SetInt(0x20000, 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"pp 0"}));
  host.result = prop::kFail;
  // Still a change, because the earlier question with flag 2 did not store the 1. The host's
  // failure comes back in place of the usual answer.
  EXPECT_EQ(table.SetInt(512, 1), prop::kFail);
}

}  // namespace
}  // namespace ox
