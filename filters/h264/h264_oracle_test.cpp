// Whole-decoder bit-exactness against ffmpeg: the streams
// and ffmpeg's pictures come from testing/oracle_fixture.py. Every stream is
// decoded with each build of the macroblock layer this CPU runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/h264/context.h"
#include "filters/h264/h264_decoder.h"
#include "filters/h264/macroblock.h"
#include "filters/h264/testing/stream_utils.h"
#include "tests/support/test_support.h"

namespace ox::h264 {
namespace {

struct Entry {
  std::string name;
  int width = 0, height = 0;
  std::string expect;
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name << " (" << e.expect << ")"; }

std::vector<Entry> LoadManifest() {
  std::vector<Entry> out;
  std::ifstream in(ox::test::DataPath("h264/manifest.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Entry e;
    if (s >> e.name >> e.width >> e.height >> e.expect) out.push_back(e);
  }
  return out;
}

int ParseCode(const std::string& expect) {
  return int(std::stoul(expect.substr(expect.find(':') + 1), nullptr, 16));
}

// The builds of the macroblock layer to decode with: the one chosen for
// this CPU and, where that is another, the baseline one.
std::vector<MacroblockLayer> Layers() {
  std::vector<MacroblockLayer> r = {SelectMacroblockLayer()};
  if (r[0] != BaselineMacroblockLayer()) r.push_back(BaselineMacroblockLayer());
  return r;
}

struct Decoder {
  H264DecHandle h = nullptr;
  std::vector<uint8_t> cur, ref;
  int w, hgt;
  Decoder(int width, int height, MacroblockLayer layer = SelectMacroblockLayer()) {
    H264DecParams p;
    p.width = 1024;
    p.height = 768;
    h = H264DecCreate(p);
    if (h) h->decodeMacroblock = layer;
    p.width = uint16_t(width);
    p.height = uint16_t(height);
    w = (width + 15) / 16 * 16;
    hgt = (height + 15) / 16 * 16;
    if (H264DecSetSize(h, p) != kH264Ok) w = hgt = 16;
    // Sized exactly as the caller would for that size.
    cur.assign(size_t(w) * hgt * 3 / 2, 0);
    ref.assign(cur.size(), 0);
  }
  ~Decoder() { H264DecDestroy(h); }
  int Decode(const std::string& au, H264DecParams& p) {
    p = H264DecParams{};
    p.data = reinterpret_cast<const uint8_t*>(au.data());
    p.length = uint32_t(au.size());
    p.currentPicture = cur.data();
    p.referencePicture = ref.data();
    return H264DecDecode(h, p);
  }
  // What the decoder object does after delivering a picture.
  void Delivered(const H264DecParams& p) {
    if (p.isReference) ref = cur;
  }
};

// Decodes the access units with d and compares the pictures with ffmpeg's
// (yuv) or checks the refusal the entry expects.
void DecodeAndCompare(const Entry& e, const std::vector<std::string>& aus, const std::string& yuv, bool compare,
                      Decoder& d);

class OracleTest : public ::testing::TestWithParam<Entry> {};

TEST_P(OracleTest, MatchesFfmpeg) {
  const Entry& e = GetParam();
  const std::string stream = ox::test::ReadFile(ox::test::DataPath("h264/" + e.name + ".264"));
  const std::vector<std::string> aus = testing::SplitAccessUnits(stream);
  ASSERT_FALSE(aus.empty());
  const bool compare = e.expect == "ok" || e.expect.rfind("some:", 0) == 0;
  std::string yuv;
  if (compare) yuv = ox::test::ReadFile(ox::test::DataPath("h264/" + e.name + ".yuv"));
  for (const MacroblockLayer layer : Layers()) {
    SCOPED_TRACE(layer == BaselineMacroblockLayer() ? "baseline macroblock layer" : "macroblock layer for this CPU");
    Decoder d(e.width, e.height, layer);
    ASSERT_NE(d.h, nullptr);
    DecodeAndCompare(e, aus, yuv, compare, d);
  }
}

void DecodeAndCompare(const Entry& e, const std::vector<std::string>& aus, const std::string& yuv, bool compare,
                      Decoder& d) {
  const size_t frameBytes = d.cur.size();

  if (e.expect.rfind("first:", 0) == 0) {
    H264DecParams p;
    EXPECT_EQ(d.Decode(aus[0], p), ParseCode(e.expect)) << e.name;
    return;
  }
  int refused = 0;
  for (size_t i = 0; i < aus.size(); ++i) {
    H264DecParams p;
    const int r = d.Decode(aus[i], p);
    if (e.expect.rfind("some:", 0) == 0 || e.expect.rfind("refuse:", 0) == 0) {
      if (r != kH264Ok) {
        EXPECT_EQ(r, ParseCode(e.expect)) << e.name << ": access unit " << i;
        ++refused;
        break;  // the reference is stale from here on
      }
    } else {
      ASSERT_EQ(r, kH264Ok) << e.name << ": access unit " << i;
    }
    ASSERT_EQ(p.pictureReady, 1) << e.name << ": access unit " << i;
    EXPECT_EQ(p.damaged, 0) << e.name << ": access unit " << i;
    if (compare) {
      ASSERT_GE(yuv.size(), (i + 1) * frameBytes) << e.name << ": ffmpeg gave fewer pictures";
      const auto* want = reinterpret_cast<const uint8_t*>(yuv.data()) + i * frameBytes;
      const std::string diff = testing::ComparePictures(d.cur.data(), want, d.w, d.hgt);
      ASSERT_EQ(diff, "") << e.name << ": first difference in frame " << i << ": " << diff;
    }
    d.Delivered(p);
  }
  if (e.expect == "ok") {
    EXPECT_EQ(yuv.size(), aus.size() * frameBytes) << e.name << ": picture count differs from ffmpeg";
  } else {
    EXPECT_EQ(refused, 1) << e.name << ": expected a refusal " << e.expect;
  }
}

// The access unit without its slice number k (what a lossy network leaves).
std::string DropSlice(const std::string& au, size_t k) {
  std::string out;
  size_t slice = 0;
  for (const testing::Nal& u : testing::SplitNals(au)) {
    const int t = uint8_t(au[u.start]) & 31;
    if ((t == 1 || t == 5) && slice++ == k) continue;
    out += std::string("\0\0\0\1", 4) + au.substr(u.start, u.end - u.start);
  }
  return out;
}

// Lost slices of an x264 stream: the picture is still delivered, reported
// damaged, and the macroblocks no slice covered are the reference's (P) or
// mid-grey (IDR), never what the caller's buffer held.
TEST(OracleLostSlices, AreConcealedAndReported) {
  const std::string stream = ox::test::ReadFile(ox::test::DataPath("h264/x264_slices4.264"));
  const std::vector<std::string> aus = testing::SplitAccessUnits(stream);
  ASSERT_GE(aus.size(), 3u);
  struct Loss {
    size_t au, slice;
  };
  // The first slice of the IDR picture, then the first and a middle slice of
  // two P pictures.
  for (const Loss& loss : {Loss{0, 0}, Loss{1, 0}, Loss{2, 2}}) {
    Decoder d(352, 288);
    const int wm = d.w / 16;
    H264DecParams p;
    for (size_t i = 0; i < loss.au; ++i) {
      ASSERT_EQ(d.Decode(aus[i], p), kH264Ok);
      d.Delivered(p);
    }
    const std::vector<uint32_t> firsts = testing::SliceFirstMbs(aus[loss.au]);
    ASSERT_GT(firsts.size(), loss.slice + 1);
    const int from = int(firsts[loss.slice]), to = int(firsts[loss.slice + 1]);
    std::fill(d.cur.begin(), d.cur.end(), uint8_t(0x5A));
    ASSERT_EQ(d.Decode(DropSlice(aus[loss.au], loss.slice), p), kH264Ok);
    EXPECT_EQ(p.pictureReady, 1);
    EXPECT_EQ(p.damaged, 1);
    const size_t lumaSize = size_t(d.w) * d.hgt;
    for (int addr = from; addr < to; ++addr) {
      const int x = addr % wm, y = addr / wm;
      for (int plane = 0; plane < 3; ++plane) {
        const int n = plane ? 8 : 16, stride = plane ? d.w / 2 : d.w;
        const size_t base = plane ? lumaSize + size_t(plane - 1) * lumaSize / 4 : 0;
        for (int r = 0; r < n; ++r) {
          for (int k = 0; k < n; ++k) {
            const size_t at = base + size_t(n * y + r) * stride + size_t(n * x + k);
            const int want = loss.au == 0 ? 128 : d.ref[at];
            ASSERT_EQ(d.cur[at], want) << "access unit " << loss.au << ", macroblock " << addr << ", plane " << plane;
          }
        }
      }
    }
  }
}

std::string EntryName(const ::testing::TestParamInfo<Entry>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Streams, OracleTest, ::testing::ValuesIn(LoadManifest()), EntryName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OracleTest);

TEST(OracleFixture, ManifestPresent) {
  EXPECT_GT(LoadManifest().size(), 20u) << "run the fixture (ctest runs fixture_h264_streams first)";
}

// Output mode 1: the core keeps both pictures and writes YUY2; its pictures
// must be the same as in mode 0 (checked through the conversion).
TEST(OracleMode1, Yuy2MatchesConvertedReference) {
  const std::string name = "s176x144_aud";
  const std::string stream = ox::test::ReadFile(ox::test::DataPath("h264/" + name + ".264"));
  const std::string yuv = ox::test::ReadFile(ox::test::DataPath("h264/" + name + ".yuv"));
  H264DecParams p;
  p.width = 176;
  p.height = 144;
  p.outputMode = 1;
  H264DecHandle h = H264DecCreate(p);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> out(176 * 144 * 2), want(out.size());
  const std::vector<std::string> aus = testing::SplitAccessUnits(stream);
  for (size_t i = 0; i < aus.size(); ++i) {
    H264DecParams d;
    d.data = reinterpret_cast<const uint8_t*>(aus[i].data());
    d.length = uint32_t(aus[i].size());
    d.currentPicture = out.data();
    d.outputMode = 1;
    ASSERT_EQ(H264DecDecode(h, d), kH264Ok);
    ASSERT_EQ(d.pictureReady, 1);
    H264ConvertToYuy2(reinterpret_cast<const uint8_t*>(yuv.data()) + i * 176 * 144 * 3 / 2, 176, 144, want.data());
    ASSERT_EQ(std::memcmp(out.data(), want.data(), out.size()), 0) << "frame " << i;
  }
  H264DecDestroy(h);
}

}  // namespace
}  // namespace ox::h264
