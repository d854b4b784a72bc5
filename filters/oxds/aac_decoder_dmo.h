// CAACDecoderDMO ("VX AAC Decoder DMO"): a media object that decodes the
// box's AAC audio (wave format tag 0x706D) into 16-bit PCM through the
// portable AAC core. An input buffer may hold several frames; they come out
// together in one output buffer (and, when they do not fit the staging
// buffer, in further output buffers marked incomplete).
#pragma once

#include <cstdint>
#include <vector>

#include "filters/aac/aac_decoder.h"
#include "filters/oxds/decoder_object.h"

namespace ox::oxds {

class CAACDecoderDMO final : public CDecoderObject {
 public:
  // Room for the largest frame the core writes (four stereo blocks).
  static constexpr uint32_t kStagingBytes = aac::kAacMaxFrameSamples * 2;

  explicit CAACDecoderDMO(IUnknown* outer);

 protected:
  ~CAACDecoderDMO() override;

  HRESULT DecoderGetOutputStreamInfo(DWORD* flags) override;
  HRESULT DecoderGetOutputType(DWORD typeIndex, DMO_MEDIA_TYPE* mt) override;
  HRESULT DecoderCheckInputType(const DMO_MEDIA_TYPE* mt) override;
  HRESULT DecoderCheckOutputType(const DMO_MEDIA_TYPE* mt) override;
  HRESULT DecoderGetOutputSizeInfo(DWORD* size, DWORD* alignment) override;
  HRESULT DecoderAllocateStreamingResources() override;
  HRESULT DecoderFreeStreamingResources() override;
  HRESULT DecoderProcessInput(IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time,
                               REFERENCE_TIME length) override;
  HRESULT DecoderProcessOutput(DWORD flags, DMO_OUTPUT_DATA_BUFFER* buffer,
                                DWORD* status) override;

 private:
  // Decodes frames from pending_ into the staging buffer until it is full,
  // the data ends or a frame fails.
  void DecodeFrames();
  bool HasCore() const override { return core_ != nullptr; }
  void Reset() override;

  aac::AacDecContext* core_ = nullptr;
  REFERENCE_TIME timestamp_ = 0;
  std::vector<uint8_t> staging_;
  uint32_t outputBytes_ = 0;
  uint32_t samplesOut_ = 0;      // per channel, since the input buffer's time
  std::vector<uint8_t> pending_;  // input not decoded yet
  size_t pendingAt_ = 0;
};

}  // namespace ox::oxds
