// A fixed-size ring of elements between one writer and one reader. It does
// not lock: its owner calls it under its own lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace ox {

// What the constructor throws: "Zero size" or "Not allocated".
class CircularBufferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class T>
class CCircularBuffer {
 public:
  using UINT = unsigned int;

  explicit CCircularBuffer(UINT capacity) : capacity_(capacity) {
    if (capacity == 0) throw CircularBufferError("Zero size");
    storage_.reset(new (std::nothrow) T[capacity]);
    if (!storage_) throw CircularBufferError("Not allocated");
  }

  // The ring for the stream transport: its allocation failures (a capacity
  // of 0 or no memory) come back as E_FAIL (0x80004005), not as exceptions.
  static int32_t Create(UINT capacity, std::unique_ptr<CCircularBuffer>* out) {
    try {
      out->reset(new CCircularBuffer(capacity));
      return 0;
    } catch (const CircularBufferError&) {
    } catch (const std::bad_alloc&) {
    }
    out->reset();
    return static_cast<int32_t>(0x80004005);
  }

  CCircularBuffer(const CCircularBuffer&) = delete;
  CCircularBuffer& operator=(const CCircularBuffer&) = delete;

  // Stores min(len, free) elements: when len exceeds the free space the
  // beginning of data is dropped and its last `free` elements are kept.
  UINT Write(const T* data, UINT len) {
    if (!data || len == 0) return 0;
    UINT n = std::min(len, free_);
    data += len - n;
    UINT first = std::min(n, capacity_ - write_);
    std::copy(data, data + first, storage_.get() + write_);
    std::copy(data + first, data + n, storage_.get());
    write_ = (write_ + n) % capacity_;
    used_ += n;
    free_ -= n;
    return n;
  }

  // Copies min(len, used) elements in arrival order.
  UINT Read(T* dst, UINT len) {
    if (!dst || len == 0 || used_ == 0) return 0;
    UINT n = std::min(len, used_);
    UINT first = std::min(n, capacity_ - read_);
    std::copy(storage_.get() + read_, storage_.get() + read_ + first, dst);
    std::copy(storage_.get(), storage_.get() + (n - first), dst + first);
    Consume(n);
    return n;
  }

  // Drops min(n, used) elements from the read side.
  UINT Discard(UINT n) {
    n = std::min(n, used_);
    Consume(n);
    return n;
  }

  UINT GetUsed() const { return used_; }
  UINT GetFree() const { return free_; }
  UINT GetCapacity() const { return capacity_; }

 private:
  void Consume(UINT n) {
    read_ = (read_ + n) % capacity_;
    used_ -= n;
    free_ += n;
  }

  std::unique_ptr<T[]> storage_;
  UINT capacity_;
  UINT write_ = 0;
  UINT read_ = 0;
  UINT used_ = 0;
  UINT free_ = capacity_;
};

}  // namespace ox
