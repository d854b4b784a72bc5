// The program's own single-file package archive ("VXCB"): a 32-byte header,
// the entries' data enciphered with TEA in independent 8-byte blocks, a table
// of UTF-16LE names and a directory of 28-byte records. All integers are
// little-endian.
//
//   header   "VXCB", u16 24, u16 1, u32 count, u32 directory offset,
//            u32 name table offset, u32 name table size, u32 data base (32),
//            u32 directory size (count x 28)
//   data     each entry padded to a multiple of 8, in directory order
//   names    each name followed by a 16-bit zero, in directory order
//   records  u32 number (from 1), u32 0, u32 1, u32 size, u32 stored size,
//            u32 data offset from the data base, u32 name offset
//
// Everything read from a file is outside input: every count, size and offset
// is checked with 64-bit arithmetic against the file's size before it is
// used, and no allocation exceeds the file's size. This part has no Windows
// dependency; the cabinet over it lives in custom_cab.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cipher/tea.h"

namespace ox {

inline constexpr uint32_t kVxArchiveHeaderSize = 32;
inline constexpr uint32_t kVxArchiveRecordSize = 28;
inline constexpr char kVxArchiveMagic[4] = {'V', 'X', 'C', 'B'};

// Random access to the bytes of an archive file.
class VxArchiveSource {
 public:
  virtual ~VxArchiveSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes at offset; false when fewer are there.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t n) = 0;
};

// Where a rewritten archive goes, in order, with one patch of the header.
class VxArchiveSink {
 public:
  virtual ~VxArchiveSink() = default;
  virtual bool Write(const void* data, size_t n) = 0;
  virtual bool WriteAt(uint64_t offset, const void* data, size_t n) = 0;
};

struct VxArchiveEntry {
  std::u16string name;
  uint32_t size = 0;
  uint32_t storedSize = 0;
  uint32_t dataOffset = 0;  // from the data base
};

struct VxArchiveIndex {
  uint32_t dataBase = kVxArchiveHeaderSize;
  std::vector<VxArchiveEntry> entries;
};

enum class VxArchiveError {
  kNone,
  kShortFile,     // shorter than the header
  kBadHeader,     // magic, header size or version
  kBadDirectory,  // directory outside the file
  kBadNames,      // name table outside the file or not count names
  kBadRecord,     // a record's sizes or data offset
  kRead,          // the source failed to read what the checks allowed
};

// True when the first 8 bytes are the magic, 24 and 1.
bool IsVxArchiveStart(const uint8_t* data, size_t n);

// Reads and checks header, directory and name table.
VxArchiveError ReadVxArchiveIndex(VxArchiveSource& source, VxArchiveIndex* index);

// The deciphered content of one entry (exactly its size).
VxArchiveError ReadVxArchiveEntry(VxArchiveSource& source, const VxArchiveIndex& index,
                                  const VxArchiveEntry& entry, const TeaKey& key,
                                  std::vector<uint8_t>* content);

// Writes an archive entry by entry: Begin writes the header's first 8 bytes
// and room for the rest, Add enciphers and writes one entry, Finish writes
// the name table and the directory and fills the header in. False when the
// sink fails or the archive would outgrow 32-bit offsets.
class VxArchiveWriter {
 public:
  VxArchiveWriter(VxArchiveSink& sink, const TeaKey& key) : sink_(sink), key_(key) {}
  bool Begin();
  bool Add(const std::u16string& name, const uint8_t* data, size_t size);
  bool Finish();

 private:
  VxArchiveSink& sink_;
  TeaKey key_;
  std::vector<uint8_t> names_;
  std::vector<uint8_t> records_;
  uint64_t dataOffset_ = 0;
  uint32_t count_ = 0;
};

// Whole archives in memory, for tests, tools and the fuzz target.
class VxArchiveMemorySource : public VxArchiveSource {
 public:
  VxArchiveMemorySource(const uint8_t* data, size_t n) : data_(data), n_(n) {}
  uint64_t Size() const override { return n_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  const uint8_t* data_;
  size_t n_;
};

class VxArchiveMemorySink : public VxArchiveSink {
 public:
  bool Write(const void* data, size_t n) override;
  bool WriteAt(uint64_t offset, const void* data, size_t n) override;
  std::vector<uint8_t> bytes;
};

}  // namespace ox
