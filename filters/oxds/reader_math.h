// The ASF reader's statistics and buffering arithmetic, apart from COM so
// that it builds and is tested in every tree. Every product is formed in 64
// bits (a stream of a few hundred megabytes overflows 32-bit intermediates);
// results keep the reader's rounding and are cut to 32 bits at the end.
#pragma once

#include <cstdint>

namespace ox::oxds {

// Video bits per second over elapsedMs: divides before multiplying by 1000.
uint32_t VideoBitrate(uint64_t bytes, uint32_t elapsedMs);
// Audio bits per second over elapsedMs: multiplies by 8000 first.
uint32_t AudioBitrate(uint64_t bytes, uint32_t elapsedMs);
// Frames per second x 100 over elapsedMs.
uint32_t FrameRate100Over(uint32_t frames, uint32_t elapsedMs);
// Buffer fill in percent of targetMs for the time between the latest sample
// received and the last delivered (100-ns units); -1 without a target.
int FillPercent(int64_t latestReceived, int64_t lastDelivered, uint32_t targetMs);

}  // namespace ox::oxds
