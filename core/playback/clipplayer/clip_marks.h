// The clip file player's marks and its snapshot file: pure rules, portable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::playback {

// Start and end marks in milliseconds; -1 = not set.
struct ClipMarks {
  int32_t start = -1;
  int32_t end = -1;

  // (start or 0, end or the duration).
  void Get(uint32_t durationMs, int32_t* startOut, int32_t* endOut) const;
  // (end or duration) - (start or 0).
  int32_t MarkedLength(uint32_t durationMs) const;
  // -1 leaves a mark unchanged. A new start later than a set end moves the
  // end to it; a new end earlier than the start (unset counts as 0) moves
  // the start to it.
  void Set(int32_t newStart, int32_t newEnd);
  void Reset() { start = end = -1; }
};

#pragma pack(push, 1)
// BITMAPFILEHEADER (14 bytes).
struct BitmapFileHeader {
  uint16_t type;
  uint32_t size;
  uint16_t reserved1;
  uint16_t reserved2;
  uint32_t offBits;
};
#pragma pack(pop)
static_assert(sizeof(BitmapFileHeader) == 14);

// The file header of a bitmap file holding the device-independent bitmap
// dib (its info header, colour masks or table, pixels) as received. The
// pixels start after the info header, the three colour masks of a
// bit-field image (BI_BITFIELDS, 3) with a 40-byte header, and the colour
// table. False when dib is not a bitmap this arithmetic holds for (too
// short, or pixels that would start or end outside it).
bool MakeBitmapFileHeader(const uint8_t* dib, size_t dibSize, BitmapFileHeader* out);

}  // namespace ox::playback
