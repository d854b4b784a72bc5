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

// The parts that do not depend on the record.
bool PropertyWaitsForNextStream(uint32_t id, IPlayerPropertyHost& host);
// The checks before a change: the volume range, the flags, the change test
// against present (read by the caller); kOk with *apply true when the
// change is to be applied.
int32_t PrepareSet(uint32_t id, const PropValue& value, uint32_t flags, IPlayerPropertyHost& host,
                   const std::function<int32_t(PropValue*)>& readPresent, bool* apply);
// The 32-bit rate percent read back from the stored fraction.
uint32_t FixedRatePercent(double rate);
// A signed property takes the low 16 bits of the value, sign-extended.
inline int32_t Low16(const PropValue& v) { return static_cast<int16_t>(v.Bits() & 0xFFFF); }


// Reads and writes the values by number. Values is the player's record of
// property values (CAsfPlayer's PlayerPropertyValues): the fields
// bufferSize, prechargeMs, mute, volume, backgroundColor, textColor,
// messageText, loop, showVideo, autoRateControl, rateControlMode, fixedRate
// (a fraction), rateControlRange, useVMR9, useVMR, useOverlay, recording,
// streamFastStart, videoSmoothing, videoPostProcessing, recordPath and
// h264Decoder.
template <class Values>
class PlayerPropertyTable {
 public:
  PlayerPropertyTable(Values* values, IPlayerPropertyHost* host) : values_(values), host_(host) {}

  Values& values() { return *values_; }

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
  bool WaitsForNextStream(uint32_t id) const { return PropertyWaitsForNextStream(id, *host_); }

 private:
  int32_t Apply(uint32_t id, const PropValue& value);

  Values* values_;
  IPlayerPropertyHost* host_;
};

// ---- the table's operations on the record ----

template <class Values>
int32_t PlayerPropertyTable<Values>::Get(uint32_t id, PropValue* out) const {
  if (!out) return prop::kPointer;
  *out = PropValue();
  const Values& v = *values_;
  auto u = [](auto x) { return PropValue::UI4(static_cast<uint32_t>(x)); };
  auto i = [](auto x) { return PropValue::I4(static_cast<int32_t>(x)); };
  switch (id) {
    case kPropBufferSize: *out = u(v.bufferSize); break;
    case kPropPrecharge: *out = u(v.prechargeMs); break;
    case kPropMute: *out = i(v.mute); break;
    case kPropVolume: *out = i(v.volume); break;
    case kPropBackgroundColor: *out = u(v.backgroundColor); break;
    case kPropTextColor: *out = u(v.textColor); break;
    case kPropMessage: *out = PropValue::Text(v.messageText); break;
    case kPropLoop: *out = i(v.loop); break;
    case kPropShowVideo: *out = i(v.showVideo); break;
    case kPropAutoRateControl: *out = i(v.autoRateControl); break;
    case kPropRateControlMode: *out = i(v.rateControlMode); break;
    case kPropFixedRate: *out = PropValue::UI4(FixedRatePercent(v.fixedRate)); break;
    case kPropRateControlRange: *out = u(v.rateControlRange); break;
    case kPropUseVMR9: *out = i(v.useVMR9); break;
    case kPropUseVMR: *out = i(v.useVMR); break;
    case kPropUseOverlay: *out = i(v.useOverlay); break;
    case kPropRecord: *out = i(v.recording); break;
    case kPropStreamFastStart: *out = i(v.streamFastStart); break;
    case kPropVideoSmoothing: *out = i(v.videoSmoothing); break;
    case kPropVideoPostProcessing: *out = i(v.videoPostProcessing); break;
    case kPropRecordPath: *out = PropValue::Text(v.recordPath); break;
    case kPropH264Decoder: *out = i(v.h264Decoder); break;
    default:
      host_->LogUnknownProperty(id);
      return prop::kFail;
  }
  return prop::kOk;
}

template <class Values>
int32_t PlayerPropertyTable<Values>::Set(uint32_t id, const PropValue& value, uint32_t flags) {
  bool apply = false;
  const int32_t hr = PrepareSet(id, value, flags, *host_, [&](PropValue* out) { return Get(id, out); }, &apply);
  return apply ? Apply(id, value) : hr;
}

template <class Values>
int32_t PlayerPropertyTable<Values>::Apply(uint32_t id, const PropValue& value) {
  Values& v = *values_;
  IPlayerPropertyHost& host = *host_;
  const uint32_t bits = value.Bits();
  const int32_t small = Low16(value);
  auto waitsWhile = [](bool exists) { return exists ? prop::kWaitsForNextStream : prop::kOk; };
  switch (id) {
    case kPropBufferSize:
      v.bufferSize = bits;
      return waitsWhile(host.HasTransport());
    case kPropPrecharge:
      v.prechargeMs = bits;
      return host.HasReader() ? host.SetReaderPrecharge(bits) : prop::kOk;
    case kPropMute:
    case kPropVolume: {
      if (id == kPropMute) {
        v.mute = small;
      } else {
        v.mute = 0;
        v.volume = small;
      }
      const bool fetched = host.HasBasicAudio();
      const int32_t hr = host.ApplyVolume();  // fetches the graph's audio when it can
      return fetched ? hr : prop::kWaitsForNextStream;
    }
    case kPropBackgroundColor:
      v.backgroundColor = bits;
      return host.Redraw();
    case kPropTextColor:
      v.textColor = bits;
      return host.Redraw();
    case kPropMessage:
      v.messageText = value.text;
      return host.Redraw();
    case kPropLoop:
      v.loop = small;
      return prop::kOk;
    case kPropShowVideo:
      v.showVideo = small;
      return host.ShowVideo(small != 0);
    case kPropAutoRateControl:
      v.autoRateControl = small;
      if (!small && host.HasAudioPostProcessor()) host.ResetPlaybackRate();
      return waitsWhile(host.HasGraph());
    case kPropRateControlMode:
      v.rateControlMode = small;
      // Without a graph there is no post-processor to take a rate; the
      // graph's build sets the rate itself.
      host.UpdatePlaybackRate(0);
      return prop::kOk;
    case kPropFixedRate:
      v.fixedRate = bits * 0.01;
      return prop::kOk;
    case kPropRateControlRange:
      v.rateControlRange = bits;
      return prop::kOk;
    case kPropUseVMR9:
    case kPropUseVMR:
    case kPropUseOverlay: {
      (id == kPropUseVMR9 ? v.useVMR9 : id == kPropUseVMR ? v.useVMR : v.useOverlay) = small;
      const int32_t hr = host.SelectVideoRenderer();
      return hr < 0 ? hr : waitsWhile(host.HasGraph());
    }
    case kPropRecord:
      v.recording = small;
      return host.HasReader() ? host.SetReaderRecording(small != 0) : prop::kOk;
    case kPropStreamFastStart:
      v.streamFastStart = small;
      return waitsWhile(host.HasReader());
    case kPropVideoSmoothing:
      v.videoSmoothing = small;
      return waitsWhile(host.HasVideoRenderer());
    case kPropVideoPostProcessing:
      v.videoPostProcessing = small;
      if (!small) host.SetPostProcessMode(0);
      return waitsWhile(host.HasGraph());
    case kPropRecordPath:
      v.recordPath = value.text;
      return host.HasReader() ? host.SetReaderRecordPath(v.recordPath) : prop::kOk;
    case kPropH264Decoder: {
      v.h264Decoder = small;
      const int32_t hr = host.SelectVideoDecoder();
      return hr < 0 ? hr : waitsWhile(host.HasGraph());
    }
    default:
      return prop::kFail;
  }
}

}  // namespace ox
