/*
 * Keeps the player and encoder settings: it fills in defaults, moves the records to and from the
 * settings store, and turns the player record into property calls. Tables that pair a key with a
 * pointer to a member drive the loading and saving, so a field is exchanged only if it is listed
 * there. A record must hold its defaults before it is loaded, because the present field values
 * serve as fallbacks for the store. The remaining functions keep no state and map modes, play
 * states and levels to indexes or text keys.
 */
#include "core/playback/player/player_settings.h"

#include <cstring>

namespace ox {

// The constructor relies on this to give the integer fields a value at all, as they have no
// initialisers. A new field needs a line here, or it starts out indeterminate.
void PlayerProperties::Reset() {
  BufferSize = 0x100000;
  PrechargeAuto = 1;
  PrechargeTime = 7;
  VideoSmoothing = 0;
  VideoPostProcessing = 0;
  AutoRateControl = 1;
  StreamFastStart = 1;
  VMR9Default = 1;
  VMR9Brightness = VMR9Contrast = VMR9Saturation = VMR9Hue = -1;
  AudioMute = 0;
  AudioVolume = 80;
  text.clear();
  recordOn = 0;
  flag = 1;
  UseVMR = 1;
  UseVMR9 = 0;
  UseOverlay = 0;
}

// Works by building a fresh default record and carrying five fields over into it. A field added
// later is therefore reset unless it is also copied here.
void PlayerProperties::SetStreamDefaults() {
  PlayerProperties defaults;
  defaults.AudioMute = AudioMute;
  defaults.AudioVolume = AudioVolume;
  defaults.text = text;
  defaults.recordOn = recordOn;
  defaults.flag = flag;
  *this = defaults;
}

// With PrechargeAuto set, PrechargeTime is ignored; otherwise 10 seconds gives 10000 ms.
uint32_t PlayerProperties::PrechargeMs() const {
  return PrechargeAuto ? 7000u : static_cast<uint32_t>(PrechargeTime) * 1000u;
}

namespace {

// The member pointer lets one loop read and write fields of any PlayerProperties object.
struct IntKey {
  const wchar_t* key;
  int32_t PlayerProperties::*field;
};

// In the order they are saved; the video half starts at "VideoSmoothing".
constexpr IntKey kPlayerKeys[] = {
    {L"PrechargeAuto", &PlayerProperties::PrechargeAuto},
    {L"PrechargeTime", &PlayerProperties::PrechargeTime},
    {L"BufferSize", &PlayerProperties::BufferSize},
    {L"AutoRateControl", &PlayerProperties::AutoRateControl},
    {L"StreamFastStart", &PlayerProperties::StreamFastStart},
    {L"AudioMute", &PlayerProperties::AudioMute},
    {L"AudioVolume", &PlayerProperties::AudioVolume},
    {L"VideoSmoothing", &PlayerProperties::VideoSmoothing},
    {L"VideoPostProcessing", &PlayerProperties::VideoPostProcessing},
    {L"UseVMR", &PlayerProperties::UseVMR},
    {L"UseVMR9", &PlayerProperties::UseVMR9},
    {L"UseOverlay", &PlayerProperties::UseOverlay},
    {L"VMR9Brightness", &PlayerProperties::VMR9Brightness},
    {L"VMR9Contrast", &PlayerProperties::VMR9Contrast},
    {L"VMR9Saturation", &PlayerProperties::VMR9Saturation},
    {L"VMR9Hue", &PlayerProperties::VMR9Hue},
    {L"VMR9Default", &PlayerProperties::VMR9Default},
};
// Index of "VideoSmoothing": seven entries, "PrechargeAuto" to "AudioVolume", stand before it. It
// must change whenever an entry is added to or removed from that first part, or a video-only
// exchange would start at the wrong key.
constexpr size_t kVideoHalf = 7;

}  // namespace

// Walks the key table from its start, or from the video half, and runs to its end in both cases.
void PlayerProperties::Exchange(bool save, ISettingsStore& store, const wchar_t* section, bool videoOnly) {
  for (size_t i = videoOnly ? kVideoHalf : 0; i < std::size(kPlayerKeys); ++i) {
    int32_t& field = this->*kPlayerKeys[i].field;
    if (save)
      store.WriteInt(section, kPlayerKeys[i].key, field);
    else
      field = store.GetInt(section, kPlayerKeys[i].key, field);
  }
  // Only a full load brings in a volume, so only then is it checked. A stored 130 becomes the
  // default 80 and is not cut to 100.
  if (!save && !videoOnly && (AudioVolume < 0 || AudioVolume > 100)) AudioVolume = 80;
}

// Clears the record first, so that fields not set by name, such as HiResWAN, are zero. The other
// assignments have to come after the memset. The record must not be null.
void SetDefaults(EncodeControl* r) {
  std::memset(r, 0, sizeof(*r));
  r->FixedEncoding = 0;
  r->Profile = 3;
  r->BitRate = 300;
  r->FrameRate = 30;
  r->IFrameInterval = 5;
  r->VideoResolution = 1;
  r->AudioOnly = 0;
  r->AudioType = 0;
  r->AudioBitRate = 32;
  r->VideoSmoothness = 50;
  r->PlayerValue = 1;
  ResetLanQuality(r);
}

// Leaves HiResWAN as it is. The three values match the defaults in kResolutionKeys and have to
// stay that way.
void ResetLanQuality(EncodeControl* r) {
  r->HiResLAN = 1;
  r->VeryHiResLAN = 1;
  r->UltraHiResLAN = 0;
}

namespace {

struct EncodeKey {
  const wchar_t* key;
  int32_t EncodeControl::*field;
};

// Used by both loading and IsEqual, so an entry added here is also compared. Saving has its own
// tables and needs the entry separately.
constexpr EncodeKey kEncodeLoadKeys[] = {
    {L"Profile", &EncodeControl::Profile},
    {L"BitRate", &EncodeControl::BitRate},
    {L"FrameRate", &EncodeControl::FrameRate},
    {L"IFrameInterval", &EncodeControl::IFrameInterval},
    {L"FixedEncoding", &EncodeControl::FixedEncoding},
    {L"VideoResolution", &EncodeControl::VideoResolution},
    {L"AudioOnly", &EncodeControl::AudioOnly},
    {L"AudioType", &EncodeControl::AudioType},
    {L"AudioBitRate", &EncodeControl::AudioBitRate},
    {L"VideoSmoothness", &EncodeControl::VideoSmoothness},
    {L"HiResLAN", &EncodeControl::HiResLAN},
    {L"VeryHiResLAN", &EncodeControl::VeryHiResLAN},
    {L"UltraHiResLAN", &EncodeControl::UltraHiResLAN},
    {L"HiResWAN", &EncodeControl::HiResWAN},
};

// Saved in this order ("VideoSmoothness" twice, as the settings file has
// always had it).
constexpr EncodeKey kEncodeSaveKeys[] = {
    {L"Profile", &EncodeControl::Profile},
    {L"BitRate", &EncodeControl::BitRate},
    {L"FrameRate", &EncodeControl::FrameRate},
    {L"IFrameInterval", &EncodeControl::IFrameInterval},
    {L"FixedEncoding", &EncodeControl::FixedEncoding},
    {L"VideoResolution", &EncodeControl::VideoResolution},
    {L"VideoSmoothness", &EncodeControl::VideoSmoothness},
    {L"AudioType", &EncodeControl::AudioType},
    {L"AudioOnly", &EncodeControl::AudioOnly},
    {L"AudioBitRate", &EncodeControl::AudioBitRate},
    {L"VideoSmoothness", &EncodeControl::VideoSmoothness},
};

// Written only when they differ from what the file yields with these
// defaults, so an untouched file keeps no entry for them.
constexpr struct {
  const wchar_t* key;
  int32_t EncodeControl::*field;
  // What a missing entry is taken to mean when saving. If it differed from what SetDefaults gives,
  // a record with default values would write entries, or a changed one would be left out.
  int defaultValue;
} kResolutionKeys[] = {
    {L"VeryHiResLAN", &EncodeControl::VeryHiResLAN, 1},
    {L"UltraHiResLAN", &EncodeControl::UltraHiResLAN, 0},
    {L"HiResLAN", &EncodeControl::HiResLAN, 1},
    {L"HiResWAN", &EncodeControl::HiResWAN, 0},
};

}  // namespace

// Compares just the fields that are loaded, so records that differ in PlayerValue alone are equal.
bool IsEqual(const EncodeControl& a, const EncodeControl& b) {
  for (const EncodeKey& k : kEncodeLoadKeys)
    if (a.*k.field != b.*k.field) return false;
  return true;
}

// Loading uses a single table, while saving writes the fixed keys unconditionally and the
// resolution flags only where needed.
void Exchange(EncodeControl* r, bool save, ISettingsStore& store, const wchar_t* section) {
  if (!save) {
    // The present value goes in as the default, so the caller should run SetDefaults on the record
    // before loading.
    for (const EncodeKey& k : kEncodeLoadKeys) r->*k.field = store.GetInt(section, k.key, r->*k.field);
    return;
  }
  for (const EncodeKey& k : kEncodeSaveKeys) store.WriteInt(section, k.key, r->*k.field);
  // With no entry and VeryHiResLAN at 1, the store yields 1 and nothing is written. With a stored
  // 0 and the field at 1, the two differ and 1 is written, so returning to the default still
  // updates an existing entry.
  for (const auto& k : kResolutionKeys)
    if (r->*k.field != store.GetInt(section, k.key, k.defaultValue)) store.WriteInt(section, k.key, r->*k.field);
}

// The limits belong to the range: 5 and 25 are kept, while 4 and 26 both give 15 and not the
// nearest limit.
uint32_t ReadRateControlRange(ISettingsStore& store) {
  const int range = store.GetInt(kPlayerPropertiesSection, L"RateControlRange", 15);
  return range < 5 || range > 25 ? 15u : static_cast<uint32_t>(range);
}

// Needs a callable setProperty, whereas applyProcAmp may be empty and procAmpResult null.
int32_t ApplyPlayerProperties(const PlayerProperties& r, bool controlMode, uint32_t rateRange,
                              const std::function<int32_t(uint32_t id, const PropValue&)>& setProperty,
                              const std::function<int32_t(const ProcAmpRecord&)>& applyProcAmp,
                              int32_t* procAmpResult) {
  int32_t first = prop::kOk;
  // Remembers the first negative answer and lets later ones pass. A positive answer, such as the 1
  // for a change that waits, counts as success and is not handed on to the caller.
  auto step = [&first](int32_t hr) {
    if (hr < 0 && first >= 0) first = hr;
  };
  step(setProperty(kPropBufferSize, PropValue::UI4(static_cast<uint32_t>(r.BufferSize))));
  // Control mode overrides the record here and for rate control and fast start below, without
  // altering the record itself.
  step(setProperty(kPropPrecharge, PropValue::UI4(controlMode ? 0u : r.PrechargeMs())));
  step(setProperty(kPropVideoSmoothing, PropValue::I4(r.VideoSmoothing)));
  step(setProperty(kPropVideoPostProcessing, PropValue::I4(r.VideoPostProcessing)));
  step(setProperty(kPropAutoRateControl, PropValue::I4(controlMode ? 0 : r.AutoRateControl)));
  step(setProperty(kPropRateControlMode, PropValue::I4(1)));
  step(setProperty(kPropRateControlRange, PropValue::I4(static_cast<int32_t>(rateRange))));
  step(setProperty(kPropStreamFastStart, PropValue::I4(controlMode ? 0 : r.StreamFastStart)));
  step(setProperty(kPropMute, PropValue::I4(r.AudioMute)));
  step(setProperty(kPropVolume, PropValue::I4(r.AudioVolume)));
  step(setProperty(kPropUseVMR, PropValue::I4(r.UseVMR)));
  step(setProperty(kPropUseVMR9, PropValue::I4(r.UseVMR9)));
  step(setProperty(kPropUseOverlay, PropValue::I4(r.UseOverlay)));
  // Runs even if a property failed before it. With no function given the picture step counts as
  // done.
  const int32_t procAmp = applyProcAmp ? applyProcAmp(r.ProcAmp()) : prop::kOk;
  if (procAmpResult) *procAmpResult = procAmp;
  return first;
}

// The index and the value sent differ: index 1 sends 5 and index 3 sends 2. Either output may be
// null if it is not wanted, and an index out of range leaves both untouched.
bool GetAudioChannelModeEntry(int index, int32_t* value, const char** textKey) {
  static constexpr struct {
    int32_t value;
    const char* key;
  } kModes[] = {{1, "id.state.stereo"}, {5, "id.state.left"}, {6, "id.state.right"}, {2, "id.state.mono"}};
  // The upper limit is the last entry of kModes and must follow the size of that table.
  if (index < 0 || index > 3) return false;
  if (value) *value = kModes[index].value;
  if (textKey) *textKey = kModes[index].key;
  return true;
}

// Writes the output only on success, so the caller's old value survives a refusal. Asking directly
// for an index never looks at present.
int32_t NextAudioChannelMode(int present, int mode, const std::function<bool(int)>& allowed, int* out) {
  if (mode >= 0 && mode <= 3) {
    if (!allowed(mode)) return kAccessDenied;
    *out = mode;
    return prop::kOk;
  }
  if (mode != 4 && mode != 5) return prop::kInvalidArg;
  const int step = mode == 4 ? 1 : 3;  // backward is three forward of four
  // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
  // again: -1 becomes 3, and 6 becomes 2.
  int index = ((present % 4) + 4) % 4;
  // Three tries cover the other three indexes. Going backward from 0 they are 3, 2 and 1, and the
  // present one is never offered again.
  for (int tries = 0; tries < 3; ++tries) {
    index = (index + step) % 4;
    if (allowed(index)) {
      *out = index;
      return prop::kOk;
    }
  }
  return kAccessDenied;  // back at the present index
}

// The result points to a string literal, so the caller must not free it, and it has to handle null
// for states outside 1 to 7.
const char* StatusTextKey(int playState, bool controlling, bool autoRateControl, double playbackRate) {
  switch (playState) {
    case 1: return "status.not.connected";
    case 2: case 3: return "status.starting";
    case 4:
      // Control mode is tested first, so a slowed playback rate does not show while controlling.
      if (controlling) return "status.controlling";
      // The limit itself counts as normal: with automatic rate control, 0.94 shows optimizing and
      // 0.95 shows streaming.
      return autoRateControl && playbackRate < 0.95 ? "status.optimizing" : "status.streaming";
    case 5: return "status.buffering";
    case 6: return "status.paused";
    case 7: return "status.disconnecting";
    default: return nullptr;
  }
}

// Accepts exactly the levels 0 to 2 and does not round others to the nearest one, so a caller must
// be ready for null.
const char* EncoderActionTextKey(int level) {
  switch (level) {
    case 0: return "encoder.low.action";
    case 1: return "encoder.medium.action";
    case 2: return "encoder.high.action";
    default: return nullptr;
  }
}

}  // namespace ox
