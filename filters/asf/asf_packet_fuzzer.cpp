// Fuzz target: the packet layer. The input is a whole ASF stream (header and
// packets, as the seeds from the test files are), demultiplexed in push mode
// in chunks and in pull mode through a source giving odd-sized reads, with a
// key set (deciphering) and a recording into memory.
#include <cstddef>
#include <cstdint>

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_test_doubles.h"

namespace {

using namespace ox::asf;
using namespace ox::asf::test;

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void StartRecording(CAsfDemux& d, bool* started) {
  if (*started || !d.Initialised()) return;
  d.SetDumpFileName(L"fuzz.asf");
  d.EnableDump(1);
  *started = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  NullLog log;
  MemoryFileSystem fs;
  fs.failAfter = size_t(4) << 20;
  AsfDemuxHost host;
  host.log = &log;
  host.fileSystem = &fs;
  host.headerRetrySleepMs = 0;
  // Enough for the limit to be reached by a stream whose times jump.
  host.recordingIndexLimit = 64;
  const bool withKey = (size & 1) != 0;
  const size_t chunk = size_t(data[size - 1]) * 61 + 97;
  {
    // Push mode.
    CAsfDemux d(host);
    FuzzCallback cb(&d);
    if (withKey) d.SetKey(kKey, 16);
    d.Open(&cb, nullptr);
    bool recording = false;
    for (size_t off = 0; off < size; off += chunk) {
      size_t n = size - off < chunk ? size - off : chunk;
      d.PushData(data + off, unsigned(n));
      StartRecording(d, &recording);
    }
    d.ResetTimestamps();
    d.ReleaseStreamBuffers(1);
    d.Close();
  }
  {
    // Pull mode, one packet per call as the reader's worker does.
    CAsfDemux d(host);
    FuzzCallback cb(&d);
    if (!withKey) d.SetKey(kKey, 16);
    MemorySource src(std::vector<uint8_t>(data, data + size), uint32_t(chunk));
    d.Open(&cb, &src);
    bool recording = false;
    for (int i = 0; i < 4096; ++i) {
      StartRecording(d, &recording);
      HResult hr = d.ProcessStreamData(-1);
      if (hr == static_cast<HResult>(0x93300005u) || hr == kEndOfData) break;
      // A header that cannot be read stays unreadable: nothing more to do.
      if (!d.Initialised() && hr != kMoreData) break;
    }
    d.Close();
  }
  return 0;
}
