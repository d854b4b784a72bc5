/*
 * Checks the mark rules and the bitmap file header with tables of cases worked out by hand. The
 * mark cases compare the stored values as well as the resulting length, since an unset mark must
 * stay -1 even though it reads as 0 or the duration. The bitmaps are built by Dib, and the refusal
 * cases then damage one field or shorten the size.
 */
#include "core/playback/clipplayer/clip_marks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ox::playback {
namespace {

TEST(ClipMarks, UnsetMarksAreTheWholeFile) {
  ClipMarks m;
  // Starting from -5, which is neither a result expected here nor the unset value, shows that Get
  // wrote both.
  int32_t s = -5, e = -5;
  m.Get(90000, &s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 90000);
  EXPECT_EQ(m.MarkedLength(90000), 90000);
}

TEST(ClipMarks, SettingRules) {
  struct Case {
    const char* what;
    ClipMarks before;
    int32_t start, end;
    int32_t wantStart, wantEnd;  // as stored
    int32_t length;              // of a 60 s file
  } cases[] = {
      {"start past the end makes both equal", {1000, 5000}, 8000, -1, 8000, 8000, 0},
      {"only the end keeps the start at the beginning", {-1, -1}, -1, 20000, -1, 20000, 20000},
      {"an end before the start moves the start", {10000, 20000}, -1, 4000, 4000, 4000, 0},
      {"an end with no start never moves it", {-1, -1}, -1, 0, -1, 0, 0},
      {"a start with no end is free", {-1, -1}, 30000, -1, 30000, -1, 30000},
      {"-1 leaves both unchanged", {1000, 2000}, -1, -1, 1000, 2000, 1000},
      {"both at once", {-1, -1}, 1000, 3000, 1000, 3000, 2000},
  };
  for (const Case& c : cases) {
    ClipMarks m = c.before;
    m.Set(c.start, c.end);
    EXPECT_EQ(m.start, c.wantStart) << c.what;
    EXPECT_EQ(m.end, c.wantEnd) << c.what;
    EXPECT_EQ(m.MarkedLength(60000), c.length) << c.what;
  }
}

// Lays out header, extra bytes and pixels. The caller must choose extra to match the masks and
// colours it declares, 12 for three masks or 4 per colour, as nothing here derives it.
std::vector<uint8_t> Dib(uint32_t headerSize, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                         uint32_t colorsUsed, size_t extra, uint32_t imageSize) {
  std::vector<uint8_t> d(headerSize + extra + imageSize, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
  put32(0, headerSize);
  put32(4, uint32_t(w));
  put32(8, uint32_t(h));
  d[12] = 1;
  d[14] = uint8_t(bits);
  put32(16, compression);
  put32(20, imageSize);
  put32(32, colorsUsed);
  return d;
}

// The offsets are 14 + 40 = 54 for plain RGB, 12 more for masks after a 40-byte header, 14 + 124 =
// 138 with the masks inside the header, and 14 + 40 + 16 * 4 = 118 with the palette.
TEST(SnapshotBitmap, FileHeaderCountsMasksAndColours) {
  struct Case {
    const char* what;
    std::vector<uint8_t> dib;
    uint32_t offset;
  } cases[] = {
      {"32-bit RGB", Dib(40, 4, 2, 32, 0, 0, 0, 32), 54},
      {"bit fields: three masks", Dib(40, 4, 2, 32, 3, 0, 12, 32), 66},
      {"bit fields with a V5 header: masks inside", Dib(124, 4, 2, 32, 3, 0, 0, 32), 138},
      {"palette of 16", Dib(40, 8, 2, 8, 0, 16, 64, 16), 118},
  };
  for (const Case& c : cases) {
    BitmapFileHeader h;
    ASSERT_TRUE(MakeBitmapFileHeader(c.dib.data(), c.dib.size(), &h)) << c.what;
    const uint16_t type = h.type;
    const uint32_t offBits = h.offBits, size = h.size;  // packed fields: copied out
    EXPECT_EQ(type, 0x4D42);
    EXPECT_EQ(offBits, c.offset) << c.what;
    // The file is the header plus the bitmap as received.
    EXPECT_EQ(size, 14 + c.dib.size()) << c.what;
  }
}

TEST(SnapshotBitmap, BitmapsTheArithmeticDoesNotHoldForAreRefused) {
  BitmapFileHeader h;
  auto shortDib = Dib(40, 4, 2, 32, 0, 0, 0, 32);
  EXPECT_FALSE(MakeBitmapFileHeader(shortDib.data(), 30, &h));
  auto claimsMore = Dib(40, 4, 2, 32, 0, 0, 0, 32);
  // The pixels would now end at 54 + 200 = 254, while the whole file has only 14 + 72 = 86 bytes.
  claimsMore[20] = 200;  // image size beyond the data
  EXPECT_FALSE(MakeBitmapFileHeader(claimsMore.data(), claimsMore.size(), &h));
  auto hugeHeader = Dib(40, 4, 2, 32, 0, 0, 0, 32);
  // Sets the second byte of the header size, making it 4096 + 40 = 4136, far more than the 72
  // bytes present.
  hugeHeader[1] = 0x10;
  EXPECT_FALSE(MakeBitmapFileHeader(hugeHeader.data(), hugeHeader.size(), &h));
}

}  // namespace
}  // namespace ox::playback
