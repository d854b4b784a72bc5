/*
 * Checks the ring first with short hand-worked sequences, then against a std::deque that receives
 * the same random operations. The small capacities make the indexes wrap within a few calls, so
 * both halves of a split copy are exercised. The last test covers construction, where the
 * constructor throws and Create returns a code instead.
 */
#include "common/buffer/circular_buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace ox {
namespace {

using Bytes = std::vector<uint8_t>;

std::string ReadAll(CircularBuffer& ring, unsigned len) {
  std::string out(len, '\0');
  // Cuts the string to the count Read returned, so comparing the text also checks the length.
  out.resize(ring.Read(out.data(), len));
  return out;
}

TEST(CircularBufferTest, OverfullWriteKeepsTheLastBytes) {
  CircularBuffer ring(16);
  EXPECT_EQ(ring.Write("0123456789", 10), 10u);
  EXPECT_EQ(ring.Write("abcdefghij", 10), 6u);  // only "efghij" fits
  EXPECT_EQ(ring.Free(), 0u);
  EXPECT_EQ(ReadAll(ring, 20), "0123456789efghij");
  EXPECT_EQ(ring.Used(), 0u);
}

TEST(CircularBufferTest, WrapsAndDiscards) {
  CircularBuffer ring(8);
  ring.Write("abcdef", 6);
  EXPECT_EQ(ReadAll(ring, 4), "abcd");
  // Two bytes go to indexes 6 and 7 and four to 0 through 3, which leaves write_ equal to read_ at
  // 4 with the ring full.
  EXPECT_EQ(ring.Write("ghijkl", 6), 6u);  // wraps past the end of the storage
  EXPECT_EQ(ReadAll(ring, 3), "efg");
  // Eight bytes less the three just read leave five, so a larger request drops only those.
  EXPECT_EQ(ring.Discard(100), 5u);
  EXPECT_EQ(ring.Used(), 0u);
  EXPECT_EQ(ring.Write(nullptr, 3), 0u);
  EXPECT_EQ(ring.Write("x", 0), 0u);
  char c;
  EXPECT_EQ(ring.Read(&c, 1), 0u);
  EXPECT_EQ(ring.Read(nullptr, 1), 0u);
}

// The demultiplexer's look-ahead: peeked bytes stay, unread ones come first.
TEST(CircularBufferTest, PeekAndUnreadKeepTheOrder) {
  CircularBuffer ring(8);
  uint8_t out[8];
  EXPECT_EQ(ring.Write(Bytes{1, 2, 3, 4, 5, 6}.data(), 6), 6u);
  EXPECT_EQ(ring.Read(out, 4), 4u);
  EXPECT_EQ(ring.Write(Bytes{7, 8, 9, 10, 11, 12, 13}.data(), 7), 6u);  // 6 free: the last 6
  EXPECT_EQ(ring.Used(), 8u);
  EXPECT_EQ(ring.Peek(out, 8), 8u);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{5, 6, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(ring.Discard(3), 3u);
  // Three bytes are free and read_ is 7, so the two bytes go to indexes 5 and 6, in front of the
  // 9.
  EXPECT_TRUE(ring.Unread(Bytes{42, 43}.data(), 2));
  // Only one byte is free now; the read below shows that the refused call changed nothing.
  EXPECT_FALSE(ring.Unread(Bytes{1, 2}.data(), 2));
  EXPECT_EQ(ring.Read(out, 100), 7u);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{42, 43, 9, 10, 11, 12, 13}));
  EXPECT_EQ(ring.Free(), 8u);
  ring.Write("abc", 3);
  ring.Clear();
  EXPECT_EQ(ring.Used(), 0u);
  EXPECT_EQ(ring.Free(), 8u);
}

TEST(CircularBufferTest, AgreesWithAQueueModel) {
  CircularBuffer ring(37);
  std::deque<char> model;
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  char next = 0;
  for (int step = 0; step < 5000; ++step) {
    // Lengths reach 49, above the capacity of 37, so writes larger than the whole ring occur too.
    unsigned len = rng() % 50;
    switch (rng() % 4) {
      case 0: {
        std::string data;
        for (unsigned i = 0; i < len; ++i) data.push_back(next++);
        unsigned stored = ring.Write(data.data(), len);
        // The model has not taken the new bytes yet, so this is the free space before the write.
        unsigned room = 37 - static_cast<unsigned>(model.size());
        ASSERT_EQ(stored, std::min(len, room));
        // Only the tail was stored: with len 10 and 6 stored, the model takes data[4] through
        // data[9].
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
      case 2: {
        std::string back;
        for (unsigned i = 0; i < len % 8; ++i) back.push_back(next++);
        // Unlike Write, Unread takes all the bytes or none, so the model changes only when they
        // fit.
        bool fits = back.size() <= 37 - model.size();
        ASSERT_EQ(ring.Unread(back.data(), static_cast<uint32_t>(back.size())), fits);
        if (fits) model.insert(model.begin(), back.begin(), back.end());
        break;
      }
      default: {
        unsigned dropped = ring.Discard(len);
        ASSERT_EQ(dropped, std::min<size_t>(len, model.size()));
        model.erase(model.begin(), model.begin() + dropped);
      }
    }
    // Checked after every step, so a wrong count shows at the operation that caused it.
    ASSERT_EQ(ring.Used(), model.size());
    ASSERT_EQ(ring.Used() + ring.Free(), ring.Capacity());
  }
}

TEST(CircularBufferTest, ZeroSizeIsRefusedAndCreateAnswersEFail) {
  EXPECT_THROW(CircularBuffer(0), CircularBufferError);
  std::unique_ptr<CircularBuffer> ring;
  EXPECT_EQ(CircularBuffer::Create(0, &ring), static_cast<int32_t>(0x80004005));
  EXPECT_FALSE(ring);
  EXPECT_EQ(CircularBuffer::Create(64, &ring), 0);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->Capacity(), 64u);
}

}  // namespace
}  // namespace ox
