/*
 * Checks the ring through its public calls with small capacities, where overfull writes and wraps
 * come quickly. Fixed cases compare counts and text with values worked out by hand, and a long
 * random run compares the ring with a deque that goes through the same operations. The last case
 * covers both ways a failed construction is reported, by exception and by result code.
 */
#include "core/stream/circular_buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace ox {
namespace {

// Asks for len characters and cuts the string to the count Read returns, so a request beyond the
// content gives a shorter string without padding.
std::string ReadAll(CCircularBuffer<char>& ring, unsigned len) {
  std::string out(len, '\0');
  out.resize(ring.Read(out.data(), len));
  return out;
}

TEST(CircularBufferTest, OverfullWriteKeepsTheLastBytes) {
  CCircularBuffer<char> ring(16);
  EXPECT_EQ(ring.Write("0123456789", 10), 10u);
  EXPECT_EQ(ring.Write("abcdefghij", 10), 6u);  // only "efghij" fits
  EXPECT_EQ(ring.GetFree(), 0u);
  EXPECT_EQ(ReadAll(ring, 20), "0123456789efghij");
  EXPECT_EQ(ring.GetUsed(), 0u);
}

TEST(CircularBufferTest, WrapsAndDiscards) {
  CCircularBuffer<char> ring(8);
  ring.Write("abcdef", 6);
  EXPECT_EQ(ReadAll(ring, 4), "abcd");
  // The write position is 6 of 8 here, so "gh" fills slots 6 and 7 and "ijkl" goes to slots 0 to
  // 3.
  EXPECT_EQ(ring.Write("ghijkl", 6), 6u);  // wraps past the end of the storage
  EXPECT_EQ(ReadAll(ring, 3), "efg");
  EXPECT_EQ(ring.Discard(100), 5u);
  EXPECT_EQ(ring.GetUsed(), 0u);
  EXPECT_EQ(ring.Write(nullptr, 3), 0u);
  EXPECT_EQ(ring.Write("x", 0), 0u);
  char c;
  EXPECT_EQ(ring.Read(&c, 1), 0u);
}

TEST(CircularBufferTest, AgreesWithAQueueModel) {
  CCircularBuffer<char> ring(37);
  std::deque<char> model;
  std::mt19937 rng(7);
  char next = 0;
  for (int step = 0; step < 5000; ++step) {
    // Up to 49, so a single write can exceed the whole capacity of 37.
    unsigned len = rng() % 50;
    switch (rng() % 3) {
      case 0: {
        std::string data;
        for (unsigned i = 0; i < len; ++i) data.push_back(next++);
        unsigned stored = ring.Write(data.data(), len);
        unsigned room = 37 - static_cast<unsigned>(model.size());
        ASSERT_EQ(stored, std::min(len, room));
        // The model must skip what the ring dropped: with len 20 and room 5, data[15] to data[19]
        // are queued.
        for (unsigned i = len - stored; i < len; ++i) model.push_back(data[i]);
        break;
      }
      case 1: {
        std::string got = ReadAll(ring, len);
        ASSERT_EQ(got.size(), std::min<size_t>(len, model.size()));
        for (char g : got) {
          ASSERT_EQ(g, model.front());
          model.pop_front();
        }
        break;
      }
      default: {
        unsigned dropped = ring.Discard(len);
        ASSERT_EQ(dropped, std::min<size_t>(len, model.size()));
        model.erase(model.begin(), model.begin() + dropped);
      }
    }
    ASSERT_EQ(ring.GetUsed(), model.size());
    ASSERT_EQ(ring.GetUsed() + ring.GetFree(), ring.GetCapacity());
  }
}

TEST(CircularBufferTest, AllocationFailuresAreEFail) {
  EXPECT_THROW(CCircularBuffer<char>(0), CircularBufferError);
  std::unique_ptr<CCircularBuffer<char>> ring;
  EXPECT_EQ(CCircularBuffer<char>::Create(0, &ring), static_cast<int32_t>(0x80004005));
  EXPECT_FALSE(ring);
  EXPECT_EQ(CCircularBuffer<char>::Create(64, &ring), 0);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->GetCapacity(), 64u);
}

}  // namespace
}  // namespace ox
