// The player window's settings records and what it derives from them:
// PlayerProperties (section "PlayerProperties") and the encoder request
// record EncodeControl (section "EncodeConrol", so spelt in the settings
// file), their keys, defaults and exchange with the settings file; how the
// record becomes player properties; the audio channel modes; the status
// line's key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/playback/player/player_properties.h"
#include "core/playback/presentation/video_layout.h"
#include "core/transport/stream_request.h"

namespace ox {

inline constexpr wchar_t kPlayerPropertiesSection[] = L"PlayerProperties";
inline constexpr wchar_t kEncodeControlSection[] = L"EncodeConrol";

// The integer keys of the application's settings file.
class ISettingsStore {
 public:
  virtual int GetInt(const wchar_t* section, const wchar_t* key, int defaultValue) = 0;
  virtual void WriteInt(const wchar_t* section, const wchar_t* key, int value) = 0;

 protected:
  ~ISettingsStore() = default;
};

struct PlayerProperties {
  int32_t BufferSize;
  int32_t PrechargeAuto;
  int32_t PrechargeTime;  // seconds
  int32_t VideoSmoothing;
  int32_t VideoPostProcessing;
  int32_t AutoRateControl;
  int32_t StreamFastStart;
  int32_t VMR9Default;
  int32_t VMR9Brightness;
  int32_t VMR9Contrast;
  int32_t VMR9Saturation;
  int32_t VMR9Hue;
  int32_t AudioMute;
  int32_t AudioVolume;  // 0..100
  std::wstring text;    // not stored
  int32_t recordOn;     // the player window's record switch; not stored
  int32_t flag;         // not stored
  int32_t UseVMR;
  int32_t UseVMR9;
  int32_t UseOverlay;

  PlayerProperties() { Reset(); }
  void Reset();
  // The defaults of every field but the mute, the volume and the three
  // that are not stored.
  void SetStreamDefaults();
  // Saves or loads the record; videoOnly exchanges only the video half
  // ("VideoSmoothing" to "VMR9Default"). A loaded volume outside 0..100
  // becomes 80.
  void Exchange(bool save, ISettingsStore& store, const wchar_t* section = kPlayerPropertiesSection,
                bool videoOnly = false);
  // The picture record of the five VMR-9 fields.
  ProcAmpRecord ProcAmp() const {
    return {VMR9Default, VMR9Brightness, VMR9Contrast, VMR9Saturation, VMR9Hue};
  }
  // The precharge the player gets: 7000 ms with PrechargeAuto, else
  // PrechargeTime seconds.
  uint32_t PrechargeMs() const;
  bool operator==(const PlayerProperties&) const = default;
};

// EncodeControl's defaults, the resolution flags' defaults, the comparison
// of what is stored (not the post-processing word, the key flag or the
// nonce) and the exchange with the settings file.
void SetDefaults(EncodeControl* record);
void ResetLanQuality(EncodeControl* record);
bool IsEqual(const EncodeControl& a, const EncodeControl& b);
void Exchange(EncodeControl* record, bool save, ISettingsStore& store,
              const wchar_t* section = kEncodeControlSection);

// "RateControlRange" of section "PlayerProperties": 15 by default and for
// any value outside 5..25.
uint32_t ReadRateControlRange(ISettingsStore& store);

// Sets the player properties from the record in order (buffer, precharge,
// smoothing, post-processing, rate control, fast start, mute, volume,
// renderer choices), then the picture values. controlMode: the low-latency
// mode (no precharge, no rate control, no fast start). Every step runs; the
// first failed property is returned. The picture values' result comes back
// apart in procAmpResult (the caller logs a failure: it must not stop a
// stream).
int32_t ApplyPlayerProperties(const PlayerProperties& record, bool controlMode, uint32_t rateRange,
                              const std::function<int32_t(uint32_t id, const PropValue&)>& setProperty,
                              const std::function<int32_t(const ProcAmpRecord&)>& applyProcAmp,
                              int32_t* procAmpResult);

// The audio channel modes (index = AudioType): value sent to the box and
// text key; false for an index outside 0..3.
bool GetAudioChannelModeEntry(int index, int32_t* value, const char** textKey);

// The next audio channel mode: mode 0..3 asks for that index, 4 steps
// forward and 5 backward from present (wrapping, skipping what is not
// allowed). E_ACCESSDENIED when the index is not allowed or a step comes
// back to present; E_INVALIDARG for another mode.
int32_t NextAudioChannelMode(int present, int mode, const std::function<bool(int)>& allowed, int* out);
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);

// The key of the status line (section "video.player") for a play state:
// control mode and the playback rate matter while streaming (state 4).
// Null for a state without a text.
const char* StatusTextKey(int playState, bool controlling, bool autoRateControl, double playbackRate);

// The encoder quality texts: "encoder.low.action", ".medium.", ".high.";
// null for another level.
const char* EncoderActionTextKey(int level);

}  // namespace ox
