// Our package archive's parser on arbitrary bytes, with a fixed key: the index
// and every entry it lists.
#include <cstddef>
#include <cstdint>

#include "core/skin/storage/vx_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ox::TeaKey key = ox::TeaKeyFromBytes(ox::kDefaultTeaKeyBytes);
  ox::VxArchiveMemorySource source(data, size);
  ox::VxArchiveIndex index;
  if (ox::ReadVxArchiveIndex(source, &index) != ox::VxArchiveError::kNone) return 0;
  std::vector<uint8_t> content;
  for (const ox::VxArchiveEntry& e : index.entries) ox::ReadVxArchiveEntry(source, index, e, key, &content);
  return 0;
}
