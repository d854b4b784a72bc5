// A downloaded file of any content, checked as the update checks its copy
// before installing it: as a firmware package and as the infra-red
// database. The input is the file; it is written where the check reads it.
// A file that reads is never a read fault, and each kind is accepted
// exactly when its own reader accepts the bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/firmware/firmware_package.h"
#include "core/update/update_rules.h"

namespace {

const std::filesystem::path& DownloadedFile() {
  static const std::filesystem::path path = [] {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("update_download_fuzz." + std::to_string(getpid()));
    std::atexit([] { std::filesystem::remove(DownloadedFile()); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& file = DownloadedFile();
  {
    // A new file each time: rewriting one in place makes some file systems
    // write it out at every close.
    std::filesystem::remove(file);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ox::InstallCheck database = ox::CheckInstallable(file, ox::UpdateKind::kIrDatabase);
  if (database != (ox::IsIrDatabase(bytes) ? ox::InstallCheck::kOk : ox::InstallCheck::kBadFormat)) std::abort();

  ox::FirmwarePackageInfo info;
  const bool header = ox::ParseFirmwareHeader(data, size, size, &info) == ox::FirmwareStatus::kOk;
  const bool fits = size <= ox::kFirmwareHeaderSize + ox::kFirmwareMaxPayload;
  const ox::InstallCheck firmware = ox::CheckInstallable(file, ox::UpdateKind::kFirmware);
  if (firmware != (header && fits ? ox::InstallCheck::kOk : ox::InstallCheck::kBadFormat)) std::abort();
  return 0;
}
