/*
 * Turns PNG and BMP bytes held in memory into 32-bit ARGB pixels with the top row first, and reads
 * just the dimensions of PNG, BMP, GIF, JPEG and TIFF data. Both entry points, DecodeImage and
 * ReadImageSize, choose a routine by the leading bytes. PNG data passes through a chunk walk,
 * inflation, unfiltering and then conversion to pixels, while BMP rows are converted straight from
 * the input. Malformed data mostly yields kInvalid, and formats or variants not handled here yield
 * kUnsupported. No state is kept between calls.
 */
#include "core/skin/image/image_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace ox {
namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Packs channels of 0 to 255 without premultiplying. Alpha 0 gives plain 0 whatever the colour, so
// fully transparent pixels share one value.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a == 0 ? 0 : (a << 24) | (r << 16) | (g << 8) | b;
}

// The sides are tested before the product, which in 64 bits then cannot overflow: at most 32767 *
// 32767.
bool SizeAccepted(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= 0x7FFF && height <= 0x7FFF && width * height <= kMaxDecodedPixels;
}

// ---- PNG -------------------------------------------------------------------

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

enum PngColor { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// Picks whichever of left (a), up (b) and upper left (c) lies nearest to a + b - c. Ties go to a,
// then b, and that order is part of the format. For a=10, b=20, c=15 the estimate is 15, the
// distances are 5, 5 and 0, so c is returned.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// Undoes the filter of every row in place (each row: filter byte, then
// rowBytes bytes); false for an unknown filter type.
bool Unfilter(uint8_t* data, size_t rowBytes, int32_t height, size_t bpp) {
  // Points at the row above, already restored, because the filters refer to restored bytes. While
  // it is null, on the first row, the missing bytes count as 0.
  const uint8_t* prior = nullptr;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = data + size_t(y) * (rowBytes + 1);
    const uint8_t filter = row[0];
    uint8_t* cur = row + 1;
    switch (filter) {
      case 0:
        break;
      case 1:
        // Works left to right, since cur[i - bpp] must already be restored. The first bpp bytes
        // have no left neighbour and stay as they are. Sums wrap modulo 256.
        for (size_t i = bpp; i < rowBytes; ++i) cur[i] = uint8_t(cur[i] + cur[i - bpp]);
        break;
      case 2:
        if (prior)
          for (size_t i = 0; i < rowBytes; ++i) cur[i] = uint8_t(cur[i] + prior[i]);
        break;
      case 3:
        for (size_t i = 0; i < rowBytes; ++i) {
          const int left = i >= bpp ? cur[i - bpp] : 0;
          const int up = prior ? prior[i] : 0;
          // The sum is taken as int so its ninth bit survives the halving: left 200 and up 100
          // give 150.
          cur[i] = uint8_t(cur[i] + ((left + up) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < rowBytes; ++i) {
          const int left = i >= bpp ? cur[i - bpp] : 0;
          const int up = prior ? prior[i] : 0;
          const int upLeft = (prior && i >= bpp) ? prior[i - bpp] : 0;
          cur[i] = uint8_t(cur[i] + Paeth(left, up, upLeft));
        }
        break;
      default:
        return false;
    }
    prior = cur;
  }
  return true;
}

// Fuzzing builds take chunks and the image data whatever their checksums
// say: a mutated byte would otherwise stop every input at its chunk's CRC,
// and inflation and unfiltering would never see a mutation.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckChecksums = false;
#else
constexpr bool kCheckChecksums = true;
#endif

// Inflates a zlib stream into exactly expected bytes; false when it is
// damaged or gives another amount.
bool Inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>* out, size_t expected) {
  out->assign(expected, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  inflateValidate(&z, 0);  // see kCheckChecksums
#endif
  // zlib declares next_in without const unless told otherwise, and inflate does not write through
  // it, hence the cast.
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out->data();
  z.avail_out = uInt(expected);
  int rc = inflate(&z, Z_FINISH);
  // Recorded now because the probe below replaces avail_out with room for one extra byte.
  const bool whole = z.avail_out == 0;
  if (rc == Z_BUF_ERROR && whole) {
    // Filled exactly: accept only if nothing but the stream's end is left.
    uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    // The extra byte was written, so the stream holds more than expected and is refused.
    if (z.avail_out == 0) rc = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && whole;
}

}  // namespace

ImageDecodeResult DecodePng(const uint8_t* data, size_t size, DecodedImage* out) {
  if (!data || size < 8 || std::memcmp(data, kPngSignature, 8) != 0) return ImageDecodeResult::kUnsupported;
  size_t pos = 8;
  int64_t width = 0, height = 0;
  int depth = 0, color = -1;
  bool headerSeen = false, endSeen = false;
  uint32_t palette[256];
  size_t paletteSize = 0;
  std::fill(std::begin(palette), std::end(palette), 0xFF000000u);
  bool hasKey = false;
  uint16_t key[3] = {0, 0, 0};
  std::vector<uint8_t> compressed;
  while (!endSeen) {
    // Length, type and CRC take 4 bytes each, so 12 is the smallest chunk. pos never passes size,
    // so the subtraction cannot wrap.
    if (size - pos < 12) return ImageDecodeResult::kInvalid;
    const uint32_t length = Be32(data + pos);
    if (length > 0x7FFFFFFFu || length > size - pos - 12) return ImageDecodeResult::kInvalid;
    const uint8_t* type = data + pos + 4;
    const uint8_t* body = data + pos + 8;
    // The CRC covers the type and the body but not the length field, hence length + 4 bytes
    // starting at type.
    if (kCheckChecksums && uint32_t(crc32(crc32(0, nullptr, 0), type, length + 4)) != Be32(body + length))
      return ImageDecodeResult::kInvalid;
    // Moves on before the chunk is examined; type and body still point into the current one.
    pos += size_t(length) + 12;
    const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (!headerSeen) {
      if (!is("IHDR") || length != 13) return ImageDecodeResult::kInvalid;
      headerSeen = true;
      width = Be32(body);
      height = Be32(body + 4);
      depth = body[8];
      color = body[9];
      // Compression and filter method have 0 as their one defined value; the last byte is the
      // interlace method, 0 or 1.
      if (body[10] != 0 || body[11] != 0 || body[12] > 1) return ImageDecodeResult::kInvalid;
      const bool depthValid =
          (color == kGrey && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
          (color == kPalette && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
          ((color == kRgb || color == kGreyAlpha || color == kRgba) && (depth == 8 || depth == 16));
      if (!depthValid || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return ImageDecodeResult::kInvalid;
      // Tested after validity, so a broken header gives kInvalid while a well-formed one that is
      // 16-bit, interlaced or too large gives kUnsupported.
      if (depth == 16 || body[12] == 1 || !SizeAccepted(width, height)) return ImageDecodeResult::kUnsupported;
    } else if (is("IHDR")) {
      return ImageDecodeResult::kInvalid;
    } else if (is("PLTE")) {
      // Three bytes for each of up to 256 entries, hence 768. The palette has to come before any
      // image data, which a non-empty compressed reveals.
      if (length % 3 != 0 || length == 0 || length > 768 || !compressed.empty()) return ImageDecodeResult::kInvalid;
      paletteSize = length / 3;
      for (size_t i = 0; i < paletteSize; ++i)
        palette[i] = 0xFF000000u | (uint32_t(body[3 * i]) << 16) | (uint32_t(body[3 * i + 1]) << 8) | body[3 * i + 2];
    } else if (is("tRNS")) {
      if (color == kPalette) {
        // With no palette read yet paletteSize is 0, so a non-empty tRNS ahead of PLTE is refused.
        // Entries beyond length stay opaque.
        if (length > paletteSize) return ImageDecodeResult::kInvalid;
        for (size_t i = 0; i < length; ++i) palette[i] = (palette[i] & 0xFFFFFF) | (uint32_t(body[i]) << 24);
      } else if (color == kGrey && length == 2) {
        hasKey = true;
        // The transparent grey is a 16-bit field at any depth and is compared later with the
        // unscaled sample.
        key[0] = uint16_t((body[0] << 8) | body[1]);
      } else if (color == kRgb && length == 6) {
        hasKey = true;
        for (int c = 0; c < 3; ++c) key[c] = uint16_t((body[2 * c] << 8) | body[2 * c + 1]);
      } else {
        return ImageDecodeResult::kInvalid;
      }
    } else if (is("gAMA") || is("iCCP") || is("cHRM")) {
      return ImageDecodeResult::kUnsupported;  // colours the system would correct
    } else if (is("IDAT")) {
      // The zlib stream may be cut between IDAT chunks at any byte, so the bodies are joined
      // before inflating.
      compressed.insert(compressed.end(), body, body + length);
    } else if (is("IEND")) {
      endSeen = true;
    } else if (!(type[0] & 0x20)) {
      return ImageDecodeResult::kUnsupported;  // an unknown critical chunk
    }
  }
  if (compressed.empty() || (color == kPalette && paletteSize == 0)) return ImageDecodeResult::kInvalid;

  // Samples per pixel, indexed by colour type. The zeros at 1 and 5 are not reached, because
  // depthValid refuses those types.
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int bits = depth * kChannels[color];
  // Rounds up to whole bytes: 10 pixels of 1 bit need 2 bytes.
  const size_t rowBytes = (size_t(width) * bits + 7) / 8;
  // Filters work on bytes, so pixels smaller than a byte use a distance of 1.
  const size_t bpp = std::max(1, bits / 8);
  std::vector<uint8_t> raw;
  if (!Inflate(compressed, &raw, (rowBytes + 1) * size_t(height))) return ImageDecodeResult::kInvalid;
  if (!Unfilter(raw.data(), rowBytes, int32_t(height), bpp)) return ImageDecodeResult::kInvalid;

  out->width = int32_t(width);
  out->height = int32_t(height);
  // From here on out is modified. A palette index out of range still returns kInvalid with the
  // pixels partly filled, so the result has to be checked before they are used.
  out->pixels.assign(size_t(width) * size_t(height), 0);
  const int maxValue = (1 << depth) - 1;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = raw.data() + size_t(y) * (rowBytes + 1) + 1;
    uint32_t* dst = out->pixels.data() + size_t(y) * size_t(width);
    switch (color) {
      case kRgba:
        for (int64_t x = 0; x < width; ++x, row += 4) dst[x] = Argb(row[3], row[0], row[1], row[2]);
        break;
      case kRgb:
        for (int64_t x = 0; x < width; ++x, row += 3) {
          const bool clear = hasKey && row[0] == key[0] && row[1] == key[1] && row[2] == key[2];
          dst[x] = clear ? 0 : Argb(255, row[0], row[1], row[2]);
        }
        break;
      case kGreyAlpha:
        for (int64_t x = 0; x < width; ++x, row += 2) dst[x] = Argb(row[1], row[0], row[0], row[0]);
        break;
      case kGrey:
      case kPalette:
        for (int64_t x = 0; x < width; ++x) {
          const size_t bit = size_t(x) * depth;
          // The leftmost pixel sits in the highest bits. At depth 2, x = 5 starts at bit 10: byte
          // 1, shifted right by 8 - 2 - 2 = 4. At depth 8 the shift is 0.
          const int value = (row[bit / 8] >> (8 - depth - int(bit % 8))) & maxValue;
          if (color == kPalette) {
            if (size_t(value) >= paletteSize) return ImageDecodeResult::kInvalid;
            const uint32_t p = palette[value];
            dst[x] = (p >> 24) == 0 ? 0 : p;
          } else {
            // Stretches the sample to 0..255: at depth 2 the value 2 becomes 2 * 255 / 3 = 170.
            const uint32_t v = uint32_t(value * 255 / maxValue);
            dst[x] = (hasKey && value == key[0]) ? 0 : Argb(255, v, v, v);
          }
        }
        break;
    }
  }
  return ImageDecodeResult::kOk;
}

// ---- BMP -------------------------------------------------------------------

ImageDecodeResult DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out) {
  if (!data || size < 2 || data[0] != 'B' || data[1] != 'M') return ImageDecodeResult::kUnsupported;
  if (size < 14 + 40) return ImageDecodeResult::kInvalid;
  const uint32_t offset = Le32(data + 10);
  const uint32_t headerSize = Le32(data + 14);
  // The fields read below lie within the 40-byte header; longer headers are accepted and their
  // extra fields ignored.
  if (headerSize < 40 || headerSize > size - 14) return ImageDecodeResult::kUnsupported;
  const int64_t width = int32_t(Le32(data + 18));
  int64_t height = int32_t(Le32(data + 22));
  const uint16_t planes = Le16(data + 26), bits = Le16(data + 28);
  const uint32_t compression = Le32(data + 30);
  uint32_t colors = Le32(data + 46);
  const bool topDown = height < 0;
  // A negative height marks rows stored top first. It is negated in 64 bits, where even the lowest
  // int32 value has a positive counterpart.
  if (topDown) height = -height;
  if (planes != 1 || compression != 0 /* BI_RGB */) return ImageDecodeResult::kUnsupported;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return ImageDecodeResult::kUnsupported;
  if (!SizeAccepted(width, height)) return width <= 0 || height <= 0 ? ImageDecodeResult::kInvalid : ImageDecodeResult::kUnsupported;
  uint32_t palette[256];
  std::fill(std::begin(palette), std::end(palette), 0xFF000000u);
  size_t paletteSize = 0;
  if (bits <= 8) {
    const uint32_t maxColors = 1u << bits;
    // A count of 0 stands for the full table, such as 16 entries at 4 bits.
    if (colors == 0) colors = maxColors;
    if (colors > maxColors) return ImageDecodeResult::kInvalid;
    // The colour table follows the header at its declared length, so longer headers shift it.
    const size_t table = 14 + size_t(headerSize);
    if (table > size || (size - table) / 4 < colors) return ImageDecodeResult::kInvalid;
    paletteSize = colors;
    for (size_t i = 0; i < paletteSize; ++i) {
      const uint8_t* q = data + table + 4 * i;
      // Entries are stored blue, green, red and a fourth byte, which is ignored in favour of full
      // opacity.
      palette[i] = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
    }
  }
  // Rows are padded to 4 bytes: 3 pixels of 24 bits hold 9 bytes and occupy (72 + 31) / 32 * 4 =
  // 12.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  // Dividing the remaining bytes by the stride avoids a product that could overflow. The stride is
  // at least 4, since the width is positive.
  if (offset > size || (size - offset) / stride < size_t(height)) return ImageDecodeResult::kInvalid;
  out->width = int32_t(width);
  out->height = int32_t(height);
  out->pixels.assign(size_t(width) * size_t(height), 0);
  for (int64_t y = 0; y < height; ++y) {
    // Bottom-up files keep the last row first, so output row 0 is read from stored row height - 1.
    const uint8_t* row = data + offset + size_t(topDown ? y : height - 1 - y) * stride;
    uint32_t* dst = out->pixels.data() + size_t(y) * size_t(width);
    if (bits == 24 || bits == 32) {
      const int step = bits / 8;
      // At 32 bits the fourth byte is skipped and the pixel made opaque.
      for (int64_t x = 0; x < width; ++x, row += step) dst[x] = Argb(255, row[2], row[1], row[0]);
    } else {
      const int mask = (1 << bits) - 1;
      for (int64_t x = 0; x < width; ++x) {
        const size_t bit = size_t(x) * bits;
        const size_t index = size_t((row[bit / 8] >> (8 - bits - int(bit % 8))) & mask);
        if (index >= paletteSize) return ImageDecodeResult::kUnsupported;  // left to the system
        dst[x] = palette[index];
      }
    }
  }
  return ImageDecodeResult::kOk;
}

ImageDecodeResult DecodeImage(const uint8_t* data, size_t size, DecodedImage* out) {
  if (data && size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return DecodePng(data, size, out);
  if (data && size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out);
  return ImageDecodeResult::kUnsupported;
}

// ---- Sizes from the header ------------------------------------------------------

namespace {

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// Shared last step of the size readers. It sets no upper limit, unlike SizeAccepted, so a size
// reported here may still be refused for decoding. out is untouched on failure.
ImageDecodeResult SizeResult(int64_t width, int64_t height, ImageSize* out) {
  if (width <= 0 || height <= 0) return ImageDecodeResult::kInvalid;
  out->width = width;
  out->height = height;
  return ImageDecodeResult::kOk;
}

// Reads the fixed place of IHDR, right after the signature and the chunk length, without checking
// its CRC.
ImageDecodeResult PngSize(const uint8_t* data, size_t size, ImageSize* out) {
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return ImageDecodeResult::kInvalid;
  return SizeResult(Be32(data + 16), Be32(data + 20), out);
}

ImageDecodeResult BmpSize(const uint8_t* data, size_t size, ImageSize* out) {
  if (size < 18) return ImageDecodeResult::kInvalid;
  const uint32_t headerSize = Le32(data + 14);
  if (headerSize == 12) {  // the OS/2 core header: 16-bit sizes
    if (size < 22) return ImageDecodeResult::kInvalid;
    return SizeResult(Le16(data + 18), Le16(data + 20), out);
  }
  if (headerSize < 16 || size < 26) return ImageDecodeResult::kInvalid;
  const int64_t width = int32_t(Le32(data + 18));
  const int64_t height = int32_t(Le32(data + 22));
  return SizeResult(width, height < 0 ? -height : height, out);
}

ImageDecodeResult GifSize(const uint8_t* data, size_t size, ImageSize* out) {
  if (size < 13) return ImageDecodeResult::kInvalid;
  int64_t width = Le16(data + 6), height = Le16(data + 8);
  size_t at = 13;
  // Skips the global colour table: a size field of 7 means 2 << 7 = 256 entries, or 768 bytes.
  if (data[10] & 0x80) at += 3 * (size_t(2) << (data[10] & 7));
  // Extensions up to the first picture, whose place and size may reach
  // past the screen.
  while (at < size) {
    if (data[at] == 0x2C) {
      if (size - at < 9) return ImageDecodeResult::kInvalid;
      // A picture 20 wide placed at 90 on a screen 100 wide widens the result to 110.
      width = std::max<int64_t>(width, int64_t(Le16(data + at + 1)) + Le16(data + at + 5));
      height = std::max<int64_t>(height, int64_t(Le16(data + at + 3)) + Le16(data + at + 7));
      return SizeResult(width, height, out);
    }
    if (data[at] != 0x21 || size - at < 2) break;
    at += 2;
    while (at < size && data[at] != 0) at += size_t(data[at]) + 1;
    ++at;
  }
  return ImageDecodeResult::kInvalid;  // no picture
}

ImageDecodeResult JpegSize(const uint8_t* data, size_t size, ImageSize* out) {
  // Starts past the two-byte start marker that ReadImageSize has matched.
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return ImageDecodeResult::kInvalid;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // end, or scan data before any frame
    const size_t length = Be16(data + at + 2);
    if (length < 2) return ImageDecodeResult::kInvalid;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || size - at < 9) return ImageDecodeResult::kInvalid;
      // A height of 0 is given later in the data: not bounded here.
      return SizeResult(Be16(data + at + 7), Be16(data + at + 5), out);
    }
    // The length counts its own two bytes but not the marker, hence the 2 added.
    at += 2 + length;
  }
  return ImageDecodeResult::kInvalid;
}

ImageDecodeResult TiffSize(const uint8_t* data, size_t size, ImageSize* out) {
  if (size < 8) return ImageDecodeResult::kInvalid;
  // The first letter gives the byte order: MM is big-endian, II little-endian.
  const bool big = data[0] == 'M';
  auto u16 = [&](size_t at) { return big ? Be16(data + at) : Le16(data + at); };
  auto u32 = [&](size_t at) { return big ? Be32(data + at) : Le32(data + at); };
  const size_t ifd = u32(4);
  if (ifd < 8 || ifd > size || size - ifd < 2) return ImageDecodeResult::kInvalid;
  const size_t count = u16(ifd);
  // Makes sure all count entries of 12 bytes fit, so the loop can read them unchecked.
  if ((size - ifd - 2) / 12 < count) return ImageDecodeResult::kInvalid;
  int64_t width = 0, height = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    const uint16_t tag = u16(entry), type = u16(entry + 2);
    // Tags 256 and 257 are width and height. If either is absent its 0 makes SizeResult return
    // kInvalid.
    if (tag != 256 && tag != 257) continue;
    int64_t value;
    // A SHORT fills the first two bytes of the value field in both byte orders, so it is read at
    // the same offset as a LONG.
    if (type == 3) value = u16(entry + 8);       // SHORT
    else if (type == 4) value = u32(entry + 8);  // LONG
    else return ImageDecodeResult::kInvalid;
    (tag == 256 ? width : height) = value;
  }
  return SizeResult(width, height, out);
}

}  // namespace

// The null checks and signature matches here are what the size readers rely on; they check the
// length again for the fields they read.
ImageDecodeResult ReadImageSize(const uint8_t* data, size_t size, ImageSize* out) {
  if (!data || !out) return ImageDecodeResult::kInvalid;
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return PngSize(data, size, out);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return BmpSize(data, size, out);
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
    return GifSize(data, size, out);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return JpegSize(data, size, out);
  if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
    return TiffSize(data, size, out);
  return ImageDecodeResult::kUnsupported;
}

}  // namespace ox
