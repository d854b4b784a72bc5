/*
 * Keeps the unread bytes as one run that starts at read_, is used_ long and may continue at index
 * 0 past the end of the storage. Public calls first limit or refuse the count, then copy through
 * CopyIn or CopyOut and move an index and both counters by the same amount, so used_ + free_ stays
 * equal to capacity_. Since read_ equals write_ in an empty ring and in a full one, only used_
 * tells the two apart.
 */
#include "common/buffer/circular_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace ox {

namespace {
[[noreturn]] void Violation(const char* text) {
  throw std::logic_error(std::string("client\\common\\asfdemux\\CircularBuffer: ") + text);
}
}  // namespace

CircularBuffer::CircularBuffer(uint32_t capacity) : capacity_(capacity), free_(capacity) {
  if (capacity == 0) throw CircularBufferError("Zero size");
  // The nothrow form gives null on failure, which the next line turns into the same exception type
  // as a zero capacity.
  storage_.reset(new (std::nothrow) uint8_t[capacity]);
  if (!storage_) throw CircularBufferError("Not allocated");
}

int32_t CircularBuffer::Create(uint32_t capacity, std::unique_ptr<CircularBuffer>* out) {
  try {
    out->reset(new CircularBuffer(capacity));
    return 0;
  } catch (const CircularBufferError&) {
  } catch (const std::bad_alloc&) {
  }
  // A failed call also drops a ring that *out held before.
  out->reset();
  return static_cast<int32_t>(0x80004005);
}

void CircularBuffer::CheckInvariants() const {
  if (used_ > capacity_) Violation("(0 <= m_dwUsed) && (m_dwUsed <= MAX_ITEMS)");
  if (free_ > capacity_) Violation("(0 <= m_dwFree) && (m_dwFree <= MAX_ITEMS)");
  if (used_ + free_ != capacity_) Violation("(m_dwUsed + m_dwFree) == MAX_ITEMS");
  if (read_ >= capacity_) Violation("(c_pBufferStart <= m_pRead) && (m_pRead < c_pBufferEnd)");
  if (write_ >= capacity_) Violation("(c_pBufferStart <= m_pWrite) && (m_pWrite < c_pBufferEnd)");
}

void CircularBuffer::CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const {
  // Splits the copy at the end of the storage: with capacity 8, from 6 and n 5, it takes 2 bytes
  // at index 6 and 3 at index 0. Callers keep n within capacity_.
  uint32_t first = std::min(n, capacity_ - from);
  std::memcpy(dst, storage_.get() + from, first);
  if (n > first) std::memcpy(dst + first, storage_.get(), n - first);
}

void CircularBuffer::CopyIn(uint32_t to, const uint8_t* data, uint32_t n) {
  uint32_t first = std::min(n, capacity_ - to);
  std::memcpy(storage_.get() + to, data, first);
  if (n > first) std::memcpy(storage_.get(), data + first, n - first);
}

uint32_t CircularBuffer::Write(const void* data, uint32_t n) {
  if (!data || n == 0) return 0;
  CheckInvariants();
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (n > free_) {
    // With n 10 and 6 bytes free this skips the first 4, so unread bytes are not overwritten.
    bytes += n - free_;
    n = free_;
  }
  CopyIn(write_, bytes, n);
  write_ = (write_ + n) % capacity_;
  used_ += n;
  free_ -= n;
  CheckInvariants();
  return n;
}

uint32_t CircularBuffer::Peek(void* dst, uint32_t n) const {
  if (!dst) return 0;
  CheckInvariants();
  n = std::min(n, used_);
  CopyOut(read_, static_cast<uint8_t*>(dst), n);
  return n;
}

uint32_t CircularBuffer::Read(void* dst, uint32_t n) {
  // Peek returns the count it copied, 0 for a null dst, so Discard drops exactly those bytes.
  n = Peek(dst, n);
  return Discard(n);
}

uint32_t CircularBuffer::Discard(uint32_t n) {
  CheckInvariants();
  n = std::min(n, used_);
  read_ = (read_ + n) % capacity_;
  used_ -= n;
  free_ += n;
  CheckInvariants();
  return n;
}

bool CircularBuffer::Unread(const void* data, uint32_t n) {
  CheckInvariants();
  if (n > free_) return false;
  // Adding capacity_ first keeps the unsigned difference from wrapping below zero: read_ 1, n 3
  // and capacity 8 give 6.
  uint32_t start = (read_ + capacity_ - n) % capacity_;
  CopyIn(start, static_cast<const uint8_t*>(data), n);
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

}  // namespace ox
