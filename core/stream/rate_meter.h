// The received bit rate over a sliding window: byte counts in a ring of
// buckets, each covering window / buckets milliseconds. It does not lock.
#pragma once

#include <cstdint>
#include <vector>

namespace ox {

class RateMeter {
 public:
  // The millisecond tick count (wraps at 32 bits); the system's by default.
  using TickSource = uint32_t (*)();

  explicit RateMeter(TickSource ticks = nullptr);

  // Allocates `buckets` buckets (10 when 0) over windowMs, empties the meter
  // and takes the current tick as its start.
  void Init(uint32_t buckets, uint32_t windowMs);
  // Counts received bytes. Always true.
  bool Add(uint32_t bytes);
  // total x buckets x ms / (count x window), in 64 bits; 0 with no bucket.
  int Rate(uint32_t ms) const;

  uint32_t BucketsInUse() const { return count_; }
  uint64_t Total() const { return total_; }

 private:
  uint32_t Now() const;
  void DropOldest(uint32_t n);

  TickSource ticks_;
  std::vector<uint32_t> buckets_;  // ring; head_ is the oldest
  uint32_t head_ = 0;
  uint32_t count_ = 0;
  uint32_t window_ = 0;
  uint32_t start_ = 0;
  uint64_t total_ = 0;
};

}  // namespace ox
