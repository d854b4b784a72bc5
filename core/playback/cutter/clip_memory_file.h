// A clip file in memory, with an optional capacity past which writes come
// up short (a full disk): for the tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/playback/cutter/asf_clip_cutter.h"

namespace ox::playback {

class MemoryClipFile : public IClipFile {
 public:
  explicit MemoryClipFile(std::vector<uint8_t> data, size_t capacity = SIZE_MAX)
      : data_(std::move(data)), capacity_(capacity) {}

  size_t Read(void* buffer, size_t size) override {
    if (pos_ >= data_.size()) return 0;
    const size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  size_t Write(const void* buffer, size_t size) override {
    if (pos_ >= capacity_) return 0;
    const size_t n = std::min(size, capacity_ - pos_);
    if (data_.size() < pos_ + n) data_.resize(pos_ + n);
    std::memcpy(data_.data() + pos_, buffer, n);
    pos_ += n;
    return n;
  }
  bool Seek(uint64_t position) override {
    if (position > data_.size() && position > capacity_) return false;
    pos_ = size_t(position);
    return true;
  }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  size_t capacity_;
  size_t pos_ = 0;
};

}  // namespace ox::playback
