/*
 * Pure calculations for playback rate, volume and play state, plus two small objects that remember
 * earlier calls: RateHysteresis and ReaderRestartGate.
 */
#include "core/playback/graph/player_math.h"

#include <algorithm>
#include <cmath>

namespace ox {

// Full readings build up to three credits, and only readings below 75 spend them. After three
// readings of 100, a run of 70s gives 100 three times, then 60.
int RateHysteresis::Smooth(int fill) {
  if (fill >= 100) {
    if (counter_ < 3) ++counter_;
    return fill;
  }
  if (counter_ > 0) {
    if (fill < 75) --counter_;
    return 100;
  }
  return fill <= 10 ? 0 : fill - 10;
}

double PlaybackRateForFill(int fill, int rateControlMode, double fixedRate,
                           uint32_t prechargeMs, uint32_t rangePercent) {
  if (rateControlMode == 0) return fixedRate;
  if (prechargeMs == 0) return 1.0;
  const double d = static_cast<double>(rangePercent);
  const double low = (100.0 - d) * 0.01;
  double r;
  if (fill < 30) {
    r = low;
  } else if (fill <= 90) {
    // With a range of 10, fill 60 gives 0.9 + 30 * 10 / 6000 = 0.95, and fill 90 reaches 1.0.
    r = low + (fill - 30) * d / 6000.0;
  } else {
    r = 1.0;
  }
  return std::clamp(r, std::min(low, 1.0), 1.0);
}

long VolumeToAttenuation(int volume, bool muted) {
  if (muted || volume <= 0) return -10000;
  if (volume >= 80) return 0;
  // Logarithmic curve: volume 1 gives -5000, 40 gives -790, and 80 would give 0.
  return static_cast<long>((std::log10(static_cast<double>(volume)) / std::log10(80.0) - 1.0) *
                           5000.0);
}

int VolumeToLevel(int volume) {
  if (volume <= 80) return 1;
  if (volume <= 86) return 2;
  if (volume <= 92) return 3;
  return 4;
}

// The order of the tests sets priority: buffering hides a requested pause.
int PlayStateOf(uint32_t state, bool fileSource, bool transportConnecting) {
  const uint32_t phase = state & kPhaseMask;
  if (phase == kPhaseClosed) return kPlayStateClosed;
  if (phase == kPhaseClosing) return kPlayStateClosing;
  if (transportConnecting) return kPlayStateConnecting;
  if (fileSource && (state & 5)) return kPlayStateFile;
  if (state & kStateBuffering) return kPlayStateBuffering;
  if (state & kStatePauseAsked) return kPlayStatePaused;
  if (phase >= 1 && phase <= 3) return kPlayStateStarting;
  if (phase == kPhaseRunning) return kPlayStateStreaming;
  return kPlayStateNone;
}

bool ReaderRestartGate::OnRestart(uint32_t tickMs) {
  if (count_ == 0) first_ = tickMs;
  ++count_;
  // Unsigned subtraction survives tick wraparound. Restarts at 0, 200, 400 and 1000 ms return
  // true, true, false, true.
  if (tickMs - first_ >= 1000) {
    count_ = 0;
    return true;
  }
  return count_ < 3;
}

}  // namespace ox
