/*
 * Resolves a clip's start and end marks against its duration, and works out the file header that
 * turns a bitmap in memory into a bitmap file. Unset marks stay stored as -1 and are replaced only
 * when read, so they follow whatever duration the caller passes.
 */
#include "core/playback/clipplayer/clip_marks.h"

#include <cstring>

namespace ox::playback {

void ClipMarks::Get(uint32_t durationMs, int32_t* startOut, int32_t* endOut) const {
  if (startOut) *startOut = start == -1 ? 0 : start;
  if (endOut) *endOut = end == -1 ? int32_t(durationMs) : end;
}

int32_t ClipMarks::MarkedLength(uint32_t durationMs) const {
  int32_t s, e;
  Get(durationMs, &s, &e);
  return e - s;
}

void ClipMarks::Set(int32_t newStart, int32_t newEnd) {
  // The start is applied first, so a new end is judged against the new start. From 1000..5000,
  // Set(8000, 3000) first makes both 8000, then the end of 3000 pulls the start back to 3000.
  if (newStart != -1) {
    start = newStart;
    if (end != -1 && start > end) end = start;
  }
  if (newEnd != -1) {
    end = newEnd;
    if (end < (start == -1 ? 0 : start)) start = end;
  }
}

namespace {
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

bool MakeBitmapFileHeader(const uint8_t* dib, size_t dibSize, BitmapFileHeader* out) {
  if (dibSize < 40) return false;
  const uint32_t headerSize = Le32(dib);
  if (headerSize < 40 || headerSize > dibSize) return false;
  const int32_t width = int32_t(Le32(dib + 4));
  const int32_t height = int32_t(Le32(dib + 8));
  const uint16_t bitCount = uint16_t(dib[14] | dib[15] << 8);
  const uint32_t compression = Le32(dib + 16);
  const uint32_t imageSize = Le32(dib + 20);
  const uint32_t colorsUsed = Le32(dib + 32);

  uint64_t offset = 14 + uint64_t(headerSize) + 4 * uint64_t(colorsUsed);
  // The three colour masks follow a 40-byte header; larger headers hold
  // them inside.
  if (compression == 3 && headerSize == 40) offset += 12;
  uint64_t pixels = imageSize;
  if (pixels == 0 && (compression == 0 || compression == 3)) {
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, 12 bytes. Width and height are widened before negation because the lowest int32_t has
    // no positive counterpart.
    const uint64_t stride = ((uint64_t(width < 0 ? -int64_t(width) : width) * bitCount + 31) / 32) * 4;
    pixels = stride * uint64_t(height < 0 ? -int64_t(height) : height);
  }
  if (offset > 14 + uint64_t(dibSize) || offset + pixels > 14 + uint64_t(dibSize)) return false;
  out->type = 0x4D42;
  out->size = uint32_t(pixels + offset);
  out->reserved1 = 0;
  out->reserved2 = 0;
  out->offBits = uint32_t(offset);
  return true;
}

}  // namespace ox::playback
