// Images and archives for skin tests, made in memory without the program's
// code: 32-bit ARGB pictures (strips of solid colour per frame, masks, a
// diagonal track) written as PNG (with alpha) or BMP (24-bit, for key
// colours), and zip archives of stored entries. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ox::skintest {

// Colours as 0xAARRGGBB.
inline constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                          kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kYellow = 0xFFFFFF00,
                          kCyan = 0xFF00FFFF, kMagenta = 0xFFFF00FF, kClear = 0x00000000;

struct TestImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // top row first, ARGB

  TestImage() = default;
  TestImage(int w, int h, uint32_t fill = kClear) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
  void Set(int x, int y, uint32_t argb) { pixels[size_t(y) * width + x] = argb; }
  // Fills [left, right) x [top, bottom), clipped to the image.
  void Fill(int left, int top, int right, int bottom, uint32_t argb);
};

// count frames of frameWidth x frameHeight side by side (or stacked when
// vertical), frame i filled with colors[i % colors.size()].
TestImage SolidStrip(int frameWidth, int frameHeight, int count, bool vertical,
                     const std::vector<uint32_t>& colors);
// A frame of one colour with a border of another, border pixels wide: the
// margin grid's corners, edges and centre can be told apart by colour.
TestImage BorderedFrame(int width, int height, int border, uint32_t edge, uint32_t centre);
// Four quadrants of four colours (top-left, top-right, bottom-left,
// bottom-right), for flips and fit alignments.
TestImage Quadrants(int width, int height, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br);
// A disc of colour on transparent ground (transparent corners).
TestImage Disc(int width, int height, uint32_t colour);
// The track of a slider drawn diagonally: pixel (x, y) is on when it lies
// within thickness of the line from the bottom-left to the top-right corner.
TestImage DiagonalTrack(int width, int height, int thickness, uint32_t on, uint32_t off);

// PNG at 8 bits, uncompressed deflate blocks: RGBA by default, or another
// colour type (2 RGB drops alpha, 0 grey and 4 grey with alpha take the
// green channel, 3 a palette of the image's colours (at most 256) with
// their alphas), each row filtered with filter (0-4; 5: row y uses y % 5).
struct PngForm {
  int colorType = 6;
  int filter = 0;
};
std::string EncodePng(const TestImage& image, const PngForm& form = {});
// A grey PNG of one shade, deflated (a large picture in a small file, as a
// hostile package brings it), made a row at a time.
std::string EncodeSolidPng(int width, int height, uint8_t grey);
// BMP, 24-bit bottom-up (alpha is dropped).
std::string EncodeBmp(const TestImage& image);
// A zip archive of stored entries (names as given, "/" separated).
std::string EncodeZip(const std::vector<std::pair<std::string, std::string>>& entries);

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace ox::skintest
