// The demultiplexer's look-ahead ring: bytes taken from the source (or
// pushed by the host) but not yet consumed. Fixed capacity; every operation
// wraps at the end of the storage and checks the ring's invariants before
// and after it runs (a violation is a programming error and throws).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ox::asf {

class CircularBuffer {
 public:
  explicit CircularBuffer(uint32_t capacity);

  uint32_t Used() const { return used_; }
  uint32_t Free() const { return free_; }
  uint32_t Capacity() const { return capacity_; }

  // Stores at most Free() bytes; when n exceeds the free space only the last
  // Free() bytes of the input are stored. Returns the count stored.
  uint32_t Write(const uint8_t* data, uint32_t n);
  // Copies min(n, Used()) bytes from the read position; Read consumes them.
  uint32_t Peek(uint8_t* dst, uint32_t n) const;
  uint32_t Read(uint8_t* dst, uint32_t n);
  uint32_t Skip(uint32_t n);
  // Puts n bytes back in front of the unread bytes (they are read first).
  // False, and nothing changes, when n exceeds the free space.
  bool Unread(const uint8_t* data, uint32_t n);
  void Clear();

 private:
  void CheckInvariants() const;
  void CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const;

  std::unique_ptr<uint8_t[]> storage_;
  uint32_t capacity_;
  uint32_t read_ = 0;   // index of the next byte to read
  uint32_t write_ = 0;  // index of the next byte to write
  uint32_t used_ = 0;
  uint32_t free_;
};

}  // namespace ox::asf
