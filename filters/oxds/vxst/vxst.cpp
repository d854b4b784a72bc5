#include "filters/oxds/vxst/vxst.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace ox::vxst {
namespace {

constexpr unsigned kMaxChannels = 8;
constexpr int kDefaultSequenceMs = 40;
constexpr int kOverlapMs = 8;
constexpr int kSeekMs = 15;

class CVxstEngine final : public IVXST {
 public:
  void SetSampleRate(unsigned rate) override {
    if (rate == 0 || rate > 384000) return;
    rate_ = rate;
    Configure();
  }

  void SetChannels(unsigned channels) override {
    if (channels == 0 || channels > kMaxChannels || channels == channels_) return;
    channels_ = channels;
    Clear();
  }

  void SetSetting(int id, int value) override {
    if (id == kVxstSeekBestOverlap) {
      seekBest_ = value != 0;
    } else if (id == kVxstSequenceMs) {
      sequenceMs_ = (value <= 0) ? kDefaultSequenceMs : std::clamp(value, 20, 200);
      Configure();
    }
  }

  void SetTempo(float tempo) override {
    if (!(tempo > 0.0f)) return;  // also rejects NaN
    tempo = std::clamp(tempo, 0.25f, 4.0f);
    if (tempo == tempo_) return;
    if (tempo == 1.0f) DrainToPassThrough();
    tempo_ = tempo;
  }

  void PutSamples(const short* frames, unsigned count) override {
    if (!frames || count == 0) return;
    size_t samples = static_cast<size_t>(count) * channels_;
    if (tempo_ == 1.0f && !stretching_) {
      out_.insert(out_.end(), frames, frames + samples);
      return;
    }
    if (!stretching_) {
      stretching_ = true;
      inPos_ = 0.0;
      haveTail_ = false;
      due_ = 0.0;
    }
    in_.insert(in_.end(), frames, frames + samples);
    due_ += count / static_cast<double>(tempo_);
    Process();
  }

  unsigned ReceiveSamples(short* out, unsigned maxFrames) override {
    size_t available = (out_.size() - outHead_) / channels_;
    // While stretching, output leaves in step with the input (n input
    // frames let about n / tempo go), a reserve of the segment search
    // behind: every call after PutSamples returns its share, never a whole
    // segment at one call and nothing at the next. The made output has
    // always covered the share so far, since the reserve is more than the
    // input a segment waits for.
    if (stretching_) {
      double allowed = due_ - static_cast<double>(seek_ + 2 * sequence_) / tempo_;
      available = std::min<size_t>(available, allowed > 0 ? static_cast<size_t>(allowed) : 0);
    }
    unsigned n = static_cast<unsigned>(std::min<size_t>(available, maxFrames));
    if (n == 0 || !out) return 0;
    if (stretching_) due_ -= n;
    size_t samples = static_cast<size_t>(n) * channels_;
    std::copy_n(out_.begin() + static_cast<std::ptrdiff_t>(outHead_), samples, out);
    outHead_ += samples;
    if (outHead_ == out_.size()) {
      out_.clear();
      outHead_ = 0;
    } else if (outHead_ > 65536) {
      out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outHead_));
      outHead_ = 0;
    }
    return n;
  }

  void Clear() override {
    in_.clear();
    out_.clear();
    outHead_ = 0;
    tail_.clear();
    haveTail_ = false;
    inPos_ = 0.0;
    due_ = 0.0;
    stretching_ = tempo_ != 1.0f;
  }

  void Reserved() override {}

  void Destroy() override { delete this; }

  CVxstEngine() { Configure(); }

 private:
  ~CVxstEngine() = default;

  void Configure() {
    sequence_ = std::max<size_t>(16, static_cast<size_t>(rate_) * sequenceMs_ / 1000);
    overlap_ = std::max<size_t>(8, static_cast<size_t>(rate_) * kOverlapMs / 1000);
    seek_ = std::max<size_t>(1, static_cast<size_t>(rate_) * kSeekMs / 1000);
    if (overlap_ * 2 > sequence_) overlap_ = sequence_ / 2;
    Clear();
  }

  size_t InFrames() const { return in_.size() / channels_; }

  float Mono(size_t frame) const {
    const short* p = &in_[frame * channels_];
    int sum = 0;
    for (unsigned c = 0; c < channels_; ++c) sum += p[c];
    return static_cast<float>(sum);
  }

  // The offset in [0, seek) whose first overlap frames match the saved tail
  // best (normalised cross-correlation on the channel sum).
  size_t BestOffset(size_t base) const {
    if (!haveTail_ || !seekBest_) return 0;
    size_t best = 0;
    double bestScore = -1e300;
    for (size_t off = 0; off < seek_; ++off) {
      double corr = 0.0, energy = 1e-9;
      for (size_t i = 0; i < overlap_; i += 2) {
        double x = Mono(base + off + i);
        corr += x * tailMono_[i];
        energy += x * x;
      }
      double score = corr / std::sqrt(energy);
      if (score > bestScore) {
        bestScore = score;
        best = off;
      }
    }
    return best;
  }

  void Process() {
    const size_t hop = sequence_ - overlap_;
    for (;;) {
      size_t base = static_cast<size_t>(inPos_);
      if (InFrames() < base + seek_ + sequence_) break;
      size_t start = base + BestOffset(base);
      // Cross-fade the previous segment's tail into this segment's head.
      for (size_t i = 0; i < overlap_; ++i) {
        float fadeIn = static_cast<float>(i) / static_cast<float>(overlap_);
        for (unsigned c = 0; c < channels_; ++c) {
          float x = in_[(start + i) * channels_ + c];
          float y = haveTail_ ? tail_[i * channels_ + c] * (1.0f - fadeIn) + x * fadeIn : x;
          out_.push_back(static_cast<short>(std::lrint(std::clamp(y, -32768.0f, 32767.0f))));
        }
      }
      size_t bodyEnd = start + sequence_ - overlap_;
      out_.insert(out_.end(), in_.begin() + static_cast<std::ptrdiff_t>((start + overlap_) * channels_),
                  in_.begin() + static_cast<std::ptrdiff_t>(bodyEnd * channels_));
      tail_.assign(in_.begin() + static_cast<std::ptrdiff_t>(bodyEnd * channels_),
                   in_.begin() + static_cast<std::ptrdiff_t>((start + sequence_) * channels_));
      tailMono_.resize(overlap_);
      for (size_t i = 0; i < overlap_; ++i) {
        float sum = 0;
        for (unsigned c = 0; c < channels_; ++c) sum += tail_[i * channels_ + c];
        tailMono_[i] = sum;
      }
      haveTail_ = true;
      lastEnd_ = start + sequence_;
      inPos_ += static_cast<double>(hop) * tempo_;
      // Drop what no later segment can use.
      size_t drop = std::min(static_cast<size_t>(inPos_), lastEnd_);
      if (drop > 0) {
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(drop * channels_));
        inPos_ -= static_cast<double>(drop);
        lastEnd_ -= drop;
      }
    }
  }

  // Back to tempo 1.0: the saved tail and the input after the last segment
  // continue the output, then frames pass through unchanged.
  void DrainToPassThrough() {
    if (!stretching_) return;
    if (haveTail_) {
      for (float v : tail_) out_.push_back(static_cast<short>(v));
      size_t from = std::min(lastEnd_, InFrames());
      out_.insert(out_.end(), in_.begin() + static_cast<std::ptrdiff_t>(from * channels_), in_.end());
    } else {
      out_.insert(out_.end(), in_.begin(), in_.end());
    }
    in_.clear();
    tail_.clear();
    haveTail_ = false;
    inPos_ = 0.0;
    stretching_ = false;
  }

  unsigned rate_ = 44100;
  unsigned channels_ = 2;
  float tempo_ = 1.0f;
  bool seekBest_ = true;
  int sequenceMs_ = kDefaultSequenceMs;
  size_t sequence_ = 0, overlap_ = 0, seek_ = 0;
  bool stretching_ = false;
  std::vector<short> in_;
  std::vector<short> out_;
  size_t outHead_ = 0;
  std::vector<float> tail_;
  std::vector<float> tailMono_;
  bool haveTail_ = false;
  double inPos_ = 0.0;
  size_t lastEnd_ = 0;
  // Output frames the input put while stretching allows, less those taken.
  double due_ = 0.0;
};

}  // namespace

int CreateVXST(IVXST** out) {
  if (!out) return 0;
  *out = new (std::nothrow) CVxstEngine();
  return *out != nullptr ? 1 : 0;
}

}  // namespace ox::vxst
