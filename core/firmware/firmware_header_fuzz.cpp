// Package headers of any content and size.
#include <cstddef>
#include <cstdint>

#include "core/firmware/firmware_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ox::FirmwarePackageInfo info;
  if (ox::ParseFirmwareHeader(data, size, size, &info) == ox::FirmwareStatus::kOk) {
    ox::FirmwareVersion v = ox::VersionOf(info);
    (void)ox::CompareFirmwareVersion(v, {1, 0, 0});
  }
  // The text reader on a terminated copy of the input.
  char text[64];
  size_t n = size < sizeof(text) - 1 ? size : sizeof(text) - 1;
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(data[i]);
  text[n] = '\0';
  ox::FirmwareVersion v;
  (void)ox::ParseFirmwareVersion(text, &v);
  return 0;
}
