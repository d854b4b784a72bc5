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

// The size a picture declares is read from its header alone, in every
// format the system's decoder takes, so that a picture can be refused
// before a pixel is decoded; a picture whose header says nothing usable is
// not given a size.
TEST(SkinImageDecode, TheSizeComesFromTheHeader) {
  const std::string png = EncodePng(Sample());
  const std::string bmp = EncodeBmp(Sample());
  std::string topDownBmp = bmp;
  topDownBmp[22] = char(-13), topDownBmp[23] = topDownBmp[24] = topDownBmp[25] = char(0xFF);  // height -13
  // OS/2 core header: 16-bit sizes.
  const std::string coreBmp = "BM"s + std::string(8, '\0') + "\x1a\0\0\0"s + "\x0c\0\0\0"s + "\x10\x27\x20\x4e"s;
  // GIF: logical screen 20 x 10; the first picture at (30, 2) of 50 x 40
  // reaches past it, after a global colour table and an extension.
  const std::string gifHead = "GIF89a\x14\0\x0a\0\x81\0\0"s + std::string(12, '\x55');
  const std::string gifExtension = "\x21\xf9\x04\x01\0\0\0\0"s;
  const std::string gif = gifHead + gifExtension + "\x2c\x1e\0\x02\0\x32\0\x28\0\0"s;
  const std::string gifInside = gifHead + "\x2c\0\0\0\0\x05\0\x05\0\0"s;
  // JPEG: APP0 and a table before the frame (progressive, 12000 x 9000).
  const std::string jpeg = "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s + "\xff\xdb\0\x04\0\0"s +
                           "\xff\xc2\0\x0b\x08\x23\x28\x2e\xe0\x01\x01\x11\0"s;
  // TIFF in both byte orders: width as LONG, height as SHORT.
  const std::string tiffLe = "II*\0\x08\0\0\0\x02\0"s + "\0\x01\x04\0\x01\0\0\0\xa0\x0f\0\0"s +
                             "\x01\x01\x03\0\x01\0\0\0\x60\x09\0\0"s;
  const std::string tiffBe = "MM\0*\0\0\0\x08\0\x02"s + "\x01\0\0\x04\0\0\0\x01\0\0\x0f\xa0"s +
                             "\x01\x01\0\x03\0\0\0\x01\x09\x60\0\0"s;
  struct Case {
    const char* what;
    std::string file;
    ImageDecodeResult result;
    int64_t width, height;
  };
  const Case cases[] = {
      {"png", png, ImageDecodeResult::kOk, 21, 13},
      {"png 12000 x 12000", EncodeSolidPng(12000, 12000, 7), ImageDecodeResult::kOk, 12000, 12000},
      {"bmp", bmp, ImageDecodeResult::kOk, 21, 13},
      {"bmp top down", topDownBmp, ImageDecodeResult::kOk, 21, 13},
      {"bmp core header", coreBmp, ImageDecodeResult::kOk, 10000, 20000},
      {"gif picture past the screen", gif, ImageDecodeResult::kOk, 80, 42},
      {"gif picture inside the screen", gifInside, ImageDecodeResult::kOk, 20, 10},
      {"jpeg", jpeg, ImageDecodeResult::kOk, 12000, 9000},
      {"tiff little endian", tiffLe, ImageDecodeResult::kOk, 4000, 2400},
      {"tiff big endian", tiffBe, ImageDecodeResult::kOk, 4000, 2400},
      {"png cut short", png.substr(0, 20), ImageDecodeResult::kInvalid, 0, 0},
      {"png of width 0", png.substr(0, 16) + std::string(4, '\0') + png.substr(20), ImageDecodeResult::kInvalid, 0, 0},
      {"gif without a picture", gifHead + gifExtension, ImageDecodeResult::kInvalid, 0, 0},
      {"jpeg without a frame", jpeg.substr(0, 26), ImageDecodeResult::kInvalid, 0, 0},
      {"jpeg of height 0", jpeg.substr(0, 31) + "\0\0"s + jpeg.substr(33), ImageDecodeResult::kInvalid, 0, 0},
      {"tiff without a height", tiffLe.substr(0, 8) + "\x01\0"s + tiffLe.substr(10, 12), ImageDecodeResult::kInvalid,
       0, 0},
      {"tiff directory outside", "II*\0\xff\0\0\0"s, ImageDecodeResult::kInvalid, 0, 0},
      {"an icon", "\0\0\x01\0\x01\0\x10\x10\0\0\x01\0\x20\0"s, ImageDecodeResult::kUnsupported, 0, 0},
      {"empty", "", ImageDecodeResult::kUnsupported, 0, 0},
  };
  for (const Case& c : cases) {
    ImageSize size;
    EXPECT_EQ(c.result, ReadImageSize(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), &size))
        << c.what;
    if (c.result == ImageDecodeResult::kOk) {
      EXPECT_EQ(c.width, size.width) << c.what;
      EXPECT_EQ(c.height, size.height) << c.what;
    }
  }
}

}  // namespace
}  // namespace ox
