/*
 * Turns the player's encoder settings and what is known of the box into the bytes of the stream
 * requests. BuildStreamRequest first picks the values in one of four branches (audio only, fixed
 * encoding, box attached, no box), then writes them at fixed offsets into a zeroed body, and last
 * decides whether the bit-rate parameter body is due. The functions share no state, so equal input
 * gives equal bytes.
 */
#include "core/transport/stream_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ox {
namespace {

// Copies in the machine's own byte order and without a bounds check: the caller must have sized
// the vector past at + 4.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

}  // namespace

std::string BuildStreamRequestText(int sessionId) {
  if (sessionId == 0) return "GET /stream.asf HTTP/1.1\r\n\r\n";
  char text[160];
  std::snprintf(text, sizeof(text),
                "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\n"
                "Pragma: Ostrel-Connection-Type=Stream, Session-Id=%d\r\n\r\n",
                sessionId);
  return text;
}

int32_t AudioChannelModeFor(int32_t audioType) {
  switch (audioType) {
    case 0: return 1;
    case 1: return 5;
    case 2: return 6;
    case 3: return 2;
    default: return 1;
  }
}

StreamRequest BuildStreamRequest(const EncodeControl& s, const StreamRequestContext& c) {
  auto hasMode = [&](int mode, uint16_t* maxRate) {
    // An empty videoMode counts as a table without entries, and the callback gets a valid pointer
    // even when the caller does not want the rate.
    uint16_t ignored = 0;
    return c.videoMode && c.videoMode(mode, maxRate ? maxRate : &ignored);
  };
  const bool fixed = s.FixedEncoding && c.fixedEncodingSupported;
  uint32_t profile = 0, kind = 0, mode = 0, word12 = 0, audioFlags = 0;
  uint16_t bitRate = 0, audioBitRate = 96;
  uint8_t frameRate = 0, iFrame = 0, video = 0, smoothness = 0, playerByte = 0;
  // Audio only wins over fixed encoding, which then only supplies the audio bit rate; mode and
  // video stay 0.
  if (s.AudioOnly) {
    profile = 255;
    kind = 1;
    audioFlags = 2;
    audioBitRate = static_cast<uint16_t>(fixed ? s.AudioBitRate : 96);
  } else if (fixed) {
    profile = 255;
    kind = 255;
    mode = static_cast<uint32_t>(s.VideoResolution);
    if (mode == 5 && !hasMode(5, nullptr)) mode = 6;
    word12 = 1;
    int32_t rate = s.BitRate;
    uint16_t maxRate = 0;
    // The mode's table entry caps the rate: 8000 asked with a maximum of 6000 sends 6000. Without
    // an entry the rate is not capped.
    if (hasMode(static_cast<int>(mode), &maxRate)) rate = std::min<int32_t>(rate, maxRate);
    bitRate = static_cast<uint16_t>(rate);
    frameRate = static_cast<uint8_t>(s.FrameRate);
    iFrame = static_cast<uint8_t>(s.IFrameInterval);
    smoothness = static_cast<uint8_t>(s.VideoSmoothness);
    video = 1;
    playerByte = static_cast<uint8_t>(s.PlayerValue);
    audioFlags = 2;
    audioBitRate = static_cast<uint16_t>(s.AudioBitRate);
  } else if (c.haveBox) {
    profile = static_cast<uint32_t>(s.Profile);
    kind = 161;
    mode = 1;
    video = 1;
    playerByte = static_cast<uint8_t>(s.PlayerValue);
    bool lanHigh = s.HiResLAN || s.VeryHiResLAN || s.UltraHiResLAN;
    // Mode 1 stands unless the table has the better one. The order matters: on the local network
    // VeryHiResLAN gives 6 first and then 5 if both entries exist, while a remote box gets at most
    // 6, through HiResWAN.
    if (hasMode(6, nullptr) && ((c.local && lanHigh) || (!c.local && s.HiResWAN))) mode = 6;
    if ((s.VeryHiResLAN || s.UltraHiResLAN) && c.local && hasMode(5, nullptr)) mode = 5;
  } else {
    profile = static_cast<uint32_t>(s.Profile);
    kind = 160;
    video = 1;
    playerByte = static_cast<uint8_t>(s.PlayerValue);
  }
  audioFlags |= 1;
  // Only the last two branches can get here with 0, as the others set 255. This must follow the
  // line above, or bit 0 of the audio flags would be set again.
  if (profile == 0) {
    audioFlags = 0;
    kind = 160;
  }

  StreamRequest r;
  r.code = s.Extended ? 181 : 123;
  // Offsets not written below stay zero. Writes from offset 40 on need the 160-byte body, so they
  // are made only when Extended is set.
  r.body.assign(s.Extended ? 160 : 40, 0);
  Put32(r.body, 0, profile);
  Put32(r.body, 4, kind);
  Put32(r.body, 8, mode);
  Put32(r.body, 12, word12);
  Put16(r.body, 16, bitRate);
  r.body[18] = frameRate;
  r.body[19] = iFrame;
  r.body[20] = video;
  r.body[21] = smoothness;
  r.body[22] = playerByte;
  Put32(r.body, 24, audioFlags);
  Put32(r.body, 28, static_cast<uint32_t>(AudioChannelModeFor(s.AudioType)));
  Put16(r.body, 32, audioBitRate);
  if (s.Extended) {
    Put32(r.body, 36, 3);
    Put32(r.body, 40, 1);
    for (int i = 0; i < 4; ++i) Put32(r.body, 44 + 4 * i, static_cast<uint32_t>(s.ExtendedValues[i]));
  }
  uint16_t modeRate = 0;
  // The second lookup passes no pointer, so modeRate keeps the maximum of the chosen mode, not
  // that of mode 5.
  if ((s.UltraHiResLAN || fixed) && hasMode(static_cast<int>(mode), &modeRate) && hasMode(5, nullptr)) {
    r.parameterBody.assign(96, 0);
    Put32(r.parameterBody, 0, 1);
    Put16(r.parameterBody, 8, modeRate);
  }
  return r;
}

std::vector<uint8_t> BuildStreamControlBody(uint32_t operation) {
  std::vector<uint8_t> b(8, 0);
  Put32(b, 0, operation);
  return b;
}

}  // namespace ox
