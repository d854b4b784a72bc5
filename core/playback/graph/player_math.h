// The player's arithmetic, free of the platform: buffer-driven playback
// rate, volume to attenuation and post-processor level, the play state of
// the state word, and the file reader's restart gate.
#pragma once

#include <cstdint>

namespace ox {

// Smooths the reported buffer fill (percent) before it drives the rate: a
// counter (0..3) rises with every full report and holds the rate at normal
// speed until the fill falls below 75; an empty counter lowers a fill by 10
// (to 0 when it is 10 or less).
class RateHysteresis {
 public:
  int Smooth(int fill);
  int Counter() const { return counter_; }
  void Reset() { counter_ = 0; }

 private:
  int counter_ = 0;
};

// The playback rate for an effective fill: mode 0 the fixed rate; without
// precharge 1.0; otherwise (100 - range)% below 30 % fill rising linearly to
// 1.0 at 90 %, held within [low, 1.0].
double PlaybackRateForFill(int fill, int rateControlMode, double fixedRate,
                           uint32_t prechargeMs, uint32_t rangePercent);

// Hundredths of a decibel for the graph's audio: -10000 muted or at 0, 0
// from 80 up, a logarithmic curve between.
long VolumeToAttenuation(int volume, bool muted);
// The audio post-processor's own gain level: 1 up to 80, 2 81-86, 3 87-92,
// 4 above.
int VolumeToLevel(int volume);

// State word of the player.
inline constexpr uint32_t kPhaseMask = 0x0F;
inline constexpr uint32_t kPhaseClosed = 0;
inline constexpr uint32_t kPhaseOpening = 1;
inline constexpr uint32_t kPhaseBuffered = 2;
inline constexpr uint32_t kPhaseReaderStarted = 3;
inline constexpr uint32_t kPhaseRunning = 4;
inline constexpr uint32_t kPhasePausedStart = 5;
inline constexpr uint32_t kPhaseClosing = 15;
inline constexpr uint32_t kStateVmr9 = 0x100;
inline constexpr uint32_t kStatePauseAsked = 0x200;
inline constexpr uint32_t kStateBuffering = 0x400;
inline constexpr uint32_t kStatePendingShift = 24;  // + event kind 0..6

// Play-state codes.
enum PlayStateCode : int {
  kPlayStateNone = 0,
  kPlayStateClosed = 1,
  kPlayStateStarting = 2,
  kPlayStateConnecting = 3,
  kPlayStateStreaming = 4,
  kPlayStateBuffering = 5,
  kPlayStatePaused = 6,
  kPlayStateClosing = 7,
  kPlayStateFile = 8,
};
int PlayStateOf(uint32_t state, bool fileSource, bool transportConnecting);
inline bool IsActivePlayState(int code) { return code >= 4 && code <= 6; }

// Restarts of the reader on a file within one second: the first two keep
// playing (the stop timer is cancelled), a third lets the stop timer end
// playback. OnRestart says whether to cancel the timer.
class ReaderRestartGate {
 public:
  bool OnRestart(uint32_t tickMs);
  void Reset() { count_ = 0; }

 private:
  uint32_t first_ = 0;
  int count_ = 0;
};

}  // namespace ox
