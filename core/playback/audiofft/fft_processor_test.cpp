/*
 * Checks the spectrum feed at three levels: the arithmetic of single slices, the cutting and
 * queueing done by Feed, and the hand-over to a receiver. Most of the feeder tests use
 * ManualFeeder, which starts no thread and takes its time from a plain variable, so due times can
 * be worked out beforehand. Tests that look at delivered slices set the receiver first, because a
 * change of receiver empties the queue, then feed a ramp, move the clock and run passes. The
 * delivery tests add real threads.
 */
#include "core/playback/audiofft/fft_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <random>
#include <vector>

namespace ox::playback {
namespace {

constexpr double kPi = 3.14159265358979323846;

SpectrumWaveFormat Format(int channels, int bits, uint32_t rate = 44100) {
  SpectrumWaveFormat f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = static_cast<uint16_t>(bits);
  f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// 16-bit stereo PCM whose left sample of frame i shows as waveform byte
// (i * 7) % 256 and whose right sample as 255 - that.
std::vector<uint8_t> StereoRamp(size_t frames) {
  std::vector<uint8_t> pcm(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    // A step of 7 shares no factor with 256, so the bytes repeat only every 256 frames and tell
    // where a slice was cut. Frame 1470 gives 10290 % 256 = 50, stored as -19968 on the left and
    // 19712 on the right.
    const int left = static_cast<int>((i * 7) % 256);
    const int16_t l = static_cast<int16_t>((left - 128) * 256);
    const int16_t r = static_cast<int16_t>((127 - left) * 256);
    std::memcpy(&pcm[i * 4], &l, 2);
    std::memcpy(&pcm[i * 4 + 2], &r, 2);
  }
  return pcm;
}

struct Recorder : IFFTCallback {
  std::vector<CAudioSampleToProcess> slices;
  void OnSpectrumData(const CAudioSampleToProcess* slice) override { slices.push_back(*slice); }
};

// A feeder whose clock the test sets and whose passes the test runs.
struct ManualFeeder {
  // Declared ahead of feeder, whose clock reads it through this, so it is set before the feeder is
  // built. The final false in the environment means no thread: passes run only when a test calls
  // DeliverPass.
  int64_t now = 1000;
  CFFTProcessor feeder{CFFTProcessor::Environment{[this] { return now; }, nullptr, nullptr, false}};
  ManualFeeder() { EXPECT_EQ(feeder.Initialize(this), 0); }
};

// A slice starting at frame s needs s + 1024 to be less than the frame count. Of 2494 frames the
// second slice would cover 1470 up to exactly the end and is not cut; one more frame admits it.
TEST(SpectrumSlicing, TheWindowMustEndStrictlyBeforeTheBuffersEnd) {
  for (auto [frames, slices] : {std::pair<size_t, size_t>{1024, 0}, {1025, 1}, {1470 + 1024, 1},
                                {1470 + 1025, 2}}) {
    ManualFeeder m;
    auto pcm = StereoRamp(frames);
    EXPECT_EQ(m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 0), 0);
    EXPECT_EQ(m.feeder.QueuedCount(), slices) << frames << " frames";
  }
}

// The step is 44100 / 30 = 1470 frames. Due times add n * 1000 / 30 with the fraction dropped, so
// 33.3, 66.7 and 100 become 33, 66 and 100 and the rounding does not add up.
TEST(SpectrumSlicing, SlicesStartEvery1470FramesAt44100AndAreDueEvery33Ms) {
  ManualFeeder m;
  Recorder rec;
  m.feeder.SetCallback(&rec);
  auto pcm = StereoRamp(1470 * 5 + 1025);
  ASSERT_EQ(m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 50), 0);
  ASSERT_EQ(m.feeder.QueuedCount(), 6u);
  // Deliver each slice in turn: a pass hands out the first slice due at
  // now + 300 ms or later, so the clock is set 300 ms before each.
  const int64_t due[] = {0, 33, 66, 100, 133, 166};
  for (int64_t d : due) {
    // Puts the pass threshold exactly on the slice's due time, 750 + 300 = 1050 for the first. A
    // slice due at the threshold is still delivered; a later clock would drop it.
    m.now = 1000 + 50 + d - 300;
    m.feeder.DeliverPass();
  }
  ASSERT_EQ(rec.slices.size(), 6u);
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(rec.slices[n].due, 1000 + 50 + due[n]) << n;
    const size_t frame = static_cast<size_t>(n) * 1470;
    EXPECT_EQ(rec.slices[n].waveLeft[0], (frame * 7) % 256) << n;
    EXPECT_EQ(rec.slices[n].waveRight[1023], 255 - ((frame + 1023) * 7) % 256) << n;
    EXPECT_EQ(rec.slices[n].format.nSamplesPerSec, 44100u);
  }
}

// Two 4-bit channels have no whole byte per sample, zero channels make a frame of zero bytes, and
// a rate of zero makes a step of zero frames, with which a cutting loop would never advance.
TEST(SpectrumSlicing, AFormatThatCannotBeCutIsIgnoredNotLoopedOver) {
  ManualFeeder m;
  std::vector<uint8_t> pcm(8192, 0);
  EXPECT_EQ(m.feeder.Feed(Format(2, 4), pcm.data(), pcm.size(), 0), 1);  // no whole bytes
  EXPECT_EQ(m.feeder.Feed(Format(0, 16), pcm.data(), pcm.size(), 0), 1);
  EXPECT_EQ(m.feeder.Feed(Format(1, 8, 0), pcm.data(), pcm.size(), 0), 1);
  EXPECT_EQ(m.feeder.QueuedCount(), 0u);
}

// The 16-bit cases pin down the division toward zero: -1 and 255 both divide to 0 and show as 128,
// -256 and -257 both to -1 and show as 127. An arithmetic shift would give 127 for -1.
TEST(SpectrumSamples, EightAndSixteenBitSamplesMapToWaveformBytes) {
  struct Case {
    int bits;
    int sample;
    uint8_t wave;
  } cases[] = {{8, 0, 0},        {8, 255, 255},   {8, 128, 128},   {16, -32768, 0},
               {16, -1, 128},    {16, 0, 128},    {16, 32767, 255}, {16, -256, 127},
               {16, -257, 127},  {16, 255, 128}};
  CSpectrumCalculator calc;
  for (const Case& c : cases) {
    std::vector<uint8_t> pcm(kSpectrumWindow * c.bits / 8);
    for (int k = 0; k < kSpectrumWindow; ++k) {
      if (c.bits == 8) {
        pcm[k] = static_cast<uint8_t>(c.sample);
      } else {
        const int16_t s = static_cast<int16_t>(c.sample);
        std::memcpy(&pcm[k * 2], &s, 2);
      }
    }
    CAudioSampleToProcess slice;
    ComputeSlice(calc, Format(1, c.bits), pcm.data(), 2, &slice);
    EXPECT_EQ(slice.waveLeft[0], c.wave) << c.bits << "-bit " << c.sample;
    EXPECT_EQ(slice.waveLeft[1023], c.wave) << c.bits << "-bit " << c.sample;
  }
}

// The samples add up to 1024 * 128 = 131072, all of it in bin 0, and a scaled value above 255
// becomes 128, not 255. Rounding residue in the other bins is far below 100 and so scales to 0.
TEST(SpectrumSamples, ConstantInputHasOnlyTheZeroBinClampedTo128) {
  CSpectrumCalculator calc;
  std::vector<uint8_t> pcm(kSpectrumWindow, 128);
  CAudioSampleToProcess slice;
  ComputeSlice(calc, Format(1, 8), pcm.data(), 2, &slice);
  EXPECT_EQ(slice.specLeft[0], 128);  // 2 x (131072 / 100) = 2620
  for (int k = 1; k < kSpectrumWindow; ++k) ASSERT_EQ(slice.specLeft[k], 0) << k;
}

TEST(SpectrumSamples, UncomputedArraysAreZeroNotLeftOver) {
  CSpectrumCalculator calc;
  std::vector<uint8_t> pcm(kSpectrumWindow * 4, 200);
  CAudioSampleToProcess slice;
  // Filling with a nonzero pattern shows that the zeros found afterwards were written by
  // ComputeSlice.
  std::memset(&slice, 0xA5, sizeof(slice));
  ComputeSlice(calc, Format(1, 8), pcm.data(), 2, &slice);  // mono: right side unused
  EXPECT_EQ(slice.waveLeft[5], 200);
  for (int k = 0; k < kSpectrumWindow; ++k) {
    ASSERT_EQ(slice.waveRight[k], 0);
    ASSERT_EQ(slice.specRight[k], 0);
  }
  std::memset(&slice, 0xA5, sizeof(slice));
  ComputeSlice(calc, Format(1, 24), pcm.data(), 2, &slice);  // not a format the feed reads
  const uint8_t* block = slice.waveLeft;
  for (int i = 0; i < 4 * kSpectrumWindow; ++i) ASSERT_EQ(block[i], 0) << i;
}

// For real input the real part of a bin is a plain cosine sum, computed here directly. Round 1 is
// a sine with 37 whole periods on a constant: the sine goes into the imaginary parts, so the real
// parts outside bin 0 are close to zero. The other rounds are random with a fixed seed.
TEST(SpectrumFft, RealPartMatchesAReferenceDft) {
  std::mt19937 rng(12345);
  CSpectrumCalculator calc;
  for (int round = 0; round < 4; ++round) {
    double in[kSpectrumWindow];
    for (double& v : in) v = static_cast<double>(rng() % 256);
    if (round == 1) {
      for (int k = 0; k < kSpectrumWindow; ++k) in[k] = 128 + 100 * std::sin(2 * kPi * 37 * k / 1024.0);
    }
    double out[kSpectrumWindow];
    std::memcpy(out, in, sizeof(in));
    calc.Transform(out);
    int compared = 0;
    for (int k = 0; k < kSpectrumWindow; ++k) {
      long double ref = 0;
      for (int t = 0; t < kSpectrumWindow; ++t) {
        // The cosine repeats after 1024 steps, so reducing k * t changes no value but keeps the
        // angle within one turn, where it is most precise.
        ref += in[t] * std::cos(2.0L * kPi * ((static_cast<long long>(k) * t) % 1024) / 1024.0L);
      }
      ASSERT_NEAR(out[k], static_cast<double>(ref), 1e-6) << "bin " << k;
      // The byte agrees wherever the bin is not at a /100 boundary.
      const long double mag = std::fabs(ref);
      const long double frac = std::fmod(mag, 100.0L);
      // Next to a multiple of 100 a tiny difference flips the truncation: with gain 2, 199.9999999
      // gives 2 and 200.0000001 gives 4.
      if (frac > 1e-6 && frac < 100 - 1e-6) {
        EXPECT_EQ(SpectrumByte(out[k], 2), SpectrumByte(static_cast<double>(ref), 2)) << k;
        ++compared;
      }
    }
    // Round 1 is left out because its near-zero bins lie at such a boundary and are skipped.
    if (round != 1) {
      EXPECT_GT(compared, 1000);
    }
  }
}

TEST(SpectrumQueue, ABufferArrivingAtAFullQueueIsDroppedWhole) {
  ManualFeeder m;
  auto pcm = StereoRamp(44100);  // 30 slices (the 30th would need frame 44100 + 1024)
  size_t queued = 0;
  // The growth check inside keeps this loop from running for ever. With 30 slices a buffer the
  // count goes from 480 to 510, so the last accepted buffer carries the queue past the limit.
  while (m.feeder.QueuedCount() <= CFFTProcessor::kMaxQueued) {
    ASSERT_EQ(m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 0), 0);
    ASSERT_GT(m.feeder.QueuedCount(), queued);
    queued = m.feeder.QueuedCount();
  }
  EXPECT_EQ(m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 0), 1);
  EXPECT_EQ(m.feeder.QueuedCount(), queued);
}

TEST(SpectrumQueue, APassDropsOverdueSlicesAndDeliversOnlyTheFirstDueLater) {
  ManualFeeder m;
  Recorder rec;
  m.feeder.SetCallback(&rec);
  auto pcm = StereoRamp(1470 * 8 + 1025);  // nine slices due 1000 + 0 .. 266
  ASSERT_EQ(m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 0), 0);
  ASSERT_EQ(m.feeder.QueuedCount(), 9u);
  m.now = 1000;  // threshold 1300: every slice is overdue
  m.feeder.DeliverPass();
  EXPECT_TRUE(rec.slices.empty());
  EXPECT_EQ(m.feeder.QueuedCount(), 0u);

  m.now = 1000;
  ASSERT_EQ(m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 300), 0);  // due 1300 .. 1566
  m.now = 1066;  // threshold 1366: 1300 and 1333 go, 1366 is delivered
  m.feeder.DeliverPass();
  ASSERT_EQ(rec.slices.size(), 1u);
  EXPECT_EQ(rec.slices[0].due, 1366);
  EXPECT_EQ(m.feeder.QueuedCount(), 6u);
}

TEST(SpectrumQueue, ANewReceiverEmptiesTheQueue) {
  ManualFeeder m;
  Recorder a, b;
  m.feeder.SetCallback(&a);
  auto pcm = StereoRamp(1470 * 3 + 1025);
  m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 0);
  m.feeder.SetCallback(&a);  // the same receiver keeps the queue
  EXPECT_EQ(m.feeder.QueuedCount(), 4u);
  m.feeder.SetCallback(&b);
  EXPECT_EQ(m.feeder.QueuedCount(), 0u);
}

TEST(SpectrumQueue, NothingIsCutWhenNotRunning) {
  CFFTProcessor idle(CFFTProcessor::Environment{nullptr, nullptr, nullptr, false});
  auto pcm = StereoRamp(2048);
  EXPECT_EQ(idle.Feed(Format(2, 16), pcm.data(), pcm.size(), 0), 1);
  ASSERT_EQ(idle.Initialize(nullptr), 0);
  EXPECT_EQ(idle.Feed(Format(2, 16), pcm.data(), pcm.size(), 0), 0);
  idle.Stop();
  EXPECT_FALSE(idle.IsInitialised());
  EXPECT_EQ(idle.QueuedCount(), 0u);
  EXPECT_EQ(idle.Feed(Format(2, 16), pcm.data(), pcm.size(), 0), 1);
}

// A receiver that blocks inside its delivery until released.
struct BlockingReceiver : IFFTCallback {
  std::mutex m;
  std::condition_variable cv;
  bool inside = false;
  bool release = false;
  int calls = 0;
  // The wait gives up m while it blocks, so WaitInside and Release can take it from other threads.
  // With release already set the call does not block.
  void OnSpectrumData(const CAudioSampleToProcess*) override {
    std::unique_lock<std::mutex> lock(m);
    inside = true;
    ++calls;
    cv.notify_all();
    cv.wait(lock, [this] { return release; });
  }
  void WaitInside() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return inside; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    release = true;
    cv.notify_all();
  }
};

TEST(SpectrumDelivery, ASlowReceiverDoesNotHoldUpTheStreamingThread) {
  ManualFeeder m;
  BlockingReceiver slow;
  m.feeder.SetCallback(&slow);
  auto pcm = StereoRamp(1470 * 3 + 1025);
  ASSERT_EQ(m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 400), 0);
  std::thread delivery([&] { m.feeder.DeliverPass(); });
  slow.WaitInside();
  // The receiver is inside its call: the streaming thread still cuts.
  auto fed = std::async(std::launch::async,
                        [&] { return m.feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 400); });
  // Only noted here and asserted later: a failed ASSERT leaves the test at once, and destroying a
  // thread that was not joined ends the program. So the receiver is released and the thread joined
  // first.
  const bool done = fed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  slow.Release();
  delivery.join();
  ASSERT_TRUE(done) << "Feed waited for the receiver";
  EXPECT_EQ(fed.get(), 0);
  // SetCallback(null) returns only after a running delivery has finished.
  slow.release = false;
  // Left set by the first delivery, this flag would let the next WaitInside return before the
  // second delivery has begun.
  slow.inside = false;
  std::thread second([&] { m.feeder.DeliverPass(); });
  slow.WaitInside();
  auto cleared = std::async(std::launch::async, [&] { return m.feeder.SetCallback(nullptr); });
  // The receiver is blocked inside the second pass, so the timeout is the wanted result: a
  // SetCallback that did not wait would be ready within the 200 ms.
  EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  slow.Release();
  second.join();
  EXPECT_EQ(cleared.get(), 0);
  EXPECT_EQ(slow.calls, 2);
}

// The feeder's own thread reads the clock and calls the receiver, hence the atomic and the lock.
// The clock moves only after a slice was recorded: stepping to 5033 raises the threshold to 5333,
// which would drop the slice due at 5300 if it were still queued.
TEST(SpectrumDelivery, TheFeedersThreadDeliversAndStops) {
  std::atomic<int64_t> now{5000};
  CFFTProcessor feeder(CFFTProcessor::Environment{[&] { return now.load(); }, nullptr, nullptr, true});
  Recorder rec;
  std::mutex recLock;
  struct Locked : IFFTCallback {
    Recorder* r;
    std::mutex* m;
    void OnSpectrumData(const CAudioSampleToProcess* s) override {
      std::lock_guard<std::mutex> lock(*m);
      r->OnSpectrumData(s);
    }
  } sink;
  sink.r = &rec;
  sink.m = &recLock;
  ASSERT_EQ(feeder.Initialize(nullptr), 0);
  feeder.SetCallback(&sink);
  auto pcm = StereoRamp(1470 * 2 + 1025);
  ASSERT_EQ(feeder.Feed(Format(2, 16), pcm.data(), pcm.size(), 300), 0);  // due 5300, 5333, 5366
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(recLock);
      if (rec.slices.size() == 3) break;
      // Step the clock to the next undelivered slice's turn.
      now = 5000 + 33 * static_cast<int64_t>(rec.slices.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Called before recLock is taken: the delivery thread needs that lock in its callback, so a Stop
  // that waits for the thread could not finish while the test held it.
  feeder.Stop();
  std::lock_guard<std::mutex> lock(recLock);
  ASSERT_EQ(rec.slices.size(), 3u);
  EXPECT_EQ(rec.slices[0].due, 5300);
  EXPECT_EQ(rec.slices[2].due, 5366);
}

}  // namespace
}  // namespace ox::playback
