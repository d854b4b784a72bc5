#include "filters/oxds/vxst/vxst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ox::vxst {
namespace {

constexpr unsigned kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Engine {
  Engine() { EXPECT_NE(CreateVXST(&p), 0); }
  ~Engine() { p->Destroy(); }
  IVXST* p = nullptr;
};

std::vector<short> Tone(double hz, unsigned frames, unsigned channels) {
  std::vector<short> pcm(frames * channels);
  for (unsigned i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c)
      pcm[i * channels + c] = static_cast<short>(12000 * std::sin(2 * kPi * hz * i / kRate));
  return pcm;
}

// Feeds pcm in 10 ms buffers and collects everything the engine returns.
std::vector<short> Stretch(IVXST* e, const std::vector<short>& pcm, unsigned channels) {
  std::vector<short> out;
  std::vector<short> buf(4096 * channels);
  const unsigned chunk = kRate / 100;
  unsigned frames = static_cast<unsigned>(pcm.size() / channels);
  for (unsigned at = 0; at < frames; at += chunk) {
    e->PutSamples(&pcm[at * channels], std::min(chunk, frames - at));
    while (unsigned n = e->ReceiveSamples(buf.data(), 4096))
      out.insert(out.end(), buf.begin(), buf.begin() + n * channels);
  }
  return out;
}

// Frequency from rising zero crossings of channel 0 in the middle half.
double Frequency(const std::vector<short>& pcm, unsigned channels) {
  size_t frames = pcm.size() / channels;
  size_t from = frames / 4, to = frames * 3 / 4;
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first);
}

TEST(VxstTest, TempoChangesDurationAndKeepsPitch) {
  struct Case {
    float tempo;
    unsigned channels;
  } cases[] = {{0.5f, 2}, {1.0f, 2}, {2.0f, 2}, {0.5f, 1}, {2.0f, 1}, {0.75f, 2}};
  const unsigned frames = kRate * 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " channels " << c.channels);
    Engine e;
    e.p->SetSampleRate(kRate);
    e.p->SetChannels(c.channels);
    e.p->SetTempo(c.tempo);
    e.p->SetSetting(kVxstSequenceMs, 0);
    e.p->SetSetting(kVxstSeekBestOverlap, 1);
    std::vector<short> in = Tone(440.0, frames, c.channels);
    std::vector<short> out = Stretch(e.p, in, c.channels);
    double expected = frames / c.tempo;
    double got = static_cast<double>(out.size() / c.channels);
    // The engine keeps back its reserve: two sequences and its seek window
    // of input, stretched.
    EXPECT_LE(got, expected + 1);
    EXPECT_GE(got, expected - 0.1 * kRate / c.tempo);
    EXPECT_NEAR(Frequency(out, c.channels), 440.0, 440.0 * 0.02);
  }
}

// A player stamps each output buffer by how much longer it came out than
// its input: output that came in whole segments at some calls and none at
// others would add up to far more than the stretch. Buffers of 1024 frames
// (a sound decoder's), shorter than a segment: once the engine runs, every
// buffer brings out its own length over the tempo.
TEST(VxstTest, OutputKeepsStepWithInput) {
  const unsigned chunk = 1024;
  for (float tempo : {0.85f, 0.97f, 0.5f}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo);
    Engine e;
    e.p->SetSampleRate(kRate);
    e.p->SetChannels(2);
    e.p->SetTempo(tempo);
    e.p->SetSetting(kVxstSequenceMs, 0);
    e.p->SetSetting(kVxstSeekBestOverlap, 1);
    std::vector<short> in = Tone(440.0, kRate * 4, 2);
    std::vector<short> buf(16384 * 2);
    double added = 0;
    unsigned running = 0;
    bool started = false;
    for (unsigned at = 0; at + chunk <= kRate * 4; at += chunk) {
      e.p->PutSamples(&in[at * 2], chunk);
      unsigned got = 0;
      while (unsigned n = e.p->ReceiveSamples(buf.data(), 16384)) got += n;
      // Filling the reserve: nothing, then the part of one buffer past it.
      if (!started) {
        started = got > 0;
        continue;
      }
      ++running;
      EXPECT_NEAR(got, chunk / tempo, 1.0) << "buffer at frame " << at;
      if (got > chunk) added += got - chunk;
    }
    EXPECT_GT(running, 150u);
    // What a player adds up from the longer buffers is the stretch itself.
    EXPECT_NEAR(added, running * chunk * (1 / tempo - 1), running * 1.0);
  }
}

TEST(VxstTest, TempoOnePassesSamplesUnchanged) {
  Engine e;
  e.p->SetSampleRate(kRate);
  e.p->SetChannels(2);
  e.p->SetTempo(1.0f);
  std::vector<short> in = Tone(1000.0, 4410, 2);
  EXPECT_EQ(Stretch(e.p, in, 2), in);
}

TEST(VxstTest, BackToTempoOneLosesNothingAfterwards) {
  Engine e;
  e.p->SetSampleRate(kRate);
  e.p->SetChannels(1);
  e.p->SetTempo(0.5f);
  std::vector<short> in = Tone(440.0, kRate / 2, 1);
  size_t stretched = Stretch(e.p, in, 1).size();
  e.p->SetTempo(1.0f);
  std::vector<short> tail(8192);
  size_t drained = 0;
  while (unsigned n = e.p->ReceiveSamples(tail.data(), 8192)) drained += n;
  // Everything put in comes out: about twice the input, except that the
  // input the engine still held (under one sequence plus its seek window,
  // worth twice that at tempo 0.5)
  // plays at tempo 1.0 once the tempo is back; nothing stays inside.
  EXPECT_LE(static_cast<double>(stretched + drained), 2.0 * in.size());
  EXPECT_GE(static_cast<double>(stretched + drained), 2.0 * in.size() - 0.12 * kRate);
  std::vector<short> more = Tone(440.0, 441, 1);
  EXPECT_EQ(Stretch(e.p, more, 1), more);
}

TEST(VxstTest, ClearDropsEverythingAndBadArgumentsAreIgnored) {
  Engine e;
  e.p->SetTempo(0.5f);
  e.p->SetTempo(-1.0f);
  e.p->SetTempo(NAN);
  e.p->SetChannels(0);
  e.p->SetSampleRate(0);
  std::vector<short> in = Tone(440.0, kRate, 2);
  e.p->PutSamples(in.data(), kRate);
  e.p->PutSamples(nullptr, 100);
  e.p->Clear();
  short buf[64];
  EXPECT_EQ(e.p->ReceiveSamples(buf, 32), 0u);
  EXPECT_EQ(e.p->ReceiveSamples(nullptr, 32), 0u);
  EXPECT_EQ(CreateVXST(nullptr), 0);
}

}  // namespace
}  // namespace ox::vxst
