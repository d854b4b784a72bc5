/*
 * Keeps bytes in a fixed ring, tracked by a read index, a write index and two counts. Write
 * advances one index, Skip advances the other, and Unread moves the read index backwards. The
 * counts are what tell a full ring from an empty one, as the indices are equal in both cases.
 */
#include "filters/asf/circular_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ox::asf {

namespace {
[[noreturn]] void Violation(const char* text) {
  throw std::logic_error(std::string("client\\common\\asfdemux\\CircularBuffer: ") + text);
}
}  // namespace

CircularBuffer::CircularBuffer(uint32_t capacity)
    : storage_(capacity ? new uint8_t[capacity] : nullptr), capacity_(capacity), free_(capacity) {}

// Capacity is tested first; a ring built with capacity 0 throws here on its first operation.
void CircularBuffer::CheckInvariants() const {
  if (capacity_ == 0) Violation("Zero size");
  if (!storage_) Violation("Not allocated");
  if (used_ > capacity_) Violation("(0 <= m_dwUsed) && (m_dwUsed <= MAX_ITEMS)");
  if (free_ > capacity_) Violation("(0 <= m_dwFree) && (m_dwFree <= MAX_ITEMS)");
  if (used_ + free_ != capacity_) Violation("(m_dwUsed + m_dwFree) == MAX_ITEMS");
  if (read_ >= capacity_) Violation("(c_pBufferStart <= m_pRead) && (m_pRead < c_pBufferEnd)");
  if (write_ >= capacity_) Violation("(c_pBufferStart <= m_pWrite) && (m_pWrite < c_pBufferEnd)");
}

// With capacity 10, from 8 and n 5, two bytes come from the end and three from the start. Callers
// clamp n to used_ first.
void CircularBuffer::CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const {
  uint32_t first = std::min(n, capacity_ - from);
  std::memcpy(dst, storage_.get() + from, first);
  if (n > first) std::memcpy(dst + first, storage_.get(), n - first);
}

uint32_t CircularBuffer::Write(const uint8_t* data, uint32_t n) {
  CheckInvariants();
  // Unread bytes are never overwritten: with 4 free and 6 offered, the first 2 input bytes are
  // dropped and 4 is returned.
  if (n > free_) {
    data += n - free_;
    n = free_;
  }
  uint32_t first = std::min(n, capacity_ - write_);
  std::memcpy(storage_.get() + write_, data, first);
  if (n > first) std::memcpy(storage_.get(), data + first, n - first);
  write_ = (write_ + n) % capacity_;
  used_ += n;
  free_ -= n;
  CheckInvariants();
  return n;
}

uint32_t CircularBuffer::Peek(uint8_t* dst, uint32_t n) const {
  CheckInvariants();
  n = std::min(n, used_);
  CopyOut(read_, dst, n);
  return n;
}

uint32_t CircularBuffer::Read(uint8_t* dst, uint32_t n) {
  // Peek has already clamped n, so Skip consumes exactly the bytes copied.
  n = Peek(dst, n);
  return Skip(n);
}

uint32_t CircularBuffer::Skip(uint32_t n) {
  CheckInvariants();
  n = std::min(n, used_);
  read_ = (read_ + n) % capacity_;
  used_ -= n;
  free_ += n;
  CheckInvariants();
  return n;
}

bool CircularBuffer::Unread(const uint8_t* data, uint32_t n) {
  CheckInvariants();
  if (n > free_) return false;
  // Adding the capacity first avoids a negative difference: capacity 10, read_ 2 and n 5 give
  // start 7.
  uint32_t start = (read_ + capacity_ - n) % capacity_;
  uint32_t first = std::min(n, capacity_ - start);
  std::memcpy(storage_.get() + start, data, first);
  if (n > first) std::memcpy(storage_.get(), data + first, n - first);
  read_ = start;
  used_ += n;
  free_ -= n;
  CheckInvariants();
  return true;
}

void CircularBuffer::Clear() {
  CheckInvariants();
  read_ = write_ = 0;
  used_ = 0;
  free_ = capacity_;
}

}  // namespace ox::asf
