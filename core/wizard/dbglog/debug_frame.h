// The frames of the box's debug-log stream: the 32-byte control message
// header (message code at offset 4, payload length in the low 28 bits of
// the word at offset 16) followed by the payload. Code 101 carries one line
// of the box's debug text; frames of other codes are read and dropped. A
// payload over 480 bytes ends the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/message/message_header.h"

namespace ox {

inline constexpr uint32_t kDebugTextCode = 101;
inline constexpr uint32_t kMaxDebugPayload = 480;
// Why a debug-log connection ended: the peer closed it, a frame was too
// long; any other value is the socket's error code.
inline constexpr int kDebugLogPeerClosed = 0;
inline constexpr int kDebugLogFrameTooLong = -3;

// Splits a byte stream into frames as it arrives, in pieces of any size.
class DebugFrameReader {
 public:
  enum class Result {
    kOk,        // every byte taken
    kTooLong,   // a header announced more than 480 bytes: the stream is over
    kStopped,   // the text handler asked to stop
  };
  // Called with each debug text: the payload followed by a zero byte (the
  // text as a C string ends at the payload's first zero). Returns false to
  // stop reading.
  using TextHandler = std::function<bool(const char* text, size_t size)>;

  Result Feed(const uint8_t* data, size_t size, const TextHandler& onText);
  // Whether part of a frame has been read.
  bool InFrame() const { return have_ > 0; }

 private:
  uint8_t frame_[MSG_HEADER_SIZE + kMaxDebugPayload + 1] = {};
  size_t have_ = 0;
  size_t want_ = MSG_HEADER_SIZE;  // bytes of the frame being read
  bool failed_ = false;
};

}  // namespace ox
