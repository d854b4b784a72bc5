// CH264DecoderDMO ("VX H264 Decoder DMO"): a media object that decodes the
// box's H.264 video ('h264' in a VIDEOINFOHEADER) into YV12 or YUY2 pictures,
// at most one picture per input buffer, through the portable H.264 core.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/h264/h264_decoder.h"
#include "filters/oxds/decoder_object.h"

namespace ox::oxds {

class CH264DecoderDMO final : public CDecoderObject {
 public:
  // The core's largest picture.
  static constexpr int kMaxWidth = 1024;
  static constexpr int kMaxHeight = 768;

  explicit CH264DecoderDMO(IUnknown* outer);

 protected:
  ~CH264DecoderDMO() override;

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
  bool HasCore() const override { return core_ != nullptr; }
  void Reset() override;

  h264::H264DecHandle core_ = nullptr;
  bool isReference_ = false;
  REFERENCE_TIME timestamp_ = -1;
  std::vector<uint8_t> current_;
  std::vector<uint8_t> reference_;
  std::vector<uint8_t> yuy2_;
  int width_ = 0, height_ = 0;
  int paddedWidth_ = 0, paddedHeight_ = 0;
};

}  // namespace ox::oxds
