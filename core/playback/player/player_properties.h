// The player's numbered properties: one call shape (a number and a typed
// value) serves the player window, the options dialog, the setup wizard's
// preview and the tuning wizard. PlayerPropertyTable keeps the values and
// decides what a change does; the player behind it (IPlayerPropertyHost)
// carries the change out on its graph, reader and window.
//
// Results are HRESULT values (the codes below equal the platform's).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ox {

namespace prop {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kWaitsForNextStream = 1;
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kPointer = static_cast<int32_t>(0x80004003);
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);
}  // namespace prop

enum PlayerPropertyId : uint32_t {
  kPropBufferSize = 1,          // UI4, ring-buffer bytes of the stream transport
  kPropPrecharge = 2,           // UI4, ms
  kPropMute = 3,                // I4
  kPropVolume = 4,              // I4, 0..100 (80 = the renderer's full level)
  kPropBackgroundColor = 5,     // UI4, COLORREF
  kPropTextColor = 6,           // UI4, COLORREF
  kPropMessage = 7,             // text shown in the player window
  kPropLoop = 9,                // I4
  kPropShowVideo = 10,          // I4
  kPropAutoRateControl = 256,   // I4
  kPropRateControlMode = 257,   // I4, 0 the fixed rate of 258, else by the buffer
  kPropFixedRate = 258,         // UI4, percent
  kPropRateControlRange = 259,  // UI4, percent
  kPropUseVMR9 = 512,           // I4
  kPropUseVMR = 513,            // I4
  kPropUseOverlay = 514,        // I4
  kPropRecord = 768,            // I4
  kPropStreamFastStart = 769,   // I4
  kPropVideoSmoothing = 0x10000,
  kPropVideoPostProcessing = 0x20000,
  kPropRecordPath = 0x40000,    // text
  kPropH264Decoder = 0x80000,   // I4
};

// A property value as the VARIANT carries it: a signed or unsigned 32-bit
// number, a text, or an error (a text that could not be copied).
struct PropValue {
  enum Type { kI4, kUI4, kText, kError } type = kI4;
  int32_t i4 = 0;
  uint32_t ui4 = 0;
  std::wstring text;
  int32_t error = 0;

  static PropValue I4(int32_t v) { PropValue p; p.type = kI4; p.i4 = v; return p; }
  static PropValue UI4(uint32_t v) { PropValue p; p.type = kUI4; p.ui4 = v; return p; }
  static PropValue Text(std::wstring v) { PropValue p; p.type = kText; p.text = std::move(v); return p; }
  static PropValue Error(int32_t hr) { PropValue p; p.type = kError; p.error = hr; return p; }
  // The 32 bits of a number (0 for a text or an error).
  uint32_t Bits() const { return type == kI4 ? static_cast<uint32_t>(i4) : type == kUI4 ? ui4 : 0; }
};

// The values behind the properties, with the player's defaults.
struct PlayerPropertyValues {
  uint32_t bufferSize = 0x100000;
  uint32_t prechargeMs = 5000;
  int32_t mute = 0;
  int32_t volume = 80;
  uint32_t backgroundColor = 0;
  uint32_t textColor = 0xC0C0C0;
  std::wstring message;
  int32_t loop = 0;
  int32_t showVideo = 1;
  int32_t autoRateControl = 0;
  int32_t rateControlMode = 0;
  double fixedRate = 1.0;  // 258 / 100
  uint32_t rateControlRange = 10;
  int32_t useVMR9 = 0;
  int32_t useVMR = 1;
  int32_t useOverlay = 0;
  int32_t record = 0;
  int32_t streamFastStart = 0;
  int32_t videoSmoothing = 0;
  int32_t videoPostProcessing = 0;
  std::wstring recordPath;
  int32_t h264Decoder = 0;
};

// What a property change asks of the player (its window's thread).
class IPlayerPropertyHost {
 public:
  virtual bool HasTransport() = 0;
  virtual bool HasGraph() = 0;
  virtual bool HasReader() = 0;
  virtual bool HasVideoRenderer() = 0;
  virtual bool HasBasicAudio() = 0;
  virtual bool HasAudioPostProcessor() = 0;
  // Mute and volume onto the graph's audio.
  virtual int32_t ApplyVolume() = 0;
  virtual int32_t SetReaderPrecharge(uint32_t ms) = 0;
  virtual int32_t SetReaderRecording(bool on) = 0;
  virtual int32_t SetReaderRecordPath(const std::wstring& path) = 0;
  // Repaints the window (background, text colour or message changed).
  virtual int32_t Redraw() = 0;
  virtual int32_t ShowVideo(bool show) = 0;
  // Rate 1.0 to both post-processors, and recorded as the playback rate.
  virtual void ResetPlaybackRate() = 0;
  virtual int32_t UpdatePlaybackRate(int fillPercent) = 0;
  virtual int32_t SelectVideoRenderer() = 0;
  virtual int32_t SelectVideoDecoder() = 0;
  virtual int32_t SetPostProcessMode(int mode) = 0;
  // Logs "GetProperty: Unknown property: %d\n" (tag "PLAYER", level 1).
  virtual void LogUnknownProperty(uint32_t id) = 0;

 protected:
  ~IPlayerPropertyHost() = default;
};

class PlayerPropertyTable {
 public:
  explicit PlayerPropertyTable(IPlayerPropertyHost* host) : host_(host) {}

  PlayerPropertyValues& values() { return values_; }
  const PlayerPropertyValues& values() const { return values_; }

  // The value of id; E_FAIL (logged) for an unknown id. The fixed rate
  // reads back rounded to the nearest percent.
  int32_t Get(uint32_t id, PropValue* out) const;
  // Flag 1: only checks (an out-of-range volume still fails). Flag 2:
  // answers 1 when a change of id takes effect only with the next stream,
  // else 0. Otherwise an equal value of the same type changes nothing; a
  // change is applied and answers S_OK, 1 (waits for the next stream) or
  // the result of the call that applied it.
  int32_t Set(uint32_t id, const PropValue& value, uint32_t flags);
  int32_t SetUInt(uint32_t id, uint32_t v, uint32_t flags = 0) { return Set(id, PropValue::UI4(v), flags); }
  int32_t SetInt(uint32_t id, int32_t v, uint32_t flags = 0) { return Set(id, PropValue::I4(v), flags); }
  int32_t SetText(uint32_t id, std::wstring v, uint32_t flags = 0) {
    return Set(id, PropValue::Text(std::move(v)), flags);
  }

  // Whether a change of id waits for the next stream (the flag-2 answer).
  bool WaitsForNextStream(uint32_t id) const;

 private:
  int32_t Apply(uint32_t id, const PropValue& value);

  IPlayerPropertyHost* host_;
  PlayerPropertyValues values_;
};

}  // namespace ox
