#include "core/stream/rate_meter.h"

#include <gtest/gtest.h>

#include "core/stream/stream_errors.h"

namespace ox {
namespace {

uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now; }

TEST(RateMeterTest, FullWindowGivesTheAverage) {
  g_now = 1000;
  RateMeter meter(&FakeTicks);
  meter.Init(100, 15000);
  for (int i = 0; i < 100; ++i) {
    g_now = 1000 + i * 150;  // one bucket each
    meter.Add(150);
  }
  EXPECT_EQ(meter.BucketsInUse(), 100u);
  EXPECT_EQ(meter.Total(), 15000u);
  EXPECT_EQ(meter.Rate(1000), 1000);  // reported as 8000 bits per second
}

TEST(RateMeterTest, OldBucketsSlideOut) {
  g_now = 0;
  RateMeter meter(&FakeTicks);
  meter.Init(10, 1000);
  meter.Add(500);  // bucket 0
  g_now = 950;
  meter.Add(10);   // bucket 9
  g_now = 1050;    // bucket 10: the oldest bucket goes
  meter.Add(20);
  EXPECT_EQ(meter.BucketsInUse(), 10u);
  EXPECT_EQ(meter.Total(), 30u);
}

TEST(RateMeterTest, RestartsAfterTwoWindowsAndCountsSameTick) {
  g_now = 0xFFFFF000;  // also across the wrap of the tick count
  RateMeter meter(&FakeTicks);
  meter.Init(0, 1000);  // 10 buckets
  meter.Add(100);
  g_now += 2500;
  meter.Add(7);
  EXPECT_EQ(meter.BucketsInUse(), 1u);
  EXPECT_EQ(meter.Total(), 7u);
  meter.Add(8);  // the same tick right after the restart
  EXPECT_EQ(meter.Total(), 15u);
  EXPECT_EQ(meter.BucketsInUse(), 1u);
}

TEST(RateMeterTest, EmptyMeterRateIsZero) {
  RateMeter meter(&FakeTicks);
  meter.Init(100, 15000);
  EXPECT_EQ(meter.Rate(1000), 0);
}

TEST(StreamErrorNameTest, NamesAndFamily) {
  EXPECT_EQ(GetStreamErrorName(0x93200005).value(), u"VXST_E_CONNECT");
  EXPECT_EQ(GetStreamErrorName(0x93200001).value(), u"VXST_E_WSASTARTUP");
  EXPECT_EQ(GetStreamErrorName(0x932000AB).value(), u"932000ab");
  EXPECT_EQ(GetStreamErrorName(0x13200007).value(), u"13200007");  // bits 16-28 only
  EXPECT_FALSE(GetStreamErrorName(0x93210001));
  EXPECT_FALSE(GetStreamErrorName(0x80004005));
}

}  // namespace
}  // namespace ox
