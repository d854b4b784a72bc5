// The property record of the tests: the fields and defaults of the
// player's own record (CAsfPlayer's PlayerPropertyValues), free of the
// platform.
#pragma once

#include <cstdint>
#include <string>

namespace ox::test {

struct PropertyValues {
  uint32_t bufferSize = 0x100000;
  uint32_t prechargeMs = 5000;
  int mute = 0;
  int volume = 80;
  uint32_t backgroundColor = 0;
  uint32_t textColor = 0xC0C0C0;
  std::wstring messageText;
  int loop = 0;
  int showVideo = 1;
  int autoRateControl = 0;
  int rateControlMode = 0;
  double fixedRate = 1.0;
  uint32_t rateControlRange = 10;
  int useVMR9 = 0;
  int useVMR = 1;
  int useOverlay = 0;
  int recording = 0;
  int streamFastStart = 0;
  int videoSmoothing = 0;
  int videoPostProcessing = 0;
  std::wstring recordPath;
  int h264Decoder = 0;
};

}  // namespace ox::test
