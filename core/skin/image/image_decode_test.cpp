#include "core/skin/image/image_decode.h"

#include <gtest/gtest.h>

#include <string>

#include "core/skin/testing/test_images.h"

namespace ox {
namespace {

using namespace ox::skintest;
using namespace std::string_literals;

ImageDecodeResult Decode(const std::string& file, DecodedImage* out) {
  return DecodeImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), out);
}

// What the decoder gives for a picture: fully transparent pixels as 0.
uint32_t Shown(uint32_t argb) { return (argb >> 24) == 0 ? 0 : argb; }

// A picture with every kind of pixel: opaque colours, partial alpha, clear
// pixels with a colour, and gradients that make the filters work.
TestImage Sample() {
  TestImage image = Quadrants(21, 13, kRed, 0x80204060u, 0x00FF00FFu, kCyan);
  for (int x = 0; x < 21; ++x) image.Set(x, 6, 0xFF000000u | uint32_t(x * 12) << 8 | uint32_t(255 - x * 12));
  return image;
}

TEST(SkinImageDecode, PngColourTypesAndFiltersGiveThePicture) {
  const TestImage image = Sample();
  struct Case {
    int colorType;
    uint32_t (*expect)(uint32_t);
  };
  const Case cases[] = {
      {6, [](uint32_t p) { return Shown(p); }},
      {2, [](uint32_t p) { return 0xFF000000u | (p & 0xFFFFFF); }},
      {0, [](uint32_t p) { const uint32_t g = (p >> 8) & 0xFF; return 0xFF000000u | g << 16 | g << 8 | g; }},
      {4, [](uint32_t p) { const uint32_t g = (p >> 8) & 0xFF; return Shown((p & 0xFF000000u) | g << 16 | g << 8 | g); }},
      {3, [](uint32_t p) { return Shown(p); }},
  };
  for (const Case& c : cases) {
    for (int filter = 0; filter <= 5; ++filter) {
      SCOPED_TRACE("colour type " + std::to_string(c.colorType) + " filter " + std::to_string(filter));
      DecodedImage out;
      ASSERT_EQ(Decode(EncodePng(image, {c.colorType, filter}), &out), ImageDecodeResult::kOk);
      ASSERT_EQ(out.width, image.width);
      ASSERT_EQ(out.height, image.height);
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
          ASSERT_EQ(out.pixels[size_t(y) * out.width + x], c.expect(image.At(x, y))) << x << "," << y;
    }
  }
}

TEST(SkinImageDecode, BmpIsOpaqueAndTopRowFirst) {
  const TestImage image = Sample();
  DecodedImage out;
  ASSERT_EQ(Decode(EncodeBmp(image), &out), ImageDecodeResult::kOk);
  ASSERT_EQ(out.width, 21);
  ASSERT_EQ(out.height, 13);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      ASSERT_EQ(out.pixels[size_t(y) * 21 + x], 0xFF000000u | (image.At(x, y) & 0xFFFFFF)) << x << "," << y;
}

// Damaged and unusual files: refused (left to the system), never read past.
TEST(SkinImageDecode, DamagedOrUnusualFilesAreRefused) {
  const std::string png = EncodePng(Sample());
  const std::string bmp = EncodeBmp(Sample());
  auto patched = [](std::string s, size_t at, std::string bytes) { return s.replace(at, bytes.size(), bytes); };
  auto fixCrc = [](std::string s, size_t chunk) {
    const uint32_t length = uint32_t(uint8_t(s[chunk]) << 24 | uint8_t(s[chunk + 1]) << 16 |
                                     uint8_t(s[chunk + 2]) << 8 | uint8_t(s[chunk + 3]));
    const uint32_t crc = Crc32(s.data() + chunk + 4, length + 4);
    for (int i = 0; i < 4; ++i) s[chunk + 8 + length + i] = char(crc >> (24 - 8 * i));
    return s;
  };
  struct Case {
    const char* what;
    std::string file;
    ImageDecodeResult want;
  };
  const Case cases[] = {
      {"empty", "", ImageDecodeResult::kUnsupported},
      {"another format", "GIF89a....", ImageDecodeResult::kUnsupported},
      {"truncated", png.substr(0, png.size() / 2), ImageDecodeResult::kInvalid},
      {"bad checksum", patched(png, 8 + 8 + 13, "\x00\x00\x00\x00"s), ImageDecodeResult::kInvalid},
      {"interlaced", fixCrc(patched(png, 8 + 8 + 12, "\x01"s), 8), ImageDecodeResult::kUnsupported},
      {"16 bits", fixCrc(patched(png, 8 + 8 + 8, "\x10"s), 8), ImageDecodeResult::kUnsupported},
      {"bad depth", fixCrc(patched(png, 8 + 8 + 8, "\x03"s), 8), ImageDecodeResult::kInvalid},
      {"zero width", fixCrc(patched(png, 8 + 8, std::string(4, '\0')), 8), ImageDecodeResult::kInvalid},
      {"huge", fixCrc(patched(png, 8 + 8, "\x00\x00\x7F\xFF\x00\x00\x7F\xFF"s), 8), ImageDecodeResult::kUnsupported},
      {"taller than its data", fixCrc(patched(png, 8 + 8 + 4, "\x00\x00\x00\x0E"s), 8), ImageDecodeResult::kInvalid},
      {"the intact file", png, ImageDecodeResult::kOk},
      {"bmp truncated", bmp.substr(0, bmp.size() - 10), ImageDecodeResult::kInvalid},
      {"bmp compressed", patched(bmp, 30, "\x01"s), ImageDecodeResult::kUnsupported},
      {"bmp zero height", patched(bmp, 22, std::string(4, '\0')), ImageDecodeResult::kInvalid},
  };
  for (const Case& c : cases) {
    DecodedImage out;
    EXPECT_EQ(Decode(c.file, &out), c.want) << c.what;
  }
}

TEST(SkinImageDecode, PngGammaAndUnknownFilterAreNotDecodedHere) {
  // A gamma chunk: the system corrects the colours, so it decodes those.
  std::string png = EncodePng(Sample());
  std::string gama = "\x00\x00\x00\x04gAMA\x00\x00\xB1\x8F"s;
  gama += std::string(4, '\0');
  const uint32_t crc = Crc32(gama.data() + 4, 8);
  for (int i = 0; i < 4; ++i) gama[12 + i] = char(crc >> (24 - 8 * i));
  DecodedImage out;
  EXPECT_EQ(Decode(png.substr(0, 33) + gama + png.substr(33), &out), ImageDecodeResult::kUnsupported);
  // Filter type 7 on the first row (stored deflate: the byte follows the
  // zlib header and the block's five-byte header; the zlib checksum covers
  // the filter bytes too, so that one fails first unless fixed: the decoder
  // refuses either way).
  std::string bad = png;
  bad[33 + 8 + 2 + 5] = 7;
  EXPECT_EQ(Decode(bad, &out), ImageDecodeResult::kInvalid);
}

}  // namespace
}  // namespace ox
