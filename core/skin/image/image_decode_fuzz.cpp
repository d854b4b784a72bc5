// Image files are outside input (skin packages): any bytes must decode (or
// give the size their header declares) or be refused without reading or
// writing out of bounds.
#include <cstddef>
#include <cstdint>

#include "core/skin/image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ox::ImageSize declared;
  if (ox::ReadImageSize(data, size, &declared) == ox::ImageDecodeResult::kOk) {
    if (declared.width <= 0 || declared.height <= 0) __builtin_trap();
  }
  ox::DecodedImage image;
  if (ox::DecodeImage(data, size, &image) == ox::ImageDecodeResult::kOk) {
    if (image.pixels.size() != size_t(image.width) * size_t(image.height)) __builtin_trap();
  }
  return 0;
}
