/*
 * Turns one set of player figures into the texts of the statistics list. The row table and
 * FormatStreamStats are tied by position: index n of the result belongs to row n of the table.
 * Units are converted on the way, with whole-number divisions dropping the remainder, and the
 * percentages guard against empty denominators.
 */
#include "core/playback/stats/stats_format.h"

#include <cmath>
#include <cstdio>

namespace ox::playback {

// Inserting or moving a row means renumbering the indices in FormatStreamStats, and headings must
// stay at the indices it leaves empty: 0, 5, 13 and 15.
const StatsRow kStatsRows[kStatsRowCount] = {
    {"stat.item.stream", true},
    {"stat.item.bitrate", false},
    {"stat.item.packets.processed", false},
    {"stat.item.packets.received", false},
    {"stat.item.presentation.time", false},
    {"stat.item.video", true},
    {"stat.item.video.bitrate", false},
    {"stat.item.resolution", false},
    {"stat.item.output.aspect.ratio", false},
    {"stat.item.stream.framerate", false},
    {"stat.item.render.framerate", false},
    {"stat.item.iframe.interval", false},
    {"stat.item.skipped.frames", false},
    {"stat.item.audio", true},
    {"stat.item.audio.bitrate", false},
    {"stat.item.player", true},
    {"stat.item.stream.buffering", false},
    {"stat.item.precharge", false},
    {"stat.item.play.speed", false},
};

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // Longer texts are cut to 127 characters, since snprintf keeps room for the terminator.
  char text[128];
  std::snprintf(text, sizeof(text), format, args...);
  return text;
}

// A whole percentage, truncated toward zero (0 for values a percentage
// cannot show).
long Percent(double value) {
  // 0.855 gives 85. The range check comes before the cast because converting an infinite or too
  // large double to long is undefined.
  const double p = std::trunc(value * 100);
  return std::isfinite(p) && std::fabs(p) < 1e9 ? long(p) : 0;
}

}  // namespace

std::string FormatDuration(uint64_t seconds) {
  return Format("%02ld:%02ld:%02ld", long((seconds / 3600) % 24), long((seconds / 60) % 60),
                long(seconds % 60));
}

std::array<std::string, kStatsRowCount> FormatStreamStats(const StreamStatsFigures& f) {
  std::array<std::string, kStatsRowCount> v;
  v[1] = Format("%u", f.receivedBitRate / 1000);
  v[2] = Format("%u", f.packetCount);
  v[3] = Format("%u", f.packetCount);
  v[4] = FormatDuration(f.presentationTimeMs / 1000);
  v[6] = Format("%u", f.videoBitRate / 1000);
  v[7] = Format("%d x %d", f.videoWidth, f.videoHeight);
  v[8] = Format("%d : %d", f.aspectX, f.aspectY);
  v[9] = Format("%.2f", f.streamFrameRate * 0.01);
  v[10] = Format("%.2f", f.renderFrameRate * 0.01);
  v[11] = Format("%.2f", f.iFrameIntervalMs * 0.001);
  v[12] = Format("%u", f.droppedFrames);
  v[14] = Format("%u", f.audioBitRate / 1000);
  // Widened before multiplying, as 32 bits would overflow from about 43 million buffered bytes.
  const unsigned fill =
      f.bufferCapacity ? unsigned(uint64_t(f.bufferedBytes) * 100 / f.bufferCapacity) : 0;
  v[16] = Format("%u of %u KB (%u %%)", f.bufferedBytes / 1024, f.bufferCapacity / 1024, fill);
  const long precharge = f.prechargeMs ? Percent(double(f.bufferedMs) / f.prechargeMs) : 0;
  v[17] = Format("%.2f of %.2f (%ld %%)", f.bufferedMs * 0.001, f.prechargeMs * 0.001, precharge);
  v[18] = Format("%ld %%", Percent(f.playbackRate));
  return v;
}

}  // namespace ox::playback
