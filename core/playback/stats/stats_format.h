// The stream statistics window's value texts: one per list row, computed
// from the player's figures. Portable, so the arithmetic is tested natively.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ox::playback {

constexpr int kStatsRowCount = 19;

// One row of the statistics list: its label key and whether it heads a
// group (heading rows have no value).
struct StatsRow {
  const char* labelKey;
  bool heading;
};
extern const StatsRow kStatsRows[kStatsRowCount];

// The figures a refresh reads from the player.
struct StreamStatsFigures {
  uint32_t receivedBitRate = 0;     // bits per second
  uint32_t packetCount = 0;
  uint64_t presentationTimeMs = 0;
  uint32_t videoBitRate = 0;
  int videoWidth = 0, videoHeight = 0;
  int aspectX = 4, aspectY = 3;
  uint32_t streamFrameRate = 0;     // frames per second x 100
  uint32_t renderFrameRate = 0;     // frames per second x 100
  uint32_t iFrameIntervalMs = 0;
  uint32_t droppedFrames = 0;
  uint32_t audioBitRate = 0;
  uint32_t bufferedBytes = 0;
  uint32_t bufferCapacity = 0;
  uint32_t bufferedMs = 0;
  uint32_t prechargeMs = 0;
  double playbackRate = 0;
};

// The figures of the player's statistics record (the player's
// PlayerStatistics, or any record with its field names).
template <typename PlayerStats>
StreamStatsFigures FiguresFromPlayerStatistics(const PlayerStats& s) {
  StreamStatsFigures f;
  f.receivedBitRate = s.receivedBitRate;
  f.packetCount = s.packetCount;
  f.presentationTimeMs = s.presentationTimeMs;
  f.videoBitRate = s.videoBitRate;
  f.streamFrameRate = s.streamFrameRate;
  f.renderFrameRate = s.renderFrameRate;
  f.iFrameIntervalMs = s.iFrameIntervalMs;
  f.droppedFrames = s.droppedFrames;
  f.audioBitRate = s.audioBitRate;
  f.bufferedBytes = s.bufferedBytes;
  f.bufferCapacity = s.bufferCapacity;
  f.bufferedMs = s.bufferedMs;
  f.prechargeMs = s.prechargeMs;
  f.playbackRate = s.playbackRate;
  return f;
}

// "hh:mm:ss" of a number of seconds, the hours taken modulo 24.
std::string FormatDuration(uint64_t seconds);

// The value text of every row (empty for heading rows).
std::array<std::string, kStatsRowCount> FormatStreamStats(const StreamStatsFigures& f);

}  // namespace ox::playback
