// AAC-LC core against Debian's ffmpeg: the fixture (make_streams.py) encodes
// ADTS streams with ffmpeg's native encoder (TNS and PNS off, M/S and
// intensity on) at all twelve rates, mono and stereo, and decodes each with
// ffmpeg to float PCM. Every frame must align one to one, every sample be
// within 2 LSB of ffmpeg's float output scaled to 16 bits, the RMS difference
// at most 1 LSB, and where ffmpeg's output is beyond full scale ours must be
// exactly 32767 or -32768.
//
// ffmpeg's decoder inverts intensity bands in a CPE with ms_mask_present 2;
// the standard does not (faad agrees with it). The comparison
// with ffmpeg therefore runs with kAacOptFfmpegIntensitySign; the default,
// standard decoding must give the same samples on every other frame, and on
// those frames it is checked against faad where the fixture has its decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "filters/aac/aac_decoder.h"
#include "filters/aac/aac_tables_data.h"
#include "tests/support/test_support.h"

namespace ox::aac {
namespace {

struct StreamInfo {
  std::string name;
  uint32_t rate = 0;
  int channels = 0;
  int bitrate = 0;
  std::string kind;
};

std::vector<StreamInfo> LoadManifest() {
  std::vector<StreamInfo> out;
  std::istringstream in(ox::test::ReadFile(ox::test::DataPath("aac/manifest.tsv")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream f(line);
    StreamInfo s;
    f >> s.name >> s.rate >> s.channels >> s.bitrate >> s.kind;
    out.push_back(s);
  }
  return out;
}

std::vector<uint8_t> ReadBytes(const std::string& name) {
  const std::string s = ox::test::ReadFile(ox::test::DataPath("aac/" + name));
  return std::vector<uint8_t>(s.begin(), s.end());
}

bool ReadFloats(const std::string& name, std::vector<float>* out) {
  std::string s;
  try {
    s = ox::test::ReadFile(ox::test::DataPath("aac/" + name));
  } catch (...) {
    return false;
  }
  out->resize(s.size() / 4);
  std::memcpy(out->data(), s.data(), out->size() * 4);
  return true;
}

// The ADTS frames of a stream, from their aac_frame_length fields.
std::vector<std::vector<uint8_t>> SplitAdts(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> frames;
  size_t pos = 0;
  while (pos + 7 <= data.size()) {
    const size_t len = (size_t(data[pos + 3] & 3) << 11) | (size_t(data[pos + 4]) << 3) | (data[pos + 5] >> 5);
    if (len < 7 || pos + len > data.size()) break;
    frames.emplace_back(data.begin() + long(pos), data.begin() + long(pos + len));
    pos += len;
  }
  return frames;
}

struct Decoded {
  std::vector<int16_t> pcm;
  std::vector<uint32_t> flags;  // per frame
  AacDecStats stats;
  int errors = 0;
};

// Decodes frames (ADTS, or raw blocks with the rate) one call each.
Decoded DecodeFrames(const std::vector<std::vector<uint8_t>>& frames, uint32_t rate, uint32_t options) {
  Decoded d;
  AacDecContext* ctx = AacDecCreate();
  AacDecSetOptions(ctx, options);
  AacDecParams p;
  p.sampleRate = rate;
  AacDecSetParams(ctx, &p);
  std::vector<int16_t> out(kAacMaxFrameSamples);
  for (const auto& f : frames) {
    p.data = f.data();
    p.length = uint32_t(f.size());
    p.output = out.data();
    p.outputSize = uint32_t(out.size());
    const int r = AacDecDecode(ctx, &p);
    if (r != kAacOk) {
      ++d.errors;
      ADD_FAILURE() << "frame " << d.flags.size() << ": code " << r << " (" << AacDecResultName(r) << ")";
      break;
    }
    EXPECT_EQ(p.bytesConsumed, f.size());
    d.pcm.insert(d.pcm.end(), out.begin(), out.begin() + long(p.blocks) * 1024 * p.channels);
    d.flags.push_back(AacDecGetStats(ctx)->lastFrameFlags);
  }
  d.stats = *AacDecGetStats(ctx);
  AacDecDestroy(ctx);
  return d;
}

struct Diff {
  double maxAbs = 0;
  double sumSq = 0;
  size_t count = 0;
  size_t clipMismatches = 0;
  size_t over2 = 0;
};

// Compares samples [begin, end) of ours with ref (shifted by refOffset).
void Compare(const std::vector<int16_t>& ours, const std::vector<float>& ref, size_t begin, size_t end,
             long refOffset, Diff* d) {
  for (size_t i = begin; i < end; ++i) {
    const long j = long(i) + refOffset;
    const double r = double(ref[size_t(j)]) * 32768.0;
    if (r >= 32767.0) {
      d->clipMismatches += ours[i] != 32767;
      continue;
    }
    if (r <= -32768.0) {
      d->clipMismatches += ours[i] != -32768;
      continue;
    }
    const double e = double(ours[i]) - r;
    d->maxAbs = std::max(d->maxAbs, std::fabs(e));
    d->over2 += std::fabs(e) > 2.0;
    d->sumSq += e * e;
    ++d->count;
  }
}

void ExpectWithinTolerance(const Diff& d, const std::string& what) {
  EXPECT_EQ(d.over2, 0u) << what << ": samples more than 2 LSB off (max " << d.maxAbs << ")";
  EXPECT_LE(d.maxAbs, 2.0) << what;
  const double rms = d.count ? std::sqrt(d.sumSq / double(d.count)) : 0;
  EXPECT_LE(rms, 1.0) << what;
  EXPECT_EQ(d.clipMismatches, 0u) << what << ": not full scale where the reference clips";
}

class AacOracleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { manifest_ = new std::vector<StreamInfo>(LoadManifest()); }
  static void TearDownTestSuite() {
    delete manifest_;
    manifest_ = nullptr;
  }
  static const std::vector<StreamInfo>& Streams() { return *manifest_; }
  static std::vector<StreamInfo>* manifest_;
};
std::vector<StreamInfo>* AacOracleTest::manifest_ = nullptr;

TEST_F(AacOracleTest, EveryStreamMatchesFfmpeg) {
  ASSERT_GE(Streams().size(), 24u);
  AacDecStats total;
  bool rates[12] = {};
  double worstMax = 0, worstRms = 0;
  for (const StreamInfo& s : Streams()) {
    SCOPED_TRACE(s.name);
    const auto frames = SplitAdts(ReadBytes(s.name + ".aac"));
    std::vector<float> ref;
    ASSERT_TRUE(ReadFloats(s.name + ".f32", &ref));
    const Decoded d = DecodeFrames(frames, s.rate, kAacOptFfmpegIntensitySign);
    ASSERT_EQ(d.errors, 0);
    ASSERT_EQ(d.pcm.size(), ref.size()) << "frames do not align one to one";
    ASSERT_EQ(d.pcm.size(), frames.size() * 1024 * size_t(s.channels));
    Diff diff;
    Compare(d.pcm, ref, 0, d.pcm.size(), 0, &diff);
    ExpectWithinTolerance(diff, s.name);
    worstMax = std::max(worstMax, diff.maxAbs);
    worstRms = std::max(worstRms, std::sqrt(diff.sumSq / double(std::max<size_t>(diff.count, 1))));
    for (int i = 0; i < 12; ++i) rates[i] |= s.rate == tables::kSampleRates[i];
    const AacDecStats& st = d.stats;
    for (int i = 0; i < 4; ++i) total.windowSequence[i] += st.windowSequence[i];
    for (int i = 0; i < 2; ++i) total.windowShape[i] += st.windowShape[i];
    for (int i = 0; i < 16; ++i) total.codebookBands[i] += st.codebookBands[i];
    for (int i = 0; i < 4; ++i) total.msMask[i] += st.msMask[i];
    for (int i = 0; i < 2; ++i) total.commonWindow[i] += st.commonWindow[i];
    total.escapes += st.escapes;
    total.fillElements += st.fillElements;
    total.frames += st.frames;
  }
  std::printf("[ oracle   ] %zu streams, %llu frames: worst max difference %.3f LSB, worst RMS %.3f LSB\n",
              Streams().size(), (unsigned long long)total.frames, worstMax, worstRms);
  // The corpus covers the syntax the decoder supports.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(rates[i]) << "no stream at " << tables::kSampleRates[i] << " Hz";
  for (int seq = 0; seq < 4; ++seq) EXPECT_GT(total.windowSequence[seq], 0u) << "window sequence " << seq;
  EXPECT_GT(total.windowShape[0], 0u);
  EXPECT_GT(total.windowShape[1], 0u);
  for (int cb = 1; cb <= 11; ++cb) EXPECT_GT(total.codebookBands[cb], 0u) << "codebook " << cb;
  EXPECT_GT(total.codebookBands[14] + total.codebookBands[15], 0u) << "intensity stereo";
  EXPECT_EQ(total.codebookBands[13], 0u);
  EXPECT_GT(total.escapes, 0u);
  EXPECT_GT(total.msMask[1], 0u);
  EXPECT_GT(total.msMask[2], 0u);
  EXPECT_GT(total.fillElements, 0u);
}

TEST_F(AacOracleTest, StandardIntensitySignDiffersOnlyWhereFfmpegDeparts) {
  size_t flaggedFrames = 0, faadChecked = 0;
  for (const StreamInfo& s : Streams()) {
    if (s.channels != 2) continue;
    SCOPED_TRACE(s.name);
    const auto frames = SplitAdts(ReadBytes(s.name + ".aac"));
    const Decoded compat = DecodeFrames(frames, s.rate, kAacOptFfmpegIntensitySign);
    const Decoded standard = DecodeFrames(frames, s.rate, 0);
    ASSERT_EQ(standard.errors, 0);
    ASSERT_EQ(standard.pcm.size(), compat.pcm.size());
    ASSERT_EQ(standard.flags, compat.flags);
    std::vector<float> faad;
    const bool haveFaad = ReadFloats(s.name + ".faad.f32", &faad);
    const size_t frameSamples = 2048;
    for (size_t f = 0; f < frames.size(); ++f) {
      const bool touched = standard.flags[f] || (f > 0 && standard.flags[f - 1]);  // the frame or its overlap
      const size_t b = f * frameSamples, e = b + frameSamples;
      if (!touched) {
        ASSERT_TRUE(std::equal(standard.pcm.begin() + long(b), standard.pcm.begin() + long(e), compat.pcm.begin() + long(b)))
            << "frame " << f << " differs without an ms_mask_present 2 intensity frame";
        continue;
      }
      flaggedFrames += standard.flags[f] != 0;
      // faad drops the first frame: its frame f - 1 is our frame f.
      if (haveFaad && f > 0 && e - frameSamples <= faad.size()) {
        Diff d;
        Compare(standard.pcm, faad, b, e, -long(frameSamples), &d);
        ExpectWithinTolerance(d, s.name + " frame " + std::to_string(f) + " against faad");
        ++faadChecked;
      }
    }
  }
  std::printf("[ oracle   ] %zu frames with ms_mask_present 2 and intensity; %zu frames checked against faad\n",
              flaggedFrames, faadChecked);
  EXPECT_GT(flaggedFrames, 0u) << "the corpus should hold such frames";
}

// The other transports give the same samples as the ADTS stream.
TEST_F(AacOracleTest, TransportsDecodeAlike) {
  const char* names[] = {"mix_48000_2ch", "mix_44100_1ch", "mix_8000_2ch", "noise_96000_2ch_512k"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const StreamInfo* info = nullptr;
    for (const StreamInfo& s : Streams()) {
      if (s.name == name) info = &s;
    }
    ASSERT_NE(info, nullptr);
    const auto frames = SplitAdts(ReadBytes(std::string(name) + ".aac"));
    const Decoded adts = DecodeFrames(frames, 0, 0);
    ASSERT_EQ(adts.errors, 0);

    // Raw data blocks: the headers stripped, the rate from SetParams.
    std::vector<std::vector<uint8_t>> raw;
    for (const auto& f : frames) raw.emplace_back(f.begin() + 7, f.end());
    EXPECT_EQ(DecodeFrames(raw, info->rate, 0).pcm, adts.pcm) << "raw blocks";

    // ADTS with CRC words: protection_absent cleared, 16 bits inserted.
    std::vector<std::vector<uint8_t>> crc;
    for (const auto& f : frames) {
      std::vector<uint8_t> g(f.begin(), f.begin() + 7);
      g[1] &= 0xFE;
      const size_t len = f.size() + 2;
      g[3] = uint8_t((g[3] & 0xFC) | (len >> 11));
      g[4] = uint8_t(len >> 3);
      g[5] = uint8_t((g[5] & 0x1F) | ((len & 7) << 5));
      g.push_back(0x12);
      g.push_back(0x34);
      g.insert(g.end(), f.begin() + 7, f.end());
      crc.push_back(g);
    }
    EXPECT_EQ(DecodeFrames(crc, 0, 0).pcm, adts.pcm) << "CRC";

    // Four raw data blocks per ADTS frame (ffmpeg reads only single-block
    // frames, so the reference is our own single-block decode).
    for (bool withCrc : {false, true}) {
      std::vector<std::vector<uint8_t>> multi;
      for (size_t i = 0; i + 4 <= frames.size(); i += 4) {
        std::vector<uint8_t> body;
        for (size_t k = 0; k < 4; ++k) {
          body.insert(body.end(), frames[i + k].begin() + 7, frames[i + k].end());
          if (withCrc) {
            body.push_back(0);
            body.push_back(0);
          }
        }
        std::vector<uint8_t> g(frames[i].begin(), frames[i].begin() + 7);
        const size_t header = withCrc ? 7 + 2 * 3 + 2 : 7;
        const size_t len = header + body.size();
        if (len >= 8192) continue;  // 13-bit length
        if (withCrc) g[1] &= 0xFE;
        g[3] = uint8_t((g[3] & 0xFC) | (len >> 11));
        g[4] = uint8_t(len >> 3);
        g[5] = uint8_t((g[5] & 0x1F) | ((len & 7) << 5));
        g[6] = uint8_t((g[6] & 0xFC) | 3);
        if (withCrc) g.insert(g.end(), 8, 0);
        g.insert(g.end(), body.begin(), body.end());
        multi.push_back(g);
      }
      if (multi.empty()) continue;
      const Decoded m = DecodeFrames(multi, 0, 0);
      ASSERT_EQ(m.errors, 0);
      ASSERT_LE(m.pcm.size(), adts.pcm.size());
      EXPECT_TRUE(std::equal(m.pcm.begin(), m.pcm.end(), adts.pcm.begin())) << "four blocks per frame, CRC " << withCrc;
      EXPECT_EQ(m.stats.blocks, 4 * m.stats.frames);
    }

    // ADIF: the header in front of the first raw block.
    std::vector<std::vector<uint8_t>> adif = raw;
    std::vector<uint8_t> header = {'A', 'D', 'I', 'F'};
    // copyright_id_present 0, original_copy 0, home 0, bitstream_type 1
    // (variable), bitrate 23 bits, num_program_config_elements 0, then a PCE.
    uint64_t bits = 0;
    int nbits = 0;
    std::vector<uint8_t> rest;
    auto put = [&](uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i) {
        bits = (bits << 1) | ((v >> i) & 1);
        if (++nbits == 8) {
          rest.push_back(uint8_t(bits));
          bits = 0;
          nbits = 0;
        }
      }
    };
    int sfIndex = 0;
    while (tables::kSampleRates[sfIndex] != info->rate) ++sfIndex;
    put(0, 1);
    put(0, 2);
    put(1, 1);
    put(info->bitrate, 23);
    put(0, 4);
    put(0, 4);   // element_instance_tag
    put(1, 2);   // object_type
    put(uint32_t(sfIndex), 4);
    put(1, 4);   // one front element
    put(0, 4 + 4 + 2 + 3 + 4);
    put(0, 3);   // no mixdowns
    put(info->channels == 2 ? 1 : 0, 1);
    put(0, 4);
    while (nbits) put(0, 1);
    put(0, 8);   // no comment
    header.insert(header.end(), rest.begin(), rest.end());
    adif[0].insert(adif[0].begin(), header.begin(), header.end());
    const Decoded a = DecodeFrames(adif, 7350, 0);  // the header's index is used
    EXPECT_EQ(a.pcm, adts.pcm) << "ADIF";
  }
}

}  // namespace
}  // namespace ox::aac
