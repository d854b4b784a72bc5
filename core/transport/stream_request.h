// The requests that start a box's stream: the request text sent on the
// stream connection, and the encoder request (123 or 181) with its optional
// bit-rate parameter message (166) sent on the control connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ox {

// The stream connection's request text. With a session id the box ties the
// stream to that control session:
//   GET /stream.asf HTTP/1.1\r\nAccept: */*\r\n
//   Pragma: Ostrel-Connection-Type=Stream, Session-Id=<id>\r\n\r\n
// and "GET /stream.asf HTTP/1.1\r\n\r\n" for the id 0.
std::string BuildStreamRequestText(int sessionId);

// The player's encoder request record; every field signed 32-bit, in order.
struct EncodeControl {
  int32_t FixedEncoding;
  int32_t Profile;
  int32_t BitRate;
  int32_t FrameRate;
  int32_t IFrameInterval;
  int32_t VideoResolution;
  int32_t AudioOnly;
  int32_t AudioType;
  int32_t AudioBitRate;
  int32_t VideoSmoothness;
  int32_t PlayerValue;  // its low byte is sent as it is
  int32_t HiResLAN;
  int32_t VeryHiResLAN;
  int32_t UltraHiResLAN;
  int32_t HiResWAN;
  int32_t Extended;     // ask with 181 and the four values below
  int32_t ExtendedValues[4];
};
static_assert(sizeof(EncodeControl) == 80);

// What the request depends on besides the record.
struct StreamRequestContext {
  bool fixedEncodingSupported = false;  // the box has capability 7
  bool haveBox = true;                  // a box is attached to the session
  bool local = true;                    // the box was found on the local network
  // The box's video-mode table: true when it has an entry for mode, with
  // the entry's maximum bit rate (16 bits at offset 8 of the entry).
  std::function<bool(int mode, uint16_t* maxBitRate)> videoMode;
};

struct StreamRequest {
  uint32_t code = 123;                 // 123 (40-byte body) or 181 (160 bytes)
  std::vector<uint8_t> body;
  std::vector<uint8_t> parameterBody;  // the 96-byte 166 body, empty when not due
};

// The audio channel mode for an AudioType: 0 stereo 1, 1 left 5, 2 right 6,
// 3 mono 2; 1 for any other type.
int32_t AudioChannelModeFor(int32_t audioType);

StreamRequest BuildStreamRequest(const EncodeControl& settings, const StreamRequestContext& context);

// The 8-byte body of request 126: word 0 = 1 start or 3 stop.
std::vector<uint8_t> BuildStreamControlBody(uint32_t operation);

}  // namespace ox
