/*
 * Counts bytes in a ring of time buckets and turns their sum into a rate. Add works out the bucket
 * for the current tick, slides the window forward when that bucket lies past its end, and adds to
 * the newest bucket. Rate does not look at the clock, so old buckets leave only when bytes are
 * added.
 */
#include "core/stream/rate_meter.h"

#include <chrono>

namespace ox {
namespace {

uint32_t SteadyTicks() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

RateMeter::RateMeter(TickSource ticks) : ticks_(ticks ? ticks : &SteadyTicks) {}

uint32_t RateMeter::Now() const { return ticks_(); }

void RateMeter::Init(uint32_t buckets, uint32_t windowMs) {
  buckets_.assign(buckets ? buckets : 10, 0);
  window_ = windowMs;
  head_ = 0;
  count_ = 0;
  total_ = 0;
  start_ = Now();
}

void RateMeter::DropOldest(uint32_t n) {
  for (uint32_t i = 0; i < n && count_ > 0; ++i) {
    total_ -= buckets_[head_];
    buckets_[head_] = 0;
    head_ = (head_ + 1) % buckets_.size();
    --count_;
  }
}

bool RateMeter::Add(uint32_t bytes) {
  if (buckets_.empty()) Init(0, window_);
  const uint32_t size = static_cast<uint32_t>(buckets_.size());
  const uint32_t now = Now();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 gives
  // 512.
  const uint32_t elapsed = now - start_;
  if (window_ == 0 || static_cast<uint64_t>(elapsed) >= 2ull * window_) {
    DropOldest(count_);
    head_ = 0;
    start_ = now;
    buckets_[0] = bytes;
    count_ = 1;
    total_ = bytes;
    return true;
  }
  const uint64_t index = static_cast<uint64_t>(size) * elapsed / window_;
  // With 10 buckets over 1000 ms, all in use, an elapsed 1050 gives index 10 and fresh 1; none is
  // free, so one is dropped and the start moves on by 100 ms.
  const int64_t fresh = static_cast<int64_t>(index) - count_ + 1;
  if (fresh > 0) {
    const uint32_t free_buckets = size - count_;
    if (static_cast<uint64_t>(fresh) > free_buckets) {
      const uint32_t drop = static_cast<uint32_t>(fresh) - free_buckets;
      start_ += static_cast<uint32_t>(static_cast<uint64_t>(window_) * drop / size);
      DropOldest(drop);
    }
    for (int64_t i = 0; i < fresh && count_ < size; ++i) {
      buckets_[(head_ + count_) % size] = 0;
      ++count_;
    }
  }
  if (count_ == 0) count_ = 1;
  buckets_[(head_ + count_ - 1) % size] += bytes;
  total_ += bytes;
  return true;
}

int RateMeter::Rate(uint32_t ms) const {
  if (count_ == 0 || window_ == 0) return 0;
  uint64_t num = total_ * buckets_.size() * ms;
  // Counts only the time of the buckets in use, so a partly filled meter is not averaged over the
  // whole window.
  uint64_t den = static_cast<uint64_t>(count_) * window_;
  return static_cast<int>(num / den);
}

}  // namespace ox
