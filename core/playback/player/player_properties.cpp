#include "core/playback/player/player_properties.h"

#include <cmath>

namespace ox {
namespace {

bool SameValue(const PropValue& a, const PropValue& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case PropValue::kI4: return a.i4 == b.i4;
    case PropValue::kUI4: return a.ui4 == b.ui4;
    case PropValue::kText: return a.text == b.text;
    default: return false;
  }
}

}  // namespace

// Rounded: a rate stored as 0.29 is 28.999... times 100, and truncating it
// read 29 back as 28 (and every later set of 29 looked like a change).
uint32_t FixedRatePercent(double rate) { return static_cast<uint32_t>(std::lround(rate * 100)); }

bool PropertyWaitsForNextStream(uint32_t id, IPlayerPropertyHost& host) {
  switch (id) {
    case kPropBufferSize:
      return host.HasTransport();
    case kPropMute: case kPropVolume:
      return !host.HasBasicAudio();
    case kPropAutoRateControl: case kPropUseVMR9: case kPropUseVMR: case kPropUseOverlay:
    case kPropVideoSmoothing: case kPropVideoPostProcessing: case kPropH264Decoder:
      return host.HasGraph();
    default:
      return false;
  }
}

int32_t PrepareSet(uint32_t id, const PropValue& value, uint32_t flags, IPlayerPropertyHost& host,
                   const std::function<int32_t(PropValue*)>& readPresent, bool* apply) {
  *apply = false;
  if (id == kPropVolume && value.type != PropValue::kText) {
    const int32_t volume = Low16(value);
    if (volume < 0 || volume > 100) return prop::kInvalidArg;
  }
  if (flags & 1) return prop::kOk;
  if (flags & 2) return PropertyWaitsForNextStream(id, host) ? 1 : 0;
  PropValue present;
  const int32_t hr = readPresent(&present);
  if (hr < 0) return hr;
  if (SameValue(present, value)) return prop::kOk;
  if (value.type == PropValue::kError) return value.error;
  // A number never becomes a text and a text never a number.
  if ((value.type == PropValue::kText) != (present.type == PropValue::kText)) return prop::kInvalidArg;
  *apply = true;
  return prop::kOk;
}

}  // namespace ox
