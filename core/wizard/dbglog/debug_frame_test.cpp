/*
 * Checks the debug-stream reader against frames built by hand. Frame() makes the bytes, Read()
 * cuts them into pieces of a chosen size and gathers the texts and the last result, and the tests
 * compare both with what whole frames should give. Two tests also drive a reader directly, to see
 * how it behaves after an error, a refusal by the handler or half a frame.
 */
#include "core/wizard/dbglog/debug_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

// A 32-byte header, then the payload. `announced` replaces the real length in the word at 16, so a
// test can claim more than it sends; UINT32_MAX means the real length.
std::string Frame(uint32_t code, const std::string& payload, uint32_t flags = 0,
                  uint32_t announced = UINT32_MAX) {
  std::string f(32, '\0');
  auto put = [&](size_t at, uint32_t v) {
    // Lowest byte first: 0xF0000005 becomes 05 00 00 F0.
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  put(0, 0x01010101);
  put(4, code);
  put(16, (announced == UINT32_MAX ? static_cast<uint32_t>(payload.size()) : announced) | flags);
  return f + payload;
}

struct Outcome {
  std::vector<std::string> texts;
  DebugFrameReader::Result result = DebugFrameReader::Result::kOk;
};

// Feeds the stream in pieces of `step` bytes.
Outcome Read(const std::string& stream, size_t step) {
  DebugFrameReader reader;
  Outcome run;
  for (size_t at = 0; at < stream.size() && run.result == DebugFrameReader::Result::kOk; at += step) {
    std::string piece = stream.substr(at, step);
    run.result = reader.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(),
                             [&](const char* text, size_t size) {
                               EXPECT_EQ(text[size], '\0');
                               run.texts.push_back(text);  // as the C string the sink gets
                               return true;
                             });
  }
  return run;
}

TEST(DebugFrameTest, TextFramesInPiecesOfAnySize) {
  const std::string stream = Frame(101, "boot ok") + Frame(7, "dropped") + Frame(101, "") +
                             Frame(101, "flags", 0xF0000000) + Frame(101, std::string(480, 'x')) +
                             Frame(101, std::string("a\0b", 3)) + Frame(101, "%s%n%x");
  // The steps around 32 cut just before, at and just after the end of a header.
  for (size_t step : {size_t(1), size_t(5), size_t(31), size_t(32), size_t(33), stream.size()}) {
    Outcome run = Read(stream, step);
    EXPECT_EQ(run.result, DebugFrameReader::Result::kOk) << step;
    // The code 7 frame is missing, the empty payload still counts as a text, and "a\0b" shows as
    // "a" because Read stores up to the first zero.
    EXPECT_EQ(run.texts, (std::vector<std::string>{"boot ok", "", "flags", std::string(480, 'x'), "a",
                                                   "%s%n%x"}))
        << step;
  }
}

TEST(DebugFrameTest, LongPayloadEndsTheStream) {
  Outcome run = Read(Frame(101, "first") + Frame(101, std::string(481, 'y')) + Frame(101, "after"), 7);
  EXPECT_EQ(run.result, DebugFrameReader::Result::kTooLong);
  EXPECT_EQ(run.texts, (std::vector<std::string>{"first"}));
  // Frames of other codes are held to the same length.
  run = Read(Frame(5, "", 0, 0x0FFFFFFF), 32);
  EXPECT_EQ(run.result, DebugFrameReader::Result::kTooLong);
  // The top four bits are flags, not length.
  run = Read(Frame(101, "ok", 0x10000000), 3);
  EXPECT_EQ(run.texts, (std::vector<std::string>{"ok"}));

  DebugFrameReader reader;
  // Only a header: the announced 481 must be refused before a single payload byte arrives.
  std::string header = Frame(101, "", 0, 481);
  auto feed = [&] {
    return reader.Feed(reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                       [](const char*, size_t) { return true; });
  };
  EXPECT_EQ(feed(), DebugFrameReader::Result::kTooLong);
  EXPECT_EQ(feed(), DebugFrameReader::Result::kTooLong);  // and stays over
}

TEST(DebugFrameTest, HandlerStopsAndPartialFramesShow) {
  DebugFrameReader reader;
  std::string stream = Frame(101, "one") + Frame(101, "two");
  int calls = 0;
  // `++calls < 1` is false at the first call already, so "two" must not reach the handler.
  EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                        [&](const char*, size_t) { return ++calls < 1; }),
            DebugFrameReader::Result::kStopped);
  EXPECT_EQ(calls, 1);
  DebugFrameReader partial;
  std::string half = Frame(101, "three").substr(0, 34);
  EXPECT_FALSE(partial.InFrame());
  partial.Feed(reinterpret_cast<const uint8_t*>(half.data()), half.size(),
               [](const char*, size_t) { return true; });
  EXPECT_TRUE(partial.InFrame());
}

}  // namespace
}  // namespace ox
