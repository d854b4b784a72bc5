// Decoding of the skin's PNG and BMP images into 32-bit ARGB pixels (not
// premultiplied, 0xAARRGGBB, rows top down), without going through the
// system's codecs. Only the common forms are decoded here; for the others
// the caller uses the system's decoder, so that every image still loads:
//  - PNG: every colour type at 8 bits and below (palette, grey, RGB, with
//    alpha or a transparent colour), not interlaced, without a gamma or
//    colour profile chunk (those would change the colours the system
//    shows);
//  - BMP: uncompressed 24 and 32 bits (the fourth byte is not alpha, as
//    the system reads it) and 8, 4 and 1 bits with a palette.
// Fully transparent pixels come out as 0 (their colour is never shown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ox {

struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height, rows top down
};

enum class ImageDecodeResult {
  kOk,
  kUnsupported,  // a form left to the system's decoder (or not an image we know)
  kInvalid,      // damaged: a bad checksum, short data, values out of range
};

// The largest image decoded here (larger ones are left to the system).
constexpr int64_t kMaxDecodedPixels = int64_t(1) << 26;

ImageDecodeResult DecodePng(const uint8_t* data, size_t size, DecodedImage* out);
ImageDecodeResult DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out);
// By the file's signature.
ImageDecodeResult DecodeImage(const uint8_t* data, size_t size, DecodedImage* out);

// The size an image file declares, read from its header without decoding
// it: PNG, BMP, GIF (the larger of the screen and the first picture), JPEG
// (its first frame) and TIFF (its first picture), the formats the system's
// decoder takes for pictures. kUnsupported for another format, kInvalid for
// a header cut short or a size of 0 (the caller then cannot bound the
// picture and does not decode it).
struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;
};
ImageDecodeResult ReadImageSize(const uint8_t* data, size_t size, ImageSize* out);

}  // namespace ox
