// Fuzz target: the header layer. The input is read as the start of a stream
// (push mode, and pull mode through a source giving odd-sized reads), and
// as a list of records for the header build interface.
#include <cstddef>
#include <cstdint>

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_test_doubles.h"

namespace {

using namespace ox::asf;
using namespace ox::asf::test;

void Query(CAsfDemux& d) {
  unsigned count = d.GetStreamCount();
  for (unsigned i = 0; i < count + 1; ++i) {
    int n = d.GetNextStreamNumber();
    AsfStreamDescription desc;
    if (n >= 0) d.GetStreamInfo(&desc, unsigned(n));
  }
  uint8_t buf[256];
  for (unsigned i = 0; i < 22; ++i) {
    unsigned size = sizeof(buf);
    d.GetHeaderObject(i, buf, &size);
  }
  for (int type = 0; type < 12; ++type) {
    unsigned size = sizeof(buf);
    d.GetHeaderObjectByType(type, buf, &size, 0);
  }
  d.GetPacketSize();
  d.GetMaxBitrate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullLog log;
  AsfDemuxHost host;
  host.log = &log;
  host.headerRetrySleepMs = 0;
  {
    CAsfDemux d(host);
    FuzzCallback cb(&d);
    d.Open(&cb, nullptr);
    if (size) d.PushData(data, unsigned(size));
    Query(d);
  }
  {
    CAsfDemux d(host);
    FuzzCallback cb(&d);
    MemorySource src(std::vector<uint8_t>(data, data + size), size ? uint32_t(data[0]) * 13 + 1 : 1);
    d.Open(&cb, &src);
    d.ProcessStreamData(-1);
    Query(d);
  }
  {
    // Records: type code, 16-bit length, bytes. Type 5 with a length of 4
    // adds File Properties from values; 6 with a first byte of 1 or 2 builds
    // an audio or video stream from values; others are raw objects.
    CAsfDemux d(host);
    d.BeginHeader(true);
    size_t pos = 0;
    while (pos + 3 <= size) {
      int type = data[pos] % 12;
      size_t len = size_t(data[pos + 1] | data[pos + 2] << 8);
      pos += 3;
      if (len > size - pos) len = size - pos;
      const uint8_t* rec = data + pos;
      pos += len;
      if (type == kObjectFileProperties && len == 4) {
        d.AddFileProperties(rec[0] | rec[1] << 8 | rec[2] << 16 | uint32_t(rec[3]) << 24);
      } else if (type == kObjectStreamProperties && len >= 2 && (rec[0] == 1 || rec[0] == 2)) {
        const AsfGuid& g = rec[0] == 1 ? kAudioMediaGuid : kVideoMediaGuid;
        d.CreateStream(rec[1] & 0x7F, &g, rec + 2, unsigned(len - 2), nullptr, 0);
      } else {
        d.AddHeaderObject(type, rec, unsigned(len), 0);
      }
    }
    d.BeginHeader(false);
    Query(d);
  }
  return 0;
}
