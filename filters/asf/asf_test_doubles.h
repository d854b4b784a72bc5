// Test doubles for the demultiplexer's host interfaces: samples that count
// their references and check their bounds, a callback that keeps every
// delivered sample and lends buffers as a reader filter would, byte sources,
// a log that keeps its lines and an in-memory file system with failure
// injection.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_types.h"

namespace ox::asf::test {

// Live FakeSample objects (a leak check for the tests).
inline std::atomic<int>& LiveSamples() {
  static std::atomic<int> n{0};
  return n;
}

class FakeSample final : public RefCounted<IAsfSample> {
 public:
  explicit FakeSample(uint32_t capacity) : buffer_(new uint8_t[capacity]), capacity_(capacity) {
    ++LiveSamples();
  }
  uint8_t* Buffer() override { return buffer_.get(); }
  uint32_t Capacity() override { return capacity_; }
  void SetActualDataLength(uint32_t length) override { length_ = length; }
  void SetTime(int64_t start, int64_t stop) override {
    start_ = start;
    stop_ = stop;
  }
  void SetSyncPoint(bool sync) override { sync_ = sync; }
  void SetDiscontinuity(bool d) override { discontinuity_ = d; }

  std::vector<uint8_t> Data() const {
    return std::vector<uint8_t>(buffer_.get(), buffer_.get() + length_);
  }
  int64_t start_ = -1, stop_ = -1;
  bool sync_ = false, discontinuity_ = false;
  uint32_t length_ = 0;
  bool large_ = false;

 private:
  ~FakeSample() override { --LiveSamples(); }
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t capacity_;
};

// Lent buffers of one size that outlive the run: the last release of a
// sample puts it back on the free list instead of freeing it. A stream of
// small objects has the reader lend a buffer for every delivery; made anew
// each time (and filled by the address sanitizer's allocator) they were most
// of a fuzz run's cost.
class SamplePool {
 public:
  explicit SamplePool(uint32_t capacity) : capacity_(capacity) {}
  SamplePool(const SamplePool&) = delete;
  SamplePool& operator=(const SamplePool&) = delete;

  ComPtr<IAsfSample> Take() {
    Sample* s;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (free_.empty()) {
        all_.push_back(std::make_unique<Sample>(this));
        free_.push_back(all_.back().get());
      }
      s = free_.back();
      free_.pop_back();
    }
    s->refs_.store(1);
    return ComPtr<IAsfSample>::Adopt(s);
  }

 private:
  class Sample final : public IAsfSample {
   public:
    explicit Sample(SamplePool* pool) : pool_(pool), buffer_(new uint8_t[pool->capacity_]) {}
    void AddRef() override { refs_.fetch_add(1); }
    void Release() override {
      if (refs_.fetch_sub(1) != 1) return;
      std::lock_guard<std::mutex> lock(pool_->lock_);
      pool_->free_.push_back(this);
    }
    uint8_t* Buffer() override { return buffer_.get(); }
    uint32_t Capacity() override { return pool_->capacity_; }
    void SetActualDataLength(uint32_t) override {}
    void SetTime(int64_t, int64_t) override {}
    void SetSyncPoint(bool) override {}
    void SetDiscontinuity(bool) override {}

    std::atomic<unsigned> refs_{0};

   private:
    SamplePool* pool_;
    std::unique_ptr<uint8_t[]> buffer_;
  };

  const uint32_t capacity_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Sample>> all_;
  std::vector<Sample*> free_;
};

struct DeliveredSample {
  unsigned stream = 0;
  std::vector<uint8_t> data;
  int64_t start = 0, stop = 0;
  bool sync = false, discontinuity = false, large = false;
};

// The host side: keeps what the demultiplexer reports and lends buffers.
class TestCallback : public IAsfDemuxCallback {
 public:
  // With a demultiplexer set, every header (and every delivery) lends
  // buffers of lendSize bytes to each stream so that the queues never run
  // dry in single-threaded tests.
  CAsfDemux* demux = nullptr;
  uint32_t lendSize = 0xC000;
  int lendPerStream = 4;
  bool provideLarge = true;
  unsigned maxLarge = 16u << 20;  // larger requests get no sample
  bool keepData = true;            // false: only count deliveries
  std::vector<unsigned> lendStreams;  // empty: every stream of the header
  SamplePool* pool = nullptr;         // lends from here (lendSize unused)

  std::vector<DeliveredSample> samples;
  std::vector<HResult> statuses;
  std::vector<int64_t> bases;
  std::vector<int> buffering;
  std::vector<unsigned> largeRequests;
  int headers = 0;
  size_t delivered = 0;

  HResult DeliverSample(unsigned streamNumber, ComPtr<IAsfSample> sample, int reserved) override {
    if (!keepData) {
      ++delivered;
      sample = nullptr;
      if (demux) Lend(streamNumber, 1);
      return kOk;
    }
    FakeSample* s = static_cast<FakeSample*>(sample.Get());
    DeliveredSample d;
    d.stream = streamNumber;
    d.data = s->Data();
    d.start = s->start_;
    d.stop = s->stop_;
    d.sync = s->sync_;
    d.discontinuity = s->discontinuity_;
    d.large = s->large_;
    samples.push_back(std::move(d));
    sample = nullptr;
    if (demux) Lend(streamNumber, 1);
    return kOk;
  }
  HResult OnStatus(HResult code) override {
    statuses.push_back(code);
    return kOk;
  }
  HResult OnHeader() override {
    ++headers;
    if (demux) LendAll();
    return kOk;
  }
  HResult SetBuffering(HResult, int b) override {
    buffering.push_back(b);
    return kOk;
  }
  HResult OnStreamBase(int64_t base) override {
    bases.push_back(base);
    return kOk;
  }
  HResult GetLargeSample(ComPtr<IAsfSample>* out, unsigned size) override {
    largeRequests.push_back(size);
    if (provideLarge && size <= maxLarge) {
      ComPtr<FakeSample> s = make_com<FakeSample>(size);
      s->large_ = true;
      *out = std::move(s);
    }
    return kOk;
  }

  void Lend(unsigned stream, int count) {
    for (int i = 0; i < count; ++i)
      demux->AddSampleBuffer(stream, pool ? pool->Take().Get() : make_com<FakeSample>(lendSize).Get());
  }
  void LendAll() {
    if (!lendStreams.empty()) {
      for (unsigned n : lendStreams) Lend(n, lendPerStream);
      return;
    }
    unsigned count = demux->GetStreamCount();
    for (unsigned i = 0; i < count; ++i) {
      int n = demux->GetNextStreamNumber();
      if (n >= 0) Lend(unsigned(n), lendPerStream);
    }
  }
  std::vector<DeliveredSample> Of(unsigned stream) const {
    std::vector<DeliveredSample> out;
    for (const DeliveredSample& d : samples) {
      if (d.stream == stream) out.push_back(d);
    }
    return out;
  }
};

// Pull-mode source over bytes, handing out at most chunk bytes per Read and
// answering endCode once everything was read.
class MemorySource : public IAsfByteSource {
 public:
  MemorySource(std::vector<uint8_t> bytes, uint32_t chunk = 0xFFFFFFFF,
               HResult endCode = static_cast<HResult>(0x93300005u))
      : bytes_(std::move(bytes)), data_(bytes_.data()), size_(bytes_.size()), chunk_(chunk),
        endCode_(endCode) {}
  // Over the caller's bytes, which must outlive the source (no copy).
  MemorySource(const uint8_t* data, size_t size, uint32_t chunk = 0xFFFFFFFF,
               HResult endCode = static_cast<HResult>(0x93300005u))
      : data_(data), size_(size), chunk_(chunk), endCode_(endCode) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;
  HResult Read(void* buffer, uint32_t size, uint32_t* read) override {
    size_t left = size_ - pos_;
    if (left == 0) {
      *read = 0;
      return endCode_;
    }
    uint32_t n = uint32_t(std::min<size_t>({size_t(size), left, size_t(chunk_)}));
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    *read = n;
    return n == size ? kOk : kFalse;
  }
  size_t Position() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint32_t chunk_;
  HResult endCode_;
};

class CaptureLog : public IAsfLogSink {
 public:
  void VPrint(int level, const char* tag, const char* format, va_list args) override {
    char buf[1024];
    std::vsnprintf(buf, sizeof(buf), format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(tag ? tag : "") + "|" + std::to_string(level) + "|" + buf);
    if (echo) std::fprintf(stderr, "%s: %s", tag, buf);
  }
  void Indent(int delta) override { depth_ += delta; }
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int Depth() const { return depth_; }
  bool echo = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<int> depth_{0};
};

// Formats every line (so the printf formats run) and drops it.
class NullLog : public IAsfLogSink {
 public:
  void VPrint(int, const char*, const char* format, va_list args) override {
    char buf[512];
    std::vsnprintf(buf, sizeof(buf), format, args);
  }
  void Indent(int) override {}
};

// The fuzz targets' callback: counts deliveries only, keeps no reports,
// lends 4 KiB buffers from a pool kept for the whole process and gives no
// sample to requests above 2 MiB.
struct FuzzCallback : TestCallback {
  explicit FuzzCallback(CAsfDemux* d) {
    keepData = false;
    lendSize = 4096;
    maxLarge = 1 << 21;
    demux = d;
    pool = &Pool();
  }
  static SamplePool& Pool() {
    static SamplePool* pool = new SamplePool(4096);  // never freed: outlives every demultiplexer
    return *pool;
  }
  // No one reads the reports of a fuzz run: they are answered, not kept
  // (the lists grew by an entry a packet, reallocated as they went).
  HResult OnStatus(HResult) override { return kOk; }
  HResult SetBuffering(HResult, int) override { return kOk; }
  HResult OnStreamBase(int64_t) override { return kOk; }
};

// Closes d and undoes the settings the fuzz targets make through its calls
// (key, recording name and switch, the abort that Close leaves set), so that
// it reads the next stream as a demultiplexer just made does. A reader that
// reopens one keeps these settings; the fuzz targets want a new one each run
// without the cost of making it.
inline void ReturnToNew(CAsfDemux& d) {
  d.Close();
  d.SetKey(nullptr, 0);
  d.SetDumpFileName(nullptr);
  d.EnableDump(0);  // closed: only the switch changes
  d.ResetTimestamps();  // closed: only lifts the abort
}

// The packet fuzz target's run over one input: the stream pushed in chunks
// into pushDemux with a recording started once the header is read, then read
// in pull mode from pullDemux the same way; each demultiplexer is returned
// to new (ReturnToNew) after its part. The key is set for one of the two
// parts (by the input's length), the chunk size comes from its last byte.
// The callbacks lend the buffers (their demux set to their part's). Every
// call's result is appended to results when given.
inline void PacketFuzzRun(CAsfDemux& pushDemux, IAsfDemuxCallback* pushCallback,
                          CAsfDemux& pullDemux, IAsfDemuxCallback* pullCallback,
                          const uint8_t* data, size_t size,
                          std::vector<HResult>* results = nullptr) {
  static const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto note = [results](HResult hr) {
    if (results) results->push_back(hr);
    return hr;
  };
  auto startRecording = [&](CAsfDemux& d, bool* started) {
    if (*started || !d.Initialised()) return;
    d.SetDumpFileName(L"fuzz.asf");
    note(d.EnableDump(1));
    *started = true;
  };
  if (size == 0) return;
  const bool withKey = (size & 1) != 0;
  const size_t chunk = size_t(data[size - 1]) * 61 + 97;
  {
    // Push mode.
    CAsfDemux& d = pushDemux;
    if (withKey) d.SetKey(kKey, 16);
    note(d.Open(pushCallback, nullptr));
    bool recording = false;
    for (size_t off = 0; off < size; off += chunk) {
      size_t n = size - off < chunk ? size - off : chunk;
      note(d.PushData(data + off, unsigned(n)));
      startRecording(d, &recording);
    }
    d.ResetTimestamps();
    d.ReleaseStreamBuffers(1);
    ReturnToNew(d);
  }
  {
    // Pull mode, one packet per call as the reader's worker does.
    CAsfDemux& d = pullDemux;
    if (!withKey) d.SetKey(kKey, 16);
    MemorySource src(data, size, uint32_t(chunk));
    note(d.Open(pullCallback, &src));
    bool recording = false;
    for (int i = 0; i < 4096; ++i) {
      startRecording(d, &recording);
      HResult hr = note(d.ProcessStreamData(-1));
      if (hr == static_cast<HResult>(0x93300005u) || hr == kEndOfData) break;
      // A header that cannot be read stays unreadable: nothing more to do.
      if (!d.Initialised() && hr != kMoreData) break;
    }
    ReturnToNew(d);
  }
}

// Files kept in memory; writes fail once a file holds failAfter bytes.
class MemoryFileSystem : public IAsfFileSystem {
 public:
  struct FileData {
    std::vector<uint8_t> bytes;
    bool closed = false;
  };
  size_t failAfter = SIZE_MAX;
  bool failCreate = false;
  std::map<std::wstring, std::shared_ptr<FileData>> files;

  // Forgets every file; the next files made reuse the buffers of those no
  // one else holds (a fuzz target makes the same files every run, and
  // growing them anew each time was a good part of its cost).
  void Clear() {
    for (auto& [name, data] : files) {
      if (data.use_count() != 1) continue;
      data->bytes.clear();
      data->closed = false;
      spare_.push_back(std::move(data));
    }
    files.clear();
  }

  std::unique_ptr<IAsfFile> Create(const std::wstring& name, bool exclusive, int* error) override {
    *error = 0;
    if (failCreate) {
      *error = 13;
      return nullptr;
    }
    if (exclusive && files.count(name)) {
      *error = EEXIST;
      return nullptr;
    }
    std::shared_ptr<FileData> data;
    if (spare_.empty()) {
      data = std::make_shared<FileData>();
    } else {
      data = std::move(spare_.back());
      spare_.pop_back();
    }
    files[name] = data;
    return std::make_unique<File>(data, this);
  }

 private:
  std::vector<std::shared_ptr<FileData>> spare_;

  class File : public IAsfFile {
   public:
    File(std::shared_ptr<FileData> d, MemoryFileSystem* fs) : d_(std::move(d)), fs_(fs) {}
    bool Write(const void* data, uint32_t size, uint32_t* done) override {
      size_t room = pos_ + size <= fs_->failAfter ? size
                    : (fs_->failAfter > pos_ ? fs_->failAfter - pos_ : 0);
      // Past the end the bytes are appended (not zeroed first, then copied).
      const uint8_t* p = static_cast<const uint8_t*>(data);
      std::vector<uint8_t>& b = d_->bytes;
      if (b.size() < pos_) b.resize(pos_);
      const size_t within = std::min(room, b.size() - pos_);
      if (within) std::memcpy(b.data() + pos_, p, within);
      b.insert(b.end(), p + within, p + room);
      pos_ += room;
      *done = uint32_t(room);
      return room == size;
    }
    bool Read(void* data, uint32_t size, uint32_t* done) override {
      size_t n = pos_ < d_->bytes.size() ? std::min<size_t>(size, d_->bytes.size() - pos_) : 0;
      std::memcpy(data, d_->bytes.data() + pos_, n);
      pos_ += n;
      *done = uint32_t(n);
      return true;
    }
    bool Seek(uint64_t offset) override {
      pos_ = size_t(offset);
      return true;
    }
    bool Truncate(uint64_t size) override {
      d_->bytes.resize(size_t(size));
      return true;
    }
    bool Close() override {
      d_->closed = true;
      return true;
    }

   private:
    std::shared_ptr<FileData> d_;
    MemoryFileSystem* fs_;
    size_t pos_ = 0;
  };
};

// CRC-32 as zlib and ffprobe's -show_data_hash CRC32 compute it.
inline uint32_t Crc32(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace ox::asf::test
