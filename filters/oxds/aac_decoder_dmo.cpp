/*
 * Decodes AAC input buffers into 16-bit PCM for a DMO host. DecoderAllocateStreamingResources has
 * to run before any input, as it gives the core its sample rate and staging_ its size.
 * DecoderProcessInput copies the buffer to pending_, DecodeFrames turns that into PCM in staging_,
 * and DecoderProcessOutput delivers it and decodes what is left. outputPending_ tells that
 * staging_ holds undelivered PCM.
 */
#include "filters/oxds/aac_decoder_dmo.h"

#include <windows.h>
#include <dshow.h>

#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/media/oxds_interfaces.h"

namespace ox::oxds {

using dshow::CopyWaveFormat;

CAACDecoderDMO::CAACDecoderDMO(IUnknown* outer)
    : CDecoderObject(CLSID_AACDecoderDMO, outer) {
  // A failed create leaves core_ null, which is why the destructor tests it too.
  core_ = aac::AacDecCreate();
  // Refused frames are reported through results, not on stderr.
  if (core_) aac::AacDecSetMessageSink(core_, nullptr, nullptr);
}

CAACDecoderDMO::~CAACDecoderDMO() {
  if (core_) aac::AacDecDestroy(core_);
}

HRESULT CAACDecoderDMO::DecoderGetOutputStreamInfo(DWORD* flags) {
  *flags = dshow::kDmoOutputWholeSamples;
  return S_OK;
}

// Offers a single type, derived from the input type, which must therefore be set first. A null mt
// only asks whether the index exists. The format block comes from CoTaskMemAlloc and passes to the
// caller, who has to free it.
HRESULT CAACDecoderDMO::DecoderGetOutputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) {
  if (!InputTypeSet()) return DMO_E_TYPE_NOT_SET;
  if (typeIndex > 0) return DMO_E_NO_MORE_ITEMS;
  if (!mt) return S_OK;
  WAVEFORMATEX in;
  if (!CopyWaveFormat(InputType(), &in)) return E_FAIL;
  *mt = DMO_MEDIA_TYPE{};
  mt->majortype = MEDIATYPE_Audio;
  mt->subtype = MEDIASUBTYPE_PCM;
  mt->formattype = FORMAT_WaveFormatEx;
  mt->bFixedSizeSamples = TRUE;
  mt->bTemporalCompression = FALSE;
  auto* wf = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (!wf) return E_OUTOFMEMORY;
  wf->wFormatTag = WAVE_FORMAT_PCM;
  wf->nChannels = in.nChannels;
  wf->nSamplesPerSec = in.nSamplesPerSec;
  wf->wBitsPerSample = 16;
  wf->nBlockAlign = static_cast<WORD>(in.nChannels * 2);
  wf->nAvgBytesPerSec = wf->nBlockAlign * in.nSamplesPerSec;
  wf->cbSize = 0;
  // The size of one 1024-sample frame: 4 * 1024 = 4096 bytes in stereo.
  mt->lSampleSize = wf->nBlockAlign * 1024u;
  mt->cbFormat = sizeof(WAVEFORMATEX);
  mt->pbFormat = reinterpret_cast<BYTE*>(wf);
  return S_OK;
}

HRESULT CAACDecoderDMO::DecoderCheckInputType(const DMO_MEDIA_TYPE* mt) {
  // Once an input type is set, only that same type passes, so the format cannot change underneath
  // the output type.
  if (InputTypeSet()) return IsCurrentInputType(mt) ? S_OK : DMO_E_TYPE_NOT_ACCEPTED;
  if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_BoxAac)
    return DMO_E_TYPE_NOT_ACCEPTED;
  WAVEFORMATEX wf;
  // The core writes one or two channels; a rate is needed for the PCM type.
  if (!CopyWaveFormat(*mt, &wf) || wf.nChannels < 1 || wf.nChannels > 2 ||
      wf.nSamplesPerSec == 0 || wf.nSamplesPerSec > 96000)
    return DMO_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CAACDecoderDMO::DecoderCheckOutputType(const DMO_MEDIA_TYPE* mt) {
  if (!InputTypeSet()) return DMO_E_TYPE_NOT_SET;
  WAVEFORMATEX wf;
  if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM ||
      !CopyWaveFormat(*mt, &wf))
    return DMO_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CAACDecoderDMO::DecoderGetOutputSizeInfo(DWORD* size, DWORD* alignment) {
  // One output buffer carries everything the staging buffer holds.
  *size = std::max<DWORD>(OutputType().lSampleSize, kStagingBytes);
  *alignment = 1;
  return S_OK;
}

// Drops undelivered PCM and undecoded input. staging_ is zeroed but keeps its size, because its
// being non-empty marks the resources as allocated.
void CAACDecoderDMO::Reset() {
  outputPending_ = false;
  std::fill(staging_.begin(), staging_.end(), 0);
  outputBytes_ = 0;
  samplesOut_ = 0;
  pending_.clear();
  pendingAt_ = 0;
  timestamp_ = 0;
}

HRESULT CAACDecoderDMO::DecoderAllocateStreamingResources() {
  // A second allocation without a free in between is refused.
  if (!staging_.empty()) return E_FAIL;
  WAVEFORMATEX in;
  if (!CopyWaveFormat(InputType(), &in)) return E_FAIL;
  aac::AacDecParams params;
  params.sampleRate = in.nSamplesPerSec;
  aac::AacDecSetParams(core_, &params);
  try {
    staging_.assign(kStagingBytes, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  Reset();
  return S_OK;
}

HRESULT CAACDecoderDMO::DecoderFreeStreamingResources() {
  // Emptying staging_ is what lets the next allocation succeed; clear() alone would keep the
  // memory.
  staging_.clear();
  staging_.shrink_to_fit();
  Reset();
  return S_OK;
}

// Decodes from pendingAt_ until the input ends, staging_ is full or a frame is refused. It writes
// from the start of staging_, so earlier PCM must have been delivered or given up before the call.
void CAACDecoderDMO::DecodeFrames() {
  outputBytes_ = 0;
  while (pendingAt_ < pending_.size()) {
    aac::AacDecParams params;
    params.data = pending_.data() + pendingAt_;
    params.length = static_cast<uint32_t>(pending_.size() - pendingAt_);
    params.output = reinterpret_cast<int16_t*>(staging_.data() + outputBytes_);
    // Counted in 16-bit samples, hence the division by 2.
    params.outputSize = (kStagingBytes - outputBytes_) / 2;
    int result = aac::AacDecDecode(core_, &params);
    // pendingAt_ still points at the frame that did not fit, so the next call retries it with an
    // empty buffer. If it fails with nothing decoded before it, more room will not come, and it is
    // treated as refused below.
    if (result == aac::kAacErrOutput && outputBytes_ > 0) {
      // The staging buffer is full: the rest follows in the next output.
      break;
    }
    // A frame that consumes no bytes must end the loop too, or pendingAt_ would never advance.
    if (result != aac::kAacOk || !params.frameDecoded || params.bytesConsumed == 0) {
      // A refused frame ends this buffer; what decoded before it is kept.
      pending_.clear();
      pendingAt_ = 0;
      break;
    }
    // 1024 samples of 2 bytes per channel and block: one stereo block adds 4096 bytes.
    outputBytes_ += static_cast<uint32_t>(params.channels) * params.blocks * 2048u;
    pendingAt_ += params.bytesConsumed;
  }
  // An empty pending_ is how DecoderProcessOutput knows that no input is left.
  if (pendingAt_ >= pending_.size()) {
    pending_.clear();
    pendingAt_ = 0;
  }
  outputPending_ = outputBytes_ > 0;
}

HRESULT CAACDecoderDMO::DecoderProcessInput(IMediaBuffer* buffer, DWORD flags,
                                             REFERENCE_TIME time, REFERENCE_TIME) {
  BYTE* data = nullptr;
  DWORD length = 0;
  HRESULT hr = buffer->GetBufferAndLength(&data, &length);
  if (FAILED(hr)) return hr;
  // Output times are computed from this time alone, so a buffer without one is refused.
  if (!(flags & DMO_INPUT_DATA_BUFFERF_TIME)) return E_FAIL;
  timestamp_ = time;
  samplesOut_ = 0;
  try {
    // Copied because part of it may be decoded only in later DecoderProcessOutput calls, and no
    // reference to the buffer is held.
    pending_.assign(data, data + length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  pendingAt_ = 0;
  DecodeFrames();
  // S_FALSE tells the host that this input gave no output to fetch.
  return outputPending_ ? S_OK : S_FALSE;
}

HRESULT CAACDecoderDMO::DecoderProcessOutput(DWORD, DMO_OUTPUT_DATA_BUFFER* out, DWORD*) {
  if (!outputPending_) return S_FALSE;
  if (!out->pBuffer) {
    // Nothing to write into: the decoded PCM is dropped.
    outputPending_ = false;
    pending_.clear();
    pendingAt_ = 0;
    return S_OK;
  }
  BYTE* dst = nullptr;
  DWORD length = 0, maxLength = 0;
  HRESULT hr = out->pBuffer->GetBufferAndLength(&dst, &length);
  if (FAILED(hr)) return hr;
  hr = out->pBuffer->GetMaxLength(&maxLength);
  if (FAILED(hr)) return hr;
  // Room for what is delivered, not only for one frame.
  if (uint64_t(length) + outputBytes_ > maxLength) return E_INVALIDARG;
  std::memcpy(dst + length, staging_.data(), outputBytes_);
  hr = out->pBuffer->SetLength(length + outputBytes_);
  if (FAILED(hr)) return hr;
  WAVEFORMATEX wf{};
  CopyWaveFormat(OutputType(), &wf);
  // These fallbacks keep the divisions below from dividing by zero.
  const uint32_t block = wf.nBlockAlign ? wf.nBlockAlign : 4;
  const uint32_t rate = wf.nSamplesPerSec ? wf.nSamplesPerSec : 48000;
  out->dwStatus = DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT | DMO_OUTPUT_DATA_BUFFERF_TIME;
  // Later parts of one input buffer start where the earlier ones ended.
  out->rtTimestamp = timestamp_ + static_cast<REFERENCE_TIME>(samplesOut_) * 10000000 / rate;
  // The status has no time length flag, so this 0 is not a duration.
  out->rtTimelength = 0;
  // Advanced only after the timestamp is taken. At 48 kHz stereo, 8192 bytes are 2048 samples, so
  // the next part starts 426666 units of 100 ns after timestamp_.
  samplesOut_ += outputBytes_ / block;
  outputPending_ = false;
  if (!pending_.empty()) {
    // Decoding ahead is possible because staging_ has already been copied out, and it shows
    // whether the host must call again for the same input.
    DecodeFrames();
    if (outputPending_) out->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
  }
  return S_OK;
}

}  // namespace ox::oxds
