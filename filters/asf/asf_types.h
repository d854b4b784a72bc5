// Portable stand-ins for the few Windows types the ASF layer needs, and the
// small interfaces through which the demultiplexer talks to its host. Nothing
// here includes windows.h: the Windows reader filter adapts its COM objects
// (IMediaSample, ISequentialStream, IDebugLog, file handles) to these.
//
// Layouts that cross into Windows structures (AsfGuid, AsfWaveFormatEx,
// AsfBitmapInfoHeader) match GUID, WAVEFORMATEX and BITMAPINFOHEADER byte for
// byte, so the filter can copy them with memcpy.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/com/com_ptr.h"

namespace ox::asf {

// ---------------------------------------------------------------------------
// Result codes (HRESULT values).
using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kFail = static_cast<HResult>(0x80004005u);         // E_FAIL
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);   // E_INVALIDARG
constexpr HResult kPointer = static_cast<HResult>(0x80004003u);      // E_POINTER
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);  // E_OUTOFMEMORY
constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);   // E_UNEXPECTED
// HRESULT_FROM_WIN32(ERROR_BUSY): a call refused while a header build is open.
constexpr HResult kBusy = static_cast<HResult>(0x800700AAu);

// The demultiplexer's own codes.
constexpr HResult kMoreData = static_cast<HResult>(0xD9310001u);
constexpr HResult kWrongMode = static_cast<HResult>(0xD9310002u);
constexpr HResult kInvalidHeader = static_cast<HResult>(0xD9310003u);
constexpr HResult kInvalidDataObject = static_cast<HResult>(0xD9310004u);
constexpr HResult kNotInitialised = static_cast<HResult>(0xD9310005u);
constexpr HResult kUnknownStreamKind = static_cast<HResult>(0xD9310006u);
constexpr HResult kBufferTooSmall = static_cast<HResult>(0xD9310007u);
constexpr HResult kOpenFailed = static_cast<HResult>(0xD9310008u);
constexpr HResult kMalformedPacket = static_cast<HResult>(0xD9310009u);
constexpr HResult kNoDumpFileName = static_cast<HResult>(0xD931000Au);
// The Data Object has ended (its size or packet count is reached): what
// follows it (a file's index objects) is not data.
constexpr HResult kEndOfData = static_cast<HResult>(0xD931000Bu);

// OnStatus code for "a new header was found inside the data".
constexpr HResult kStatusNewHeader = 1;

inline bool Failed(HResult hr) { return hr < 0; }
inline bool Succeeded(HResult hr) { return hr >= 0; }

// ---------------------------------------------------------------------------
// A GUID as Windows lays it out; ASF stores the same 16 bytes little-endian.
struct AsfGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];

  friend bool operator==(const AsfGuid& a, const AsfGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
  }
};
static_assert(sizeof(AsfGuid) == 16);

#pragma pack(push, 1)
// WAVEFORMATEX (18 bytes, packed as in mmreg.h).
struct AsfWaveFormatEx {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(AsfWaveFormatEx) == 18);

// BITMAPINFOHEADER (40 bytes).
struct AsfBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(AsfBitmapInfoHeader) == 40);

enum AsfStreamKind : uint32_t {
  kStreamOther = 0,
  kStreamVideo = 1,
  kStreamAudio = 2,
};

// What GetStreamInfo returns: the kind, the format record of that kind and
// a private copy of the extra format bytes (cbSize bytes after the
// WAVEFORMATEX, or biSize - 40 bytes after the BITMAPINFOHEADER).
struct AsfStreamDescription {
  uint32_t kind = kStreamOther;
  AsfWaveFormatEx audio{};
  AsfBitmapInfoHeader video{};
  std::vector<uint8_t> extra;
};

// ---------------------------------------------------------------------------
// Host interfaces. None of them is owned by the demultiplexer unless stated;
// the host keeps them alive while the demultiplexer may call them.

// A media sample lent to the demultiplexer (IMediaSample on Windows).
// Reference counted: whoever holds a pointer holds a reference (a ComPtr).
class IAsfSample {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual uint8_t* Buffer() = 0;
  virtual uint32_t Capacity() = 0;
  virtual void SetActualDataLength(uint32_t length) = 0;
  // Start and stop in 100-ns units; the sample has no media time.
  virtual void SetTime(int64_t start, int64_t stop) = 0;
  virtual void SetSyncPoint(bool sync) = 0;
  virtual void SetDiscontinuity(bool discontinuity) = 0;

 protected:
  ~IAsfSample() = default;
};

// The pull-mode byte source (ISequentialStream::Read on Windows): reads up
// to size bytes, stores the count read, and returns a success code (S_OK or
// S_FALSE for a short read) or a failure (for example the end code of the
// host's file source).
class IAsfByteSource {
 public:
  virtual HResult Read(void* buffer, uint32_t size, uint32_t* read) = 0;

 protected:
  ~IAsfByteSource() = default;
};

// What the demultiplexer reports to its host (the reader filter).
class IAsfDemuxCallback {
 public:
  // Takes over the sample's reference; reserved is 0.
  virtual HResult DeliverSample(unsigned streamNumber, ComPtr<IAsfSample> sample,
                                int reserved) = 0;
  // kStatusNewHeader, or the failure of one packet step.
  virtual HResult OnStatus(HResult code) = 0;
  // A header was read from the stream and the streams are ready.
  virtual HResult OnHeader() = 0;
  // buffering 1 while the level is below the threshold, 0 once reached.
  virtual HResult SetBuffering(HResult status, int buffering) = 0;
  // The first presentation time of a stream after a reset, 100-ns units.
  virtual HResult OnStreamBase(int64_t base) = 0;
  // A sample of at least size bytes for a large object, or *out left empty.
  virtual HResult GetLargeSample(ComPtr<IAsfSample>* out, unsigned size) = 0;

 protected:
  ~IAsfDemuxCallback() = default;
};

// The log the host hands in (IDebugLog on Windows, which the filter adapts).
// Lines are written at a level under a short tag; Indent changes the depth.
class IAsfLogSink {
 public:
  virtual void VPrint(int level, const char* tag, const char* format, va_list args) = 0;
  virtual void Indent(int delta) = 0;

 protected:
  ~IAsfLogSink() = default;
};

// A random-access file for the recorder.
class IAsfFile {
 public:
  virtual ~IAsfFile() = default;
  // Each returns false on failure; *done holds the count moved.
  virtual bool Write(const void* data, uint32_t size, uint32_t* done) = 0;
  virtual bool Read(void* data, uint32_t size, uint32_t* done) = 0;
  virtual bool Seek(uint64_t offset) = 0;
  // Cuts the file at size bytes.
  virtual bool Truncate(uint64_t size) = 0;
  // Flushes and closes; false when buffered data could not be written.
  virtual bool Close() = 0;
};

class IAsfFileSystem {
 public:
  // Creates a file for reading and writing (other readers may share it).
  // exclusive: fail when the file exists; otherwise an existing file is
  // replaced. On failure returns null and stores the system error code.
  virtual std::unique_ptr<IAsfFile> Create(const std::wstring& name, bool exclusive,
                                           int* error) = 0;

 protected:
  ~IAsfFileSystem() = default;
};

// The default file system: the C runtime's files (wide names on Windows).
IAsfFileSystem* StdioFileSystem();

// A wide name as UTF-8 text (for logs and for the C runtime on Linux).
std::string NarrowName(const std::wstring& name);

}  // namespace ox::asf
