// Model records of the IR code database from arbitrary text: a record that
// reads as valid keeps its rules, and the models it stands for are named by
// the parts of its name.
#include <cstring>

#include "core/wizard/avdb/av_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  ox::CAVModel record;
  bool valid = record.Parse(u"key", text);
  if (!valid) return 0;
  if (record.brand.empty() || record.name.empty() || record.digits < 1 || record.digits > 4 ||
      record.code.number == ox::CAVIRCode::kEmptyNumber) {
    __builtin_trap();
  }
  std::vector<ox::CAVModel> models;
  ox::AppendModelsOfRecord(record, u"VCR", models);
  for (const ox::CAVModel& m : models) {
    if (m.name.empty() || m.name.find(u'|') != std::u16string::npos) __builtin_trap();
    if (m.id != u"key." + m.name || m.deviceType != u"VCR") __builtin_trap();
  }
  return 0;
}
