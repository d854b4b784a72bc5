#include "core/playback/player/player_properties.h"

#include <cmath>

namespace ox {
namespace {

// A signed property takes the low 16 bits of the value, sign-extended.
int32_t Low16(const PropValue& v) { return static_cast<int16_t>(v.Bits() & 0xFFFF); }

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

int32_t PlayerPropertyTable::Get(uint32_t id, PropValue* out) const {
  if (!out) return prop::kPointer;
  *out = PropValue();
  const PlayerPropertyValues& v = values_;
  switch (id) {
    case kPropBufferSize: *out = PropValue::UI4(v.bufferSize); break;
    case kPropPrecharge: *out = PropValue::UI4(v.prechargeMs); break;
    case kPropMute: *out = PropValue::I4(v.mute); break;
    case kPropVolume: *out = PropValue::I4(v.volume); break;
    case kPropBackgroundColor: *out = PropValue::UI4(v.backgroundColor); break;
    case kPropTextColor: *out = PropValue::UI4(v.textColor); break;
    case kPropMessage: *out = PropValue::Text(v.message); break;
    case kPropLoop: *out = PropValue::I4(v.loop); break;
    case kPropShowVideo: *out = PropValue::I4(v.showVideo); break;
    case kPropAutoRateControl: *out = PropValue::I4(v.autoRateControl); break;
    case kPropRateControlMode: *out = PropValue::I4(v.rateControlMode); break;
    // Rounded: a rate stored as 0.29 is 28.999... times 100, and truncating
    // it would read 29 back as 28 (and every set would look like a change).
    case kPropFixedRate: *out = PropValue::UI4(static_cast<uint32_t>(std::lround(v.fixedRate * 100))); break;
    case kPropRateControlRange: *out = PropValue::UI4(v.rateControlRange); break;
    case kPropUseVMR9: *out = PropValue::I4(v.useVMR9); break;
    case kPropUseVMR: *out = PropValue::I4(v.useVMR); break;
    case kPropUseOverlay: *out = PropValue::I4(v.useOverlay); break;
    case kPropRecord: *out = PropValue::I4(v.record); break;
    case kPropStreamFastStart: *out = PropValue::I4(v.streamFastStart); break;
    case kPropVideoSmoothing: *out = PropValue::I4(v.videoSmoothing); break;
    case kPropVideoPostProcessing: *out = PropValue::I4(v.videoPostProcessing); break;
    case kPropRecordPath: *out = PropValue::Text(v.recordPath); break;
    case kPropH264Decoder: *out = PropValue::I4(v.h264Decoder); break;
    default:
      host_->LogUnknownProperty(id);
      return prop::kFail;
  }
  return prop::kOk;
}

bool PlayerPropertyTable::WaitsForNextStream(uint32_t id) const {
  switch (id) {
    case kPropBufferSize:
      return host_->HasTransport();
    case kPropMute: case kPropVolume:
      return !host_->HasBasicAudio();
    case kPropAutoRateControl: case kPropUseVMR9: case kPropUseVMR: case kPropUseOverlay:
    case kPropVideoSmoothing: case kPropVideoPostProcessing: case kPropH264Decoder:
      return host_->HasGraph();
    default:
      return false;
  }
}

int32_t PlayerPropertyTable::Set(uint32_t id, const PropValue& value, uint32_t flags) {
  if (id == kPropVolume && value.type != PropValue::kText) {
    const int32_t volume = Low16(value);
    if (volume < 0 || volume > 100) return prop::kInvalidArg;
  }
  if (flags & 1) return prop::kOk;
  if (flags & 2) return WaitsForNextStream(id) ? 1 : 0;
  PropValue present;
  const int32_t hr = Get(id, &present);
  if (hr < 0) return hr;
  if (SameValue(present, value)) return prop::kOk;
  if (value.type == PropValue::kError) return value.error;
  // A number never becomes a text and a text never a number.
  if ((value.type == PropValue::kText) != (present.type == PropValue::kText)) return prop::kInvalidArg;
  return Apply(id, value);
}

int32_t PlayerPropertyTable::Apply(uint32_t id, const PropValue& value) {
  PlayerPropertyValues& v = values_;
  const uint32_t bits = value.Bits();
  const int32_t small = Low16(value);
  switch (id) {
    case kPropBufferSize:
      v.bufferSize = bits;
      return host_->HasTransport() ? prop::kWaitsForNextStream : prop::kOk;
    case kPropPrecharge:
      v.prechargeMs = bits;
      return host_->HasReader() ? host_->SetReaderPrecharge(bits) : prop::kOk;
    case kPropMute:
    case kPropVolume:
      if (id == kPropMute) {
        v.mute = small;
      } else {
        v.mute = 0;
        v.volume = small;
      }
      if (!host_->HasBasicAudio()) {
        host_->ApplyVolume();  // fetches the graph's audio when it can
        return prop::kWaitsForNextStream;
      }
      return host_->ApplyVolume();
    case kPropBackgroundColor:
      v.backgroundColor = bits;
      return host_->Redraw();
    case kPropTextColor:
      v.textColor = bits;
      return host_->Redraw();
    case kPropMessage:
      v.message = value.text;
      return host_->Redraw();
    case kPropLoop:
      v.loop = small;
      return prop::kOk;
    case kPropShowVideo:
      v.showVideo = small;
      return host_->ShowVideo(small != 0);
    case kPropAutoRateControl:
      v.autoRateControl = small;
      if (!small && host_->HasAudioPostProcessor()) host_->ResetPlaybackRate();
      return host_->HasGraph() ? prop::kWaitsForNextStream : prop::kOk;
    case kPropRateControlMode:
      v.rateControlMode = small;
      // Before a graph exists there is no post-processor to take a rate;
      // the graph's build sets the rate itself.
      host_->UpdatePlaybackRate(0);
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
      const int32_t hr = host_->SelectVideoRenderer();
      if (hr < 0) return hr;
      return host_->HasGraph() ? prop::kWaitsForNextStream : prop::kOk;
    }
    case kPropRecord:
      v.record = small;
      return host_->HasReader() ? host_->SetReaderRecording(small != 0) : prop::kOk;
    case kPropStreamFastStart:
      v.streamFastStart = small;
      return host_->HasReader() ? prop::kWaitsForNextStream : prop::kOk;
    case kPropVideoSmoothing:
      v.videoSmoothing = small;
      return host_->HasVideoRenderer() ? prop::kWaitsForNextStream : prop::kOk;
    case kPropVideoPostProcessing:
      v.videoPostProcessing = small;
      if (!small) host_->SetPostProcessMode(0);
      return host_->HasGraph() ? prop::kWaitsForNextStream : prop::kOk;
    case kPropRecordPath:
      v.recordPath = value.text;
      return host_->HasReader() ? host_->SetReaderRecordPath(v.recordPath) : prop::kOk;
    case kPropH264Decoder: {
      v.h264Decoder = small;
      const int32_t hr = host_->SelectVideoDecoder();
      if (hr < 0) return hr;
      return host_->HasGraph() ? prop::kWaitsForNextStream : prop::kOk;
    }
    default:
      return prop::kFail;
  }
}

}  // namespace ox
