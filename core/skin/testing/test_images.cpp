/*
 * Draws simple test pictures in memory and encodes them, and zip archives too, byte by byte into
 * strings. Pictures are painted through TestImage's Fill and Set, then handed to the PNG or BMP
 * encoder. The encoders append to a growing string with the big- and little-endian Put helpers, so
 * the order of the calls is the order of the fields in the output. PNG chunks and zip entries
 * share one CRC routine. zlib compresses in the solid PNG encoder alone; the other encoders store
 * their data uncompressed.
 */
#include "core/skin/testing/test_images.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ox::skintest {
namespace {

void Put32be(std::string& s, uint32_t v) {
  s += char(v >> 24);
  s += char(v >> 16);
  s += char(v >> 8);
  s += char(v);
}
// Keeps the low 16 bits only; larger values lose their upper part.
void Put16le(std::string& s, uint32_t v) {
  s += char(v);
  s += char(v >> 8);
}
void Put32le(std::string& s, uint32_t v) {
  Put16le(s, v & 0xFFFF);
  Put16le(s, v >> 16);
}

// The length counts the data alone, while the checksum covers the four type characters and the
// data.
void PngChunk(std::string& out, const char* type, const std::string& data) {
  Put32be(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32be(out, Crc32(body.data(), body.size()));
}

// Two running sums, where b adds up the successive values of a. For "a" (97) both become 98,
// giving 0x00620062; empty data gives 1.
uint32_t Adler32(const std::string& data) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

}  // namespace

// The value is inverted on entry and again on return, so passing an earlier result as crc
// continues it over further data, and empty data returns crc unchanged. The lookup table is built
// on the first call.
uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  crc = ~crc;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Right and bottom are exclusive, and the rectangle is clipped to the image: x from -2 to 3 paints
// columns 0 to 2. A reversed or fully outside rectangle paints nothing.
void TestImage::Fill(int left, int top, int right, int bottom, uint32_t argb) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width);
  bottom = std::min(bottom, height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) Set(x, y, argb);
}

TestImage SolidStrip(int frameWidth, int frameHeight, int count, bool vertical,
                     const std::vector<uint32_t>& colors) {
  TestImage image(vertical ? frameWidth : frameWidth * count, vertical ? frameHeight * count : frameHeight);
  for (int i = 0; i < count; ++i) {
    // Colours repeat when there are more frames than colours: five frames with two colours use 0,
    // 1, 0, 1, 0. The list must not be empty if count is above 0.
    const uint32_t c = colors[size_t(i) % colors.size()];
    if (vertical) image.Fill(0, i * frameHeight, frameWidth, (i + 1) * frameHeight, c);
    else image.Fill(i * frameWidth, 0, (i + 1) * frameWidth, frameHeight, c);
  }
  return image;
}

TestImage BorderedFrame(int width, int height, int border, uint32_t edge, uint32_t centre) {
  TestImage image(width, height, edge);
  // The ring left unpainted keeps the edge colour. With 10 x 10 and border 3 the centre covers 3
  // to 6; a border of 5 or more leaves no centre.
  image.Fill(border, border, width - border, height - border, centre);
  return image;
}

// Halves round down, so an odd size gives the extra column or row to the right or bottom: width 5
// splits into 2 and 3.
TestImage Quadrants(int width, int height, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  TestImage image(width, height);
  image.Fill(0, 0, width / 2, height / 2, tl);
  image.Fill(width / 2, 0, width, height / 2, tr);
  image.Fill(0, height / 2, width / 2, height, bl);
  image.Fill(width / 2, height / 2, width, height, br);
  return image;
}

TestImage Disc(int width, int height, uint32_t colour) {
  TestImage image(width, height);
  const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) / 2.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Distance is measured from the pixel's centre, which keeps the disc symmetric. In a 4 x 4
      // image just the corners fall out: 1.5² + 1.5² = 4.5 exceeds 4.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= r * r) image.Set(x, y, colour);
    }
  return image;
}

TestImage DiagonalTrack(int width, int height, int thickness, uint32_t on, uint32_t off) {
  TestImage image(width, height, off);
  // The line from (0, height) to (width, 0): height * x + width * y = width * height.
  const double norm = std::sqrt(double(width) * width + double(height) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Dividing by norm turns the line equation into a distance in pixels. For 3 x 4, norm is 5
      // and pixel (0, 0) lies |3.5 - 12| / 5 = 1.7 away. Thickness applies to either side of the
      // line.
      const double d = std::fabs(height * (x + 0.5) + width * (y + 0.5) - double(width) * height) / norm;
      if (d <= thickness) image.Set(x, y, on);
    }
  return image;
}

namespace {

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For 10, 20, 12 the
// estimate is 18, so b is chosen.
uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

// Works in stages: pixels to channel bytes, filtering per line, a zlib wrapper, then the chunks.
std::string EncodePng(const TestImage& image, const PngForm& form) {
  // The pixels as scanline bytes in the colour type.
  const int channels = form.colorType == 6 ? 4 : form.colorType == 2 ? 3 : form.colorType == 4 ? 2 : 1;
  std::vector<uint32_t> palette;
  std::vector<std::string> lines(size_t(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::string& line = lines[size_t(y)];
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.At(x, y);
      switch (form.colorType) {
        case 6: line += {char(p >> 16), char(p >> 8), char(p), char(p >> 24)}; break;
        case 2: line += {char(p >> 16), char(p >> 8), char(p)}; break;
        // Grey forms take the green byte as the grey level.
        case 4: line += {char(p >> 8), char(p >> 24)}; break;
        case 0: line += char(p >> 8); break;
        case 3: {
          // The palette grows in order of first appearance. An index is one byte, so the image may
          // hold at most 256 distinct values, alpha included.
          auto it = std::find(palette.begin(), palette.end(), p);
          if (it == palette.end()) it = palette.insert(palette.end(), p);
          line += char(it - palette.begin());
          break;
        }
      }
    }
  }
  const size_t bpp = size_t(channels);
  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    // Form filter 5 is no PNG filter; it cycles through 0 to 4 line by line.
    const int filter = form.filter == 5 ? y % 5 : form.filter;
    const std::string& cur = lines[size_t(y)];
    const std::string* prior = y > 0 ? &lines[size_t(y) - 1] : nullptr;
    raw += char(filter);
    for (size_t i = 0; i < cur.size(); ++i) {
      // Neighbours are read from the unfiltered lines, since a decoder predicts from restored
      // bytes. Those beyond the left or top edge count as 0.
      const int left = i >= bpp ? uint8_t(cur[i - bpp]) : 0;
      const int up = prior ? uint8_t((*prior)[i]) : 0;
      const int upLeft = prior && i >= bpp ? uint8_t((*prior)[i - bpp]) : 0;
      const int predictor = filter == 1 ? left : filter == 2 ? up : filter == 3 ? (left + up) / 2
                            : filter == 4 ? PaethPredictor(left, up, upLeft) : 0;
      // The difference wraps modulo 256: 5 minus 10 is stored as 251, and adding 10 restores 5.
      raw += char(uint8_t(cur[i]) - predictor);
    }
  }
  // zlib stream of stored blocks.
  std::string z = "\x78\x01";
  size_t at = 0;
  do {
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the
    // last one flagged 1. The length is followed by its complement.
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z += char(at + n == raw.size() ? 1 : 0);
    Put16le(z, uint32_t(n));
    Put16le(z, uint32_t(~n & 0xFFFF));
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  Put32be(z, Adler32(raw));

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32be(ihdr, uint32_t(image.width));
  Put32be(ihdr, uint32_t(image.height));
  ihdr += char(8);  // bit depth
  ihdr += char(form.colorType);
  ihdr += std::string(3, '\0');
  PngChunk(out, "IHDR", ihdr);
  // Colours and alpha go into separate chunks, and both must precede IDAT.
  if (form.colorType == 3) {
    std::string plte, trns;
    for (uint32_t p : palette) {
      plte += {char(p >> 16), char(p >> 8), char(p)};
      trns += char(p >> 24);
    }
    PngChunk(out, "PLTE", plte);
    PngChunk(out, "tRNS", trns);
  }
  PngChunk(out, "IDAT", z);
  PngChunk(out, "IEND", std::string());
  return out;
}

std::string EncodeBmp(const TestImage& image) {
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and gets 16.
  const uint32_t stride = (uint32_t(image.width) * 3 + 3) & ~3u;
  const uint32_t size = stride * uint32_t(image.height);
  std::string out = "BM";
  Put32le(out, 54 + size);
  Put32le(out, 0);
  Put32le(out, 54);
  Put32le(out, 40);
  Put32le(out, uint32_t(image.width));
  Put32le(out, uint32_t(image.height));
  Put16le(out, 1);
  Put16le(out, 24);
  for (int i = 0; i < 6; ++i) Put32le(out, i == 1 ? size : 0);
  // A positive height in the header means the bottom row comes first; pixels are stored blue,
  // green, red, and alpha is dropped.
  for (int y = image.height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.At(x, y);
      row += char(p);
      row += char(p >> 8);
      row += char(p >> 16);
    }
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

// Builds the local entries and the central directory side by side, then joins them. Counts and
// name lengths must fit 16 bits, sizes and offsets 32.
std::string EncodeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, central;
  for (const auto& [name, data] : entries) {
    // Taken before the local header is appended, because the directory must point at that header.
    const uint32_t offset = uint32_t(out.size());
    const uint32_t crc = Crc32(data.data(), data.size());
    // These fields are identical in the local and the central header, so they are built once.
    std::string common;
    Put16le(common, 0);  // flags
    Put16le(common, 0);  // stored
    Put16le(common, 0);  // time
    Put16le(common, 0x21);  // date 1980-01-01
    Put32le(common, crc);
    Put32le(common, uint32_t(data.size()));
    Put32le(common, uint32_t(data.size()));
    Put16le(common, uint32_t(name.size()));
    Put16le(common, 0);  // extra
    Put32le(out, 0x04034b50);
    Put16le(out, 10);
    out += common + name + data;
    Put32le(central, 0x02014b50);
    Put16le(central, 20);
    Put16le(central, 10);
    central += common;
    Put16le(central, 0);  // comment
    Put16le(central, 0);  // disk
    Put16le(central, 0);  // internal attributes
    Put32le(central, 0);  // external attributes
    Put32le(central, offset);
    central += name;
  }
  // Must be read before the directory is appended; the end record stores it as the directory's
  // start.
  const uint32_t centralAt = uint32_t(out.size());
  out += central;
  Put32le(out, 0x06054b50);
  Put16le(out, 0);
  Put16le(out, 0);
  Put16le(out, uint32_t(entries.size()));
  Put16le(out, uint32_t(entries.size()));
  Put32le(out, uint32_t(central.size()));
  Put32le(out, centralAt);
  Put16le(out, 0);
  return out;
}

// Feeds one reused row to deflate again and again, so the full image is never held in memory.
std::string EncodeSolidPng(int width, int height, uint8_t grey) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::string row(size_t(width) + 1, char(grey));
  row[0] = 0;  // no filter
  std::string idat;
  char buffer[1 << 16];
  // The pass at y == height adds no row; it has no input and tells deflate to finish.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : uInt(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      // A completely filled buffer may mean more output is waiting, so the call repeats until some
      // space is left.
      idat.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32be(ihdr, uint32_t(width));
  Put32be(ihdr, uint32_t(height));
  ihdr += char(8);  // bit depth
  ihdr += char(0);  // grey
  ihdr += std::string(3, '\0');
  PngChunk(out, "IHDR", ihdr);
  PngChunk(out, "IDAT", idat);
  PngChunk(out, "IEND", std::string());
  return out;
}

}  // namespace ox::skintest
