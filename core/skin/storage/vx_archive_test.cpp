/*
 * Checks the package archive's reader and writer in memory and, outside Windows, against a
 * separate Python implementation. Helpers turn a list of named contents into archive bytes and
 * back with one fixed key, so a test can compare whole lists. Exact byte layouts pin the format
 * down, since a round trip alone would not notice a mistake made alike in writing and reading.
 * Damaged copies of a good archive must each give the expected error and no entries.
 */
#include "core/skin/storage/vx_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "tests/support/test_support.h"

namespace ox {
namespace {

// Kept as hex text because the Python script takes the same string as an argument.
constexpr char kTestKeyHex[] = "00112233445566778899AABBCCDDEEFF";

TeaKey TestKey() {
  uint8_t bytes[16];
  EXPECT_TRUE(TeaKeyFromHex(kTestKeyHex, bytes));
  return TeaKeyFromBytes(bytes);
}

using Entries = std::vector<std::pair<std::u16string, std::string>>;

std::vector<uint8_t> Write(const Entries& entries) {
  VxArchiveMemorySink sink;
  VxArchiveWriter writer(sink, TestKey());
  EXPECT_TRUE(writer.Begin());
  for (const auto& [name, content] : entries) {
    EXPECT_TRUE(writer.Add(name, reinterpret_cast<const uint8_t*>(content.data()), content.size()));
  }
  EXPECT_TRUE(writer.Finish());
  return sink.bytes;
}

// Returns what the index lists, so a refused index gives an empty list. An entry that fails is
// still added, with empty content, and the last such failure replaces the index's result in error.
Entries Read(const std::vector<uint8_t>& bytes, VxArchiveError* error) {
  VxArchiveMemorySource source(bytes.data(), bytes.size());
  VxArchiveIndex index;
  Entries out;
  *error = ReadVxArchiveIndex(source, &index);
  for (const VxArchiveEntry& e : index.entries) {
    std::vector<uint8_t> content;
    VxArchiveError err = ReadVxArchiveEntry(source, index, e, TestKey(), &content);
    if (err != VxArchiveError::kNone) *error = err;
    out.emplace_back(e.name, std::string(content.begin(), content.end()));
  }
  return out;
}

// Copies the bytes in the host's order, so these checks count on a little-endian machine. memcpy
// is used because the position need not be aligned.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
void PutU32At(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(&(*b)[at], &v, 4); }

// With no entries the names and the directory are both empty, so both offsets are 32, right after
// the header.
TEST(VxArchive, EmptyArchiveIsTheHeaderAlone) {
  const std::vector<uint8_t> bytes = Write({});
  const std::vector<uint8_t> golden = {'V', 'X', 'C', 'B', 24, 0, 1, 0, 0, 0, 0, 0, 32, 0, 0, 0,
                                       32, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(golden, bytes);
  VxArchiveError err;
  EXPECT_TRUE(Read(bytes, &err).empty());
  EXPECT_EQ(VxArchiveError::kNone, err);
}

TEST(VxArchive, OneEntryLayout) {
  const std::vector<uint8_t> bytes = Write({{u"a.xml", "hello"}});
  ASSERT_EQ(80u, bytes.size());
  // Header: count 1, directory at 52, names at 40 holding 12 bytes, base 32,
  // directory 28 bytes.
  EXPECT_EQ(1u, U32At(bytes, 8));
  EXPECT_EQ(52u, U32At(bytes, 12));
  EXPECT_EQ(40u, U32At(bytes, 16));
  EXPECT_EQ(12u, U32At(bytes, 20));
  EXPECT_EQ(32u, U32At(bytes, 24));
  EXPECT_EQ(28u, U32At(bytes, 28));
  const std::vector<uint8_t> names = {'a', 0, '.', 0, 'x', 0, 'm', 0, 'l', 0, 0, 0};
  EXPECT_EQ(names, std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 52));
  const uint32_t record[7] = {1, 0, 1, 5, 8, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(record[i], U32At(bytes, 52 + 4 * i)) << "field " << i;
  // The data is the content padded to 8 and enciphered as one TEA block.
  uint8_t block[8] = {'h', 'e', 'l', 'l', 'o', 0, 0, 0};
  // Uses the same cipher function as the writer, so this pins the padding and position of the
  // block, not the cipher itself.
  TeaEncipher(block, 8, TestKey());
  EXPECT_EQ(0, std::memcmp(block, &bytes[32], 8));
}

TEST(VxArchive, RoundTripsEveryEntryInOrder) {
  // The lengths cover the padding rules: 15 bytes are stored as 16, 16 and 1000 stay as they are,
  // and an empty entry stores nothing. The last name has characters beyond ASCII.
  const Entries entries = {{u"property.xml", "<VXProperties/>"},
                           {u"exact16.bin", std::string(16, 'x')},
                           {u"empty", ""},
                           {u"Bilder/\u00e9t\u00e9.png", std::string(1000, '\x7f')}};
  const std::vector<uint8_t> bytes = Write(entries);
  VxArchiveError err;
  EXPECT_EQ(entries, Read(bytes, &err));
  EXPECT_EQ(VxArchiveError::kNone, err);
  // A 16-byte entry is stored as 16 bytes (no extra block).
  EXPECT_EQ(16u, U32At(bytes, U32At(bytes, 12) + 28 + 16));
}

// Damaged archives: every field that points into the file is checked before
// use, with the arithmetic done in 64 bits.
TEST(VxArchive, DamagedArchivesAreRefused) {
  // Data at 32 takes 8 + 16 bytes, names at 56 take 24, and the two records start at 80, for 136
  // bytes in all.
  const std::vector<uint8_t> good = Write({{u"a.xml", "hello"}, {u"b.png", "0123456789"}});
  const uint32_t dir = U32At(good, 12);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>*, uint32_t dir);
    VxArchiveError expected;
  };
  // The wrapping offsets are ones that 32-bit sums would let through: data offset 0xFFFFFFF0 plus
  // base 32 wraps to 16, and 8 bytes from there lie inside the file. Cutting the name table from
  // 24 to 22 bytes leaves 11 units; the first name takes 6, and the second runs out before its
  // zero.
  const Case cases[] = {
      {"short file", [](std::vector<uint8_t>* b, uint32_t) { b->resize(31); }, VxArchiveError::kShortFile},
      {"magic", [](std::vector<uint8_t>* b, uint32_t) { (*b)[0] = 'W'; }, VxArchiveError::kBadHeader},
      {"header size", [](std::vector<uint8_t>* b, uint32_t) { (*b)[4] = 25; }, VxArchiveError::kBadHeader},
      {"version", [](std::vector<uint8_t>* b, uint32_t) { (*b)[6] = 2; }, VxArchiveError::kBadHeader},
      {"directory past the end",
       [](std::vector<uint8_t>* b, uint32_t) { PutU32At(b, 12, uint32_t(b->size()) - 20); },
       VxArchiveError::kBadDirectory},
      {"directory offset wraps in 32 bits",
       [](std::vector<uint8_t>* b, uint32_t) { PutU32At(b, 12, 0xFFFFFFF0u); }, VxArchiveError::kBadDirectory},
      {"count far beyond the file",
       [](std::vector<uint8_t>* b, uint32_t) { PutU32At(b, 8, 0x0924924Au); },  // x 28 wraps to 8
       VxArchiveError::kBadDirectory},
      {"name table past the end",
       [](std::vector<uint8_t>* b, uint32_t) { PutU32At(b, 20, uint32_t(b->size())); }, VxArchiveError::kBadNames},
      {"name table offset past the end",
       [](std::vector<uint8_t>* b, uint32_t) { PutU32At(b, 16, 0xFFFFFFFFu); }, VxArchiveError::kBadNames},
      {"name table missing a terminator",
       [](std::vector<uint8_t>* b, uint32_t) { PutU32At(b, 20, U32At(*b, 20) - 2); }, VxArchiveError::kBadNames},
      {"size above stored size",
       [](std::vector<uint8_t>* b, uint32_t d) { PutU32At(b, d + 12, 9); }, VxArchiveError::kBadRecord},
      {"stored size not a multiple of 8",
       [](std::vector<uint8_t>* b, uint32_t d) { PutU32At(b, d + 16, 12); }, VxArchiveError::kBadRecord},
      {"data past the end",
       [](std::vector<uint8_t>* b, uint32_t d) { PutU32At(b, d + 28 + 20, uint32_t(b->size())); },
       VxArchiveError::kBadRecord},
      {"data offset wraps in 32 bits",
       [](std::vector<uint8_t>* b, uint32_t d) { PutU32At(b, d + 20, 0xFFFFFFF0u); }, VxArchiveError::kBadRecord},
      {"data base wraps in 32 bits",
       [](std::vector<uint8_t>* b, uint32_t) { PutU32At(b, 24, 0xFFFFFFF8u); }, VxArchiveError::kBadRecord},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so damage does not add up. The source is made after the damage
    // because it keeps the pointer and length it is given, and a case may shorten the bytes.
    std::vector<uint8_t> bytes = good;
    c.damage(&bytes, dir);
    VxArchiveMemorySource source(bytes.data(), bytes.size());
    VxArchiveIndex index;
    EXPECT_EQ(c.expected, ReadVxArchiveIndex(source, &index)) << c.what;
    // Some name errors and all record errors turn up after the list has been sized, so this shows
    // that it is cleared again.
    EXPECT_TRUE(index.entries.empty()) << c.what;
  }
}

TEST(VxArchive, RecognisesItsStart) {
  const std::vector<uint8_t> bytes = Write({});
  EXPECT_TRUE(IsVxArchiveStart(bytes.data(), bytes.size()));
  EXPECT_FALSE(IsVxArchiveStart(bytes.data(), 7));
  const uint8_t zip[8] = {'P', 'K', 3, 4, 20, 0, 0, 0};
  EXPECT_FALSE(IsVxArchiveStart(zip, sizeof zip));
}

#ifndef _WIN32
// The program's writer and reader against the independent Python ones (with
// the same test key), both ways.
std::string Folder(const std::string& name) {
  // Starts from an empty folder, so output left by an earlier run cannot make a test pass.
  std::string dir = ::testing::TempDir() + "vxcab_" + name;
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  EXPECT_EQ(0, std::system(cmd.c_str()));
  return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the file is complete before Python
  // opens it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

int RunPython(const std::string& args) {
  std::string cmd = "python3 '" + test::SourcePath("tests/packages/vxcab.py") + "' " + args;
  return std::system(cmd.c_str());
}

// Must stay sorted by name, capitals before small letters, or the comparison with Python's archive
// fails on order. The explicit length 10 keeps the zero byte inside a.png from ending the string.
const Entries kCrossEntries = {{u"Skin.xml", std::string(5000, 's')},
                               {u"a.png", std::string("\x89PNG\r\n\x1a\n\0\1", 10)},
                               {u"property.xml", "<VXProperties><VXProperty key=\"Type\" value=\"VXSKIN\"/></VXProperties>"},
                               {u"z16", std::string(16, 'z')}};

TEST(VxArchive, PythonReadsWhatWeWrite) {
  const std::string dir = Folder("ours");
  const std::vector<uint8_t> bytes = Write(kCrossEntries);
  WriteFile(dir + "/a.vxcb", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(0, RunPython(std::string("read ") + kTestKeyHex + " '" + dir + "/a.vxcb' '" + dir + "/out' >/dev/null"));
  for (const auto& [name, content] : kCrossEntries) {
    // Narrowing each UTF-16 unit to a char works because these names are plain ASCII.
    std::string path = dir + "/out/" + std::string(name.begin(), name.end());
    EXPECT_EQ(content, test::ReadFile(path));
  }
}

TEST(VxArchive, WeReadWhatPythonWrites) {
  const std::string dir = Folder("python");
  // Must come after the call above, which removes the whole tree.
  Folder("python/in");
  for (const auto& [name, content] : kCrossEntries) {
    WriteFile(dir + "/in/" + std::string(name.begin(), name.end()), content);
  }
  ASSERT_EQ(0, RunPython(std::string("write ") + kTestKeyHex + " '" + dir + "/a.vxcb' '" + dir + "/in'"));
  const std::string file = test::ReadFile(dir + "/a.vxcb");
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  VxArchiveError err;
  EXPECT_EQ(kCrossEntries, Read(bytes, &err));  // the Python writer sorts by name, as listed
  EXPECT_EQ(VxArchiveError::kNone, err);
  // Both writers make the same bytes from the same entries.
  EXPECT_EQ(Write(kCrossEntries), bytes);
}
#endif

}  // namespace
}  // namespace ox
