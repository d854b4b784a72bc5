// Whole-decoder bit-exactness against ffmpeg: the streams
// and ffmpeg's pictures come from testing/oracle_fixture.py.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/h264/h264_decoder.h"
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

struct Decoder {
  H264DecHandle h = nullptr;
  std::vector<uint8_t> cur, ref;
  int w, hgt;
  Decoder(int width, int height) {
    H264DecParams p;
    p.width = 1024;
    p.height = 768;
    h = H264DecCreate(p);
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

class OracleTest : public ::testing::TestWithParam<Entry> {};

TEST_P(OracleTest, MatchesFfmpeg) {
  const Entry& e = GetParam();
  const std::string stream = ox::test::ReadFile(ox::test::DataPath("h264/" + e.name + ".264"));
  const std::vector<std::string> aus = testing::SplitAccessUnits(stream);
  ASSERT_FALSE(aus.empty());
  Decoder d(e.width, e.height);
  ASSERT_NE(d.h, nullptr);
  const bool compare = e.expect == "ok" || e.expect == "slices" || e.expect.rfind("some:", 0) == 0;
  std::string yuv;
  if (compare) yuv = ox::test::ReadFile(ox::test::DataPath("h264/" + e.name + ".yuv"));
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
    if (compare) {
      ASSERT_GE(yuv.size(), (i + 1) * frameBytes) << e.name << ": ffmpeg gave fewer pictures";
      const auto* want = reinterpret_cast<const uint8_t*>(yuv.data()) + i * frameBytes;
      int maxY = -1, maxC = -1;
      if (e.expect == "slices") {
        const std::vector<uint32_t> firsts = testing::SliceFirstMbs(aus[i]);
        ASSERT_GE(firsts.size(), 2u);
        const int row = int(firsts[1]) / (d.w / 16);
        maxY = 16 * row - 3;  // the second slice's deblocking reaches 3 rows up
        maxC = 8 * row - 1;
      }
      const std::string diff = testing::ComparePictures(d.cur.data(), want, d.w, d.hgt, maxY, maxC);
      ASSERT_EQ(diff, "") << e.name << ": first difference in frame " << i << ": " << diff;
    }
    d.Delivered(p);
  }
  if (e.expect == "ok") {
    EXPECT_EQ(yuv.size(), aus.size() * frameBytes) << e.name << ": picture count differs from ffmpeg";
  } else if (e.expect != "slices") {
    EXPECT_EQ(refused, 1) << e.name << ": expected a refusal " << e.expect;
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
