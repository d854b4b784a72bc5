// Hand-made units: the error codes and edge cases, the refusals added
// where no encoder makes them, and the reference model.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filters/codec/bit_reader.h"
#include "filters/h264/cavlc.h"
#include "filters/h264/h264_decoder.h"
#include "filters/h264/tables.h"
#include "filters/h264/testing/bit_writer.h"

namespace ox::h264 {
namespace {

using testing::BitWriter;
using testing::PpsFields;
using testing::SliceFields;
using testing::SpsFields;

struct Core {
  H264DecHandle h = nullptr;
  std::vector<uint8_t> cur, ref;
  uint32_t mode;
  int w, hgt;
  H264DecParams last;
  Core(int width, int height, uint32_t outputMode = 0, int maxW = 1024, int maxH = 768)
      : mode(outputMode), w(width), hgt(height) {
    H264DecParams p;
    p.width = uint16_t(maxW);
    p.height = uint16_t(maxH);
    p.outputMode = outputMode;
    h = H264DecCreate(p);
    p.width = uint16_t(width);
    p.height = uint16_t(height);
    if (h) H264DecSetSize(h, p);
    const size_t bytes = outputMode ? size_t(width) * height * 2 : size_t(width) * height * 3 / 2;
    cur.assign(bytes, 0x55);
    ref.assign(size_t(width) * height * 3 / 2, 0x33);
  }
  ~Core() { H264DecDestroy(h); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  int Decode(const std::string& au) {
    last = H264DecParams{};
    last.data = reinterpret_cast<const uint8_t*>(au.data());
    last.length = uint32_t(au.size());
    last.currentPicture = cur.data();
    last.referencePicture = mode ? nullptr : ref.data();
    last.outputMode = mode;
    return H264DecDecode(h, last);
  }
  // Mode 0: what the decoder object does after delivering a picture.
  void Deliver() {
    if (last.pictureReady && last.isReference) ref = cur;
  }
};

std::string Headers(int wm = 1, int hm = 1, PpsFields pps = {}) {
  SpsFields s;
  s.widthMbs = wm;
  s.heightMbs = hm;
  return testing::Sps(s) + testing::Pps(pps);
}

// The code of symbol sym in a table listed by the generator.
template <size_t N>
std::string CodeOf(const tables::VlcCode (&codes)[N], int sym) {
  for (const auto& c : codes) {
    if (c.sym == sym) {
      std::string s;
      for (int i = c.length - 1; i >= 0; --i) s += ((c.bits >> i) & 1) ? '1' : '0';
      return s;
    }
  }
  ADD_FAILURE() << "no code for " << sym;
  return "";
}

// A bit pattern of n bits that starts no code of the table.
std::string InvalidPattern(const tables::VlcEntry* t, int bits, int n) {
  for (uint32_t v = 0; v < (1u << n); ++v) {
    uint8_t bytes[4] = {uint8_t(v << (32 - n) >> 24), uint8_t(v << (32 - n) >> 16), 0, 0};
    codec::BitReader br(bytes, 4);
    if (ReadVlc(br, t, bits) < 0) {
      std::string s;
      for (int i = n - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
      return s;
    }
  }
  ADD_FAILURE() << "no invalid pattern";
  return "";
}

// I_16x16_2_0_0 with no residual: DC prediction, flat 128 without neighbours.
void FlatI16(BitWriter& w, bool inP = false) {
  w.Ue(inP ? 8 : 3);
  w.Ue(0);     // intra_chroma_pred_mode DC
  w.Se(0);     // mb_qp_delta
  w.Code("1");  // Intra16x16DCLevel: TotalCoeff 0 (nC 0)
}

void Pcm(BitWriter& w, const std::vector<uint8_t>& samples, bool inP = false) {
  w.Ue(inP ? 30 : 25);
  w.AlignZero();
  for (uint8_t s : samples) w.U(8, s);
}

std::vector<uint8_t> RandomSamples(int seed) {
  std::mt19937 rng{uint32_t(seed)};
  std::vector<uint8_t> v(384);
  for (auto& s : v) s = uint8_t(rng());
  return v;
}

std::string IdrPcm(const std::vector<uint8_t>& samples) {
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  Pcm(w, samples);
  return Headers() + testing::SliceNal(f, w);
}

SliceFields PSlice(int frameNum = 1, int refIdc = 2) {
  SliceFields f;
  f.nalType = 1;
  f.sliceType = 5;
  f.frameNum = frameNum;
  f.refIdc = refIdc;
  return f;
}

// A P slice whose first macroblock is I_PCM of the seed's samples and whose
// second has a macroblock type out of range.
std::string PSliceBrokenAtItsSecondMacroblock(int seed) {
  SliceFields p = PSlice();
  BitWriter bad = testing::SliceHeader(p);
  bad.Ue(0);
  Pcm(bad, RandomSamples(seed), true);
  bad.Ue(0);
  bad.Ue(40);
  return testing::SliceNal(p, bad);
}

// ---- Error codes of the entry points ------------------------------------------

TEST(H264Units, ForbiddenBit) {
  Core c(16, 16);
  std::string au = Headers();
  au[4] = char(uint8_t(au[4]) | 0x80);
  EXPECT_EQ(c.Decode(au), kH264ErrForbiddenBit);
}

TEST(H264Units, DataPartitionsAreRefused) {
  Core c(16, 16);
  for (int t : {2, 3, 4}) EXPECT_EQ(c.Decode(Headers() + testing::Nal(2, t, "\x80")), kH264ErrNalType) << t;
}

TEST(H264Units, NonVclUnitsAreSkipped) {
  // AUD, SEI, filler, end of sequence and stream, reserved
  // and unspecified types do not lose the picture.
  Core c(16, 16);
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  FlatI16(w);
  const std::string au = testing::Nal(0, 9, "\x10") + testing::Nal(0, 6, "\x05\x01\x00\x80") + Headers() +
                         testing::Nal(0, 12, "\xff\xff\x80") + testing::Nal(0, 14, "\x12\x80") +
                         testing::Nal(0, 20, "\x12\x80") + testing::Nal(0, 0, "\x12\x80") +
                         testing::Nal(0, 24, "\x12\x80") + testing::SliceNal(f, w) + testing::Nal(0, 10, "") +
                         testing::Nal(0, 11, "");
  EXPECT_EQ(c.Decode(au), kH264Ok);
  EXPECT_EQ(c.last.pictureReady, 1);
  for (int i = 0; i < 16 * 16 * 3 / 2; ++i) ASSERT_EQ(c.cur[size_t(i)], 128) << i;
}

TEST(H264Units, SpsRefusals) {
  Core c(16, 16);
  SpsFields s;
  s.profile = 77;
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrProfile);
  s = {};
  s.numRefFrames = 2;
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrNumRefFrames);
  s = {};
  s.frameMbsOnly = 0;
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrFrameMbsOnly);
  s = {};
  s.widthMbs = 2;  // wider than the size given to the core
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrPictureSize);
  s = {};
  s.spsId = 32;
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrSpsSyntax);
  s = {};
  s.pocType = 3;
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrSpsSyntax);
  s = {};
  s.log2MaxFrameNum = 17;
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrSpsSyntax);
  s = {};
  s.truncate = true;
  EXPECT_EQ(c.Decode(testing::Sps(s)), kH264ErrSpsSyntax);
}

TEST(H264Units, PpsRefusals) {
  Core c(16, 16);
  PpsFields p;
  p.sliceGroupsMinus1 = 1;
  EXPECT_EQ(c.Decode(testing::Pps(p)), kH264ErrSliceGroups);
  p = {};
  p.entropy = 1;
  EXPECT_EQ(c.Decode(testing::Pps(p)), kH264ErrCabac);
  p = {};
  p.chromaQpOffset = 13;
  EXPECT_EQ(c.Decode(testing::Pps(p)), kH264ErrPpsSyntax);
  p = {};
  p.initQp = 52;
  EXPECT_EQ(c.Decode(testing::Pps(p)), kH264ErrPpsSyntax);
  p = {};
  p.ppsId = 256;
  EXPECT_EQ(c.Decode(testing::Pps(p)), kH264ErrPpsSyntax);
  EXPECT_EQ(c.Decode(testing::Nal(3, 8, "\x80")), kH264ErrPpsSyntax);  // truncated
}

TEST(H264Units, AHalfParsedSpsIsNotKept) {
  Core c(16, 16);
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  FlatI16(w);
  ASSERT_EQ(c.Decode(Headers()), kH264Ok);
  SpsFields bad;
  bad.log2MaxFrameNum = 8;  // read before the failure
  bad.numRefFrames = 2;
  EXPECT_EQ(c.Decode(testing::Sps(bad)), kH264ErrNumRefFrames);
  // The slice is written for the held SPS (4 bits of frame_num).
  EXPECT_EQ(c.Decode(testing::SliceNal(f, w)), kH264Ok);
  EXPECT_EQ(c.last.pictureReady, 1);
}

TEST(H264Units, SliceTypes) {
  for (int t = 0; t <= 10; ++t) {
    Core c(16, 16);
    SliceFields f;
    f.sliceType = t;
    f.nalType = 1;  // not IDR, so that P types are allowed
    BitWriter w = testing::SliceHeader(f);
    if (t % 5 == 0) {
      w.Ue(1);  // mb_skip_run covering the picture
    } else {
      FlatI16(w);
    }
    const int r = c.Decode(Headers() + testing::SliceNal(f, w));
    if (t > 9) {
      EXPECT_EQ(r, kH264ErrSliceSyntax) << t;
    } else if (t % 5 == 0 || t % 5 == 2) {
      EXPECT_EQ(r, kH264Ok) << t;
      EXPECT_EQ(c.last.pictureReady, 1);
    } else {
      EXPECT_EQ(r, kH264ErrSliceType) << t;
    }
  }
}

TEST(H264Units, SliceHeaderRefusals) {
  struct Case {
    const char* what;
    void (*edit)(SliceFields&, PpsFields&);
    int code;
  };
  const Case cases[] = {
      {"reordering", [](SliceFields& f, PpsFields&) { f.reorder = 1; }, kH264ErrReordering},
      {"mmco", [](SliceFields& f, PpsFields&) { f.mmco = 1; }, kH264ErrMmco},
      {"override 2 refs", [](SliceFields& f, PpsFields&) { f.overrideFlag = 1; f.numRefIdxMinus1 = 1; },
       kH264ErrNumRefIdx},
      {"pps 2 refs", [](SliceFields&, PpsFields& p) { p.numRefIdxL0Minus1 = 1; }, kH264ErrNumRefIdx},
      {"weighted", [](SliceFields&, PpsFields& p) { p.weightedPred = 1; }, kH264ErrWeightedPred},
      {"first mb", [](SliceFields& f, PpsFields&) { f.firstMb = 1; }, kH264ErrSliceSyntax},
      {"qp", [](SliceFields& f, PpsFields&) { f.qpDelta = 26; }, kH264ErrSliceSyntax},
      {"deblock idc", [](SliceFields& f, PpsFields&) { f.deblockIdc = 3; }, kH264ErrSliceSyntax},
      {"alpha", [](SliceFields& f, PpsFields&) { f.alpha = 7; }, kH264ErrSliceSyntax},
      {"beta", [](SliceFields& f, PpsFields&) { f.beta = -7; }, kH264ErrSliceSyntax},
  };
  for (const Case& k : cases) {
    Core c(16, 16);
    SliceFields f = PSlice();
    PpsFields p;
    k.edit(f, p);
    BitWriter w = testing::SliceHeader(f);
    w.Ue(1);
    EXPECT_EQ(c.Decode(Headers(1, 1, p) + testing::SliceNal(f, w)), k.code) << k.what;
  }
  // An IDR picture must be an I picture.
  Core c(16, 16);
  SliceFields f;
  f.sliceType = 5;
  BitWriter w = testing::SliceHeader(f);
  w.Ue(1);
  EXPECT_EQ(c.Decode(Headers() + testing::SliceNal(f, w)), kH264ErrSliceSyntax);
}

TEST(H264Units, SliceBeforeParameterSets) {
  Core c(16, 16);
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  FlatI16(w);
  EXPECT_EQ(c.Decode(testing::SliceNal(f, w)), kH264ErrNoParameterSets);
}

TEST(H264Units, PictureSize) {
  H264DecParams p;
  p.width = 64;
  p.height = 64;
  H264DecHandle h = H264DecCreate(p);
  ASSERT_NE(h, nullptr);
  p.width = 80;
  EXPECT_EQ(H264DecSetSize(h, p), kH264ErrPictureSize);
  p.width = 60;  // rounds up to 64
  EXPECT_EQ(H264DecSetSize(h, p), kH264Ok);
  H264DecDestroy(h);
  p.outputMode = 2;
  EXPECT_EQ(H264DecCreate(p), nullptr);
}

TEST(H264Units, NalLongerThanTheBufferIsRefused) {
  Core c(16, 16, 0, 16, 16);
  SpsFields s;
  std::string sps = testing::Sps(s);
  sps += std::string(2000, '\xff');
  EXPECT_EQ(c.Decode(sps), kH264ErrNalTooLong);
}

// ---- CAVLC errors ----------------------------------------------

// An I slice with one I_16x16 macroblock whose luma pattern is 15; its
// first AC block (nC 0) is given as bits, followed by 32 one bits or, with
// tail false, by the end of the unit.
std::string AcBlockSlice(const std::string& bits, bool tail = true) {
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  w.Ue(15);     // I_16x16_2_0_1
  w.Ue(0);      // chroma DC
  w.Se(0);      // mb_qp_delta
  w.Code("1");  // DC block: no coefficients
  w.Code(bits);
  if (tail) w.U(32, 0xFFFFFFFF);
  return Headers() + testing::SliceNal(f, w);
}

TEST(H264Units, CavlcErrors) {
  using namespace tables;
  const std::string t1 = CodeOf(kCoeffToken0Codes, 1 * 4 + 1);  // TotalCoeff 1, one trailing one
  const std::string t2 = CodeOf(kCoeffToken0Codes, 2 * 4 + 2);
  struct Case {
    const char* what;
    std::string bits;
    int code;
  } cases[] = {
      {"coeff_token", InvalidPattern(kCoeffToken0, kCoeffToken0Bits, 16), kH264ErrCoeffToken},
      {"level_prefix 16", CodeOf(kCoeffToken0Codes, 1 * 4 + 0) + "00000000000000001", kH264ErrCoeffToken},
      {"16 coefficients in an AC block", CodeOf(kCoeffToken0Codes, 16 * 4 + 0), kH264ErrTotalCoeff},
      {"total_zeros past the end", t1 + "0" + CodeOf(kTotalZeros1Codes, 15), kH264ErrTotalZeros},
      {"total_zeros code", t1 + "0" + InvalidPattern(kTotalZeros1, kTotalZeros1Bits, 9), kH264ErrTotalZerosCode},
      {"run_before past zerosLeft", t2 + "00" + CodeOf(kTotalZeros2Codes, 7) + CodeOf(kRunBefore7Codes, 8),
       kH264ErrRunBefore},
      {"run_before code", t2 + "00" + CodeOf(kTotalZeros2Codes, 7) + "00000000000", kH264ErrRunBeforeCode},
  };
  for (const Case& k : cases) {
    Core c(16, 16);
    EXPECT_EQ(c.Decode(AcBlockSlice(k.bits)), k.code) << k.what;
  }
  // A valid block for contrast.
  Core c(16, 16);
  EXPECT_EQ(c.Decode(AcBlockSlice(t1 + "0" + CodeOf(kTotalZeros1Codes, 3) + std::string(15 * 1, '1'))), kH264Ok);
}

// A unit's slice data ends inside a block: past the end the residual reader
// reads zero bits, not what an earlier, longer unit left in the core's
// buffer. Here the block's sign is the stop bit and its total_zeros, all
// zeros, is no code.
TEST(H264Units, BitsPastTheEndOfAUnitAreZero) {
  const std::string slice = AcBlockSlice(CodeOf(tables::kCoeffToken0Codes, 1 * 4 + 1), false);
  Core fresh(16, 16);
  EXPECT_EQ(fresh.Decode(slice), kH264ErrTotalZerosCode);
  Core used(16, 16);
  used.Decode(testing::Sps(SpsFields{}) + std::string(300, '\xff'));
  EXPECT_EQ(used.Decode(slice), kH264ErrTotalZerosCode);
  // The same block with its total_zeros present decodes.
  EXPECT_EQ(used.Decode(AcBlockSlice(CodeOf(tables::kCoeffToken0Codes, 1 * 4 + 1) + "0" +
                                     CodeOf(tables::kTotalZeros1Codes, 3) + std::string(15, '1'))),
            kH264Ok);
}

// ---- Macroblock refusals ------------------------------------------------------

TEST(H264Units, MacroblockRefusals) {
  struct Case {
    const char* what;
    bool p;
    void (*write)(BitWriter&);
    int code;
  };
  const Case cases[] = {
      {"I mb_type 26", false, [](BitWriter& w) { w.Ue(26); }, kH264ErrMbSyntax},
      {"P mb_type 31", true, [](BitWriter& w) { w.Ue(0); w.Ue(31); }, kH264ErrMbSyntax},
      {"P 16x8", true, [](BitWriter& w) { w.Ue(0); w.Ue(1); }, kH264ErrPartition},
      {"P 8x16", true, [](BitWriter& w) { w.Ue(0); w.Ue(2); }, kH264ErrPartition},
      {"P 8x8", true, [](BitWriter& w) { w.Ue(0); w.Ue(3); }, kH264ErrPartition},
      {"P 8x8ref0", true, [](BitWriter& w) { w.Ue(0); w.Ue(4); }, kH264ErrPartition},
      {"chroma mode 4", false,
       [](BitWriter& w) {
         w.Ue(0);
         for (int i = 0; i < 16; ++i) w.Bit(true);
         w.Ue(4);
       },
       kH264ErrMbSyntax},
      {"cbp 48", false,
       [](BitWriter& w) {
         w.Ue(0);
         for (int i = 0; i < 16; ++i) w.Bit(true);
         w.Ue(0);
         w.Ue(48);
       },
       kH264ErrMbSyntax},
      {"mb_qp_delta 26", false, [](BitWriter& w) { w.Ue(3); w.Ue(0); w.Se(26); }, kH264ErrQpDelta},
      {"mb_qp_delta -27", false, [](BitWriter& w) { w.Ue(3); w.Ue(0); w.Se(-27); }, kH264ErrQpDelta},
      {"skip run past the end", true, [](BitWriter& w) { w.Ue(2); }, kH264ErrMbSyntax},
      {"mvd", true, [](BitWriter& w) { w.Ue(0); w.Ue(0); w.Se(40000); w.Se(0); w.Ue(0); }, kH264ErrMbSyntax},
      {"truncated", false, [](BitWriter& w) { w.Ue(3); }, kH264ErrTruncated},
      {"truncated I_PCM", false,
       [](BitWriter& w) {
         w.Ue(25);
         w.AlignZero();
         for (int i = 0; i < 100; ++i) w.U(8, 0x5A);
       },
       kH264ErrTruncated},
  };
  for (const Case& k : cases) {
    Core c(16, 16);
    ASSERT_EQ(c.Decode(IdrPcm(RandomSamples(1))), kH264Ok);
    SliceFields f = k.p ? PSlice() : SliceFields{};
    BitWriter w = testing::SliceHeader(f);
    k.write(w);
    EXPECT_EQ(c.Decode(testing::SliceNal(f, w)), k.code) << k.what;
  }
}

// ---- Edge cases ----------------------------------------------------------------

TEST(H264Units, ParameterSetsOnlyGiveNoPicture) {
  Core c(16, 16);
  EXPECT_EQ(c.Decode(Headers()), kH264Ok);
  EXPECT_EQ(c.last.pictureReady, 0);
}

TEST(H264Units, FlatIntra16x16Is128) {
  Core c(32, 32);
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  for (int i = 0; i < 4; ++i) FlatI16(w);
  ASSERT_EQ(c.Decode(Headers(2, 2) + testing::SliceNal(f, w)), kH264Ok);
  ASSERT_EQ(c.last.pictureReady, 1);
  EXPECT_EQ(c.last.isReference, 1);
  for (size_t i = 0; i < c.cur.size(); ++i) ASSERT_EQ(c.cur[i], 128) << i;
}

TEST(H264Units, PcmReproducesSamplesWithEmulationPrevention) {
  // Samples holding start-code and emulation-prevention patterns.
  std::vector<uint8_t> s = RandomSamples(3);
  const uint8_t pat[] = {0, 0, 1, 0, 0, 3, 0, 0, 0, 0, 3, 1, 0, 0, 2};
  std::memcpy(s.data() + 7, pat, sizeof pat);
  std::memcpy(s.data() + 300, pat, sizeof pat);
  Core c(16, 16);
  ASSERT_EQ(c.Decode(IdrPcm(s)), kH264Ok);
  EXPECT_EQ(c.cur, s);
  // mb_type 30 in a P slice.
  c.Deliver();
  std::vector<uint8_t> s2 = RandomSamples(4);
  SliceFields f = PSlice();
  BitWriter w = testing::SliceHeader(f);
  w.Ue(0);
  Pcm(w, s2, true);
  ASSERT_EQ(c.Decode(testing::SliceNal(f, w)), kH264Ok);
  EXPECT_EQ(c.cur, s2);
}

TEST(H264Units, TrailingEmulationPreventionAtTheEndOfAUnit) {
  Core c(16, 16);
  std::string au = Headers();
  // 00 00 03 at the end of the SPS unit: 00 00 in the RBSP, ignored.
  const size_t ppsAt = au.find(std::string("\0\0\0\1\x68", 5));
  au.insert(ppsAt, std::string("\0\0\3", 3));
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  FlatI16(w);
  EXPECT_EQ(c.Decode(au + testing::SliceNal(f, w)), kH264Ok);
  EXPECT_EQ(c.last.pictureReady, 1);
}

TEST(H264Units, SkipInTheFirstRowCopiesTheReference) {
  Core c(16, 16);
  const std::vector<uint8_t> s = RandomSamples(5);
  ASSERT_EQ(c.Decode(IdrPcm(s)), kH264Ok);
  c.Deliver();
  SliceFields f = PSlice();
  BitWriter w = testing::SliceHeader(f);
  w.Ue(1);
  const std::vector<uint8_t> before = c.ref;
  ASSERT_EQ(c.Decode(testing::SliceNal(f, w)), kH264Ok);
  EXPECT_EQ(c.cur, s);
  EXPECT_EQ(c.ref, before);  // the reference is never written in mode 0
}

TEST(H264Units, VectorFarLeftRepeatsTheLeftColumn) {
  Core c(16, 16);
  const std::vector<uint8_t> s = RandomSamples(6);
  ASSERT_EQ(c.Decode(IdrPcm(s)), kH264Ok);
  c.Deliver();
  SliceFields f = PSlice();
  f.deblockIdc = 1;
  BitWriter w = testing::SliceHeader(f);
  w.Ue(0);       // mb_skip_run
  w.Ue(0);       // P_L0_16x16
  w.Se(-64 * 4);  // 64 samples left (the prediction is (0, 0) here)
  w.Se(0);
  w.Ue(0);  // coded_block_pattern 0
  ASSERT_EQ(c.Decode(testing::SliceNal(f, w)), kH264Ok);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(c.cur[size_t(y * 16 + x)], s[size_t(y * 16)]) << x << "," << y;
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(c.cur[size_t(256 + 64 * p + y * 8 + x)], s[size_t(256 + 64 * p + y * 8)]);
}

// A picture of three macroblocks in a row, one I_PCM slice per macroblock:
// every slice is decoded, a lost one is concealed (a copy of the reference,
// mid-grey in an IDR picture) and the picture is reported damaged; a slice
// over decoded macroblocks is not decoded again; a slice of the next picture
// ends the call.
TEST(H264Units, SlicesOfAPicture) {
  struct Slice {
    int firstMb;
    int seed;
    int frameNum = -1;  // -1: the picture's own
  };
  struct Case {
    const char* what;
    bool p;
    std::vector<Slice> slices;
    const char* expect;  // per macroblock: the slice's samples (its index), G grey, R reference
    int damaged;
  };
  const Case cases[] = {
      {"every slice", false, {{0, 1}, {1, 2}, {2, 3}}, "012", 0},
      {"first lost", false, {{1, 2}, {2, 3}}, "G01", 1},
      {"last lost", false, {{0, 1}, {1, 2}}, "01G", 1},
      {"middle lost, P", true, {{0, 1}, {2, 3}}, "0R1", 1},
      {"only the middle, P", true, {{1, 2}}, "R0R", 1},
      {"repeated slice", false, {{0, 1}, {0, 9}, {1, 2}, {2, 3}}, "023", 0},
      {"next picture in the buffer", true, {{0, 1}, {1, 2}, {2, 3}, {0, 4, 2}}, "012", 0},
  };
  for (const Case& k : cases) {
    Core c(48, 16);
    std::string au = Headers(3, 1);
    if (k.p) {
      // An IDR picture first, the reference of the P picture.
      for (int mb = 0; mb < 3; ++mb) {
        SliceFields f;
        f.firstMb = mb;
        BitWriter w = testing::SliceHeader(f);
        Pcm(w, RandomSamples(100 + mb));
        au += testing::SliceNal(f, w);
      }
      ASSERT_EQ(c.Decode(au), kH264Ok) << k.what;
      c.Deliver();
      au.clear();
    }
    std::vector<std::vector<uint8_t>> samples;
    for (const Slice& sl : k.slices) {
      SliceFields f = k.p ? PSlice(sl.frameNum < 0 ? 1 : sl.frameNum) : SliceFields{};
      f.firstMb = sl.firstMb;
      BitWriter w = testing::SliceHeader(f);
      if (k.p) w.Ue(0);  // mb_skip_run
      samples.push_back(RandomSamples(sl.seed));
      Pcm(w, samples.back(), k.p);
      au += testing::SliceNal(f, w);
    }
    const std::vector<uint8_t> ref = c.ref;
    ASSERT_EQ(c.Decode(au), kH264Ok) << k.what;
    EXPECT_EQ(c.last.pictureReady, 1) << k.what;
    EXPECT_EQ(c.last.damaged, k.damaged) << k.what;
    // The picture: Y 48x16, Cb and Cr 24x8 each.
    for (int mb = 0; mb < 3; ++mb) {
      const char e = k.expect[mb];
      for (int i = 0; i < 384; ++i) {
        const int plane = i < 256 ? 0 : (i < 320 ? 1 : 2);
        const int j = plane ? (i - 256 - 64 * (plane - 1)) : i;
        const int n = plane ? 8 : 16;
        const size_t at = plane ? 768 + 192 * size_t(plane - 1) + size_t(j / n) * 24 + size_t(8 * mb + j % n)
                                : size_t(j / n) * 48 + size_t(16 * mb + j % n);
        const int want = e == 'G' ? 128 : (e == 'R' ? ref[at] : samples[size_t(e - '0')][size_t(i)]);
        ASSERT_EQ(c.cur[at], want) << k.what << ": macroblock " << mb << ", sample " << i;
      }
    }
  }
}

// ---- Reference model ------------------------------------------------------------

std::vector<uint8_t> Yuy2Of(const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> out(16 * 16 * 2);
  H264ConvertToYuy2(picture.data(), 16, 16, out.data());
  return out;
}

std::string PSkipAll(int frameNum) {
  SliceFields f = PSlice(frameNum);
  BitWriter w = testing::SliceHeader(f);
  w.Ue(1);
  return testing::SliceNal(f, w);
}

TEST(H264Units, NonReferencePictureIsOutputButNotKept) {
  for (uint32_t mode : {0u, 1u}) {
    Core c(16, 16, mode);
    const std::vector<uint8_t> a = RandomSamples(7), b = RandomSamples(8);
    ASSERT_EQ(c.Decode(IdrPcm(a)), kH264Ok);
    if (!mode) c.Deliver();
    SliceFields f = PSlice(1, 0);  // nal_ref_idc 0
    BitWriter w = testing::SliceHeader(f);
    w.Ue(0);
    Pcm(w, b, true);
    ASSERT_EQ(c.Decode(testing::SliceNal(f, w)), kH264Ok);
    EXPECT_EQ(c.last.pictureReady, 1);
    EXPECT_EQ(c.last.isReference, 0);
    EXPECT_EQ(c.cur, mode ? Yuy2Of(b) : b);
    if (!mode) c.Deliver();
    ASSERT_EQ(c.Decode(PSkipAll(1)), kH264Ok);
    EXPECT_EQ(c.cur, mode ? Yuy2Of(a) : a) << "mode " << mode;
  }
}

TEST(H264Units, AFailedDecodeLeavesTheReference) {
  Core c(32, 16, 1);
  SliceFields f;
  BitWriter w = testing::SliceHeader(f);
  FlatI16(w);
  FlatI16(w);
  ASSERT_EQ(c.Decode(Headers(2, 1) + testing::SliceNal(f, w)), kH264Ok);
  const std::vector<uint8_t> good = c.cur;
  // A P picture that fails at its second macroblock.
  EXPECT_EQ(c.Decode(PSliceBrokenAtItsSecondMacroblock(9)), kH264ErrMbSyntax);
  SliceFields p = PSlice();
  BitWriter skip = testing::SliceHeader(p);
  skip.Ue(2);
  ASSERT_EQ(c.Decode(testing::SliceNal(p, skip)), kH264Ok);
  EXPECT_EQ(c.cur, good);
}

TEST(H264Units, AResetCoreDecodesAsANewOne) {
  // A core made for the pictures' size, and one made for larger ones (its
  // own pictures only partly written).
  for (auto [mode, maxW, maxH] : {std::tuple{0u, 32, 16}, std::tuple{1u, 32, 16}, std::tuple{0u, 64, 48},
                                  std::tuple{1u, 64, 48}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode << ", maximum " << maxW << "x" << maxH);
    Core used(32, 16, mode, maxW, maxH), fresh(32, 16, mode, maxW, maxH);
    // A picture kept as the reference, then one broken off at its second
    // macroblock, with a smaller size of the caller's.
    SliceFields f;
    BitWriter w = testing::SliceHeader(f);
    Pcm(w, RandomSamples(1));
    Pcm(w, RandomSamples(2));
    ASSERT_EQ(used.Decode(Headers(2, 1) + testing::SliceNal(f, w)), kH264Ok);
    used.Deliver();
    ASSERT_EQ(used.Decode(PSliceBrokenAtItsSecondMacroblock(3)), kH264ErrMbSyntax);
    SliceFields p = PSlice();
    H264DecParams small;
    small.width = 16;
    small.height = 16;
    ASSERT_EQ(H264DecSetSize(used.h, small), kH264Ok);

    ASSERT_EQ(H264DecReset(used.h), kH264Ok);
    // The parameter sets are gone.
    BitWriter skip = testing::SliceHeader(p);
    skip.Ue(2);
    const std::string skips = testing::SliceNal(p, skip);
    EXPECT_EQ(used.Decode(skips), kH264ErrNoParameterSets);
    // New ones at the whole size, and pictures of skips: what a new core
    // makes of them (no reference to copy), given the same buffers.
    used.cur = fresh.cur;
    used.ref = fresh.ref;
    for (const std::string& au : {Headers(2, 1) + skips, skips}) {
      ASSERT_EQ(fresh.Decode(au), kH264Ok);
      ASSERT_EQ(used.Decode(au), kH264Ok);
      EXPECT_EQ(used.last.pictureReady, fresh.last.pictureReady);
      EXPECT_EQ(used.last.damaged, fresh.last.damaged);
      EXPECT_EQ(used.cur, fresh.cur);
      used.Deliver();
      fresh.Deliver();
    }
    int width = 0, height = 0;
    H264DecGetCodedSize(used.h, &width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
  }
}

TEST(H264Units, MemoryIsReported) {
  Core c(720, 480, 0, 1024, 768);
  EXPECT_GT(H264DecMemoryUsage(c.h), size_t(1024 * 768 * 3 / 2));
  EXPECT_LT(H264DecMemoryUsage(c.h), size_t(2) << 20);
}

// Arbitrary bytes must never make the core fail other than by a code.
TEST(H264Units, GarbageIsRefusedSafely) {
  std::mt19937 rng(99);
  Core c(64, 48);
  const std::string head = Headers(4, 3);
  for (int i = 0; i < 3000; ++i) {
    std::string junk(size_t(rng() % 200), '\0');
    for (auto& ch : junk) ch = char(rng() % 4 == 0 ? 0 : rng());
    SliceFields f;
    BitWriter w = testing::SliceHeader(f);
    std::string au = (i % 2 ? head : "") + testing::SliceNal(f, w) + junk;
    c.Decode(au);
    c.Decode(junk);
  }
}

}  // namespace
}  // namespace ox::h264
