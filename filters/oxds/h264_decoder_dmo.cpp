/*
 * Turns H.264 input buffers into YV12, YUY2 or RGB32 pictures. The input type fixes the picture
 * size, and the output type may add a wider row stride. Allocating the streaming resources sizes
 * the core and two picture buffers; each input is then decoded into the current buffer, with the
 * other as its reference, and fetching the picture copies it out and swaps the two if it is a
 * reference. A time stamp of -1 marks a stream that has yet to see a sync point.
 */
#include "filters/oxds/h264_decoder_dmo.h"

#include <windows.h>
#include <dshow.h>

#include <dvdmedia.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/media/oxds_interfaces.h"

namespace ox::oxds {

namespace {

// Returns null unless the block is a complete VIDEOINFOHEADER. The pointer leads into mt's own
// block, so it is valid only as long as that block is.
const VIDEOINFOHEADER* VideoInfo(const DMO_MEDIA_TYPE* mt) {
  if (mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
      mt->cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
}

// Bytes of one picture of height rows at the given luma stride.
uint64_t PictureBytes(const GUID& subtype, uint64_t stride, uint64_t height) {
  if (subtype == MEDIASUBTYPE_YUY2) return stride * 2 * height;
  if (subtype == MEDIASUBTYPE_RGB32) return stride * 4 * height;
  // Each chroma plane halves both sides, rounding down, just as the YV12 copy in
  // DecoderProcessOutput does: 640 by 480 gives 307200 + 2 * 76800 = 460800 bytes.
  return stride * height + 2 * (stride / 2) * (height / 2);
}

}  // namespace

CH264DecoderDMO::CH264DecoderDMO(IUnknown* outer)
    : CDecoderObject(CLSID_H264DecoderDMO, outer) {
  h264::H264DecParams params;
  params.width = kMaxWidth;
  params.height = kMaxHeight;
  params.outputMode = 0;
  // The core starts at the largest size and gets the stream's size when resources are allocated.
  // If this yields null, HasCore is false and the base answers each call with E_FAIL.
  core_ = h264::H264DecCreate(params);
}

CH264DecoderDMO::~CH264DecoderDMO() {
  if (core_) h264::H264DecDestroy(core_);
}

HRESULT CH264DecoderDMO::DecoderGetOutputStreamInfo(DWORD* flags) {
  *flags = dshow::kDmoOutputWholeSamples | dshow::kDmoOutputSingleSamplePerBuffer |
           dshow::kDmoOutputFixedSampleSize;
  return S_OK;
}

HRESULT CH264DecoderDMO::DecoderGetOutputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) {
  if (!InputTypeSet()) return DMO_E_TYPE_NOT_SET;
  // YV12 and YUY2 for the mixing renderers; RGB32 (bottom-up) for the plain
  // Video Renderer, which draws with GDI.
  if (typeIndex > 2) return DMO_E_NO_MORE_ITEMS;
  // A null mt only asks whether the index exists, so the index is tested first.
  if (!mt) return S_OK;
  const VIDEOINFOHEADER* in = VideoInfo(&InputType());
  if (!in) return E_FAIL;
  const LONG w = in->bmiHeader.biWidth, h = in->bmiHeader.biHeight;
  static const GUID* const kSubtypes[] = {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_RGB32};
  static const WORD kBits[] = {12, 16, 32};
  const WORD bits = kBits[typeIndex];
  *mt = DMO_MEDIA_TYPE{};
  mt->majortype = MEDIATYPE_Video;
  mt->subtype = *kSubtypes[typeIndex];
  mt->formattype = FORMAT_VideoInfo;
  mt->bFixedSizeSamples = TRUE;
  mt->bTemporalCompression = FALSE;
  // Cannot overflow: the accepted input is at most 1024 by 768, which at 32 bits is 25165824
  // bytes.
  mt->lSampleSize = static_cast<ULONG>(w * h * bits / 8);
  // The caller frees the format block with the COM task allocator, so it has to come from there.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  std::memset(vih, 0, sizeof(*vih));
  vih->rcSource = RECT{0, 0, w, h};
  vih->rcTarget = RECT{0, 0, w, h};
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = w;
  vih->bmiHeader.biHeight = h;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = bits;
  // For YV12 and YUY2 the first field of the subtype GUID is the FOURCC code itself.
  vih->bmiHeader.biCompression = typeIndex == 2 ? BI_RGB : mt->subtype.Data1;
  vih->bmiHeader.biSizeImage = mt->lSampleSize;
  mt->cbFormat = sizeof(VIDEOINFOHEADER);
  mt->pbFormat = reinterpret_cast<BYTE*>(vih);
  return S_OK;
}

HRESULT CH264DecoderDMO::DecoderCheckInputType(const DMO_MEDIA_TYPE* mt) {
  if (InputTypeSet()) return IsCurrentInputType(mt) ? S_OK : DMO_E_TYPE_NOT_ACCEPTED;
  if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_h264)
    return DMO_E_TYPE_NOT_ACCEPTED;
  const VIDEOINFOHEADER* vih = VideoInfo(mt);
  if (!vih) return DMO_E_TYPE_NOT_ACCEPTED;
  // Only sizes the core and its buffers hold, bottom-up (a positive height).
  const LONG w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
  // These limits also let the sizes fit the 16-bit fields of the core's parameters.
  if (w < 1 || h < 1 || w > kMaxWidth || h > kMaxHeight) return DMO_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CH264DecoderDMO::DecoderCheckOutputType(const DMO_MEDIA_TYPE* mt) {
  if (!InputTypeSet()) return DMO_E_TYPE_NOT_SET;
  if (mt->majortype != MEDIATYPE_Video ||
      (mt->subtype != MEDIASUBTYPE_YV12 && mt->subtype != MEDIASUBTYPE_YUY2 &&
       mt->subtype != MEDIASUBTYPE_RGB32))
    return DMO_E_TYPE_NOT_ACCEPTED;
  const VIDEOINFOHEADER* out = VideoInfo(mt);
  const VIDEOINFOHEADER* in = VideoInfo(&InputType());
  if (!out || !in) return DMO_E_TYPE_NOT_ACCEPTED;
  const LONG inW = in->bmiHeader.biWidth, inH = in->bmiHeader.biHeight;
  const LONG stride = out->bmiHeader.biWidth;
  const LONG rows = out->bmiHeader.biHeight < 0 ? -out->bmiHeader.biHeight : out->bmiHeader.biHeight;
  const RECT& r = out->rcTarget;
  const bool emptyTarget = r.right <= r.left || r.bottom <= r.top;
  // Each side on its own: the picture's width and height, and a row stride
  // and row count that hold them.
  const LONG targetW = emptyTarget ? stride : r.right - r.left;
  const LONG targetH = emptyTarget ? rows : r.bottom - r.top;
  if (targetW != inW || targetH != inH) return DMO_E_TYPE_NOT_ACCEPTED;
  if (stride < inW || rows < inH || stride > 4 * kMaxWidth) return DMO_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CH264DecoderDMO::DecoderGetOutputSizeInfo(DWORD* size, DWORD* alignment) {
  const DMO_MEDIA_TYPE& out = OutputType();
  const VIDEOINFOHEADER* vih = VideoInfo(&out);
  const VIDEOINFOHEADER* in = VideoInfo(&InputType());
  // Counts the rows with the output stride, since DecoderProcessOutput demands that many bytes. A
  // YV12 type of stride 384 and 288 rows needs 165888 bytes, even if its sample size says 152064.
  uint64_t need = (vih && in) ? PictureBytes(out.subtype, vih->bmiHeader.biWidth,
                                             in->bmiHeader.biHeight)
                              : 0;
  *size = static_cast<DWORD>(std::max<uint64_t>(out.lSampleSize, need));
  *alignment = 1;
  return S_OK;
}

void CH264DecoderDMO::Reset() {
  outputPending_ = false;
  std::fill(current_.begin(), current_.end(), 0);
  std::fill(reference_.begin(), reference_.end(), 0);
  // Makes DecoderProcessInput skip everything up to the next sync point, as later pictures would
  // refer to the ones dropped here.
  timestamp_ = -1;
}

HRESULT CH264DecoderDMO::DecoderAllocateStreamingResources() {
  // Buffers still in place mean the resources were not freed since the last allocation.
  if (!current_.empty()) return E_FAIL;
  const VIDEOINFOHEADER* in = VideoInfo(&InputType());
  if (!in) return E_FAIL;
  h264::H264DecParams params;
  params.width = static_cast<uint16_t>(in->bmiHeader.biWidth);
  params.height = static_cast<uint16_t>(in->bmiHeader.biHeight);
  if (h264::H264DecSetSize(core_, params) != h264::kH264Ok) return E_FAIL;
  width_ = in->bmiHeader.biWidth;
  height_ = in->bmiHeader.biHeight;
  // Rounds up to whole 16-pixel macroblocks: 350 becomes 352, and 352 stays.
  paddedWidth_ = (width_ + 15) & ~15;
  paddedHeight_ = (height_ + 15) & ~15;
  const size_t bytes = static_cast<size_t>(paddedWidth_) * paddedHeight_ * 3;
  try {
    current_.assign(bytes, 0);
    reference_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    // Both are emptied, because a current_ left filled would make the next attempt fail at the
    // check on entry.
    current_.clear();
    reference_.clear();
    return E_OUTOFMEMORY;
  }
  Reset();
  return S_OK;
}

HRESULT CH264DecoderDMO::DecoderFreeStreamingResources() {
  outputPending_ = false;
  current_.clear();
  // Clearing alone keeps the capacity; this asks for the memory to be given back.
  current_.shrink_to_fit();
  reference_.clear();
  reference_.shrink_to_fit();
  timestamp_ = -1;
  return S_OK;
}

HRESULT CH264DecoderDMO::DecoderProcessInput(IMediaBuffer* buffer, DWORD flags,
                                              REFERENCE_TIME time, REFERENCE_TIME) {
  if (timestamp_ == -1 && !(flags & DMO_INPUT_DATA_BUFFERF_SYNCPOINT)) return S_FALSE;
  BYTE* data = nullptr;
  DWORD length = 0;
  HRESULT hr = buffer->GetBufferAndLength(&data, &length);
  if (FAILED(hr)) return hr;
  // The output picture takes its time stamp from the input, so input without one is refused.
  if (!(flags & DMO_INPUT_DATA_BUFFERF_TIME)) return E_FAIL;
  timestamp_ = time;
  h264::H264DecParams params;
  params.width = static_cast<uint16_t>(width_);
  params.height = static_cast<uint16_t>(height_);
  params.data = data;
  params.length = length;
  // Passed anew on each call, because the swap after a reference picture exchanges the two
  // buffers.
  params.currentPicture = current_.data();
  params.referencePicture = reference_.data();
  params.outputMode = 0;
  params.pictureReady = 0;
  params.isReference = 0;
  int result = h264::H264DecDecode(core_, params);
  // A failed decode leaves nothing pending and returns S_FALSE, not an error, so the caller can go
  // on with the next input.
  outputPending_ = result == h264::kH264Ok && params.pictureReady != 0;
  // A picture that is not a reference causes no swap: reference_ stays as it is and the next
  // decode overwrites current_.
  isReference_ = params.isReference != 0;
  return outputPending_ ? S_OK : S_FALSE;
}

HRESULT CH264DecoderDMO::DecoderProcessOutput(DWORD, DMO_OUTPUT_DATA_BUFFER* out, DWORD*) {
  if (!outputPending_) return S_FALSE;
  if (!out->pBuffer) {
    // No buffer to fill (discarding): the picture is dropped but still
    // becomes the reference of the next one.
    if (isReference_) reference_.swap(current_);
    outputPending_ = false;
    return S_OK;
  }
  BYTE* dst = nullptr;
  DWORD length = 0, maxLength = 0;
  HRESULT hr = out->pBuffer->GetBufferAndLength(&dst, &length);
  if (FAILED(hr)) return hr;
  hr = out->pBuffer->GetMaxLength(&maxLength);
  if (FAILED(hr)) return hr;
  const DMO_MEDIA_TYPE& type = OutputType();
  const VIDEOINFOHEADER* vih = VideoInfo(&type);
  if (!vih) return E_FAIL;
  const uint64_t stride = static_cast<uint64_t>(vih->bmiHeader.biWidth);
  const uint64_t need = PictureBytes(type.subtype, stride, static_cast<uint64_t>(height_));
  // The picture goes after any bytes already in the buffer, and the sum is taken in 64 bits so it
  // cannot wrap. Refusing here, before anything is copied or swapped, leaves the picture pending
  // for another try with a larger buffer.
  if (uint64_t(length) + need > maxLength) return E_INVALIDARG;
  dst += length;

  // The core's picture is laid out at its coded size.
  int codedW = 0, codedH = 0;
  h264::H264DecGetCodedSize(core_, &codedW, &codedH);
  // current_ was sized from the padded dimensions, so a coded size that is missing or larger is
  // replaced by them.
  if (codedW <= 0 || codedH <= 0 || codedW > paddedWidth_ || codedH > paddedHeight_) {
    codedW = paddedWidth_;
    codedH = paddedHeight_;
  }
  // The coded size may be smaller than the stream's, and reading past it would run into the next
  // row or plane.
  const int w = std::min(width_, codedW);
  const int h = std::min(height_, codedH);
  const uint8_t* src = current_.data();
  if (type.subtype == MEDIASUBTYPE_YV12) {
    const size_t lumaSize = static_cast<size_t>(codedW) * codedH;
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + y * stride, src + static_cast<size_t>(y) * codedW, w);
    // YV12 stores Cr before Cb; the core's picture has Cb first.
    const uint8_t* cb = src + lumaSize;
    // At a coded size of 352 by 288, luma takes 101376 bytes, Cb starts there and Cr at 126720.
    const uint8_t* cr = src + lumaSize + lumaSize / 4;
    uint8_t* dstCr = dst + stride * height_;
    // The output planes follow the output stride: with stride 384 and 288 rows, Cr starts at
    // 110592 and Cb at 138240.
    uint8_t* dstCb = dst + stride * height_ + (stride / 2) * (height_ / 2);
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(dstCr + y * (stride / 2), cr + static_cast<size_t>(y) * (codedW / 2), w / 2);
      std::memcpy(dstCb + y * (stride / 2), cb + static_cast<size_t>(y) * (codedW / 2), w / 2);
    }
  } else if (type.subtype == MEDIASUBTYPE_RGB32) {
    // Bottom-up unless the type says top-down (a negative height).
    const bool topDown = vih->bmiHeader.biHeight < 0;
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(stride * 4);
    // Bottom-up, the picture's top row is the last in memory and the step is negative, hence the
    // signed row size. At 640 by 480 the first row lies 479 * 2560 = 1226240 bytes in.
    uint8_t* first = topDown ? dst : dst + (height_ - 1) * rowBytes;
    h264::H264ConvertToBgra(src, codedW, codedH, w, h, first, topDown ? rowBytes : -rowBytes);
  } else {
    try {
      // The conversion covers the whole coded picture, packed at the coded width, so it goes to a
      // scratch buffer and the visible rows are then copied at the output stride.
      yuy2_.resize(static_cast<size_t>(codedW) * codedH * 2);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    h264::H264ConvertToYuy2(src, codedW, codedH, yuy2_.data());
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + y * stride * 2, yuy2_.data() + static_cast<size_t>(y) * codedW * 2, w * 2);
  }
  // The delivered picture is the reference of the next one: the two
  // buffers trade places (the core writes every macroblock of the next
  // picture, decoded or concealed, so what the old reference left in the
  // new current buffer is never seen).
  if (isReference_) reference_.swap(current_);
  hr = out->pBuffer->SetLength(static_cast<DWORD>(length + need));
  if (FAILED(hr)) return hr;
  out->dwStatus = DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT | DMO_OUTPUT_DATA_BUFFERF_TIME;
  out->rtTimestamp = timestamp_;
  // The time length flag is left out of the status, so this zero does not count as a duration.
  out->rtTimelength = 0;
  outputPending_ = false;
  return S_OK;
}

}  // namespace ox::oxds
