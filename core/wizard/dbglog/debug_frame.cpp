/*
 * Reassembles frames from byte pieces cut at any point and hands the text ones to a callback.
 * have_ and want_ carry the progress from one Feed to the next; want_ grows by the payload length
 * once the header is in.
 */
#include "core/wizard/dbglog/debug_frame.h"

#include <algorithm>
#include <cstring>

namespace ox {
namespace {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

DebugFrameReader::Result DebugFrameReader::Feed(const uint8_t* data, size_t size,
                                                const TextHandler& onText) {
  if (failed_) return Result::kTooLong;
  while (size > 0 || (have_ == want_ && have_ > 0)) {
    size_t take = std::min(size, want_ - have_);
    if (take) std::memcpy(frame_ + have_, data, take);
    have_ += take;
    data += take;
    size -= take;
    if (have_ < want_) break;
    if (want_ == MSG_HEADER_SIZE) {
      uint32_t length = ReadU32(frame_ + 16) & MSG_LENGTH_MASK;
      // Checked before want_ grows, so the copy above cannot run past frame_.
      if (length > kMaxDebugPayload) {
        failed_ = true;
        return Result::kTooLong;
      }
      want_ = MSG_HEADER_SIZE + length;
      if (length > 0) continue;
    }
    // A whole frame.
    const uint32_t code = ReadU32(frame_ + 4);
    const size_t length = want_ - MSG_HEADER_SIZE;
    have_ = 0;
    want_ = MSG_HEADER_SIZE;
    if (code == kDebugTextCode) {
      // With the longest payload, 480 bytes, the zero lands on index 512, the last of frame_.
      frame_[MSG_HEADER_SIZE + length] = 0;
      if (!onText(reinterpret_cast<const char*>(frame_ + MSG_HEADER_SIZE), length)) return Result::kStopped;
    }
  }
  return Result::kOk;
}

}  // namespace ox
