/*
 * Checks the byte layout of the requests that BuildStreamRequest makes from an EncodeControl and a
 * StreamRequestContext, and the exact HTTP text of BuildStreamRequestText. Each binary case fills
 * a zeroed EncodeControl, gets a context from WithModes, builds the request and reads single
 * fields back at fixed byte offsets. The expected offsets and codes are written out as literals,
 * so a change of layout has to be made here as well.
 */
#include "core/transport/stream_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace ox {
namespace {

// Copies with memcpy because the bytes need not be aligned for a uint32_t. The value comes out in
// the host's byte order, and nothing checks that at + 4 stays within the vector.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t Half(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

StreamRequestContext WithModes(std::map<int, uint16_t> modes, bool fixedSupported = true,
                               bool local = true) {
  StreamRequestContext c;
  c.fixedEncodingSupported = fixedSupported;
  c.local = local;
  // The lambda holds its own copy of the map, so the callback still works after WithModes has
  // returned. For a mode that is not in the map it returns false and leaves *rate untouched.
  c.videoMode = [modes](int mode, uint16_t* rate) {
    auto it = modes.find(mode);
    if (it == modes.end()) return false;
    *rate = it->second;
    return true;
  };
  return c;
}

TEST(StreamRequestTest, RequestText) {
  EXPECT_EQ(BuildStreamRequestText(0), "GET /stream.asf HTTP/1.1\r\n\r\n");
  EXPECT_EQ(BuildStreamRequestText(4609),
            "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\n"
            "Pragma: Ostrel-Connection-Type=Stream, Session-Id=4609\r\n\r\n");
}

TEST(StreamRequestTest, FixedEncodingLowersBitRateToTheModesMaximum) {
  EncodeControl s{};
  s.FixedEncoding = 1;
  s.Profile = 4;
  s.BitRate = 3000;
  s.FrameRate = 25;
  s.IFrameInterval = 50;
  s.VideoResolution = 5;
  s.AudioBitRate = 128;
  s.VideoSmoothness = 3;
  // Only the low byte is expected in the request: 0x1207 gives 0x07 at offset 22.
  s.PlayerValue = 0x1207;
  StreamRequest r = BuildStreamRequest(s, WithModes({{5, 1500}, {6, 2500}}));
  EXPECT_EQ(r.code, 123u);
  // ASSERT rather than EXPECT: a shorter body ends the test here, before the reads below run past
  // its end.
  ASSERT_EQ(r.body.size(), 40u);
  EXPECT_EQ(Word(r.body, 0), 255u);
  EXPECT_EQ(Word(r.body, 4), 255u);
  EXPECT_EQ(Word(r.body, 8), 5u);
  EXPECT_EQ(Word(r.body, 12), 1u);
  EXPECT_EQ(Half(r.body, 16), 1500);
  EXPECT_EQ(r.body[18], 25);
  EXPECT_EQ(r.body[19], 50);
  EXPECT_EQ(r.body[20], 1);
  EXPECT_EQ(r.body[21], 3);
  EXPECT_EQ(r.body[22], 0x07);
  EXPECT_EQ(Word(r.body, 24), 3u);
  EXPECT_EQ(Half(r.body, 32), 128);
  ASSERT_EQ(r.parameterBody.size(), 96u);
  EXPECT_EQ(Word(r.parameterBody, 0), 1u);
  EXPECT_EQ(Half(r.parameterBody, 8), 1500);

  // Mode 5 missing from the table: 6 is asked instead.
  r = BuildStreamRequest(s, WithModes({{6, 2500}}));
  EXPECT_EQ(Word(r.body, 8), 6u);
  EXPECT_EQ(Half(r.body, 16), 2500);
  EXPECT_TRUE(r.parameterBody.empty());  // no mode 5 in the table
  // Without capability 7 the request is an ordinary video one.
  r = BuildStreamRequest(s, WithModes({{5, 1500}}, false));
  EXPECT_EQ(Word(r.body, 4), 161u);
  EXPECT_EQ(Word(r.body, 0), 4u);
}

TEST(StreamRequestTest, ModeChoiceAndAudio) {
  struct Case {
    int hi, veryHi, wan;
    bool local;
    uint32_t mode;
  } cases[] = {
      {0, 0, 0, true, 1}, {1, 0, 0, true, 6}, {0, 1, 0, true, 5},
      {1, 0, 0, false, 1}, {0, 0, 1, false, 6}, {0, 1, 1, false, 6},
  };
  // The LAN flags count only when local is true and the WAN flag only when it is false: {1, 0, 0}
  // gives mode 6 locally but mode 1 otherwise.
  for (const auto& c : cases) {
    EncodeControl s{};
    s.Profile = 2;
    s.HiResLAN = c.hi;
    s.VeryHiResLAN = c.veryHi;
    s.HiResWAN = c.wan;
    s.AudioType = 7;
    StreamRequest r = BuildStreamRequest(s, WithModes({{5, 1}, {6, 2}}, true, c.local));
    EXPECT_EQ(Word(r.body, 8), c.mode) << c.hi << c.veryHi << c.wan << c.local;
    EXPECT_EQ(Word(r.body, 4), 161u);
    EXPECT_EQ(Word(r.body, 24), 1u);
    EXPECT_EQ(Word(r.body, 28), 1u);  // AudioType 7: stereo
    EXPECT_EQ(Half(r.body, 32), 96);
  }
  EncodeControl audio{};
  audio.AudioOnly = 1;
  audio.AudioType = 3;
  audio.AudioBitRate = 64;
  StreamRequest r = BuildStreamRequest(audio, WithModes({}));
  EXPECT_EQ(Word(r.body, 0), 255u);
  EXPECT_EQ(Word(r.body, 4), 1u);
  EXPECT_EQ(Word(r.body, 24), 3u);
  EXPECT_EQ(Word(r.body, 28), 2u);
  EXPECT_EQ(Half(r.body, 32), 96);  // not fixed encoding
  EncodeControl zero{};
  r = BuildStreamRequest(zero, WithModes({}));
  EXPECT_EQ(Word(r.body, 4), 160u);
  EXPECT_EQ(Word(r.body, 24), 0u);
}

TEST(StreamRequestTest, ExtendedRequestIs181) {
  EncodeControl s{};
  s.Profile = 1;
  s.Extended = 1;
  s.ExtendedValues[0] = 0x11111111;
  // The extended values start at offset 44, four bytes each, so index 3 lands at 44 + 3 * 4 = 56
  // and the unset index 4 reads as 0 at 60.
  s.ExtendedValues[3] = 0x44444444;
  StreamRequest r = BuildStreamRequest(s, WithModes({}));
  EXPECT_EQ(r.code, 181u);
  ASSERT_EQ(r.body.size(), 160u);
  EXPECT_EQ(Word(r.body, 36), 3u);
  EXPECT_EQ(Word(r.body, 40), 1u);
  EXPECT_EQ(Word(r.body, 44), 0x11111111u);
  EXPECT_EQ(Word(r.body, 56), 0x44444444u);
  EXPECT_EQ(Word(r.body, 60), 0u);
  EXPECT_EQ(Word(BuildStreamControlBody(3), 0), 3u);
}

}  // namespace
}  // namespace ox
