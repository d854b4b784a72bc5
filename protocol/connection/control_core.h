// The control connection's protocol without I/O: the request line, the login
// message, message framing and reassembly, the send queue with its head
// offset, and the client's login state. The socket thread drives these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/oxil_errors.h"

namespace ox::control {

constexpr size_t kHeaderSize = 32;
constexpr uint32_t kMaxPayload = 512;
constexpr uint16_t kMarker = 0x0101;
constexpr uint32_t kLengthMask = 0x0FFFFFFF;
constexpr uint32_t kFlagBit28 = 0x10000000;
constexpr uint32_t kFlagEncrypted = 0x20000000;

constexpr uint32_t kCodeKeepAlive = 102;
constexpr uint32_t kCodeLogin = 103;
constexpr uint32_t kCodeLogout = 104;
constexpr uint32_t kLoginStatusRefused = 43;

constexpr size_t kLoginPayloadSize = 200;
constexpr size_t kLoginMessageSize = kHeaderSize + kLoginPayloadSize;
constexpr uint32_t kLoginFlagPassword = 1;
constexpr uint32_t kLoginFlagClientName = 2;
constexpr size_t kLoginUserChars = 16;
constexpr size_t kLoginPasswordChars = 16;
constexpr size_t kLoginClientChars = 64;

// Header fields at their offsets (little-endian).
uint16_t ReadU16(const uint8_t* p);
uint32_t ReadU32(const uint8_t* p);
void WriteU16(uint8_t* p, uint16_t v);
void WriteU32(uint8_t* p, uint32_t v);

struct HeaderView {
  uint16_t marker, session;
  uint32_t code, sequence, status, lengthAndFlags;
  uint32_t Length() const { return lengthAndFlags & kLengthMask; }
};
HeaderView ReadHeader(const uint8_t* header);

// "GET /stream.asf ..." with the session id in decimal.
std::string BuildRequestLine(uint16_t session);

// A 32-byte message with code and the flag bits given (keep-alive, logout).
std::vector<uint8_t> BuildBareMessage(uint32_t code, uint32_t flags);

// The 232-byte login message in plain form: header (marker, code 103,
// length 200, bit 29 set) and the payload: flags, then user, password and
// client name in UTF-16LE, each cut to its field and not terminated when it
// fills it. A text counts as given when it is non-empty.
std::vector<uint8_t> BuildLoginMessage(std::u16string_view user, std::u16string_view password,
                                       std::u16string_view clientName);

// The login reply's verdict. hr is the result of deciphering the reply:
// S_OK when accepted (*session set), OXIL_E_LOGIN_REFUSED for status 43,
// OXIL_E_LOGIN for any other status, another code, a missing reply or one
// that could not be deciphered.
HResult EvaluateLoginReply(const uint8_t* message, size_t size, HResult hr, uint16_t* session);

// Reassembles messages from received chunks.
class FrameAssembler {
 public:
  enum class Result { kNeedMore, kMessage, kTooLarge };

  // Consumes bytes until a message is complete (kMessage: Message() holds
  // header and payload; the next Feed starts a new one), the header announces
  // more than 512 payload bytes (kTooLarge: further input is refused until
  // Reset), or the chunk is used up (kNeedMore). *used is the bytes consumed.
  Result Feed(const uint8_t* data, size_t size, size_t* used);
  const std::vector<uint8_t>& Message() const { return message_; }
  size_t Received() const { return received_; }
  void Reset();

 private:
  std::vector<uint8_t> message_;
  size_t received_ = 0;
  bool complete_ = false;
  bool broken_ = false;
};

// The send queue of a connection: references in order, and the count of
// bytes of the head already sent. Ref is a copyable, comparable reference.
template <class Ref>
class SendQueue {
 public:
  void Push(Ref r) { q_.push_back(std::move(r)); }
  void PushFront(Ref r) { q_.push_front(std::move(r)); }
  bool Empty() const { return q_.empty(); }
  size_t Size() const { return q_.size(); }
  const Ref* Head() const { return q_.empty() ? nullptr : &q_.front(); }
  size_t HeadOffset() const { return offset_; }

  // Records n more bytes of the head sent; when they complete it (total is
  // its size), the head leaves the queue into *done and true is returned.
  bool Advance(size_t n, size_t total, Ref* done) {
    offset_ += n;
    if (q_.empty() || offset_ < total) return false;
    *done = std::move(q_.front());
    q_.pop_front();
    offset_ = 0;
    return true;
  }
  // Removes r when it is queued but not at the head (the head may be in
  // the middle of being sent).
  bool RemoveNotHead(const Ref& r) {
    for (size_t i = 1; i < q_.size(); ++i) {
      if (q_[i] == r) {
        q_.erase(q_.begin() + i);
        return true;
      }
    }
    return false;
  }
  // Takes the last message out; with keepPartialHead a head of which some
  // bytes went out stays.
  bool PopBack(Ref* out, bool keepPartialHead) {
    if (q_.empty()) return false;
    if (keepPartialHead && q_.size() == 1 && offset_ > 0) return false;
    *out = std::move(q_.back());
    q_.pop_back();
    if (q_.empty()) offset_ = 0;
    return true;
  }
  // A partly sent head is sent again from its start.
  void RestartHead() { offset_ = 0; }

 private:
  std::deque<Ref> q_;
  size_t offset_ = 0;
};

// The client's side of the connection: session id, login state and the
// pending request line.
class ClientState {
 public:
  uint16_t Session() const { return session_; }
  bool LoggedIn() const { return loggedIn_; }

  // A new TCP connection: the request line with the current session id
  // becomes pending.
  void OnConnected();
  bool RequestPending() const { return requestOffset_ >= 0; }
  std::string_view RequestRest() const;
  // Records n bytes of the request line sent; true when it is complete.
  bool RequestSent(size_t n);

  // Evaluates the login reply; on success the session id is taken and the
  // client is logged in.
  HResult OnLoginReply(const uint8_t* message, size_t size, HResult hr);

  // Lost connection: not logged in, no request line pending; the session id
  // stays for the next request line.
  void Reset();
  // Closed for good: also forgets the session id.
  void Close();

 private:
  uint16_t session_ = 0;
  bool loggedIn_ = false;
  std::string requestLine_;
  long requestOffset_ = -1;
};

}  // namespace ox::control
