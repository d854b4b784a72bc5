// Entry points and the byte-stream / NAL unit layer (Annex B and
// clause 7.3.1).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filters/h264/cavlc.h"
#include "filters/h264/context.h"
#include "filters/h264/h264_decoder.h"
#include "filters/h264/macroblock.h"
#include "filters/h264/parameter_sets.h"
#include "filters/h264/slice.h"

namespace ox::h264 {
namespace {

template <typename T>
T* Alloc(Context& c, size_t count) {
  const size_t bytes = sizeof(T) * count;
  void* p = std::calloc(count, sizeof(T));
  if (p) c.allocated += bytes;
  return static_cast<T*>(p);
}

// The next start code prefix 00 00 01 at or after i; n when there is none.
// Zero bytes are rare in slice data: memchr jumps between them.
size_t FindStartCode(const uint8_t* d, size_t n, size_t i) {
  while (i + 3 <= n) {
    const void* z = std::memchr(d + i, 0, n - 2 - i);
    if (!z) return n;
    i = size_t(static_cast<const uint8_t*>(z) - d);
    if (d[i + 1] == 0 && d[i + 2] == 1) return i;
    ++i;
  }
  return n;
}

// The bit position of rbsp_stop_one_bit: the last 1 bit of the unit.
size_t StopBit(const uint8_t* d, size_t n) {
  while (n > 0 && d[n - 1] == 0) --n;
  if (n == 0) return 0;
  const uint8_t last = d[n - 1];
  int trailing = 0;
  while (!((last >> trailing) & 1)) ++trailing;
  return (n - 1) * 8 + size_t(7 - trailing);
}

// Decodes one NAL unit (header byte first, emulation prevention still in).
// Sets stop when the unit belongs to the next picture (nothing decoded).
int DecodeNal(Context& c, const uint8_t* nal, size_t n, bool& stop) {
  if (n == 0) return kH264Ok;
  const uint8_t header = nal[0];
  if (header & 0x80) return kH264ErrForbiddenBit;
  const int type = header & 0x1F;
  const int refIdc = (header >> 5) & 3;
  // Clause 7.4.1.2.3: after the slices of a picture, an SEI, parameter set,
  // access unit delimiter or type 14..18 unit starts the next access unit.
  if (c.pictureOpen && ((type >= 6 && type <= 9) || (type >= 14 && type <= 18))) {
    stop = true;
    return kH264Ok;
  }
  // Clause 7.4.1: SEI (6), access unit delimiter (9), end of sequence (10),
  // end of stream (11), filler (12), and the reserved and unspecified types
  // are ignored. Data partitions (2..4) cannot be decoded: code 3.
  if (type == 6 || type >= 9 || type == 0) return kH264Ok;
  if (type >= 2 && type <= 4) return kH264ErrNalType;
  if (n - 1 > c.rbspCapacity) return kH264ErrNalTooLong;

  // Emulation prevention (clause 7.4.1): 00 00 03 -> 00 00, in this unit only.
  // The bytes between two removed 03s are copied at once; zero bytes are
  // found by memchr.
  const uint8_t* payload = nal + 1;
  size_t size = n - 1;
  size_t copied = 0, start = 0;  // payload[0, start) is in c.rbsp[0, copied)
  for (size_t i = 0; i + 2 < size;) {
    const void* z = std::memchr(payload + i, 0, size - 2 - i);
    if (!z) break;
    i = size_t(static_cast<const uint8_t*>(z) - payload);
    if (payload[i + 1] == 0 && payload[i + 2] == 3) {
      std::memcpy(c.rbsp + copied, payload + start, i + 2 - start);
      copied += i + 2 - start;
      start = i = i + 3;
    } else {
      ++i;
    }
  }
  // Always into the RBSP buffer, followed by zero bytes for the residual
  // reader's window (cavlc.h).
  std::memcpy(c.rbsp + copied, payload + start, size - start);
  payload = c.rbsp;
  size = copied + (size - start);
  std::memset(c.rbsp + size, 0, kBitWindowPadding);
  c.br = BitReader(payload, size);
  c.stopBit = StopBit(payload, size);
  c.nalRefIdc = uint8_t(refIdc);
  c.nalUnitType = uint8_t(type);
  if (type == 7) return ParseSps(c, c.br);
  if (type == 8) return ParsePps(c, c.br);
  // type 1 or 5: a slice of the picture (the first one opens it).
  return DecodeSlice(c, stop);
}

// The buffers' content as a new core has it: no row above, mid-grey
// neighbour samples, no residual, black pictures of its own; allocated
// says the buffers are zero already. (The RBSP buffer is only ever read
// where a unit was just copied into it.) Of its own pictures only the part
// decoding wrote to is cleared: pictures at the caller's size fill the
// start of each, and a core made for large pictures that decoded small or
// none would otherwise clear megabytes on each reset.
void ClearBuffers(Context& c, bool allocated, size_t ownWritten) {
  const size_t w = size_t(c.maxWidthMbs) * 16, h = size_t(c.maxHeightMbs) * 16;
  std::memset(c.topY, 128, w + 32);
  std::memset(c.topCb, 128, w / 2 + 16);
  std::memset(c.topCr, 128, w / 2 + 16);
  if (allocated) return;
  std::memset(static_cast<void*>(c.top), 0, sizeof(MbInfo) * (size_t(c.maxWidthMbs) + 1));
  std::memset(static_cast<void*>(c.buf), 0, sizeof(MbBuffers));
  std::memset(c.edgeBuf, 0, kEdgeBufSize);
  for (uint8_t* p : c.ownPictures)
    if (p) std::memset(p, 0, std::min(ownWritten, w * h * 3 / 2));
}

}  // namespace

H264DecHandle H264DecCreate(const H264DecParams& params) {
  if (params.width == 0 || params.height == 0 || params.outputMode > 1) return nullptr;
  Context* c = new (std::nothrow) Context();
  if (!c) return nullptr;
  c->allocated = sizeof(Context);
  c->maxWidthMbs = (params.width + 15) / 16;
  c->maxHeightMbs = (params.height + 15) / 16;
  c->sizeWidthMbs = c->maxWidthMbs;
  c->sizeHeightMbs = c->maxHeightMbs;
  c->outputMode = params.outputMode;
  const size_t w = size_t(c->maxWidthMbs) * 16, h = size_t(c->maxHeightMbs) * 16;
  const size_t mbs = size_t(c->maxWidthMbs) * c->maxHeightMbs;
  // Room for a picture of I_PCM macroblocks and its headers.
  c->rbspCapacity = w * h * 3 / 2 + mbs * 8 + 1024;
  c->rbsp = Alloc<uint8_t>(*c, c->rbspCapacity + kBitWindowPadding);
  c->top = Alloc<MbInfo>(*c, size_t(c->maxWidthMbs) + 1);
  c->topY = Alloc<uint8_t>(*c, w + 32);
  c->topCb = Alloc<uint8_t>(*c, w / 2 + 16);
  c->topCr = Alloc<uint8_t>(*c, w / 2 + 16);
  c->buf = static_cast<MbBuffers*>(std::calloc(1, sizeof(MbBuffers)));
  if (c->buf) c->allocated += sizeof(MbBuffers);
  c->edgeBuf = Alloc<uint8_t>(*c, kEdgeBufSize);
  bool ok = c->rbsp && c->top && c->topY && c->topCb && c->topCr && c->buf && c->edgeBuf;
  if (ok && c->outputMode == 1) {
    for (auto& p : c->ownPictures) {
      p = Alloc<uint8_t>(*c, w * h * 3 / 2);
      ok = ok && p;
    }
  }
  if (!ok) {
    H264DecDestroy(c);
    return nullptr;
  }
  InitDsp(&c->dsp);
  c->decodeMacroblock = SelectMacroblockLayer();
  ClearBuffers(*c, true, 0);
  return c;
}

int H264DecReset(H264DecHandle c) {
  // A context as creation makes it, with this one's buffers and kernels.
  Context fresh{};
  fresh.maxWidthMbs = fresh.sizeWidthMbs = c->maxWidthMbs;
  fresh.maxHeightMbs = fresh.sizeHeightMbs = c->maxHeightMbs;
  fresh.outputMode = c->outputMode;
  fresh.rbsp = c->rbsp;
  fresh.rbspCapacity = c->rbspCapacity;
  fresh.top = c->top;
  fresh.topY = c->topY;
  fresh.topCb = c->topCb;
  fresh.topCr = c->topCr;
  fresh.buf = c->buf;
  fresh.edgeBuf = c->edgeBuf;
  fresh.ownPictures[0] = c->ownPictures[0];
  fresh.ownPictures[1] = c->ownPictures[1];
  fresh.dsp = c->dsp;
  fresh.decodeMacroblock = c->decodeMacroblock;
  fresh.allocated = c->allocated;
  const size_t written = c->ownWritten;
  *c = fresh;
  ClearBuffers(*c, false, written);
  return kH264Ok;
}

int H264DecSetSize(H264DecHandle c, const H264DecParams& params) {
  const int wm = (params.width + 15) / 16, hm = (params.height + 15) / 16;
  if (wm > c->maxWidthMbs || hm > c->maxHeightMbs) return kH264ErrPictureSize;
  c->sizeWidthMbs = wm;
  c->sizeHeightMbs = hm;
  return kH264Ok;
}

int H264DecDecode(H264DecHandle c, H264DecParams& params) {
  if (c->outputMode == 1) {
    c->cur = c->ownPictures[c->ownCurrent];
    c->ref = c->ownPictures[c->ownCurrent ^ 1];
    // A picture is at most the caller's size (larger ones are refused).
    c->ownWritten = std::max(c->ownWritten, size_t(c->sizeWidthMbs) * c->sizeHeightMbs * 384);
  } else {
    c->cur = params.currentPicture;
    c->ref = params.referencePicture;
  }
  if (!c->cur || !c->ref || (c->outputMode == 1 && !params.currentPicture)) return kH264ErrPictureSize;
  const uint8_t* d = params.data;
  const size_t n = d ? params.length : 0;
  bool stop = false;
  c->pictureOpen = false;
  size_t i = FindStartCode(d, n, 0);
  while (i < n && !stop) {
    const size_t start = i + 3;
    size_t next = FindStartCode(d, n, start);
    size_t end = next;
    while (end > start && d[end - 1] == 0) --end;  // trailing_zero_8bits, zero_byte
    const int e = DecodeNal(*c, d + start, end - start, stop);
    if (e != kH264Ok) return e;
    i = next;
  }
  const bool done = c->pictureOpen;
  if (done) FinishPicture(*c);
  params.pictureReady = done ? 1 : 0;
  params.isReference = (done && c->pictureNalRefIdc != 0) ? 1 : 0;
  params.damaged = (done && c->pictureDamaged) ? 1 : 0;
  if (done && c->outputMode == 1) {
    H264ConvertToYuy2(c->cur, c->width, c->height, params.currentPicture);
    // Only a reference picture becomes the
    // reference of the next one.
    if (c->pictureNalRefIdc != 0) c->ownCurrent ^= 1;
  }
  return kH264Ok;
}

int H264DecDestroy(H264DecHandle c) {
  if (!c) return kH264Ok;
  std::free(c->rbsp);
  std::free(c->top);
  std::free(c->topY);
  std::free(c->topCb);
  std::free(c->topCr);
  std::free(c->buf);
  std::free(c->edgeBuf);
  for (auto* p : c->ownPictures) std::free(p);
  delete c;
  return kH264Ok;
}

void H264DecGetCodedSize(H264DecHandle c, int* width, int* height) {
  *width = c->lastWidth;
  *height = c->lastHeight;
}

size_t H264DecMemoryUsage(H264DecHandle c) { return c->allocated; }

}  // namespace ox::h264
