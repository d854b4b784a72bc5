/*
 * Packs entries into one enciphered archive and gets them back, reaching storage only through the
 * source and sink interfaces. Reading starts with the index, whose directory, names and records
 * are checked against the file's size, and then fetches entries one at a time through it. Writing
 * takes Begin, then Add for each entry, then Finish: data goes to the sink at once, while names
 * and records gather in memory until Finish writes them and patches the header.
 */
#include "core/skin/storage/vx_archive.h"

#include <cstring>
#include <limits>

namespace ox {
namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// Whether [offset, offset + size) lies within a file of fileSize bytes.
bool Within(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Comparing with what is left after offset avoids a sum that could wrap, and the first test
  // keeps the subtraction from going below zero. Offset 60 and size 30 in an 80-byte file fail, as
  // 30 > 20.
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

bool IsVxArchiveStart(const uint8_t* data, size_t n) {
  return n >= 8 && std::memcmp(data, kVxArchiveMagic, 4) == 0 && Le16(data + 4) == 24 &&
         Le16(data + 6) == 1;
}

VxArchiveError ReadVxArchiveIndex(VxArchiveSource& source, VxArchiveIndex* index) {
  *index = VxArchiveIndex{};
  const uint64_t fileSize = source.Size();
  uint8_t h[kVxArchiveHeaderSize];
  if (fileSize < sizeof h) return VxArchiveError::kShortFile;
  if (!source.ReadAt(0, h, sizeof h)) return VxArchiveError::kRead;
  if (!IsVxArchiveStart(h, sizeof h)) return VxArchiveError::kBadHeader;
  const uint32_t count = Le32(h + 8);
  const uint32_t dirOffset = Le32(h + 12);
  const uint32_t namesOffset = Le32(h + 16);
  const uint32_t namesSize = Le32(h + 20);
  index->dataBase = Le32(h + 24);
  // An empty archive ends here, its directory and name offsets unchecked because nothing will
  // follow them.
  if (count == 0) return VxArchiveError::kNone;

  const uint64_t dirSize = uint64_t(count) * kVxArchiveRecordSize;
  if (!Within(dirOffset, dirSize, fileSize)) return VxArchiveError::kBadDirectory;
  if (!Within(namesOffset, namesSize, fileSize)) return VxArchiveError::kBadNames;
  // Every name takes at least its 16-bit terminator.
  if (uint64_t(count) * 2 > namesSize) return VxArchiveError::kBadNames;

  std::vector<uint8_t> dir(static_cast<size_t>(dirSize));
  std::vector<uint8_t> names(namesSize);
  if (!source.ReadAt(dirOffset, dir.data(), dir.size())) return VxArchiveError::kRead;
  if (namesSize && !source.ReadAt(namesOffset, names.data(), names.size())) return VxArchiveError::kRead;

  index->entries.resize(count);
  // pos counts 16-bit units and runs on across entries: names are matched to records by order
  // alone, and the name offset in each record is not read. An odd last byte of the table is
  // ignored.
  size_t pos = 0;
  const size_t units = names.size() / 2;
  for (uint32_t i = 0; i < count; ++i) {
    VxArchiveEntry& e = index->entries[i];
    for (;; ++pos) {
      if (pos >= units) {
        index->entries.clear();
        return VxArchiveError::kBadNames;
      }
      const char16_t c = char16_t(Le16(&names[pos * 2]));
      if (c == 0) break;
      e.name.push_back(c);
    }
    ++pos;
    const uint8_t* r = &dir[size_t(i) * kVxArchiveRecordSize];
    e.size = Le32(r + 12);
    e.storedSize = Le32(r + 16);
    e.dataOffset = Le32(r + 20);
    if (e.size > e.storedSize || e.storedSize % 8 != 0 ||
        !Within(uint64_t(index->dataBase) + e.dataOffset, e.storedSize, fileSize)) {
      // Drops the entries already filled in, so a failed read leaves no partial list.
      index->entries.clear();
      return VxArchiveError::kBadRecord;
    }
  }
  return VxArchiveError::kNone;
}

VxArchiveError ReadVxArchiveEntry(VxArchiveSource& source, const VxArchiveIndex& index,
                                  const VxArchiveEntry& entry, const TeaKey& key,
                                  std::vector<uint8_t>* content) {
  content->clear();
  const uint64_t offset = uint64_t(index.dataBase) + entry.dataOffset;
  // Checked again because index and entry are plain structs that a caller can fill or change by
  // hand.
  if (entry.size > entry.storedSize || entry.storedSize % 8 != 0 ||
      !Within(offset, entry.storedSize, source.Size())) {
    return VxArchiveError::kBadRecord;
  }
  content->resize(entry.storedSize);
  if (entry.storedSize && !source.ReadAt(offset, content->data(), content->size())) {
    content->clear();
    return VxArchiveError::kRead;
  }
  // The cipher works on whole blocks, so the padding is deciphered too and cut off afterwards: 8
  // stored bytes become the 5 of "hello".
  TeaDecipher(content->data(), content->size(), key);
  content->resize(entry.size);
  return VxArchiveError::kNone;
}

bool VxArchiveWriter::Begin() {
  std::vector<uint8_t> h(kVxArchiveMagic, kVxArchiveMagic + 4);
  PutLe16(&h, 24);
  PutLe16(&h, 1);
  // Zeros hold the place of the fields Finish fills in. Until then the count is 0, so an archive
  // abandoned midway reads as empty.
  h.resize(kVxArchiveHeaderSize, 0);
  return sink_.Write(h.data(), h.size());
}

bool VxArchiveWriter::Add(const std::u16string& name, const uint8_t* data, size_t size) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // Rounds up to a multiple of 8: 5 gives 8, 16 stays 16, and 0 stays 0, so an empty entry writes
  // no data and shares its offset with the next one.
  const uint64_t stored = (uint64_t(size) + 7) & ~uint64_t(7);
  if (stored > kMax || dataOffset_ + stored > kMax || count_ == kMax) return false;
  std::vector<uint8_t> block(size_t(stored), 0);
  if (size) std::memcpy(block.data(), data, size);
  TeaEncipher(block.data(), block.size(), key_);
  // Written before any bookkeeping, so a failed write adds no name, record or count.
  if (!block.empty() && !sink_.Write(block.data(), block.size())) return false;

  const uint32_t nameOffset = uint32_t(names_.size());
  PutLe32(&records_, count_ + 1);
  PutLe32(&records_, 0);
  PutLe32(&records_, 1);
  PutLe32(&records_, uint32_t(size));
  PutLe32(&records_, uint32_t(stored));
  PutLe32(&records_, uint32_t(dataOffset_));
  PutLe32(&records_, nameOffset);
  for (char16_t c : name) PutLe16(&names_, uint16_t(c));
  PutLe16(&names_, 0);
  dataOffset_ += stored;
  ++count_;
  return true;
}

bool VxArchiveWriter::Finish() {
  // Offsets come from the running totals, not from the sink, so the sink must start empty and
  // receive nothing else. One 5-byte entry named a.xml puts the names at 40, the directory at 52
  // and the end at 80.
  const uint64_t namesOffset = kVxArchiveHeaderSize + dataOffset_;
  const uint64_t dirOffset = namesOffset + names_.size();
  if (dirOffset + records_.size() > std::numeric_limits<uint32_t>::max()) return false;
  if (!names_.empty() && !sink_.Write(names_.data(), names_.size())) return false;
  if (!records_.empty() && !sink_.Write(records_.data(), records_.size())) return false;
  std::vector<uint8_t> rest;
  PutLe32(&rest, count_);
  PutLe32(&rest, uint32_t(dirOffset));
  PutLe32(&rest, uint32_t(namesOffset));
  PutLe32(&rest, uint32_t(names_.size()));
  PutLe32(&rest, kVxArchiveHeaderSize);
  PutLe32(&rest, uint32_t(records_.size()));
  return sink_.WriteAt(8, rest.data(), rest.size());
}

bool VxArchiveMemorySource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  if (!Within(offset, n, n_)) return false;
  if (n) std::memcpy(buffer, data_ + offset, n);
  return true;
}

bool VxArchiveMemorySink::Write(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + n);
  return true;
}

bool VxArchiveMemorySink::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (!Within(offset, n, bytes.size())) return false;
  std::memcpy(bytes.data() + offset, data, n);
  return true;
}

}  // namespace ox
