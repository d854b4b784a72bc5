// Fuzz target: the packet layer. The input is a whole ASF stream (header and
// packets, as the seeds from the test files are), demultiplexed in push mode
// in chunks and in pull mode through a source giving odd-sized reads, with a
// key set (deciphering) and a recording into memory (PacketFuzzRun).
//
// One demultiplexer serves every run, both modes: returned to new after each
// (ReturnToNew), it reads as a new one does, which the unit tests check
// stream by stream. Made anew twice a run, its buffers allocated and cleared
// each time, it was the largest part of a run.
#include <cstddef>
#include <cstdint>

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_test_doubles.h"

namespace {

using namespace ox::asf;
using namespace ox::asf::test;

// What every run shares; never destroyed (the demultiplexer's buffers stay
// reachable to the end).
struct Shared {
  NullLog log;
  MemoryFileSystem fs;
  AsfDemuxHost host;
  CAsfDemux* demux;
  Shared() {
    fs.failAfter = size_t(4) << 20;
    host.log = &log;
    host.fileSystem = &fs;
    host.headerRetrySleepMs = 0;
    // Enough for the limit to be reached by a stream whose times jump.
    host.recordingIndexLimit = 64;
    demux = new CAsfDemux(host);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Shared& shared = *new Shared;
  // Both modes record into one file system, the second beside the first's
  // file; each run starts with none. The files are dropped at the end of
  // the run that made them: a run that makes more of them than the one
  // before would otherwise allocate more than it frees, and libFuzzer
  // looks for a leak in every such run (a tenth of the time).
  FuzzCallback push(shared.demux), pull(shared.demux);
  PacketFuzzRun(*shared.demux, &push, *shared.demux, &pull, data, size);
  shared.fs.Clear();
  return 0;
}
