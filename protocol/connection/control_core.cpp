/*
 * Turns header fields and texts into the control connection's bytes and back, and keeps the state
 * needed when either direction moves in pieces. FrameAssembler gathers chunks first up to a full
 * 32-byte header and then up to the length in it. ClientState carries the session id from an
 * accepted login reply into the next request line, and tracks how much of that line is out.
 * Nothing here locks, so callers that share these objects between threads must do so.
 */
#include "protocol/connection/control_core.h"

#include <algorithm>
#include <cstring>

namespace ox::control {

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t ReadU32(const uint8_t* p) {
  // Each byte is widened before its shift: as an int, a top byte of 0x80 or more would be shifted
  // into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

HeaderView ReadHeader(const uint8_t* h) {
  return HeaderView{ReadU16(h), ReadU16(h + 2), ReadU32(h + 4),
                    ReadU32(h + 8), ReadU32(h + 12), ReadU32(h + 16)};
}

std::string BuildRequestLine(uint16_t session) {
  return "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Ostrel-Connection-Type=Control, "
         "Session-Id=" +
         std::to_string(session) + "\r\n\r\n";
}

std::vector<uint8_t> BuildBareMessage(uint32_t code, uint32_t flags) {
  std::vector<uint8_t> m(kHeaderSize, 0);
  WriteU16(m.data(), kMarker);
  WriteU32(m.data() + 4, code);
  WriteU32(m.data() + 16, flags);
  return m;
}

namespace {

void PutText(uint8_t* field, size_t chars, std::u16string_view text) {
  const size_t n = std::min(chars, text.size());
  for (size_t i = 0; i < n; ++i) WriteU16(field + 2 * i, uint16_t(text[i]));
}

}  // namespace

std::vector<uint8_t> BuildLoginMessage(std::u16string_view user, std::u16string_view password,
                                       std::u16string_view clientName) {
  std::vector<uint8_t> m(kLoginMessageSize, 0);
  WriteU16(m.data(), kMarker);
  WriteU32(m.data() + 4, kCodeLogin);
  WriteU32(m.data() + 16, kFlagEncrypted | uint32_t(kLoginPayloadSize));
  uint32_t flags = 0;
  if (!password.empty()) flags |= kLoginFlagPassword;
  if (!clientName.empty()) flags |= kLoginFlagClientName;
  WriteU32(m.data() + 32, flags);
  // The user field starts at 36 and takes 16 * 2 bytes, which gives 68; the password's 32 bytes
  // lead to 100 and the name's 128 to 228. The last 4 of the 232 bytes stay zero.
  PutText(m.data() + 36, kLoginUserChars, user);
  PutText(m.data() + 68, kLoginPasswordChars, password);
  PutText(m.data() + 100, kLoginClientChars, clientName);
  return m;
}

HResult EvaluateLoginReply(const uint8_t* message, size_t size, HResult hr, uint16_t* session) {
  if (!message || size < kHeaderSize || hr < 0) return OXIL_E_LOGIN;
  const HeaderView h = ReadHeader(message);
  if (h.code != kCodeLogin) return OXIL_E_LOGIN;
  if (h.status == 0) {
    *session = h.session;
    return kS_OK;
  }
  return h.status == kLoginStatusRefused ? OXIL_E_LOGIN_REFUSED : OXIL_E_LOGIN;
}

FrameAssembler::Result FrameAssembler::Feed(const uint8_t* data, size_t size, size_t* used) {
  *used = 0;
  if (broken_) return Result::kTooLarge;
  // The finished message is dropped only now, so Message() stays readable between the two calls.
  if (complete_) {
    message_.clear();
    received_ = 0;
    complete_ = false;
  }
  size_t pos = 0;
  if (received_ < kHeaderSize) {
    // With 20 header bytes held, a chunk of 50 gives 12 here and the other 38 are left for the
    // payload.
    const size_t take = std::min(kHeaderSize - received_, size);
    message_.insert(message_.end(), data, data + take);
    received_ += take;
    pos += take;
    if (received_ < kHeaderSize) {
      *used = pos;
      return Result::kNeedMore;
    }
    const uint32_t length = ReadU32(message_.data() + 16) & kLengthMask;
    // Checked before the payload is reserved or copied, which bounds the memory a header can
    // claim.
    if (length > kMaxPayload) {
      broken_ = true;
      *used = pos;
      return Result::kTooLarge;
    }
    message_.reserve(kHeaderSize + length);
  }
  // Worked out anew from the stored header, as the payload may arrive over several calls. With
  // length 0 the total is 32, nothing more is taken and the message is complete at once.
  const size_t total = kHeaderSize + (ReadU32(message_.data() + 16) & kLengthMask);
  const size_t take = std::min(total - received_, size - pos);
  message_.insert(message_.end(), data + pos, data + pos + take);
  received_ += take;
  pos += take;
  *used = pos;
  if (received_ < total) return Result::kNeedMore;
  complete_ = true;
  return Result::kMessage;
}

void FrameAssembler::Reset() {
  message_.clear();
  received_ = 0;
  complete_ = false;
  broken_ = false;
}

void ClientState::OnConnected() {
  requestLine_ = BuildRequestLine(session_);
  requestOffset_ = 0;
}

std::string_view ClientState::RequestRest() const {
  if (requestOffset_ < 0) return {};
  return std::string_view(requestLine_).substr(size_t(requestOffset_));
}

bool ClientState::RequestSent(size_t n) {
  if (requestOffset_ < 0) return false;
  requestOffset_ += long(n);
  if (size_t(requestOffset_) < requestLine_.size()) return false;
  // -1 tells a line that is out from one at offset 0, of which nothing has gone yet.
  requestOffset_ = -1;
  return true;
}

HResult ClientState::OnLoginReply(const uint8_t* message, size_t size, HResult hr) {
  uint16_t session = 0;
  const HResult verdict = EvaluateLoginReply(message, size, hr, &session);
  if (verdict >= 0) {
    // A refused login leaves the earlier session id as it was.
    session_ = session;
    loggedIn_ = true;
  }
  return verdict;
}

void ClientState::Reset() {
  loggedIn_ = false;
  requestOffset_ = -1;
}

void ClientState::Close() {
  Reset();
  session_ = 0;
}

}  // namespace ox::control
