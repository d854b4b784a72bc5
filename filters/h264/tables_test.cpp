// The generated tables (tools/gen_tables.py) against the codes listed in the
// reference data: every code decodes to its symbol with its length, whatever
// bits follow it.
#include "filters/h264/tables.h"

#include <gtest/gtest.h>

#include "filters/h264/cavlc.h"

namespace ox::h264 {
namespace {

using namespace tables;

// Writes each listed code into an 8-byte buffer and reads it back through ReadVlc, checking both
// the symbol and that the reader moved by exactly the code's length. N comes from the array type,
// so a code added to a list is checked without touching the calls below.
template <size_t N>
void CheckVlc(const char* name, const VlcEntry* table, int bits, const VlcCode (&codes)[N]) {
  for (const VlcCode& c : codes) {
    // Zeros, ones and a mixed pattern follow the code in turn, so a table entry that is right for
    // only some of the following bits fails here.
    for (uint32_t tail : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
      // The code left-aligned in 64 bits, followed by tail.
      uint64_t v = (uint64_t(c.bits) << (64 - c.length)) | (uint64_t(tail) << (32 - c.length));
      // With length 4 the code fills bits 63 to 60 of v and tail bits 59 to 28. The shifts need
      // lengths from 1 to 32.
      uint8_t bytes[8];
      // Highest byte first, so that the first bit of the code is the first one the reader sees.
      for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(v >> (56 - 8 * i));
      codec::BitReader br(bytes, 8);
      EXPECT_EQ(ReadVlc(br, table, bits), c.sym) << name << " code length " << c.length;
      EXPECT_EQ(br.Position(), size_t(c.length)) << name;
    }
  }
}

TEST(TablesTest, CoeffToken) {
  CheckVlc("nC0", kCoeffToken0, kCoeffToken0Bits, kCoeffToken0Codes);
  CheckVlc("nC2", kCoeffToken2, kCoeffToken2Bits, kCoeffToken2Codes);
  CheckVlc("nC4", kCoeffToken4, kCoeffToken4Bits, kCoeffToken4Codes);
  CheckVlc("nC8", kCoeffToken8, kCoeffToken8Bits, kCoeffToken8Codes);
  CheckVlc("chromaDC", kCoeffTokenChromaDc, kCoeffTokenChromaDcBits, kCoeffTokenChromaDcCodes);
}

TEST(TablesTest, TotalZerosAndRunBefore) {
  CheckVlc("tz1", kTotalZeros1, kTotalZeros1Bits, kTotalZeros1Codes);
  CheckVlc("tz7", kTotalZeros7, kTotalZeros7Bits, kTotalZeros7Codes);
  CheckVlc("tz8", kTotalZeros8, kTotalZeros8Bits, kTotalZeros8Codes);
  CheckVlc("tz15", kTotalZeros15, kTotalZeros15Bits, kTotalZeros15Codes);
  CheckVlc("tzdc1", kTotalZerosDc1, kTotalZerosDc1Bits, kTotalZerosDc1Codes);
  CheckVlc("tzdc3", kTotalZerosDc3, kTotalZerosDc3Bits, kTotalZerosDc3Codes);
  CheckVlc("rb1", kRunBefore1, kRunBefore1Bits, kRunBefore1Codes);
  CheckVlc("rb6", kRunBefore6, kRunBefore6Bits, kRunBefore6Codes);
  CheckVlc("rb7", kRunBefore7, kRunBefore7Bits, kRunBefore7Codes);
}

TEST(TablesTest, InvalidPatternsAreRefused) {
  // 16 zero bits start no coeff_token for 0 <= nC < 2.
  const uint8_t zeros[4] = {0, 0, 0, 0};
  // The reader holds 32 bits, twice the pattern, and a refusal has to leave its position at 0 as
  // well as return -1.
  codec::BitReader br(zeros, 4);
  EXPECT_EQ(ReadVlc(br, kCoeffToken0, kCoeffToken0Bits), -1);
  EXPECT_EQ(br.Position(), 0u);
}

TEST(TablesTest, SmallTables) {
  EXPECT_EQ(kQpcFromQpi[29], 29);
  EXPECT_EQ(kQpcFromQpi[30], 29);
  EXPECT_EQ(kQpcFromQpi[51], 39);
  EXPECT_EQ(kAlpha[15], 0);
  EXPECT_EQ(kAlpha[16], 4);
  EXPECT_EQ(kAlpha[51], 255);
  EXPECT_EQ(kBeta[51], 18);
  // Four entries to a row, so this is index 207, the last column of row 51.
  EXPECT_EQ(kTc0[51 * 4 + 3], 25);
  EXPECT_EQ(kZigzag4x4[2], 4);  // below DC
  EXPECT_EQ(kCbpIntra[0], 47);
  EXPECT_EQ(kCbpInter[0], 0);
  EXPECT_EQ(kNormAdjust4x4[0], 10);
  // Sixteen entries for each remainder of QP modulo 6, so index 85 is remainder 5 and raster
  // position 5, row 1 and column 1.
  EXPECT_EQ(kNormAdjust4x4[5 * 16 + 5], 29);
}

}  // namespace
}  // namespace ox::h264
