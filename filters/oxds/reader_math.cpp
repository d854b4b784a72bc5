/*
 * Turns byte counts, frame counts and time stamps into rates and a fill level, with a guard for a
 * zero divisor in each function.
 */
#include "filters/oxds/reader_math.h"

#include <cmath>

namespace ox::oxds {

uint32_t VideoBitrate(uint64_t bytes, uint32_t elapsedMs) {
  if (elapsedMs == 0) return 0;
  // The early division drops the remainder: 8000000 / 5001 is 1599, giving 1599000.
  return static_cast<uint32_t>(bytes * 8 / elapsedMs * 1000);
}

uint32_t AudioBitrate(uint64_t bytes, uint32_t elapsedMs) {
  if (elapsedMs == 0) return 0;
  return static_cast<uint32_t>(bytes * 8000 / elapsedMs);
}

uint32_t FrameRate100Over(uint32_t frames, uint32_t elapsedMs) {
  if (elapsedMs == 0) return 0;
  return static_cast<uint32_t>(uint64_t{frames} * 100000 / elapsedMs);
}

int FillPercent(int64_t latestReceived, int64_t lastDelivered, uint32_t targetMs) {
  if (targetMs == 0) return -1;
  // Integer division drops part milliseconds: 19990001 becomes 1999.
  double bufferedMs = static_cast<double>((latestReceived - lastDelivered) / 10000);
  double percent = bufferedMs / targetMs * 100.0;
  // Limited first, because converting an out-of-range double to int is undefined.
  if (percent > 2147483647.0) return 2147483647;
  if (percent < -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(percent);
}

}  // namespace ox::oxds
