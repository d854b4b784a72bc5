// The update description's values on any input: version texts (a firmware
// offer's read as the package's version text when it is all ASCII, and
// refused otherwise), the stored wake-up time, the offered web address and
// the names downloads install under. The input is one UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/update/update_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);

  uint32_t version = 0;
  ox::ParseVersionQuad(text, &version);
  ox::ParseVersionPair(text, &version);

  bool ascii = true;
  std::string narrow;
  for (char16_t c : text) {
    ascii = ascii && c != 0 && c < 0x80;
    narrow.push_back(static_cast<char>(c));
  }
  ox::FirmwareVersion offered = {}, read = {};
  const bool accepted = ox::ParseOfferedFirmwareVersion(text, &offered);
  if (accepted && !ascii) std::abort();
  if (ascii) {
    if (accepted != ox::ParseFirmwareVersion(narrow.c_str(), &read)) std::abort();
    if (accepted && (offered.major != read.major || offered.minor != read.minor || offered.build != read.build))
      std::abort();
  }

  std::vector<uint8_t> bytes(data, data + (size < 8 ? size : 8));
  uint32_t seconds = 0;
  if (ox::DecodeWakeup(bytes, &seconds) && ox::EncodeWakeup(seconds) != bytes) std::abort();

  ox::IsWebAddress(text);
  ox::UpdateSizeLimit(text);

  for (ox::UpdateKind kind : {ox::UpdateKind::kFirmware, ox::UpdateKind::kIrDatabase}) {
    const std::u16string name = ox::InstallableFileName(text, kind);
    if (name.empty()) continue;
    // A plain file name, never a path, a device or a program.
    if (name.find_first_of(u"/\\:") != std::u16string::npos) std::abort();
    if (name == u"." || name == u"..") std::abort();
    if (text.size() < name.size() || text.compare(text.size() - name.size(), name.size(), name) != 0) std::abort();
  }
  return 0;
}
