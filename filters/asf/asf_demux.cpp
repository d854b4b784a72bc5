#include "filters/asf/asf_demux.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace ox::asf {
namespace {

constexpr uint32_t kRingSize = 32768;
constexpr uint32_t kLargeObject = 0xC000;
constexpr int kHeaderPeekAttempts = 10;
constexpr uint32_t kFpFlagBroadcast = 1;

// Overwrites secret bytes in a way the compiler keeps.
void SecureZero(void* p, size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lent buffers.

HResult CAsfDemux::BufferQueues::Push(unsigned stream, ComPtr<IAsfSample> sample) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exists_[stream] = true;
    used_ = true;
    if (!queues_[stream]) {
      if (spare_.empty()) {
        queues_[stream] = std::make_unique<Queue>();
      } else {
        queues_[stream] = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    queues_[stream]->push_back(std::move(sample));
  }
  ready_.notify_all();
  return kOk;
}

bool CAsfDemux::BufferQueues::Exists(unsigned stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  return exists_[stream];
}

ComPtr<IAsfSample> CAsfDemux::BufferQueues::PopWait(unsigned stream,
                                                     void (*wanted)(void*, unsigned),
                                                     void* context) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [&] { return queues_[stream] && !queues_[stream]->empty(); };
  if (wanted && !aborted_ && !ready()) {
    // The lender hears of it outside the lock: its answer is a Push.
    lock.unlock();
    wanted(context, stream);
    lock.lock();
  }
  ready_.wait(lock, [&] { return aborted_ || ready(); });
  if (!ready()) return nullptr;
  ComPtr<IAsfSample> s = std::move(queues_[stream]->front());
  queues_[stream]->pop_front();
  return s;
}

void CAsfDemux::BufferQueues::Recycle(std::unique_ptr<Queue>* taken, unsigned count) {
  for (unsigned i = 0; i < count; ++i) taken[i]->clear();
  std::lock_guard<std::mutex> lock(mutex_);
  for (unsigned i = 0; i < count; ++i) spare_.push_back(std::move(taken[i]));
}

// The samples are released outside the lock (their owners may call back).
void CAsfDemux::BufferQueues::ReleaseStream(unsigned stream) {
  std::unique_ptr<Queue> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(queues_[stream]);
  }
  if (taken) Recycle(&taken, 1);
}

void CAsfDemux::BufferQueues::ReleaseAll() {
  // The buffers are released outside the lock; only the queues of streams
  // that were lent buffers exist (a demultiplexer is made, closed and
  // re-read often, and 128 queues made and dropped each time were most of
  // its cost).
  // Most calls find none (every attempt at a header ends with one): they
  // return before the slots for the taken queues are made.
  std::unique_lock<std::mutex> lock(mutex_);
  if (!used_) return;
  std::unique_ptr<Queue> taken[kStreamSlots];
  unsigned count = 0;
  for (unsigned i = 0; i < kStreamSlots; ++i) {
    if (queues_[i]) taken[count++] = std::move(queues_[i]);
    exists_[i] = false;
  }
  used_ = false;
  lock.unlock();
  Recycle(taken, count);
}

void CAsfDemux::BufferQueues::SetAborted(bool aborted) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = aborted;
  }
  ready_.notify_all();
}

// ---------------------------------------------------------------------------
// Life cycle.

CAsfDemux::CAsfDemux(const AsfDemuxHost& host)
    : log_(host.log),
      headerRetrySleepMs_(host.headerRetrySleepMs),
      bufferWanted_(host.bufferWanted),
      bufferWantedContext_(host.bufferWantedContext),
      ring_(kRingSize),
      headerBuffer_(kMaxHeaderLength),
      packetBuffer_(kMaxPacketSize),
      recorder_(log_, host.fileSystem, host.recordingIndexLimit) {
  for (auto& p : pendingRelease_) p.store(false);
}

CAsfDemux::~CAsfDemux() {
  AsfLog::IndentScope indent(log_);
  queues_.SetAborted(true);
  Lock lock(lock_);
  buildOpen_ = false;
  End(true);
  ZeroKey();
  queues_.ReleaseAll();
}

bool CAsfDemux::LockForCall(Lock* lock) {
  *lock = Lock(lock_);
  if (buildOpen_) {
    lock->unlock();
    return false;
  }
  return true;
}

void CAsfDemux::ZeroKey() {
  std::lock_guard<std::mutex> lock(keyLock_);
  SecureZero(&key_, sizeof(key_));
  keyLength_ = 0;
}

HResult CAsfDemux::Open(IAsfDemuxCallback* callback, IAsfByteSource* source) {
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  if (!callback) {
    log_.Print("Open() - Invalid callback parameter\n");
    return kInvalidArg;
  }
  AsfLog::IndentScope indent(log_);
  callback_ = callback;
  levelCallback_.store(callback);
  if (source) {
    source_ = source;
    if (Failed(Initialise(true))) return kOpenFailed;
  }
  return kOk;
}

HResult CAsfDemux::Close() {
  queues_.SetAborted(true);
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  End(true);
  ring_.Clear();
  callback_ = nullptr;
  levelCallback_.store(nullptr);
  source_ = nullptr;
  ZeroKey();
  return kOk;
}

void CAsfDemux::End(bool freeHeaderRecords) {
  if (recorder_.FileOpen()) {
    recorder_.Stop("DemuxEnd() - Failed to write index. Dumped file will not be seekable\n");
  }
  for (unsigned k = 0; k < filledCount_; ++k) {
    const unsigned i = filled_[k];
    ReturnSample(i, *streams_[i]);
    streams_[i].reset();
  }
  filledCount_ = 0;
  // Releases asked for while the loop ran are dropped with the streams. The
  // slots are cleared only when one was asked for: a stream waiting for its
  // header ends its attempt on every push, and 128 atomic stores each time
  // were most of that cost. (A request made meanwhile sets the flag after its
  // slot, so it is either cleared here or seen by the next packet.) Of the
  // stream slots only those a header filled are walked (above).
  if (anyPendingRelease_.exchange(false)) {
    for (auto& p : pendingRelease_) p.store(false);
  }
  streamCount_ = 0;
  hasVideo_ = false;
  std::memset(videoStreams_, 0, sizeof(videoStreams_));
  lastStreamReturned_ = -1;
  queues_.ReleaseAll();
  std::memset(lastObjectNumber_, 0, sizeof(lastObjectNumber_));
  std::memset(discontinuity_, 0, sizeof(discontinuity_));
  packetCount_.store(0);
  lastPresentationUs_.store(-1);
  bufferLevel_.store(0);
  sharedBase_ = -1;
  packetsLeft_ = -1;
  initialised_ = false;
  live_ = false;
  fileProperties_ = FileProperties();
  packetSize_ = 0;
  publishedPacketSize_.store(0);
  publishedMaxBitrate_.store(0);
  if (freeHeaderRecords) {
    records_.clear();
    headerLength_ = 0;
  }
}

// ---------------------------------------------------------------------------
// Reading.

HResult CAsfDemux::ReadData(uint8_t* dst, uint32_t n) {
  const uint32_t used = ring_.Used();
  if (used >= n) {
    ring_.Read(dst, n);
    return kOk;
  }
  if (!source_) return kMoreData;
  const uint32_t want = n - used;
  uint32_t got = 0;
  HResult hr = source_->Read(dst + used, want, &got);
  got = std::min(got, want);
  if (got == want) {
    ring_.Read(dst, used);
    return kOk;
  }
  if (got > 0) {
    ring_.Write(dst + used, got);
    return kMoreData;
  }
  return Failed(hr) ? hr : kMoreData;
}

HResult CAsfDemux::PeekData(uint8_t* dst, uint32_t n) {
  if (ring_.Used() >= n) {
    ring_.Peek(dst, n);
    return kOk;
  }
  if (!source_) return kMoreData;
  const uint32_t want = n - ring_.Used();
  uint32_t got = 0;
  HResult hr = source_->Read(dst, want, &got);
  got = std::min(got, want);
  if (got > 0) ring_.Write(dst, got);
  if (ring_.Used() >= n) {
    ring_.Peek(dst, n);
    return kOk;
  }
  // Nothing came: the source's failure (for example its end) says why.
  return (got == 0 && Failed(hr)) ? hr : kMoreData;
}

HResult CAsfDemux::ReadHeaderBytes(uint8_t* dst, uint32_t n, bool peek) {
  // A live source may hand the header over in pieces: a short read is a
  // wait for more for as long as bytes keep coming. A source that gives
  // nothing is asked again a few times, a pause apart, before its answer
  // (more data needed, or its failure) becomes the result; once the header
  // has begun to arrive, a failed source ends the wait at once.
  int idle = 0;
  for (;;) {
    const uint32_t before = ring_.Used();
    const HResult hr = peek ? PeekData(dst, n) : ReadData(dst, n);
    if (Succeeded(hr) || !source_ || (!peek && hr != kMoreData)) return hr;
    if (ring_.Used() > before) {
      idle = 0;
      continue;
    }
    if (++idle >= kHeaderPeekAttempts) return hr;
    if (headerRetrySleepMs_ > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(headerRetrySleepMs_));
    }
  }
}

// ---------------------------------------------------------------------------
// Initialisation.

HResult CAsfDemux::Initialise(bool fromStream) {
  AsfLog::IndentScope indent(log_);
  End(fromStream);
  auto fail = [&](HResult hr) {
    End(fromStream);
    return hr;
  };

  uint64_t headerObjectSize = 0;
  if (fromStream) {
    uint8_t first[24];
    HResult hr = ReadHeaderBytes(first, sizeof(first), true);
    if (Failed(hr)) return fail(hr);
    if (std::memcmp(first, kHeaderObjectGuidBytes, 16) != 0) {
      log_.Print(" ValidateHeader() : Invalid ASF Stream\n");
      return fail(kFail);
    }
    headerObjectSize = Le64(first + 16);
    // The header and the Data Object header must fit the header buffer.
    if (headerObjectSize < kHeaderObjectFixedSize ||
        headerObjectSize > kMaxHeaderLength - kDataObjectHeaderSize) {
      log_.Print(" ValidateHeader() : Header size %llu does not fit\n",
                 static_cast<unsigned long long>(headerObjectSize));
      log_.Print(" DemuxInit() - Failed to read header\n");
      return fail(kInvalidHeader);
    }
    const uint32_t length = uint32_t(headerObjectSize) + kDataObjectHeaderSize;
    hr = ReadHeaderBytes(headerBuffer_.data(), length, false);
    if (Failed(hr)) {
      if (hr != kMoreData) log_.Print(" DemuxInit() - Failed to read header\n");
      return fail(hr);
    }
    headerLength_ = length;
    switch (ParseHeaderObject(headerBuffer_.data(), size_t(headerObjectSize), &records_)) {
      case HeaderParseError::kNone:
        break;
      case HeaderParseError::kBadSubObject:
        log_.Print(" ReadHeaderSubObject() : Invalid ASF Stream\n");
        [[fallthrough]];
      default:
        log_.Print(" ReadHeader() : Invalid ASF Stream\n");
        log_.Print(" DemuxInit() - Failed to read Header\n");
        return fail(kInvalidHeader);
    }
  }

  // File Properties.
  const HeaderRecord* fp = nullptr;
  for (const HeaderRecord& r : records_) {
    if (r.type == kObjectFileProperties) {
      fp = &r;
      break;
    }
  }
  FileProperties props;
  if (!fp || !ParseFileProperties(fp->bytes.data(), fp->bytes.size(), &props) ||
      props.minPacketSize != props.maxPacketSize || props.maxPacketSize == 0 ||
      props.maxPacketSize > kMaxPacketSize) {
    if (fp) log_.Print(" GetFPObject() : Invalid ASF Stream\n");
    log_.Print(" DemuxInit() - Invalid Header\n");
    return fail(kInvalidHeader);
  }

  // Stream Properties (at most 16 are gathered).
  std::vector<const HeaderRecord*> sps;
  for (const HeaderRecord& r : records_) {
    if (r.type == kObjectStreamProperties && sps.size() < kMaxStreamProperties) sps.push_back(&r);
  }
  if (sps.empty()) {
    log_.Print(" DemuxInit() - No streams present\n");
    return fail(kInvalidHeader);
  }
  for (const HeaderRecord* r : sps) {
    StreamProperties sp;
    if (!ParseStreamProperties(r->bytes.data(), r->bytes.size(), &sp)) {
      log_.Print(" GetSPObjects() : Invalid ASF Stream\n");
      log_.Print(" DemuxInit() - Invalid Header\n");
      return fail(kInvalidHeader);
    }
    auto st = std::make_unique<StreamState>();
    st->description = DescribeStream(sp, r->builtFromValues);
    st->kind = st->description.kind;
    st->properties = std::move(sp);
    // A later object with the same stream number takes the slot.
    const unsigned sn = st->properties.StreamNumber();
    if (!streams_[sn]) {
      unsigned k = filledCount_++;
      for (; k > 0 && filled_[k - 1] > sn; --k) filled_[k] = filled_[k - 1];
      filled_[k] = uint8_t(sn);
    }
    streams_[sn] = std::move(st);
  }
  streamCount_ = filledCount_;
  for (unsigned k = 0; k < filledCount_; ++k) {
    const unsigned i = filled_[k];
    videoStreams_[i] = streams_[i]->kind == kStreamVideo;
    if (videoStreams_[i]) hasVideo_ = true;
  }

  // Live flag from the first Content Description.
  live_ = false;
  for (const HeaderRecord& r : records_) {
    if (r.type == kObjectContentDescription) {
      live_ = ContentDescriptionIsLive(r.bytes.data(), r.bytes.size());
      break;
    }
  }

  int64_t dataPackets = -1;
  if (fromStream) {
    const uint8_t* data = headerBuffer_.data() + headerObjectSize;
    if (!(GuidFromBytes(data) == kDataObjectGuid)) {
      log_.Print(" ReadObjectData() - Invalid ASF Stream\n");
      log_.Print(" DemuxInit() - Failed to get Data Object\n");
      return fail(kInvalidDataObject);
    }
    // Where the data ends: the Data Object's size, or its packet count when
    // the size is not given (0, or only the object's own header). Neither
    // means anything in a broadcast stream, which runs until its source ends.
    const uint64_t objectSize = Le64(data + kDoObjectSize);
    const uint64_t totalPackets = Le64(data + kDoTotalPackets);
    const uint64_t kNoEnd = uint64_t(INT64_MAX);
    if (!(props.flags & kFpFlagBroadcast)) {
      if (objectSize > kDataObjectHeaderSize) {
        dataPackets = int64_t(std::min(kNoEnd, (objectSize - kDataObjectHeaderSize) /
                                                   props.maxPacketSize));
      } else if (totalPackets > 0) {
        dataPackets = int64_t(std::min(kNoEnd, totalPackets));
      }
    }
  }

  fileProperties_ = props;
  packetSize_ = props.maxPacketSize;
  publishedPacketSize_.store(packetSize_);
  publishedMaxBitrate_.store(props.maxBitrate);
  packetsLeft_ = dataPackets;
  initialised_ = true;
  lastStreamReturned_ = -1;
  if (fromStream && callback_) callback_->OnHeader();
  return kOk;
}

// ---------------------------------------------------------------------------
// Packet loop.

HResult CAsfDemux::ProcessStreamData(int limit) {
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  if (!source_) return kWrongMode;
  int64_t budget = limit;
  if (!initialised_) {
    HResult hr = Initialise(true);
    if (Failed(hr)) {
      log_.Print("ProcessStreamData() - DemuxInit failed with hr = %08X\n", unsigned(hr));
      return hr;
    }
    budget -= headerLength_;
  }
  if (limit == -1) budget = packetSize_;
  HResult hr = kOk;
  while (initialised_ && budget - int64_t(packetSize_) >= 0) {
    budget -= packetSize_;
    hr = Demux();
    if (Failed(hr)) break;
  }
  return hr;
}

HResult CAsfDemux::PushData(const uint8_t* data, unsigned length) {
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  if (!data || length == 0) return kInvalidArg;
  if (source_) return kWrongMode;
  HResult hr = kOk;
  while (length > 0) {
    if (initialised_ && packetsLeft_ == 0) {
      // Past the Data Object: the rest (a file's index) is not data.
      ring_.Clear();
      return kEndOfData;
    }
    const uint32_t n = ring_.Write(data, std::min<uint32_t>(ring_.Free(), length));
    data += n;
    length -= n;
    if (!initialised_) {
      hr = Initialise(true);
      if (Failed(hr) && hr != kMoreData) return hr;
    }
    // Every whole packet in the ring; a malformed one was reported through
    // OnStatus and skipped, a new header re-initialised (or, when it is not
    // complete yet, waits for more bytes).
    while (initialised_ && packetsLeft_ != 0 && ring_.Used() >= packetSize_) Demux();
    if (initialised_ && packetsLeft_ == 0) {
      ring_.Clear();
      return kEndOfData;
    }
    hr = ring_.Used() ? kMoreData : kOk;
    if (n == 0 && ring_.Free() == 0) return kFail;  // no progress possible
  }
  return hr;
}

void CAsfDemux::ApplyPendingRequests() {
  if (anyPendingRelease_.exchange(false)) {
    for (unsigned i = 0; i < kStreamSlots; ++i) {
      if (!pendingRelease_[i].exchange(false)) continue;
      if (streams_[i]) ReturnSample(i, *streams_[i]);
      queues_.ReleaseStream(i);
    }
  }
  if (resetRequested_.exchange(false)) ApplyReset();
}

HResult CAsfDemux::Demux() {
  HResult hr;
  if (!initialised_) {
    log_.Print(" Demux() - Demux not initialized\n");
    hr = kNotInitialised;
  } else if (packetsLeft_ == 0) {
    // The end of the data, not the failure of a packet: nothing to report.
    return kEndOfData;
  } else {
    ApplyPendingRequests();
    hr = ReadData(packetBuffer_.data(), packetSize_);
    if (Succeeded(hr)) {
      if (packetsLeft_ > 0) --packetsLeft_;
      // A new header inside the packet.
      const uint8_t* p = packetBuffer_.data();
      if (packetSize_ >= 24) {
        const uint32_t limit = packetSize_ - 16;
        const uint8_t* q = p;
        while ((q = static_cast<const uint8_t*>(std::memchr(q, 0x30, limit - (q - p))))) {
          if (std::memcmp(q + 1, kHeaderObjectGuidBytes + 1, 15) == 0) {
            return HandleNewHeader(uint32_t(q - p));
          }
          ++q;
        }
      }
      hr = DemuxPacket();
      if (Failed(hr)) {
        // One bad packet does not end the stream: it is reported and
        // skipped. What it carried shows in the next packets as a gap in
        // the object numbers or an offset that does not follow on, so each
        // stream it touched resumes with a discontinuity (video at its next
        // key frame).
        log_.Print(" Demux() - DemuxPacket returned failure.\n");
        log_.Print(" Demux() - Malformed packet skipped\n");
        if (callback_) callback_->OnStatus(hr);
        return kFalse;
      }
      packetCount_.fetch_add(1);
      if (recorder_.FileOpen()) recorder_.EndPacket(packetBuffer_.data());
    }
  }
  // A short read is a wait for more data, not a failure to report; only a
  // failed source (its end code included) is.
  if (Failed(hr) && hr != kMoreData && callback_) callback_->OnStatus(hr);
  return hr;
}

HResult CAsfDemux::HandleNewHeader(uint32_t at) {
  if (callback_) callback_->OnStatus(kStatusNewHeader);
  const uint32_t tail = packetSize_ - at;
  // The header and what follows go back in front of the unread bytes.
  if (!ring_.Unread(packetBuffer_.data() + at, tail)) {
    log_.Print(" Demux() - New header does not fit the buffer\n");
    if (callback_) callback_->OnStatus(kInvalidHeader);
    return kInvalidHeader;
  }
  HResult hr = Initialise(true);
  if (Succeeded(hr)) {
    const uint32_t used = ring_.Used();
    if (used > 0) {
      // Top the ring up to a whole number of packets, when that fits.
      const uint64_t want = (uint64_t(used) / packetSize_ + 1) * packetSize_;
      if (want <= packetBuffer_.size() && want <= ring_.Capacity()) {
        PeekData(packetBuffer_.data(), uint32_t(want));
      }
    }
    return kFail;
  }
  if (hr != kMoreData) {
    // kMoreData: the rest of the header has not arrived yet; the next push
    // or read initialises again.
    log_.Print(" Demux() - Invalid new header detected.\n");
    if (callback_) callback_->OnStatus(kFail);
  }
  return kFail;
}

int64_t CAsfDemux::PresentationUs(uint32_t ms) const {
  const uint64_t preroll = fileProperties_.preroll;
  return ms <= preroll ? 0 : int64_t(ms - preroll) * 1000;
}

HResult CAsfDemux::DemuxPacket() {
  uint8_t* buffer = packetBuffer_.data();
  PacketError e = ParseAsfPacket(buffer, packetSize_, &packet_);
  if (e != PacketError::kNone) {
    log_.Print("%s", PacketErrorText(e));
    return kMalformedPacket;
  }
  const bool recording = recorder_.FileOpen();
  if (recording) recorder_.BeginPacket(buffer, packet_, videoStreams_);

  for (int i = 0; i < packet_.payloadCount; ++i) {
    const AsfPayload& pl = packet_.payloads[i];
    const unsigned sn = pl.streamNumber;
    // Object numbers are compared modulo 256: 255 then 0 is no gap.
    const uint8_t number = uint8_t(pl.objectNumber);
    bool drop = false;
    if (number != lastObjectNumber_[sn] && number != uint8_t(lastObjectNumber_[sn] + 1)) {
      discontinuity_[sn] = true;
      drop = true;
    }
    const int64_t ptUs = PresentationUs(pl.presentationMs);
    StreamState* st = streams_[sn].get();
    const bool video = st && st->kind == kStreamVideo;
    if (recording) recorder_.OnPayload(buffer, pl, ptUs);
    if (!st || st->kind == kStreamOther) {
      lastObjectNumber_[sn] = number;
      continue;
    }
    lastPresentationUs_.store(ptUs);
    // After a gap video resumes only with a key frame.
    if (video && discontinuity_[sn]) drop = !pl.keyFrame;

    const uint8_t* data = buffer + pl.dataOffset;
    if (pl.Compressed()) {
      uint32_t q = 0;
      unsigned index = 0;
      while (q < pl.dataLength) {
        const uint32_t sub = data[q];
        AssemblePayload(sn, *st, pl.keyFrame, uint8_t(number + index), data + q + 1, sub, 0, 0,
                        ptUs + int64_t(index) * pl.presentationDelta * 1000, drop, true);
        q += 1 + sub;
        ++index;
      }
    } else {
      AssemblePayload(sn, *st, pl.keyFrame, number, data, pl.dataLength, pl.offsetField,
                      pl.objectSize, ptUs, drop, pl.replicatedLength < 2);
    }
  }

  const uint32_t level = bufferLevel_.fetch_add(packet_.duration) + packet_.duration;
  if (callback_) callback_->SetBuffering(kOk, level >= threshold_.load() ? 0 : 1);
  return kOk;
}

ComPtr<IAsfSample> CAsfDemux::ObtainSample(unsigned sn, uint32_t size, bool* large) {
  *large = false;
  if (!queues_.Exists(sn)) return nullptr;
  ComPtr<IAsfSample> s;
  if (size <= kLargeObject) {
    s = queues_.PopWait(sn, bufferWanted_, bufferWantedContext_);
    if (!s || s->Capacity() >= size) return s;
    // A lent buffer too small for this object goes back; ask for a large one.
    queues_.Push(sn, std::move(s));
  }
  if (callback_) callback_->GetLargeSample(&s, size);
  if (s && s->Capacity() < size) s = nullptr;
  *large = s != nullptr;
  return s;
}

void CAsfDemux::AssemblePayload(unsigned sn, StreamState& st, bool keyFrame, uint8_t number,
                                const uint8_t* data, uint32_t length, uint32_t offset,
                                uint32_t objectSize, int64_t ptUs, bool drop,
                                bool completeOnAppend) {
  lastObjectNumber_[sn] = number;
  const uint32_t assembled = st.sample ? st.assembled : 0;
  if (offset != assembled) {
    ReturnSample(sn, st);
    drop = true;
  }
  if (drop) {
    discontinuity_[sn] = true;
    return;
  }
  if (!st.sample) {
    const uint32_t size = completeOnAppend ? length : objectSize;
    bool large = false;
    ComPtr<IAsfSample> s = ObtainSample(sn, size, &large);
    if (!s) {
      if (!st.shortageLogged) {
        // Once until a sample is found again: a stream without a consumer
        // would otherwise log every object.
        log_.Print("CRITICAL: Sample not available... Size requested = %u\n", size);
        st.shortageLogged = true;
      }
      discontinuity_[sn] = true;
      return;
    }
    st.shortageLogged = false;
    st.data = s->Buffer();
    st.capacity = s->Capacity();
    st.sample = std::move(s);
    st.largeSample = large;
    st.assembled = 0;
    st.objectSize = size;
    st.presentationUs = ptUs;
    st.keyFrame = keyFrame;  // the first payload's flag is the object's
  }
  // The object must fit its sample and its announced size.
  if (length > st.capacity - st.assembled ||
      (!completeOnAppend && length > st.objectSize - std::min(st.objectSize, st.assembled))) {
    log_.Print("DemuxPacket() - Media object of stream %u overruns its size (%u bytes); dropped\n",
               sn, st.objectSize);
    ReturnSample(sn, st);
    discontinuity_[sn] = true;
    return;
  }
  std::memcpy(st.data + st.assembled, data, length);
  st.assembled += length;
  if (completeOnAppend || st.assembled >= st.objectSize) Deliver(sn, st);
}

void CAsfDemux::ReturnSample(unsigned sn, StreamState& st) {
  ComPtr<IAsfSample> s = std::move(st.sample);
  const bool large = st.largeSample;
  st.ClearAssembly();
  // A lent buffer goes back to the stream's queue; a large one to its pool.
  if (s && !large) queues_.Push(sn, std::move(s));
}

void CAsfDemux::Deliver(unsigned sn, StreamState& st) {
  // Take the sample out of the assembly state first: callbacks below may
  // release the stream's buffers.
  ComPtr<IAsfSample> s = std::move(st.sample);
  const uint32_t length = st.assembled;
  const int64_t pt = st.presentationUs;
  const bool key = st.keyFrame;
  uint8_t* data = st.data;
  st.ClearAssembly();

  s->SetActualDataLength(length);
  int64_t t;
  if (live_) {
    if (sharedBase_ == -1 && sn == 1) sharedBase_ = pt;
    if (sharedBase_ == -1) {
      // Until stream 1 sets the shared base, other streams start at 0.
      if (st.baseTime == -1) st.baseTime = 0;
      t = 0;
    } else {
      t = (pt - sharedBase_) * 10;
    }
  } else {
    if (st.baseTime == -1) {
      st.baseTime = pt;
      if (callback_) callback_->OnStreamBase(pt * 10);
    }
    t = (pt - st.baseTime) * 10;
  }
  s->SetTime(t, t + 10000);
  s->SetSyncPoint(key);

  const bool video = st.kind == kStreamVideo;
  {
    std::lock_guard<std::mutex> lock(keyLock_);
    if (keyLength_ != 0 && (st.kind == kStreamAudio || (video && key))) {
      TeaDecipher(data, length & ~15u, key_);
    }
  }
  if (recorder_.FileOpen()) {
    if (video && key) recorder_.OnKeyFrame(t);
    recorder_.OnDelivered(t, video);
  }
  s->SetDiscontinuity(discontinuity_[sn]);
  discontinuity_[sn] = false;
  if (callback_) callback_->DeliverSample(sn, std::move(s), 0);
}

// ---------------------------------------------------------------------------
// Queries.

HResult CAsfDemux::GetStreamInfo(AsfStreamDescription* out, unsigned streamNumber) {
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  if (!out || streamNumber >= kStreamSlots || !streams_[streamNumber]) return kInvalidArg;
  const StreamState& st = *streams_[streamNumber];
  if (st.kind != kStreamVideo && st.kind != kStreamAudio) return kUnknownStreamKind;
  *out = st.description;
  return kOk;
}

unsigned CAsfDemux::GetStreamCount() {
  Lock lock;
  if (!LockForCall(&lock)) return 0;
  return streamCount_;
}

int CAsfDemux::GetNextStreamNumber() {
  Lock lock;
  if (!LockForCall(&lock)) return -1;
  if (!initialised_ || streamCount_ == 0) return -1;
  for (unsigned step = 1; step <= kStreamSlots; ++step) {
    const unsigned n = unsigned(lastStreamReturned_ + int(step)) % kStreamSlots;
    if (streams_[n]) {
      lastStreamReturned_ = int(n);
      return int(n);
    }
  }
  return -1;
}

HResult CAsfDemux::GetHeaderObject(unsigned index, uint8_t* buffer, unsigned* size) {
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  if (!size) return kPointer;
  if (index >= records_.size()) return kInvalidArg;
  const std::vector<uint8_t>& bytes = records_[index].bytes;
  if (buffer) {
    if (*size < bytes.size()) {
      *size = unsigned(bytes.size());
      return kBufferTooSmall;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
  }
  *size = unsigned(bytes.size());
  return kOk;
}

HResult CAsfDemux::GetHeaderObjectByType(int typeCode, uint8_t* buffer, unsigned* size,
                                         int ordinal) {
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  if (!size) return kPointer;
  int seen = 0;
  for (const HeaderRecord& r : records_) {
    if (r.type != typeCode) continue;
    if (seen++ != ordinal) continue;
    if (buffer && *size >= r.bytes.size()) std::memcpy(buffer, r.bytes.data(), r.bytes.size());
    *size = unsigned(r.bytes.size());
    break;
  }
  return kOk;
}

HResult CAsfDemux::AddSampleBuffer(unsigned streamNumber, IAsfSample* sample) {
  if (streamNumber >= kStreamSlots || !sample) return kInvalidArg;
  return queues_.Push(streamNumber, RetainCom(sample));
}

HResult CAsfDemux::ReleaseStreamBuffers(unsigned streamNumber) {
  if (streamNumber >= kStreamSlots) return kInvalidArg;
  queues_.ReleaseStream(streamNumber);
  // The sample being filled belongs to the packet loop: release it now when
  // the loop is not running, otherwise at the loop's next packet.
  Lock lock(lock_, std::try_to_lock);
  if (lock.owns_lock()) {
    if (streams_[streamNumber]) ReturnSample(streamNumber, *streams_[streamNumber]);
    queues_.ReleaseStream(streamNumber);
  } else {
    pendingRelease_[streamNumber].store(true);
    anyPendingRelease_.store(true);
  }
  return kOk;
}

HResult CAsfDemux::Abort() {
  queues_.SetAborted(true);
  return kOk;
}

unsigned CAsfDemux::GetPacketSize() { return publishedPacketSize_.load(); }
unsigned CAsfDemux::GetMaxBitrate() { return publishedMaxBitrate_.load(); }
unsigned CAsfDemux::GetPacketCount() { return packetCount_.load(); }
unsigned CAsfDemux::GetBufferLevel() { return bufferLevel_.load(); }

HResult CAsfDemux::SetBufferLevel(unsigned targetMs, unsigned currentMs) {
  const uint32_t threshold = targetMs ? targetMs + 2000 : 0;
  threshold_.store(threshold);
  if (currentMs < targetMs / 10) bufferLevel_.store(currentMs);
  if (bufferLevel_.load() >= threshold) {
    IAsfDemuxCallback* cb = levelCallback_.load();
    if (cb) cb->SetBuffering(kOk, 0);
  }
  return kOk;
}

void CAsfDemux::ApplyReset() {
  if (!initialised_) return;
  for (auto& st : streams_) {
    if (st) st->baseTime = -1;
  }
  sharedBase_ = -1;
  if (dumpEnabled_) ApplyDump();
}

HResult CAsfDemux::ResetTimestamps() {
  Lock lock(lock_, std::try_to_lock);
  if (lock.owns_lock() && !buildOpen_) {
    ApplyReset();
  } else {
    // The packet loop holds the lock: it resets at its next packet.
    resetRequested_.store(true);
  }
  queues_.SetAborted(false);
  return kOk;
}

// ---------------------------------------------------------------------------
// Recording.

HResult CAsfDemux::SetDumpFileName(const wchar_t* name) {
  std::lock_guard<std::mutex> lock(nameLock_);
  dumpFileName_ = name ? name : L"";
  return kOk;
}

HResult CAsfDemux::EnableDump(int enable) {
  Lock lock;
  if (!LockForCall(&lock)) return kBusy;
  dumpEnabled_ = enable;
  return ApplyDump();
}

HResult CAsfDemux::ApplyDump() {
  if (!initialised_) return kFail;
  std::wstring name;
  {
    std::lock_guard<std::mutex> lock(nameLock_);
    name = dumpFileName_;
  }
  if (name.empty()) return kNoDumpFileName;
  recorder_.SetFileName(name.c_str());
  if (dumpEnabled_) {
    RecorderStream rs;
    rs.header = headerLength_ ? headerBuffer_.data() : nullptr;
    rs.headerLength = headerLength_;
    rs.packetSize = packetSize_;
    rs.preroll = fileProperties_.preroll;
    rs.live = live_;
    rs.hasVideo = hasVideo_;
    return recorder_.Start(rs);
  }
  return recorder_.Stop("ExitDump() - Failed to write index. Dumped file will not be seekable\n");
}

// ---------------------------------------------------------------------------
// Key.

HResult CAsfDemux::SetKey(const uint8_t* key, unsigned length) {
  if (length != 0 && length != 16) return kInvalidArg;
  if (length != 0 && !key) return kInvalidArg;
  std::lock_guard<std::mutex> lock(keyLock_);
  if (length == 0) {
    SecureZero(&key_, sizeof(key_));
  } else {
    key_ = TeaKeyFromBytes(key);
  }
  keyLength_ = length;
  return kOk;
}

unsigned CAsfDemux::KeyLength() const {
  std::lock_guard<std::mutex> lock(keyLock_);
  return keyLength_;
}

bool CAsfDemux::KeyIsZero() const {
  std::lock_guard<std::mutex> lock(keyLock_);
  return key_.k[0] == 0 && key_.k[1] == 0 && key_.k[2] == 0 && key_.k[3] == 0 && keyLength_ == 0;
}

// ---------------------------------------------------------------------------
// Header build.

HResult CAsfDemux::BeginHeader(bool begin) {
  Lock lock(lock_);
  if (begin) {
    if (buildOpen_) return kBusy;
    End(true);
    buildOpen_ = true;
    return kOk;
  }
  if (!buildOpen_) return kOk;
  buildOpen_ = false;
  return Initialise(false);
}

HResult CAsfDemux::AddHeaderObject(int typeCode, const uint8_t* bytes, unsigned length, int) {
  Lock lock(lock_);
  if (!buildOpen_) return kUnexpected;
  if (!bytes || length < kObjectHeaderSize) return kInvalidArg;
  if (records_.size() >= kMaxHeaderObjects) return kFail;
  HeaderRecord r;
  r.bytes.assign(bytes, bytes + length);
  r.type = typeCode;
  records_.push_back(std::move(r));
  return kOk;
}

HResult CAsfDemux::AddFileProperties(unsigned packetSize) {
  Lock lock(lock_);
  if (!buildOpen_) return kUnexpected;
  if (records_.size() >= kMaxHeaderObjects) return kFail;
  HeaderRecord r;
  r.bytes = BuildFilePropertiesObject(packetSize);
  r.type = kObjectFileProperties;
  records_.push_back(std::move(r));
  return kOk;
}

HResult CAsfDemux::CreateStream(int streamNumber, const AsfGuid* streamType,
                                const uint8_t* typeData, unsigned typeLength,
                                const uint8_t* errorData, unsigned errorLength) {
  Lock lock(lock_);
  if (!buildOpen_) return kUnexpected;
  if (!streamType || streamNumber < 1 || streamNumber > 127 || (typeLength && !typeData) ||
      (errorLength && !errorData) || typeLength > kMaxHeaderLength ||
      errorLength > kMaxHeaderLength) {
    return kInvalidArg;
  }
  if ((*streamType == kAudioMediaGuid && typeLength < 18) ||
      (*streamType == kVideoMediaGuid && typeLength >= 51)) {
    log_.Print(" CreateStream() : Invalid Stream Params\n");
    return kFail;
  }
  if (records_.size() >= kMaxHeaderObjects) return kFail;
  HeaderRecord r;
  r.bytes = BuildStreamPropertiesObject(unsigned(streamNumber), *streamType, typeData, typeLength,
                                        errorData, errorLength);
  r.type = kObjectStreamProperties;
  r.builtFromValues = true;
  records_.push_back(std::move(r));
  return kOk;
}

}  // namespace ox::asf
