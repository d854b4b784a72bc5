/*
 * Turns PCM buffers into waveform and spectrum bytes, thirty slices per second of sound, and
 * passes them to a callback. Feed computes the slices on the caller's thread and queues them with
 * a due time; a worker thread wakes at intervals, drops late slices and delivers at most one.
 * Separate locks guard feeding, delivery, the queue and the state. The queue lock is taken last,
 * inside the feed or delivery lock, and this order must be kept. Feeding works between Initialize
 * and Stop.
 */
#include "core/playback/audiofft/fft_processor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace ox::playback {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr double kPi = 3.14159265358979323846;

// A steady clock never jumps when the system time is set, so due times stay comparable.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- The FFT ------------------------------------------------------------------

CSpectrumCalculator::CSpectrumCalculator() {
  for (int i = 0; i < kSpectrumWindow; ++i) {
    int r = 0;
    for (int b = 0; b < 10; ++b) {
      // Mirrors the ten index bits: 6 has bits 1 and 2 set, which become bits 8 and 7, so its
      // entry is 384.
      if (i & (1 << b)) r |= 1 << (9 - b);
    }
    bitReverse_[i] = static_cast<uint16_t>(r);
  }
}

// Replaces the samples with the real parts of their transform; the imaginary parts stay in the
// member array. Both work arrays belong to the object, so one calculator must not run on two
// threads at once. The processor calls it under its feed lock.
void CSpectrumCalculator::Transform(double re[kSpectrumWindow]) {
  // Input in bit-reversed order, imaginary parts zero.
  for (int i = 0; i < kSpectrumWindow; ++i) {
    work_[i] = re[bitReverse_[i]];
    im_[i] = 0.0;
  }
  // Butterflies of growing span; the twiddle factors come from the
  // recurrence w <- w + w (cos θ - 1) + i w sin θ with cos θ - 1 = -2 sin²(θ/2).
  for (int half = 1; half < kSpectrumWindow; half <<= 1) {
    const int span = half << 1;
    const double theta = 2.0 * kPi / span;
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 0; m < half; ++m) {
      for (int i = m; i < kSpectrumWindow; i += span) {
        const int j = i + half;
        const double tr = wr * work_[j] - wi * im_[j];
        // Both products are formed before either element changes, since the two sums below need
        // the old values.
        const double ti = wr * im_[j] + wi * work_[j];
        work_[j] = work_[i] - tr;
        im_[j] = im_[i] - ti;
        work_[i] += tr;
        im_[i] += ti;
      }
      // The new wi needs the old wr. With a span of 4, wpr is -1 and wpi is 1, so w goes from 1 to
      // i.
      const double t = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + t * wpi + wi;
    }
  }
  std::memcpy(re, work_, sizeof(work_));
}

// Drops the sign and the last two digits before applying the gain: -1234.5 with a gain of 4 gives
// 4 * 12 = 48. A result above 255 becomes 128, not 255.
uint8_t SpectrumByte(double re, int gain) {
  const double magnitude = std::fabs(re);
  // Bins far beyond the byte range are clamped before the conversion.
  const int64_t whole = magnitude >= 1e15 ? int64_t{1000000000000000} : static_cast<int64_t>(magnitude);
  const int64_t value = gain * (whole / 100);
  return value > 255 ? 128 : static_cast<uint8_t>(value);
}

// Needs a full window of frames readable at data. Other formats than 8 or 16 bits with one or two
// channels leave the four arrays zero, and mono leaves the right side zero.
void ComputeSlice(CSpectrumCalculator& calc, const SpectrumWaveFormat& format, const uint8_t* data,
                  int gain, CAudioSampleToProcess* slice) {
  std::memset(slice->waveLeft, 0, sizeof(slice->waveLeft));
  std::memset(slice->waveRight, 0, sizeof(slice->waveRight));
  std::memset(slice->specLeft, 0, sizeof(slice->specLeft));
  std::memset(slice->specRight, 0, sizeof(slice->specRight));
  const int bits = format.wBitsPerSample;
  const int channels = format.nChannels;
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return;
  const int bytes = bits / 8;
  const int align = channels * bytes;

  double values[kSpectrumWindow];
  for (int ch = 0; ch < channels; ++ch) {
    uint8_t* wave = ch == 0 ? slice->waveLeft : slice->waveRight;
    uint8_t* bins = ch == 0 ? slice->specLeft : slice->specRight;
    for (int k = 0; k < kSpectrumWindow; ++k) {
      const uint8_t* p = data + static_cast<size_t>(k) * align + ch * bytes;
      int v;
      if (bits == 8) {
        v = Sample8(*p);
      } else {
        int16_t s;
        std::memcpy(&s, p, 2);  // little-endian PCM
        v = Sample16(s);
      }
      // The transform gets the full value; just the byte kept for the waveform is limited.
      values[k] = v;
      wave[k] = v > 255 ? 128 : static_cast<uint8_t>(v);
    }
    calc.Transform(values);
    for (int k = 0; k < kSpectrumWindow; ++k) bins[k] = SpectrumByte(values[k], gain);
  }
}

// ---- The feeder -------------------------------------------------------------------

CFFTProcessor::CFFTProcessor() : CFFTProcessor(Environment{}) {}

CFFTProcessor::CFFTProcessor(Environment environment) : env_(std::move(environment)) {
  if (!env_.tick) env_.tick = SteadyMs;
  if (!env_.sleep) {
    env_.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }
}

CFFTProcessor::~CFFTProcessor() {
  Stop();
  ClearQueue();
}

// Clears first and then sets, so a bit in both masks ends up set. Returns the bits that changed:
// clearing a bit that was already clear returns 0. The lock makes reading and writing back one
// step.
int CFFTProcessor::SetStateBits(int clearMask, int setMask) {
  std::lock_guard<std::mutex> lock(stateLock_);
  const int before = state_.load();
  const int after = (before & ~clearMask) | setMask;
  state_.store(after);
  return before ^ after;
}

void* CFFTProcessor::Owner() {
  std::lock_guard<std::mutex> lock(stateLock_);
  return owner_;
}

int32_t CFFTProcessor::Initialize(void* owner) {
  if (initialised_) return kOk;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    owner_ = owner;
    // The owner is recorded, but the object stays uninitialised, so Feed keeps refusing data.
    if (state_ & kStateNoThread) return kOk;
    // Set before the thread starts, because its loop ends at once when the bit is clear.
    state_ |= kStateRunning;
  }
  if (env_.startThread) {
    try {
      thread_ = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error& e) {
      if (env_.log) {
        char line[128];
        std::snprintf(line, sizeof(line), "CFFTProcessor Initialize() failed: %08X. GetLastError()=%d\n",
                      static_cast<unsigned>(kFail), e.code().value());
        env_.log(line);
      }
      SetStateBits(kStateRunning, 0);
      Stop();
      return kFail;
    }
  }
  initialised_ = true;
  return kOk;
}

// Waits for a delivery in progress, so the old callback is no longer called once this returns.
// Slices queued for it are discarded. The mutex is not recursive, so a callback must not call this
// or Stop.
int32_t CFFTProcessor::SetCallback(IFFTCallback* callback) {
  std::lock_guard<std::mutex> lock(deliveryLock_);
  if (callback != callback_) ClearQueue();
  callback_ = callback;
  return kOk;
}

int32_t CFFTProcessor::Stop() {
  if (!initialised_) return kOk;
  // Removing the callback first means that the passes before the join deliver nothing.
  SetCallback(nullptr);
  stopping_ = true;
  SetStateBits(kStateRunning, 0);
  // The wait can last for the rest of the worker's current sleep.
  if (thread_.joinable()) thread_.join();
  {
    // A Feed that passed its checks before the stop finishes first.
    std::lock_guard<std::mutex> feed(feedLock_);
    ClearQueue();
  }
  initialised_ = false;
  stopping_ = false;
  return kOk;
}

void CFFTProcessor::ClearQueue() {
  // Declared outside the locked block, so the slices are freed after the queue is available again.
  std::deque<std::unique_ptr<CAudioSampleToProcess>> gone;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    gone.swap(queue_);
  }
}

size_t CFFTProcessor::QueuedCount() {
  std::lock_guard<std::mutex> lock(queueLock_);
  return queue_.size();
}

// Returns 1 when the data is refused and 0 when it was accepted, even if it was too short for a
// slice. The queue limit is checked once at the start, so one long buffer can exceed it.
int CFFTProcessor::Feed(const SpectrumWaveFormat& format, const uint8_t* data, size_t length,
                        int32_t aheadMs) {
  std::lock_guard<std::mutex> feed(feedLock_);
  if (!initialised_ || stopping_ || !(state_ & kStateRunning)) return 1;
  if (QueuedCount() > kMaxQueued) return 1;
  // A format without whole bytes per frame, or without a rate, cannot be
  // cut: every slice would start at the buffer's first byte.
  const size_t align = static_cast<size_t>(format.nChannels) * (format.wBitsPerSample / 8);
  if (align == 0 || format.nSamplesPerSec == 0 || data == nullptr) return 1;
  const int64_t now = env_.tick();
  const size_t window = kSpectrumWindow * align;

  for (uint64_t n = 0;; ++n) {
    // Counting from the buffer's start keeps rounding errors from adding up: at 11025 Hz the
    // slices start at frames 0, 367 and 735, while repeated steps of 367 would reach 734.
    const uint64_t frame = n * format.nSamplesPerSec / 30;
    const uint64_t start = frame * align;
    // The first test keeps the unsigned subtraction from wrapping. A slice needs more than a
    // window of bytes left, so a buffer of exactly one window yields none.
    if (start >= length || length - start <= window) break;
    auto slice = std::make_unique<CAudioSampleToProcess>();
    slice->due = now + aheadMs + static_cast<int64_t>(static_cast<double>(n) * 33.333333333333336);
    slice->format = format;
    // Computed before the queue lock is taken, so the transform does not hold up delivery.
    ComputeSlice(calc_, format, data + start, kGain, slice.get());
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.push_back(std::move(slice));
  }
  return 0;
}

// Discards slices due sooner than kLeadMs from now and delivers the first one left. The queue lock
// is released before the callback runs, but the delivery lock is held throughout, which is what
// SetCallback waits for.
void CFFTProcessor::DeliverPass() {
  std::lock_guard<std::mutex> delivery(deliveryLock_);
  std::unique_ptr<CAudioSampleToProcess> slice;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (queue_.empty()) return;
    const int64_t threshold = env_.tick() + kLeadMs;
    while (!queue_.empty()) {
      std::unique_ptr<CAudioSampleToProcess> head = std::move(queue_.front());
      queue_.pop_front();
      if (head->due >= threshold) {
        slice = std::move(head);
        break;
      }
    }
  }
  if (slice && callback_) callback_->OnSpectrumData(slice.get());
}

void CFFTProcessor::ThreadMain() {
  while (state_ & kStateRunning) {
    env_.sleep(kPassMs);
    // A stop during the sleep ends the loop without another pass.
    if (!(state_ & kStateRunning)) break;
    DeliverPass();
  }
}

}  // namespace ox::playback
