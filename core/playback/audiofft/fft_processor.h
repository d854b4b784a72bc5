// The audio spectrum feed: decoded PCM from the audio post-processor is cut
// into slices of 1024 sample frames, one every 1/30 s of audio; each slice
// gets the 8-bit waveform and the real part of a 1024-point FFT of each
// channel and is queued with the time at which it will be heard. A thread of
// the feeder's own hands the slice due about 300 ms ahead to the receiver,
// one per 33 ms pass.
//
// Portable (no windows.h): the clock, the sleep and the log come from an
// Environment, so that tests drive the delivery with their own clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ox::playback {

#pragma pack(push, 1)
// WAVEFORMATEX, byte for byte (18 bytes).
struct SpectrumWaveFormat {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(SpectrumWaveFormat) == 18);

constexpr int kSpectrumWindow = 1024;

// One queued slice. The four arrays, in this order, are the 4096-byte block
// a receiver reads. Arrays that are not computed (the right channel of mono
// input, every array of an unsupported format) hold zeros.
struct CAudioSampleToProcess {
  uint8_t waveLeft[kSpectrumWindow];
  uint8_t waveRight[kSpectrumWindow];
  uint8_t specLeft[kSpectrumWindow];
  uint8_t specRight[kSpectrumWindow];
  SpectrumWaveFormat format;
  int64_t due;  // milliseconds of the tick clock at which it will be heard
};

// The receiver of the slices; called on the feeder's delivery thread.
struct IFFTCallback {
  virtual void OnSpectrumData(const CAudioSampleToProcess* slice) = 0;

 protected:
  ~IFFTCallback() = default;
};

// The 1024-point radix-2 decimation-in-time FFT of real input; the real
// part of each bin is what the feed uses.
class CSpectrumCalculator {
 public:
  CSpectrumCalculator();
  // re: the input (real parts) on entry, the bins' real parts on return.
  void Transform(double re[kSpectrumWindow]);

 private:
  uint16_t bitReverse_[kSpectrumWindow];
  double im_[kSpectrumWindow];
  double work_[kSpectrumWindow];
};

// Sample values as the waveform shows them (0..255): 8-bit samples as they
// are, 16-bit ones s / 256 (toward zero) + 128.
inline int Sample8(uint8_t s) { return s; }
inline int Sample16(int16_t s) { return s / 256 + 128; }

// Spectrum byte of one bin: gain x (trunc(|re|) / 100), 128 above 255.
uint8_t SpectrumByte(double re, int gain);

// Fills a slice's arrays from 1024 frames at data (bits 8 or 16, channels 1
// or 2; any other format leaves them zero).
void ComputeSlice(CSpectrumCalculator& calc, const SpectrumWaveFormat& format, const uint8_t* data,
                  int gain, CAudioSampleToProcess* slice);

class CFFTProcessor {
 public:
  // What the feeder reads from its surroundings.
  struct Environment {
    std::function<int64_t()> tick;                // ms; a steady clock by default
    std::function<void(int ms)> sleep;            // the pass interval's wait
    std::function<void(const std::string&)> log;  // one formatted line (tag "AudioFFT")
    bool startThread = true;                      // tests run passes themselves
  };

  static constexpr int kStateRunning = 4;     // state bit 2
  static constexpr int kStateNoThread = 1;    // state bit 0: initialise without a thread
  static constexpr size_t kMaxQueued = 500;
  static constexpr int kPassMs = 33;
  static constexpr int64_t kLeadMs = 300;
  static constexpr int kGain = 2;

  CFFTProcessor();
  explicit CFFTProcessor(Environment environment);
  ~CFFTProcessor();
  CFFTProcessor(const CFFTProcessor&) = delete;
  CFFTProcessor& operator=(const CFFTProcessor&) = delete;

  // Starts the delivery thread once; owner is kept for the caller.
  int32_t Initialize(void* owner);
  // Sets the receiver; a change empties the queue. Returns once a delivery
  // running at the time of the call has finished.
  int32_t SetCallback(IFFTCallback* callback);
  // Cuts a buffer into slices: 0 when it was cut, 1 when it was ignored
  // (not running, stopping, a full queue, or a format that cannot be cut).
  int Feed(const SpectrumWaveFormat& format, const uint8_t* data, size_t length, int32_t aheadMs);
  int32_t Stop();
  // Clears then sets state bits; returns the bits that changed.
  int SetStateBits(int clearMask, int setMask);

  // One delivery pass (the thread runs one every 33 ms): slices due before
  // now + 300 ms are dropped, the first one due later is delivered.
  void DeliverPass();

  size_t QueuedCount();
  bool IsInitialised() const { return initialised_; }
  void* Owner();

 private:
  void ThreadMain();
  void ClearQueue();

  Environment env_;
  // state_ guards the state bits, the owner and the stop handshake. It is
  // never held while slices are computed or delivered.
  std::mutex stateLock_;
  // Guards the queue alone; held only to move slices in and out.
  std::mutex queueLock_;
  // Held for a whole delivery (and by SetCallback), never by Feed: a slow
  // receiver cannot hold up the audio streaming thread.
  std::mutex deliveryLock_;
  std::deque<std::unique_ptr<CAudioSampleToProcess>> queue_;
  std::atomic<bool> initialised_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> state_{0};
  std::thread thread_;
  IFFTCallback* callback_ = nullptr;  // read and written under deliveryLock_
  void* owner_ = nullptr;
  // Feed runs on one streaming thread at a time; the calculator is its own.
  std::mutex feedLock_;
  CSpectrumCalculator calc_;
};

}  // namespace ox::playback
