// AAC-LC core: hand-made frames for every refusal and error code, the
// transports (ADTS with and without CRC, several blocks, ADIF, raw blocks),
// the skipped elements, the stereo tools and the filterbank against a direct
// reference (no other decoder involved), and the constant tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filters/aac/aac_decoder.h"
#include "filters/aac/aac_filterbank.h"
#include "filters/aac/aac_huffman.h"
#include "filters/aac/aac_tables_data.h"
#include "filters/aac/tests/aac_test_util.h"
#include "filters/codec/bit_reader.h"

namespace ox::aac::test {
namespace {

constexpr int k48k = 3;  // sampling frequency index of 48000 Hz
// Fills both the output area and the 64 values behind it, so one pattern shows writes past the end
// as well as writes by a frame that was refused.
constexpr int16_t kGuard = 0x5A5A;

// A decoder with its messages captured.
struct Dec {
  AacDecContext* ctx = nullptr;
  std::string messages;
  // Parameters of the latest Decode call, replaced at the start of the next one. The output
  // pointer in it refers to a buffer local to Decode, so after the call read just the scalar
  // results such as channels, blocks and bytesConsumed.
  AacDecParams last;

  // The configured rate matters for raw blocks; ADTS and ADIF headers bring their own rate index,
  // so tests may pass a deliberately wrong one here.
  explicit Dec(uint32_t rate = 48000, uint32_t options = 0) {
    ctx = AacDecCreate();
    AacDecParams p;
    p.sampleRate = rate;
    EXPECT_EQ(AacDecSetParams(ctx, &p), 1);
    // The lambda captures nothing, which lets it convert to a plain function pointer; the string
    // travels as the user argument. The context therefore holds the address of this object's
    // messages member for as long as it lives.
    AacDecSetMessageSink(
        ctx, [](void* user, const char* m) { static_cast<std::string*>(user)->append(m); }, &messages);
    AacDecSetOptions(ctx, options);
  }
  ~Dec() { AacDecDestroy(ctx); }
  // A copy would destroy the same context twice, and the sink would still append to the string of
  // the first object.
  Dec(const Dec&) = delete;
  Dec& operator=(const Dec&) = delete;

  // Decodes one frame into *out (resized to what was written). The output
  // buffer is outputSize values followed by a guard that must stay intact.
  int Decode(const std::vector<uint8_t>& data, std::vector<int16_t>* out = nullptr,
             uint32_t outputSize = kAacMaxFrameSamples) {
    // A size of 1023 gives 1087 values, of which the last 64 must still hold the guard afterwards.
    // Keeping them inside the vector means a small overrun is reported as a test failure instead
    // of corrupting the heap.
    std::vector<int16_t> buf(size_t(outputSize) + 64, kGuard);
    last = AacDecParams();
    last.data = data.data();
    last.length = uint32_t(data.size());
    last.output = buf.data();
    last.outputSize = outputSize;
    const int r = AacDecDecode(ctx, &last);
    for (size_t i = outputSize; i < buf.size(); ++i) {
      EXPECT_EQ(buf[i], kGuard) << "written past the output buffer at " << i;
    }
    // A refusal has to be all or nothing: no frame is reported and the whole output area keeps its
    // fill. One failure message is enough, hence the break.
    if (r != kAacOk) {
      EXPECT_EQ(last.frameDecoded, 0);
      for (size_t i = 0; i < outputSize; ++i) {
        if (buf[i] != kGuard) {
          ADD_FAILURE() << "output written by a refused frame";
          break;
        }
      }
    } else {
      EXPECT_EQ(last.frameDecoded, 1);
      EXPECT_LE(last.bytesConsumed, data.size());
    }
    // Drops the guard and the unused tail. Four mono blocks leave 4 * 1024 * 1 = 4096 values, one
    // stereo block 2048, and a refused frame gives an empty vector, so callers should check the
    // result code before comparing outputs.
    if (out) {
      buf.resize(r == kAacOk ? size_t(last.blocks) * 1024 * last.channels : 0);
      *out = buf;
    }
    return r;
  }
};

// A silent mono stream: four bands of codebook 1, all zero.
Ics SilentIcs() {
  Ics ics;
  ics.maxSfb = 4;
  ics.SetAll(1);
  return ics;
}

// The third argument of Adts selects the CRC form, here switched off.
std::vector<uint8_t> SilentSceAdts() { return Adts({SceBlock(SilentIcs(), k48k)}, k48k, false, 1); }

TEST(AacSyntaxTest, SilentSceDecodes) {
  Dec d;
  std::vector<int16_t> out;
  const std::vector<uint8_t> frame = SilentSceAdts();
  ASSERT_EQ(d.Decode(frame, &out), kAacOk);
  EXPECT_EQ(d.last.channels, 1);
  EXPECT_EQ(d.last.blocks, 1);
  EXPECT_EQ(d.last.bytesConsumed, frame.size());
  ASSERT_EQ(out.size(), 1024u);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_TRUE(d.messages.empty());
}

// ----- Codes 1 to 6 -----------------------------------------------------------------------

TEST(AacSyntaxTest, UnsupportedToolsAreRefusedWithCodes1To4AndMessages) {
  // Each case changes one field of an otherwise decodable silent stream, so the expected code can
  // only come from that field. The mark functions are captureless lambdas stored as function
  // pointers.
  struct Case {
    const char* name;
    void (*mark)(Ics&);
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"pulse data", [](Ics& ics) { ics.pulse = true; }, kAacErrPulse,
       "Pulse data coding not supported by this decoder\n"},
      {"TNS", [](Ics& ics) { ics.tns = true; }, kAacErrTns, "TNS not supported by this decoder\n"},
      {"noise codebook", [](Ics& ics) { ics.cb[2] = 13; }, kAacErrPns, "PNS not supported by this decoder\n"},
      {"gain control", [](Ics& ics) { ics.gainControl = true; }, kAacErrGainControl,
       "Gain control not supported by this decoder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder per case starts with an empty message string, which is what allows the exact
    // comparison below.
    Dec d;
    Ics ics = SilentIcs();
    c.mark(ics);
    EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), c.code);
    EXPECT_EQ(d.messages, c.message);
  }
}

TEST(AacSyntaxTest, TnsMessageGoesToStderrByDefault) {
  // Uses the plain API because Dec installs a message sink, and the behaviour without one is what
  // is tested here.
  AacDecContext* ctx = AacDecCreate();
  ASSERT_NE(ctx, nullptr);
  AacDecParams p;
  p.sampleRate = 48000;
  AacDecSetParams(ctx, &p);
  Ics ics = SilentIcs();
  ics.tns = true;
  const std::vector<uint8_t> frame = Adts({SceBlock(ics, k48k)}, k48k);
  std::vector<int16_t> out(kAacMaxFrameSamples);
  p.data = frame.data();
  p.length = uint32_t(frame.size());
  p.output = out.data();
  p.outputSize = uint32_t(out.size());
  // The capture brackets just the decode call and is ended before the checks, so that output from
  // the test framework cannot mix with the decoder's message.
  testing::internal::CaptureStderr();
  const int r = AacDecDecode(ctx, &p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, kAacErrTns);
  EXPECT_EQ(err, "TNS not supported by this decoder\n");
  AacDecDestroy(ctx);
}

TEST(AacSyntaxTest, ScaleFactorOutOfRangeIsCode5) {
  {
    Dec d;
    Ics ics = SilentIcs();
    ics.globalGain = 250;
    ics.sfDiff[1] = 10;  // 260
    EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacErrScaleFactor);
    EXPECT_TRUE(d.messages.empty());
  }
  {
    Dec d;
    Ics ics = SilentIcs();
    ics.globalGain = 5;
    ics.sfDiff[0] = -10;  // -5
    EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacErrScaleFactor);
  }
  {
    // Intensity positions accumulate from 0 and must stay within -155..100.
    Dec d;
    Ics l = SilentIcs(), r = SilentIcs();
    r.cb = {1, 15, 15, 1};
    // One difference reaches at most 60, so passing the upper limit of 100 takes two steps: band 1
    // gets position 60, which is accepted, and band 2 gets 120, which is refused.
    r.sfDiff = {0, 60, 60, 0};  // 120
    EXPECT_EQ(d.Decode(Adts({CpeBlock(l, r, true, 0, {}, k48k)}, k48k)), kAacErrScaleFactor);
  }
  {
    Dec d;  // the edges themselves are fine
    Ics ics = SilentIcs();
    // With differences of zero the four bands stay at the global gain itself, so 255 and 0 test
    // both limits of the scale factor range without crossing them.
    ics.globalGain = 255;
    EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacOk);
    ics.globalGain = 0;
    EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacOk);
  }
}

TEST(AacSyntaxTest, ReservedCodebook12IsCode6) {
  Dec d;
  Ics ics = SilentIcs();
  // The reserved codebook sits in the last band, behind three valid ones. Unlike the unsupported
  // tools, this refusal prints nothing.
  ics.cb[3] = 12;
  EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacErrCodebook);
  EXPECT_TRUE(d.messages.empty());
}

// ----- Bounds on outside data ------------------------------------------------

TEST(AacSyntaxTest, AdtsFrameLongerThanTheDataIsCode7) {
  Dec d;
  std::vector<uint8_t> frame = SilentSceAdts();
  // The header still states the old length, one byte more than is present. Nothing is consumed, so
  // a caller can add data and offer the same frame again.
  frame.pop_back();
  EXPECT_EQ(d.Decode(frame), kAacErrTruncated);
  EXPECT_EQ(d.last.bytesConsumed, 0u);
  EXPECT_EQ(d.Decode({0xFF, 0xF1, 0x4C}), kAacErrTruncated);  // shorter than a header
}

TEST(AacSyntaxTest, AdtsFrameLengthBoundsTheBlocks) {
  // aac_frame_length says 9 bytes; the block needs more: reading stops there.
  Dec d;
  std::vector<uint8_t> frame = SilentSceAdts();
  const uint32_t len = 9;
  // The 13-bit length is spread over three bytes: two bits at the bottom of byte 3, eight in byte
  // 4, three at the top of byte 5. For 9 these are 0, 1 and 1 << 5. The masks keep the
  // neighbouring header fields. After the 7-byte header, two bytes remain for the block.
  frame[3] = uint8_t((frame[3] & 0xFC) | (len >> 11));
  frame[4] = uint8_t(len >> 3);
  frame[5] = uint8_t((frame[5] & 0x1F) | ((len & 7) << 5));
  EXPECT_EQ(d.Decode(frame), kAacErrTruncated);
  EXPECT_EQ(d.last.bytesConsumed, 9u);  // the caller can step over it
}

// The start of an SCE (tag 0, global gain 100) and the ics_info of a long
// window with maxSfb bands; the section data comes next.
void WriteSceStart(BitWriter& w, int maxSfb) {
  w.Put(kSce, 3);
  w.Put(0, 4);
  w.Put(100, 8);
  Ics ics;
  ics.maxSfb = maxSfb;
  WriteIcsInfo(w, ics);
}

TEST(AacSyntaxTest, TruncatedRawBlockIsCode7) {
  Dec d;
  Ics ics;
  ics.maxSfb = 20;
  ics.SetAll(11);
  // Values from -3 to 3 make the block long enough that cutting it in half ends well inside the
  // coded data. There is no ADTS header here, so the length passed to the decoder is the sole
  // bound.
  for (int i = 0; i < 200; ++i) ics.q[size_t(i)] = (i % 7) - 3;
  std::vector<uint8_t> block = SceBlock(ics, k48k);
  block.resize(block.size() / 2);
  EXPECT_EQ(d.Decode(block), kAacErrTruncated);
}

TEST(AacSyntaxTest, DataEndingInsideTheSectionsStops) {
  // After max_sfb the data ends: the reader yields zeros (zero-length
  // sections of codebook 0), which must not loop for ever.
  Dec d;
  BitWriter w;
  WriteSceStart(w, 5);
  EXPECT_EQ(d.Decode(w.bytes()), kAacErrTruncated);
}

TEST(AacSyntaxTest, FillCountBeyondTheDataIsCode7) {
  Dec d;
  BitWriter w;
  w.Put(kFil, 3);
  w.Put(15, 4);
  // With the 4-bit count at 15, the next byte is added minus one: 15 + 200 - 1 = 214. The data
  // that follows is far shorter, and the decoder must notice this instead of skipping beyond the
  // buffer.
  w.Put(200, 8);  // 214 bytes
  w.Put(0, 8);
  WriteSce(w, SilentIcs(), k48k);
  WriteEndAndAlign(w);
  EXPECT_EQ(d.Decode(w.bytes()), kAacErrTruncated);
  BitWriter dse;  // the same for a data stream element
  dse.Put(kDse, 3);
  dse.Put(0, 4);
  dse.Put(0, 1);
  // A data stream element adds its second count byte in full, without the minus one of the fill
  // element: 255 + 255 = 510 bytes.
  dse.Put(255, 8);
  dse.Put(255, 8);
  WriteEndAndAlign(dse);
  EXPECT_EQ(d.Decode(dse.bytes()), kAacErrTruncated);
}

TEST(AacSyntaxTest, MaxSfbAboveTheBandTableIsCode8) {
  Dec d;
  Ics ics;
  ics.maxSfb = 50;  // 48 kHz long windows have 49 bands
  ics.SetAll(0);
  EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacErrMaxSfb);
  ics.maxSfb = 49;
  // Changing maxSfb changes the number of bands, so SetAll has to be called again each time before
  // the block is written.
  ics.SetAll(0);
  EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacOk);
  Ics s;
  // Window sequence 2 is eight short windows, which are checked against their own, smaller band
  // count.
  s.windowSequence = 2;
  s.maxSfb = 15;  // 14 short-window bands
  s.SetAll(0);
  EXPECT_EQ(d.Decode(Adts({SceBlock(s, k48k)}, k48k)), kAacErrMaxSfb);
  s.maxSfb = 14;
  s.SetAll(0);
  EXPECT_EQ(d.Decode(Adts({SceBlock(s, k48k)}, k48k)), kAacOk);
  // 8 kHz has 40 long bands.
  Dec d8(8000);
  // 41 bands would be accepted at 48 kHz, where the limit is 49, so this refusal shows that the
  // limit follows the rate index in the header.
  ics.maxSfb = 41;
  ics.SetAll(0);
  EXPECT_EQ(d8.Decode(Adts({SceBlock(ics, 11)}, 11)), kAacErrMaxSfb);
}

TEST(AacSyntaxTest, SectionPastMaxSfbIsCode9) {
  Dec d;
  BitWriter w;
  WriteSceStart(w, 2);
  w.Put(1, 4);
  w.Put(3, 5);  // three bands of two
  // Padding, so that the refusal comes from the section length and not from running out of data,
  // which would give another code.
  w.Put(0, 64);
  WriteEndAndAlign(w);
  EXPECT_EQ(d.Decode(w.bytes()), kAacErrSection);
  // An escaped length that runs past max_sfb too.
  BitWriter e;
  WriteSceStart(e, 40);
  e.Put(0, 4);
  // A length field of 31 means that another 5-bit field follows and is added: 31 + 10 = 41, one
  // more than the 40 bands. The check has to look at the sum, as 31 alone would still fit.
  e.Put(31, 5);
  e.Put(10, 5);  // 41
  e.Put(0, 64);
  WriteEndAndAlign(e);
  EXPECT_EQ(d.Decode(e.bytes()), kAacErrSection);
}

// An SCE with one band of codebook 11 whose first pair is (16 + escape, 0).
std::vector<uint8_t> EscapeBlock(int ones, uint32_t word, int wordBits) {
  BitWriter w;
  WriteSceStart(w, 1);
  w.Put(11, 4);
  w.Put(1, 5);
  // Difference 0 leaves the band's scale factor at the global gain of 100. The three zero bits
  // after it are the flags for pulse data, TNS and gain control.
  PutSfCode(w, 0);
  w.Put(0, 3);
  // Codebook 11 numbers its pairs as y * 17 + z, so 16 * 17 is the pair (16, 0). The value 16
  // announces an escape sequence; z is zero and so has no sign bit.
  PutSpectralCode(w, 11, 16 * 17);
  w.PutBit(0);  // sign of y
  // The escape prefix is a run of ones closed by a zero, and the word after it has ones + 4 bits.
  // The value is 2^(ones + 4) + word.
  for (int i = 0; i < ones; ++i) w.PutBit(1);
  w.PutBit(0);
  w.Put(word, wordBits);
  // The first band at 48 kHz is four lines wide and this codebook codes two at a time, so a second
  // pair is needed to complete it.
  PutSpectralCode(w, 11, 0);  // (0, 0)
  WriteEndAndAlign(w);
  return w.bytes();
}

TEST(AacSyntaxTest, EscapeLongerThan13BitsIsCode10) {
  Dec d;
  EXPECT_EQ(d.Decode(EscapeBlock(8, 0xFFF, 12)), kAacOk);  // 2^12 + 4095 = 8191, the largest
  // Nine ones ask for a 13-bit word, whose smallest value is 2^13 = 8192, already above the limit
  // of 8191. The word itself is zero, so the length of the prefix is what must trigger the
  // refusal.
  EXPECT_EQ(d.Decode(EscapeBlock(9, 0, 13)), kAacErrEscape);
  EXPECT_EQ(d.Decode(EscapeBlock(20, 0, 13)), kAacErrEscape);
}

TEST(AacSyntaxTest, SampleRateWithoutBandTableIsCode11) {
  {
    Dec d;
    for (int idx : {12, 13, 14, 15}) {
      std::vector<uint8_t> frame = SilentSceAdts();
      // The rate index occupies bits 2 to 5 of byte 2; the mask 0xC3 clears those four and keeps
      // the rest.
      frame[2] = uint8_t((frame[2] & 0xC3) | (idx << 2));
      EXPECT_EQ(d.Decode(frame), kAacErrSampleRate) << idx;
      // The frame length is still readable when the rate is not, so the whole frame counts as
      // consumed and the caller can go on to the next.
      EXPECT_EQ(d.last.bytesConsumed, frame.size());
    }
  }
  // These are raw blocks, which carry no rate, so the configured value decides. 7350 Hz has an
  // index in the standard but no band table here, the second matches no index, and zero is no rate
  // at all.
  for (uint32_t rate : {7350u, 12345u, 0u}) {
    Dec d(rate);
    EXPECT_EQ(d.Decode(SceBlock(SilentIcs(), k48k)), kAacErrSampleRate) << rate;
  }
  {
    Dec d;
    std::vector<uint8_t> buf = AdifHeader(13);
    const std::vector<uint8_t> block = SceBlock(SilentIcs(), k48k);
    buf.insert(buf.end(), block.begin(), block.end());
    EXPECT_EQ(d.Decode(buf), kAacErrSampleRate);
  }
}

TEST(AacSyntaxTest, CouplingChannelElementIsCode12) {
  Dec d;
  BitWriter w;
  w.Put(kCce, 3);
  w.Put(0, 60);
  WriteEndAndAlign(w);
  EXPECT_EQ(d.Decode(w.bytes()), kAacErrCce);
}

TEST(AacSyntaxTest, LfeElementIsCode13) {
  Dec d;
  BitWriter w;
  // A valid SCE comes first, so the block has its one channel element and the refusal is due to
  // the LFE that follows.
  WriteSce(w, SilentIcs(), k48k);
  w.Put(kLfe, 3);
  w.Put(0, 4);
  WriteIcs(w, SilentIcs(), false, k48k);
  WriteEndAndAlign(w);
  EXPECT_EQ(d.Decode(Adts({w.bytes()}, k48k)), kAacErrLfe);
}

TEST(AacSyntaxTest, ReservedMsMaskIsCode14) {
  Dec d;
  EXPECT_EQ(d.Decode(Adts({CpeBlock(SilentIcs(), SilentIcs(), true, 3, {}, k48k)}, k48k)), kAacErrMsMask);
}

TEST(AacSyntaxTest, PredictorFlagIsCode15) {
  Dec d;
  Ics ics = SilentIcs();
  ics.predictor = true;
  EXPECT_EQ(d.Decode(Adts({SceBlock(ics, k48k)}, k48k)), kAacErrPredictor);
}

TEST(AacSyntaxTest, BlocksWithoutOneChannelElementAreCode16) {
  Dec d;
  BitWriter two;
  WriteSce(two, SilentIcs(), k48k);
  WriteSce(two, SilentIcs(), k48k);
  WriteEndAndAlign(two);
  EXPECT_EQ(d.Decode(Adts({two.bytes()}, k48k)), kAacErrChannels);
  BitWriter none;
  WriteEndAndAlign(none);
  EXPECT_EQ(d.Decode(Adts({none.bytes()}, k48k)), kAacErrChannels);
  // Blocks of one ADTS frame with different channel counts.
  const std::vector<uint8_t> mono = SceBlock(SilentIcs(), k48k);
  const std::vector<uint8_t> stereo = CpeBlock(SilentIcs(), SilentIcs(), true, 0, {}, k48k);
  EXPECT_EQ(d.Decode(Adts({mono, stereo}, k48k)), kAacErrChannels);
  // Zero bytes read as SCEs: the second one is refused, the loop ends.
  EXPECT_EQ(d.Decode(std::vector<uint8_t>(64, 0)), kAacErrChannels);
}

TEST(AacSyntaxTest, OutputTooSmallIsCode17) {
  Dec d;
  EXPECT_EQ(d.Decode(SilentSceAdts(), nullptr, 1023), kAacErrOutput);
  EXPECT_EQ(d.Decode(SilentSceAdts(), nullptr, 1024), kAacOk);
  const std::vector<uint8_t> stereo = Adts({CpeBlock(SilentIcs(), SilentIcs(), true, 0, {}, k48k)}, k48k);
  EXPECT_EQ(d.Decode(stereo, nullptr, 2047), kAacErrOutput);
  EXPECT_EQ(d.Decode(stereo, nullptr, 2048), kAacOk);
  const std::vector<uint8_t> mono = SceBlock(SilentIcs(), k48k);
  // The first block alone would fit into 2047 values, but the frame needs 2048. Decode also checks
  // that nothing was written, so the room has to be judged for the whole frame before any samples
  // go out.
  EXPECT_EQ(d.Decode(Adts({mono, mono}, k48k), nullptr, 2047), kAacErrOutput);
  EXPECT_EQ(d.Decode(Adts({mono, mono}, k48k), nullptr, 2048), kAacOk);
  EXPECT_EQ(d.Decode(mono, nullptr, 1000), kAacErrOutput);  // raw block
  // No output buffer at all.
  const std::vector<uint8_t> frame = SilentSceAdts();
  AacDecParams p;
  p.data = frame.data();
  p.length = uint32_t(frame.size());
  // The size claims room for 4096 values while the output pointer is left unset, so the pointer
  // must be checked separately from the size.
  p.outputSize = 4096;
  EXPECT_EQ(AacDecDecode(d.ctx, &p), kAacErrOutput);
}

TEST(AacSyntaxTest, BadArgumentsAreCode18) {
  Dec d;
  const std::vector<uint8_t> frame = SilentSceAdts();
  std::vector<int16_t> out(kAacMaxFrameSamples);
  AacDecParams p;
  p.data = frame.data();
  p.length = uint32_t(frame.size());
  p.output = out.data();
  p.outputSize = uint32_t(out.size());
  EXPECT_EQ(AacDecDecode(nullptr, &p), kAacErrArgument);
  EXPECT_EQ(AacDecDecode(d.ctx, nullptr), kAacErrArgument);
  // From here each step spoils one argument after restoring the previous one, so every refusal has
  // a single cause.
  p.length = 0;
  EXPECT_EQ(AacDecDecode(d.ctx, &p), kAacErrArgument);
  p.length = uint32_t(frame.size());
  p.data = nullptr;
  EXPECT_EQ(AacDecDecode(d.ctx, &p), kAacErrArgument);
  // Setting parameters on a null context and destroying one report 1, the same value as success;
  // AacDecDecode is the call that reports a null context as an error.
  EXPECT_EQ(AacDecSetParams(nullptr, &p), 1);
  EXPECT_EQ(AacDecDestroy(nullptr), 1);
  EXPECT_STRNE(AacDecResultName(kAacErrArgument), "unknown");
}

TEST(AacSyntaxTest, EveryResultCodeHasAName) {
  // The upper bound is the highest code, so a code added after kAacErrArgument needs this loop
  // extended.
  for (int code = 0; code <= kAacErrArgument; ++code) EXPECT_STRNE(AacDecResultName(code), "unknown") << code;
  EXPECT_STREQ(AacDecResultName(99), "unknown");
}

// ----- Transports and skipped elements -------------------------------------

// Four different loud mono blocks (random values, codebook 11).
std::vector<std::vector<uint8_t>> LoudBlocks(int count, int sfIndex, std::vector<Ics>* icsOut = nullptr) {
  // The fixed seed makes repeated calls return the same blocks.
  // DataProgramAndFillElementsAreSkipped repeats these draws by hand, so a change to the seed, the
  // gain, the band count or the draw order must be made there too.
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < count; ++i) {
    Ics ics;
    ics.globalGain = 150;
    // Alternating the window shape makes neighbouring blocks overlap with different shapes, so a
    // block decoded out of order or skipped changes the samples.
    ics.windowShape = i & 1;
    ics.maxSfb = 30;
    ics.SetAll(11);
    // Values run from -20 to 20. Those of magnitude 16 and above need escape sequences in codebook
    // 11.
    for (int k = 0; k < 400; ++k) ics.q[size_t(k)] = int(rng() % 41) - 20;
    blocks.push_back(SceBlock(ics, sfIndex));
    if (icsOut) icsOut->push_back(ics);
  }
  return blocks;
}

std::vector<int16_t> DecodeEach(const std::vector<std::vector<uint8_t>>& frames, uint32_t rate = 48000) {
  // One decoder serves all the frames, so the overlap carries from each to the next and the result
  // is a continuous signal. Calling this with a single frame gives the output of a decoder that
  // starts from silence.
  Dec d(rate);
  std::vector<int16_t> all, out;
  for (const auto& f : frames) {
    EXPECT_EQ(d.Decode(f, &out), kAacOk);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

TEST(AacSyntaxTest, CrcWordsAreSkipped) {
  const auto blocks = LoudBlocks(3, k48k);
  std::vector<std::vector<uint8_t>> plain, crc;
  for (const auto& b : blocks) {
    plain.push_back(Adts({b}, k48k, false));
    crc.push_back(Adts({b}, k48k, true));
  }
  const std::vector<int16_t> a = DecodeEach(plain), b = DecodeEach(crc);
  // Without the size check, two decodes that both failed would compare equal as empty vectors.
  ASSERT_EQ(a.size(), 3u * 1024);
  EXPECT_EQ(a, b);
}

TEST(AacSyntaxTest, EveryBlockOfAnAdtsFrameIsDecoded) {
  const auto blocks = LoudBlocks(4, k48k);
  std::vector<std::vector<uint8_t>> single;
  for (const auto& b : blocks) single.push_back(Adts({b}, k48k));
  // The expected signal comes from one block per frame. Packing the same blocks together must
  // change nothing, which requires the overlap to pass from block to block inside a frame too.
  const std::vector<int16_t> expected = DecodeEach(single);
  for (bool crc : {false, true}) {
    Dec d;
    std::vector<int16_t> out;
    const std::vector<uint8_t> frame = Adts(blocks, k48k, crc);
    ASSERT_EQ(d.Decode(frame, &out), kAacOk) << crc;
    EXPECT_EQ(d.last.blocks, 4);
    EXPECT_EQ(d.last.channels, 1);
    EXPECT_EQ(d.last.bytesConsumed, frame.size());
    EXPECT_EQ(out, expected) << crc;
  }
  // Two blocks, then two more.
  Dec d;
  std::vector<int16_t> a, b;
  ASSERT_EQ(d.Decode(Adts({blocks[0], blocks[1]}, k48k), &a), kAacOk);
  ASSERT_EQ(d.Decode(Adts({blocks[2], blocks[3]}, k48k), &b), kAacOk);
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(a, expected);
}

TEST(AacSyntaxTest, RawBlocksUseTheConfiguredRate) {
  // 44100 Hz is index 4; a block using all 49 bands of its table.
  std::mt19937 rng(3);
  Ics ics;
  ics.globalGain = 140;
  ics.maxSfb = 49;
  ics.SetAll(5);
  for (int k = 0; k < 1024; ++k) ics.q[size_t(k)] = int(rng() % 9) - 4;
  const std::vector<uint8_t> block = SceBlock(ics, 4);
  const std::vector<int16_t> raw = DecodeEach({block, block}, 44100);
  // DecodeEach is left at its default of 48000 Hz, so this also shows that the index in the ADTS
  // header overrides the configured rate.
  const std::vector<int16_t> adts = DecodeEach({Adts({block}, 4), Adts({block}, 4)});
  EXPECT_EQ(raw, adts);
  Dec other(32000);  // 51 bands there: a different reading
  std::vector<int16_t> out;
  const int r = other.Decode(block, &out);
  // Whether the wrong band table leads to a refusal or just to other samples depends on the data,
  // so both are accepted. Equal samples would mean that the configured rate was ignored.
  EXPECT_TRUE(r != kAacOk || out != std::vector<int16_t>(raw.begin(), raw.begin() + 1024));
}

TEST(AacSyntaxTest, AdifHeaderGivesTheRate) {
  const auto blocks = LoudBlocks(3, k48k);
  std::vector<std::vector<uint8_t>> adts;
  for (const auto& b : blocks) adts.push_back(Adts({b}, k48k));
  const std::vector<int16_t> expected = DecodeEach(adts);
  for (bool copyright : {false, true}) {
    Dec d(8000);  // configured wrongly: the ADIF header's index wins
    std::vector<int16_t> all, out;
    std::vector<uint8_t> first = AdifHeader(k48k, copyright);
    const size_t headerSize = first.size();
    first.insert(first.end(), blocks[0].begin(), blocks[0].end());
    ASSERT_EQ(d.Decode(first, &out), kAacOk);
    EXPECT_EQ(d.last.bytesConsumed, headerSize + blocks[0].size());
    all = out;
    for (size_t i = 1; i < blocks.size(); ++i) {
      // The remaining blocks have no header of their own. They decode correctly only if the rate
      // taken from the ADIF header stays in force after the first call.
      ASSERT_EQ(d.Decode(blocks[i], &out), kAacOk);
      all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(all, expected);
  }
}

TEST(AacSyntaxTest, DataProgramAndFillElementsAreSkipped) {
  const auto blocks = LoudBlocks(1, k48k);
  Ics ics;
  ics.globalGain = 150;
  ics.maxSfb = 30;
  ics.SetAll(11);
  // Rebuilds the first block of LoudBlocks: same seed, same first 400 draws, window shape left at
  // its default. The generator must be used for these values before the filler bytes below, or the
  // comparison at the end no longer holds.
  std::mt19937 rng(7);
  for (int k = 0; k < 400; ++k) ics.q[size_t(k)] = int(rng() % 41) - 20;
  BitWriter w;
  // data_stream_element: byte aligned, 300 bytes (count with escape).
  w.Put(kDse, 3);
  w.Put(1, 4);
  w.Put(1, 1);
  // 255 plus the second count byte 45 gives the 300 bytes. The flag bit before it asks for byte
  // alignment, so the Align call must stay between the count and the payload.
  w.Put(255, 8);
  w.Put(45, 8);
  w.Align();
  for (int i = 0; i < 300; ++i) w.Put(uint32_t(rng() & 0xFF), 8);
  // program_config_element with a comment.
  w.Put(kPce, 3);
  WritePce(w, 7, "a comment");
  // fill_element with an SBR payload (extension type 13), count escaped.
  w.Put(kFil, 3);
  w.Put(15, 4);
  // 15 + 30 - 1 = 44 bytes: the 4-bit extension type, 43 whole bytes and 4 closing bits. If the
  // decoder skipped a different amount, it would read the following SCE from the wrong bit.
  w.Put(30, 8);  // 44 bytes
  w.Put(13, 4);
  for (int i = 0; i < 43; ++i) w.Put(uint32_t(rng() & 0xFF), 8);
  w.Put(rng() & 0xF, 4);
  WriteSce(w, ics, k48k);
  // fill data, and a data element payload inside a fill element.
  w.Put(kFil, 3);
  // Three bytes: two 4-bit fields and 16 bits of fill. The next element counts five: two 4-bit
  // fields, a length byte of 3 and its three data bytes.
  w.Put(3, 4);
  w.Put(1, 4);
  w.Put(0, 4);
  w.Put(0xA5A5, 16);
  w.Put(kFil, 3);
  w.Put(5, 4);
  w.Put(2, 4);
  w.Put(0, 4);
  w.Put(3, 8);
  w.Put(0x123456, 24);
  WriteEndAndAlign(w);
  Dec d;
  std::vector<int16_t> out;
  ASSERT_EQ(d.Decode(Adts({w.bytes()}, k48k), &out), kAacOk);
  // Matching samples show that the elements were stepped over to the exact bit; the counters below
  // show that they were seen at all.
  EXPECT_EQ(out, DecodeEach({Adts({blocks[0]}, k48k)}));
  const AacDecStats* st = AacDecGetStats(d.ctx);
  EXPECT_EQ(st->dataElements, 1u);
  EXPECT_EQ(st->pceElements, 1u);
  EXPECT_EQ(st->fillElements, 3u);
}

TEST(AacSyntaxTest, SetParamsClearsTheOverlap) {
  const auto blocks = LoudBlocks(2, k48k);
  Dec d;
  std::vector<int16_t> a, b;
  ASSERT_EQ(d.Decode(Adts({blocks[0]}, k48k), &a), kAacOk);
  AacDecParams p;
  p.sampleRate = 48000;
  // The rate is unchanged, yet the call must still drop the state of the first block. The second
  // block then sounds as if it were the first one given to a new decoder.
  AacDecSetParams(d.ctx, &p);
  ASSERT_EQ(d.Decode(Adts({blocks[1]}, k48k), &b), kAacOk);
  EXPECT_EQ(b, DecodeEach({Adts({blocks[1]}, k48k)}));
}

// ----- The signal path against the reference filterbank ----------------------

// Our samples against the reference, truncated and clipped: exact, except
// next to an integer, where the two pipelines' rounding may differ by one.
void ExpectMatchesReference(const std::vector<int16_t>& ours, const std::vector<Real>& ref, size_t stride,
                            size_t offset, const std::string& what) {
  ASSERT_EQ(ours.size(), ref.size() * stride);
  int bad = 0;
  for (size_t n = 0; n < ref.size(); ++n) {
    const int expected = ToPcm(ref[n]);
    const int got = ours[n * stride + offset];
    if (got == expected) continue;
    // Truncation turns a tiny difference near an integer into a whole step: a reference of
    // 99.9999999 gives 99 while our 100.0000001 gives 100. A difference of one is accepted only
    // within 1e-6 of an integer; at 99.5 it counts as an error.
    const Real frac = ref[n] - std::floor(ref[n]);
    const bool nearInteger = frac < 1e-6L || frac > 1 - 1e-6L;
    if (nearInteger && std::abs(got - expected) <= 1) continue;
    // Reports the first four mismatches in detail and goes on counting, so a broken frame does not
    // flood the log with a thousand lines.
    if (++bad < 5) ADD_FAILURE() << what << " sample " << n << ": " << got << " vs " << double(ref[n]);
  }
  EXPECT_EQ(bad, 0) << what;
}

struct FrameDesc {
  // 0 is a long window, 1 a start window, 2 eight short windows and 3 a stop window.
  int seq;
  int shape;
  // Non-zero just for eight-short frames, where it decides which windows share their codebooks and
  // scale factors.
  int grouping;
  int gain;
  // Applies to codebook 11 bands; the others use the largest value of their codebook. Rare escape
  // values go beyond it.
  int maxValue;  // values drawn from -maxValue..maxValue
};

Ics RandomIcs(const FrameDesc& f, int sfIndex, std::mt19937& rng) {
  Ics ics;
  ics.windowSequence = f.seq;
  ics.windowShape = f.shape;
  ics.grouping = f.grouping;
  ics.globalGain = f.gain;
  ics.maxSfb = f.seq == 2 ? T::kNumSwbShort[sfIndex] : T::kNumSwbLong[sfIndex];
  ics.SetAll(11);
  for (size_t i = 0; i < ics.cb.size(); ++i) {
    const uint32_t r = rng() % 16;
    // Out of 16 draws, two each select codebooks 0, 1, 4, 6, 8 and 10 and four select 11, so
    // empty, four-value, two-value and escape bands all mix within a frame.
    ics.cb[i] = r < 2 ? 0 : r < 4 ? 1 : r < 6 ? 4 : r < 8 ? 6 : r < 10 ? 8 : r < 12 ? 10 : 11;
    // Differences of -2 to 2 add up from the global gain across the bands. The gains in kSequence
    // lie well inside 0..255 to leave this random walk room.
    ics.sfDiff[i] = int(rng() % 5) - 2;
  }
  const uint16_t* off = SwbOffsets(sfIndex, f.seq == 2);
  const std::vector<int> lens = ics.GroupLens();
  const int winLen = f.seq == 2 ? 128 : 1024;
  int win = 0;
  for (size_t g = 0; g < lens.size(); ++g) {
    for (int b = 0; b < ics.maxSfb; ++b) {
      const int cb = ics.cb[g * size_t(ics.maxSfb) + size_t(b)];
      const int lav = cb == 0 ? 0 : cb == 11 ? f.maxValue : T::kSpectralCodebooks[cb].lav;
      for (int wi = 0; wi < lens[g]; ++wi) {
        for (int k = off[b]; k < off[b + 1]; ++k) {
          // 2 * lav + 1 outcomes shifted down by lav cover -lav..lav evenly. Empty bands stay at
          // zero and take no draw.
          int v = lav ? int(rng() % uint32_t(2 * lav + 1)) - lav : 0;
          // About one value in fifty becomes a large escape of magnitude 17 to 17 + 8174 = 8191,
          // the largest that can be coded.
          if (cb == 11 && rng() % 50 == 0) v = (rng() & 1 ? 1 : -1) * int(17 + rng() % 8175);
          // Coefficients are stored window by window, 128 per short window, while codebooks are
          // stored per group and band. That is why the window counter runs on across the groups.
          ics.q[size_t((win + wi) * winLen + k)] = v;
        }
      }
    }
    win += lens[g];
  }
  return ics;
}

// The order follows the allowed transitions, long, start, short, stop, long, since the halves of
// neighbouring windows only fit together that way. Shapes change along the way so that the two
// halves of a window often differ in shape. Frames depend on their predecessors through the
// overlap, so inserting a row affects the following frame too.
const std::vector<FrameDesc> kSequence = {
    {0, 1, 0, 130, 20},  {1, 0, 0, 128, 16},  {2, 1, 0x5A, 126, 16}, {2, 0, 0x00, 124, 16},
    {3, 1, 0, 128, 16},  {0, 0, 0, 132, 16},  {1, 1, 0, 130, 16},    {2, 1, 0x7F, 130, 16},
    {3, 0, 0, 128, 16},  {0, 1, 0, 190, 200},  // loud: clips
    {0, 0, 0, 120, 16},
};

TEST(AacFilterbankTest, MonoMatchesTheDirectReference) {
  for (int sfIndex : {3, 11, 0}) {
    std::mt19937 rng(uint32_t(100 + sfIndex));
    Dec d(T::kSampleRates[sfIndex]);
    // Keeps the reference's own overlap, so Synth has to be called once for each decoded frame and
    // in the same order.
    RefChannel ref;
    int clipHigh = 0, clipLow = 0;
    for (size_t i = 0; i < kSequence.size(); ++i) {
      const Ics ics = RandomIcs(kSequence[i], sfIndex, rng);
      std::vector<int16_t> out;
      ASSERT_EQ(d.Decode(Adts({SceBlock(ics, sfIndex)}, sfIndex), &out), kAacOk);
      const std::vector<Real> expected = ref.Synth(ics.windowSequence, ics.windowShape, Dequantise(ics, sfIndex));
      ExpectMatchesReference(out, expected, 1, 0,
                             "rate index " + std::to_string(sfIndex) + " frame " + std::to_string(i));
      for (int16_t v : out) {
        clipHigh += v == 32767;
        clipLow += v == -32768;
      }
    }
    // Make sure the random data really reached both clipping limits and the escape path; otherwise
    // a matching result would say nothing about them.
    EXPECT_GT(clipHigh, 0);
    EXPECT_GT(clipLow, 0);
    EXPECT_GT(AacDecGetStats(d.ctx)->escapes, 0u);
  }
}

// Applies M/S and intensity stereo to reference spectra as the standard says.
void RefStereo(const Ics& l, const Ics& r, int msMask, const std::vector<int>& msUsed, int sfIndex, bool ffmpegSign,
               std::vector<Real>* ls, std::vector<Real>* rs) {
  const bool shortWin = l.windowSequence == 2;
  const uint16_t* off = SwbOffsets(sfIndex, shortWin);
  const int winLen = shortWin ? 128 : 1024;
  const std::vector<int> lens = l.GroupLens();
  int win = 0;
  // The intensity position is a running sum over the whole frame and does not restart at a new
  // group. Bands with other codebooks leave it alone: differences 3 and -4 give positions 3 and
  // -1.
  int isPos = 0;
  for (size_t g = 0; g < lens.size(); ++g) {
    for (int b = 0; b < l.maxSfb; ++b) {
      const size_t i = g * size_t(l.maxSfb) + size_t(b);
      const bool used = msMask == 2 || (msMask == 1 && msUsed[i]);
      const int cb = r.cb[i];
      if (cb == 14 || cb == 15) isPos += r.sfDiff[i];
      for (int wi = 0; wi < lens[g]; ++wi) {
        for (int k = off[b]; k < off[b + 1]; ++k) {
          const size_t at = size_t((win + wi) * winLen + k);
          // Intensity takes precedence over M/S: the right channel is derived from the left, which
          // stays untouched. Codebook 15 is in phase and 14 inverted, and a set M/S flag turns the
          // sign round. Position 4 scales by 0.5^(0.25 * 4) = 0.5.
          if (cb == 14 || cb == 15) {
            Real sign = cb == 15 ? 1 : -1;
            if (msMask == 1 && msUsed[i]) sign = -sign;
            // With mask 2 there are no flags per band. The option treats this as a set flag
            // everywhere and inverts the sign; without it the sign stays as the codebook gives it.
            if (msMask == 2 && ffmpegSign) sign = -sign;
            (*rs)[at] = (*ls)[at] * sign * std::pow(0.5L, 0.25L * isPos);
          } else if (used) {
            // Both inputs are copied first because the left value is overwritten before the right
            // one is computed. 3 and 1 become 4 and 2.
            const Real a = (*ls)[at], c = (*rs)[at];
            (*ls)[at] = a + c;
            (*rs)[at] = a - c;
          }
        }
      }
    }
    win += lens[g];
  }
}

TEST(AacFilterbankTest, StereoToolsMatchTheReference) {
  const int sfIndex = k48k;
  for (bool ffmpegSign : {false, true}) {
    std::mt19937 rng(55);
    Dec d(48000, ffmpegSign ? kAacOptFfmpegIntensitySign : 0);
    RefChannel refL, refR;
    int intensityFrames = 0;
    for (size_t i = 0; i < kSequence.size(); ++i) {
      const FrameDesc& f = kSequence[i];
      // Frames 3 and 7 give each channel its own window data. Their shapes are made to differ, so
      // a decoder using the left channel's window for both would fail.
      const bool common = i % 4 != 3;
      Ics l = RandomIcs(f, sfIndex, rng);
      FrameDesc fr = f;
      if (!common) fr.shape ^= 1;
      Ics r = RandomIcs(fr, sfIndex, rng);
      const int msMask = common ? int(i % 3) : 0;  // 0, 1, 2
      std::vector<int> msUsed(l.cb.size());
      for (int& u : msUsed) u = int(rng() & 1);
      if (common) {
        // Intensity in some upper bands of the right channel, positions
        // within -155..100 (first difference from 0).
        for (size_t k = 0; k < r.cb.size(); ++k) {
          // The remainder is the band number inside its group, so this picks about a third of the
          // upper half of the bands in every group.
          if (k % size_t(r.maxSfb) >= size_t(r.maxSfb) / 2 && rng() % 3 == 0) {
            // The random coefficients already drawn for this band stay in r.q. They do no harm, as
            // RefStereo overwrites the right spectrum there.
            r.cb[k] = 14 + int(rng() & 1);
            r.sfDiff[k] = int(rng() % 9) - 4;
          }
        }
      }
      std::vector<int16_t> out;
      ASSERT_EQ(d.Decode(Adts({CpeBlock(l, r, common, msMask, msUsed, sfIndex)}, sfIndex), &out), kAacOk) << i;
      ASSERT_EQ(d.last.channels, 2);
      std::vector<Real> ls = Dequantise(l, sfIndex), rs = Dequantise(r, sfIndex);
      if (common) RefStereo(l, r, msMask, msUsed, sfIndex, ffmpegSign, &ls, &rs);
      const std::vector<Real> el = refL.Synth(l.windowSequence, l.windowShape, ls);
      const std::vector<Real> er = refR.Synth(r.windowSequence, r.windowShape, rs);
      const std::string what = std::string(ffmpegSign ? "ffmpeg sign" : "standard") + " frame " + std::to_string(i);
      // Samples are interleaved, left first, so both comparisons step by two and start at 0 and 1.
      ExpectMatchesReference(out, el, 2, 0, what + " left");
      ExpectMatchesReference(out, er, 2, 1, what + " right");
      if (AacDecGetStats(d.ctx)->lastFrameFlags & kAacFlagMsAllWithIntensity) ++intensityFrames;
    }
    // The two sign conventions differ just where mask 2 meets intensity bands. Without such a
    // frame both passes of the outer loop would test the same thing.
    EXPECT_GT(intensityFrames, 0);
    const AacDecStats* st = AacDecGetStats(d.ctx);
    EXPECT_GT(st->msMask[1], 0u);
    EXPECT_GT(st->msMask[2], 0u);
    EXPECT_GT(st->codebookBands[14], 0u);
    EXPECT_GT(st->codebookBands[15], 0u);
    EXPECT_GT(st->commonWindow[0], 0u);
  }
}

TEST(AacFilterbankTest, SecondFrameOutputsTheKeptOverlap) {
  // One coefficient, then silence: the second frame is the first one's
  // falling half, the value 100.7 style truncation included.
  for (int shape : {0, 1}) {
    Ics ics;
    ics.globalGain = 160;
    ics.windowShape = shape;
    ics.maxSfb = 10;
    ics.SetAll(11);
    ics.q[37] = 5;
    ics.q[38] = -3;
    // Keeps the gain, window shape and bands of the first frame, so the coefficients are the sole
    // difference and the second output comes entirely from the overlap.
    Ics silent = ics;
    silent.q.assign(1024, 0);
    Dec d;
    RefChannel ref;
    for (const Ics* f : {&ics, &silent}) {
      std::vector<int16_t> out;
      ASSERT_EQ(d.Decode(Adts({SceBlock(*f, k48k)}, k48k), &out), kAacOk);
      ExpectMatchesReference(out, ref.Synth(0, shape, Dequantise(*f, k48k)), 1, 0, "shape " + std::to_string(shape));
    }
  }
}

TEST(AacFilterbankTest, BothBuildsGiveTheSameSamples) {
  // The baseline and (on CPUs that have it) the AVX2 build of the filterbank.
  std::mt19937 rng(9);
  Dec a, b;
  // Decoder a keeps the filterbank chosen by default, which is printed so that a log shows what
  // was compared with the baseline.
  AacDecUseFilterbank(b.ctx, BaselineFilterbank());
  std::printf("[ filterbank ] in use: %s\n", AacDecFilterbank(a.ctx).name);
  for (size_t i = 0; i < kSequence.size(); ++i) {
    const Ics l = RandomIcs(kSequence[i], k48k, rng), r = RandomIcs(kSequence[i], k48k, rng);
    const std::vector<uint8_t> frame = Adts({CpeBlock(l, r, true, 2, {}, k48k)}, k48k);
    std::vector<int16_t> oa, ob;
    ASSERT_EQ(a.Decode(frame, &oa), kAacOk);
    ASSERT_EQ(b.Decode(frame, &ob), kAacOk);
    // Equality is exact, with no allowance near integers: a build that rounds differently, for
    // example through another order of operations, can fail here.
    EXPECT_EQ(oa, ob) << i;
  }
}

TEST(AacFilterbankTest, FrameRefusedForRoomDecodesAgainFromTheSameOverlap) {
  // A caller whose buffer is nearly full gets code 17 and offers the frame
  // again with room (the decoder object does): the refused attempt must not
  // have moved the overlap on, or the retry adds it twice.
  std::mt19937 rng(17);
  for (bool adts : {true, false}) {
    Dec a, b;
    for (size_t i = 0; i < kSequence.size(); ++i) {
      const Ics l = RandomIcs(kSequence[i], k48k, rng), r = RandomIcs(kSequence[i], k48k, rng);
      const std::vector<uint8_t> block = CpeBlock(l, r, true, 2, {}, k48k);
      const std::vector<uint8_t> frame = adts ? Adts({block}, k48k) : block;
      std::vector<int16_t> oa, ob;
      ASSERT_EQ(a.Decode(frame, &oa), kAacOk);
      // A stereo block needs 2048 values, so 1500 forces the refusal on each frame. Decoder a
      // never meets one and serves as the reference, and an error in the overlap would show in
      // this frame or the next.
      ASSERT_EQ(b.Decode(frame, nullptr, 1500), kAacErrOutput);
      ASSERT_EQ(b.Decode(frame, &ob), kAacOk);
      EXPECT_EQ(oa, ob) << (adts ? "ADTS" : "raw") << " frame " << i;
    }
  }
}

// ----- Tables -----------------------------------------------------------------

TEST(AacTablesTest, EveryScaleFactorCodewordDecodes) {
  // The bits after the codeword are once all zeros and once all ones. Neither the value nor the
  // length may depend on them, even though the lookup reads ahead.
  for (int fill : {0, 1}) {
    for (int i = 0; i < 121; ++i) {
      BitWriter w;
      w.Put(T::kSfCodes[i].code, T::kSfCodes[i].len);
      for (int k = 0; k < 40; ++k) w.PutBit(fill);
      BitWindow bits(w.bytes().data(), w.bytes().size(), 0);
      // Entry i stands for the difference i - 60, so the 121 codewords cover -60 to 60.
      EXPECT_EQ(DecodeSf(bits), i - 60);
      EXPECT_EQ(bits.Position(), T::kSfCodes[i].len) << i;
    }
  }
}

TEST(AacTablesTest, EverySpectralCodewordDecodes) {
  for (int cb = 1; cb <= 11; ++cb) {
    const T::SpectralCodebook& book = T::kSpectralCodebooks[cb];
    // The start table needs an entry past the last codebook, since the size of each one is taken
    // from the start of the next.
    const int entries = T::kSpectralCodeStart[cb + 1] - T::kSpectralCodeStart[cb];
    for (int fill : {0, 1}) {
      for (int idx = 0; idx < entries; ++idx) {
        const T::HuffCode& c = T::kSpectralCodes[T::kSpectralCodeStart[cb] + idx];
        BitWriter w;
        w.Put(c.code, c.len);
        for (int k = 0; k < 40; ++k) w.PutBit(fill);
        codec::BitReader br(w.bytes().data(), w.bytes().size());
        int len = 0;
        const T::SpectralHuffEntry* e = LookupSpectral(br.Peek(32), T::kSpectralHuff + book.offset, &len);
        ASSERT_EQ(len, c.len) << "cb " << cb << " index " << idx;
        // The index is a number in base mod with the first value as its highest digit, so the
        // digits come out from the last value backwards. In codebook 11, 272 gives 272 % 17 = 0
        // and then 272 / 17 = 16, the pair (16, 0).
        int rest = idx, nonzero = 0;
        for (int j = book.dim - 1; j >= 0; --j) {
          EXPECT_EQ(e->v[j], rest % book.mod - book.off) << "cb " << cb << " index " << idx;
          nonzero += e->v[j] != 0;
          rest /= book.mod;
        }
        // In unsigned codebooks aux tells how many sign bits follow the codeword, one for each
        // non-zero value. Signed codebooks carry the sign in the value and need none.
        EXPECT_EQ(e->aux, book.unsignedValues ? nonzero : 0);
      }
    }
  }
}

TEST(AacTablesTest, BandTablesAreConsistent) {
  for (int i = 0; i < T::kNumSfIndices; ++i) {
    EXPECT_EQ(T::kSwbOffsetLong[i][0], 0);
    EXPECT_EQ(T::kSwbOffsetLong[i][T::kNumSwbLong[i]], 1024);
    for (int b = 0; b < T::kNumSwbLong[i]; ++b) {
      EXPECT_LT(T::kSwbOffsetLong[i][b], T::kSwbOffsetLong[i][b + 1]);
      // Codebooks that code four values at a time must fill a band exactly, so long band edges
      // have to be multiples of four.
      EXPECT_EQ(T::kSwbOffsetLong[i][b] % 4, 0);
    }
    EXPECT_EQ(T::kSwbOffsetShort[i][T::kNumSwbShort[i]], 128);
    for (int b = 0; b < T::kNumSwbShort[i]; ++b) EXPECT_LT(T::kSwbOffsetShort[i][b], T::kSwbOffsetShort[i][b + 1]);
  }
  EXPECT_EQ(T::kSampleRates[4], 44100u);
}

TEST(AacTablesTest, WindowsMatchTheirFormulas) {
  const struct {
    const double* table;
    int n;
    int shape;
  } windows[] = {{T::kSineLong, 2048, 0}, {T::kSineShort, 256, 0}, {T::kKbdLong, 2048, 1}, {T::kKbdShort, 256, 1}};
  for (const auto& w : windows) {
    const std::vector<Real> ref = Window(w.n, w.shape);
    // The tables hold just the rising half of each window, n / 2 values.
    for (int i = 0; i < w.n / 2; ++i) {
      EXPECT_NEAR(w.table[i], double(ref[size_t(i)]), 1e-14) << w.n << " " << w.shape << " " << i;
      // Princen-Bradley: w(n)^2 + w(n + N/2)^2 = 1.
      const double a = w.table[i], b = w.table[w.n / 2 - 1 - i];
      EXPECT_NEAR(a * a + b * b, 1.0, 1e-14);
    }
  }
}

TEST(AacTablesTest, PowersAreExact) {
  for (int q = 0; q < 8192; ++q) {
    const long double ref = std::pow((long double)q, 4.0L / 3);
    // The tolerance is relative, about one rounding step of a double. For q = 0 it is zero, so
    // that entry must be exactly 0. The range ends at 8191, the largest value an escape can give.
    EXPECT_NEAR(T::kPow43[q], double(ref), double(ref) * 2.3e-16) << q;
  }
  // Scale factor 100 means a gain of 1, and every four steps double it: 104 gives 2 and 96 gives
  // 0.5.
  for (int sf = 0; sf < 256; ++sf) EXPECT_DOUBLE_EQ(T::kGain[sf], std::pow(2.0, 0.25 * (sf - 100)));
  for (int pos = T::kIsPosMin; pos <= T::kIsPosMax; ++pos) {
    // Positions can be negative, so the table is indexed from its lowest one. Position 0 gives 1
    // and position 4 gives 0.5.
    EXPECT_DOUBLE_EQ(T::kIntensity[pos - T::kIsPosMin], std::pow(0.5, 0.25 * pos));
  }
}

}  // namespace
}  // namespace ox::aac::test
