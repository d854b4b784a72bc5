/*
 * Checks the parser on canned ffmpeg output, the medians on small sets, and the whole path once
 * with a real ffmpeg where one is installed. Nothing here expects a particular speed, only that a
 * report was found and its times are plausible.
 */
#include "filters/codec/reference_timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace ox::codec {
namespace {

TEST(ReferenceTimingTest, ParsesTheBenchmarkLine) {
  ReferenceTiming t;
  // The report sits between a progress line ended by a carriage return and another "bench:" line,
  // neither of which may be taken for it.
  const char* out =
      "size=N/A time=00:00:02.04 bitrate=N/A speed= 346x    \r"
      "video:0kB audio:176kB subtitle:0kB other streams:0kB\n"
      "bench: utime=1.250s stime=0.007s rtime=1.301s\n"
      "bench: maxrss=53852kB\n";
  ASSERT_TRUE(ParseReferenceBenchmark(out, &t));
  EXPECT_TRUE(t.ok);
  EXPECT_DOUBLE_EQ(t.utime, 1.25);
  EXPECT_DOUBLE_EQ(t.stime, 0.007);
  EXPECT_DOUBLE_EQ(t.rtime, 1.301);

  // No report, or a broken one, leaves the figures alone.
  ReferenceTiming none;
  // A marker value, to show that failed parses write nothing.
  none.utime = 9;
  EXPECT_FALSE(ParseReferenceBenchmark("bench: maxrss=1kB\n", &none));
  EXPECT_FALSE(ParseReferenceBenchmark("bench: utime=xs stime=0.1s rtime=0.2s", &none));
  EXPECT_FALSE(ParseReferenceBenchmark("", &none));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.utime, 9);
}

TEST(ReferenceTimingTest, Medians) {
  EXPECT_EQ(Median({}), 0);
  EXPECT_EQ(Median({3}), 3);
  EXPECT_EQ(Median({5, 1, 3}), 3);
  EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);

  // The failed run's 100s would show if counted: the utime median would be 2.5 instead of 2.
  ReferenceTiming a{true, 1, 0.1, 3}, b{true, 3, 0.3, 1}, c{true, 2, 0.2, 2}, bad{false, 100, 100, 100};
  const ReferenceTiming m = MedianTiming({a, bad, b, c});
  EXPECT_TRUE(m.ok);
  EXPECT_EQ(m.utime, 2);
  EXPECT_EQ(m.stime, 0.2);
  EXPECT_EQ(m.rtime, 2);
  EXPECT_FALSE(MedianTiming({bad}).ok);
}

#ifndef _WIN32
// Runs the real reference decoder on a short stream it made itself.
TEST(ReferenceTimingTest, TimesTheReferenceDecoder) {
  // The space in the name makes the run depend on the path being quoted.
  const std::string path = ::testing::TempDir() + "reference timing.aac";
  const std::string make =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 -c:a aac -f adts \"" + path + "\"";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  ReferenceTiming t = RunReferenceDecoder(path);
  EXPECT_TRUE(t.ok);
  // Zero is allowed because so short a decode may use less CPU time than the report resolves.
  EXPECT_GE(t.utime, 0);
  EXPECT_GT(t.rtime, 0);
  EXPECT_TRUE(RunReferenceDecoder(path, "-cpuflags 0").ok);
  EXPECT_FALSE(RunReferenceDecoder(path + ".missing").ok);
  std::remove(path.c_str());
}
#endif

}  // namespace
}  // namespace ox::codec
