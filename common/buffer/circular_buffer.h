// A fixed-size byte ring between one writer and one reader: the ASF
// demultiplexer's look-ahead (bytes taken from the source, or pushed by the
// host, not yet consumed) and the stream transport's buffer between its
// receive thread and the stream's reader. It does not lock: its owner calls
// it under its own lock.
//
// Every operation wraps at the end of the storage and checks the ring's
// invariants before and after it runs (a violation is a programming error
// and throws std::logic_error).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace ox {

// What the constructor throws: "Zero size" or "Not allocated".
class CircularBufferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CircularBuffer {
 public:
  explicit CircularBuffer(uint32_t capacity);
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  // The ring for the stream transport: its allocation failures (a capacity
  // of 0 or no memory) come back as E_FAIL (0x80004005), not as exceptions.
  static int32_t Create(uint32_t capacity, std::unique_ptr<CircularBuffer>* out);

  uint32_t Used() const { return used_; }
  uint32_t Free() const { return free_; }
  uint32_t Capacity() const { return capacity_; }

  // Stores min(n, Free()) bytes: when n exceeds the free space the beginning
  // of data is dropped and its last Free() bytes are kept. Returns the count
  // stored (0 for no data or n of 0).
  uint32_t Write(const void* data, uint32_t n);
  // Copies min(n, Used()) bytes in arrival order (0 for no buffer); Read
  // consumes them.
  uint32_t Peek(void* dst, uint32_t n) const;
  uint32_t Read(void* dst, uint32_t n);
  // Drops min(n, Used()) bytes from the read side.
  uint32_t Discard(uint32_t n);
  // Puts n bytes back in front of the unread bytes (they are read first).
  // False, and nothing changes, when n exceeds the free space.
  bool Unread(const void* data, uint32_t n);
  void Clear();

 private:
  void CheckInvariants() const;
  void CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const;
  void CopyIn(uint32_t to, const uint8_t* data, uint32_t n);

  std::unique_ptr<uint8_t[]> storage_;
  uint32_t capacity_;
  uint32_t read_ = 0;   // index of the next byte to read
  uint32_t write_ = 0;  // index of the next byte to write
  uint32_t used_ = 0;
  uint32_t free_;
};

}  // namespace ox
