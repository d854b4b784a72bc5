/*
 * Checks version parsing, header decoding, package reading, folder scanning and the body builders
 * against packages made up in memory or on disk. Header builds a valid 64-byte header that a test
 * then damages one field at a time, and TempFolder writes such headers followed by a predictable
 * payload. The header tests work on bytes alone, while the file and scan tests need real files,
 * each in a folder of its own that goes away with the test. The upload tests call the body and
 * figure helpers directly, with no session.
 */
#include "core/firmware/firmware_package.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/firmware/firmware_upload.h"

namespace ox {
namespace {

namespace fs = std::filesystem;

// Field layout: magic at 0, hardware code at 21, version text at 24, twelve box bytes at 36, part
// kind at 48 and a 32-bit word at 60. hw must point to at least three characters, because exactly
// three are copied.
std::vector<uint8_t> Header(const char* version, const char* kind = "APPLN", const char* hw = "OX1") {
  std::vector<uint8_t> h(64, 0);
  std::memcpy(h.data(), "OXPB", 4);
  std::memcpy(h.data() + 21, hw, 3);
  // A version of 12 characters fills the field and leaves no terminating zero; a shorter one is
  // ended by the zeros already in h.
  std::memcpy(h.data() + 24, version, std::min<size_t>(strlen(version), 12));
  for (int i = 0; i < 12; ++i) h[36 + i] = static_cast<uint8_t>(0xA0 + i);
  // The terminator is copied along with the kind, within the 12 bytes the field has.
  std::memcpy(h.data() + 48, kind, std::min<size_t>(strlen(kind) + 1, 12));
  uint32_t word = 0x12345678;
  std::memcpy(h.data() + 60, &word, 4);
  return h;
}

// Owns one folder under the system's temp directory and deletes it, with all its files, on
// destruction.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> n{0};
    // Seed, object address and a running number together keep folders apart; the counter alone
    // separates two objects that get the same address one after the other.
    path_ = fs::temp_directory_path() / ("oxfw-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                                         std::to_string(n++));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Writes bytes and then extra payload bytes, where byte i is the low 8 bits of i * 7. The stream
  // closes on return, so the caller can read the file at once.
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes, size_t extra = 0) {
    fs::path p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<char> payload(extra);
    for (size_t i = 0; i < extra; ++i) payload[i] = static_cast<char>(i * 7);
    out.write(payload.data(), static_cast<std::streamsize>(extra));
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Blanks and tabs around the numbers are accepted, a missing or empty part is not. A build beyond
// 16 bits wraps instead of failing: 70000 - 65536 = 4464.
TEST(FirmwareVersionTest, ParseAndCompare) {
  struct Case {
    const char* text;
    bool ok;
    FirmwareVersion v;
  } cases[] = {
      {"1.0.95", true, {1, 0, 95}},
      {" 2 . 10 .\t7", true, {2, 10, 7}},
      {"1.2.70000", true, {1, 2, static_cast<uint16_t>(70000)}},
      {"1.2", false, {}},
      {"1..2", false, {}},
      {"a.b.c", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    FirmwareVersion v{};
    EXPECT_EQ(ParseFirmwareVersion(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.major, c.v.major) << c.text;
      EXPECT_EQ(v.minor, c.v.minor) << c.text;
      EXPECT_EQ(v.build, c.v.build) << c.text;
    }
  }
  EXPECT_EQ(CompareFirmwareVersion({1, 0, 95}, {1, 0, 90}), 1);
  EXPECT_EQ(CompareFirmwareVersion({1, 0, 95}, {1, 0, 95}), 0);
  EXPECT_EQ(CompareFirmwareVersion({1, 0, 95}, {1, 1, 0}), -1);
  // Compared unsigned: a major of 200 is above 1, not negative.
  EXPECT_EQ(CompareFirmwareVersion({200, 0, 0}, {1, 0, 0}), 1);
}

TEST(FirmwareHeaderTest, FieldsAndKinds) {
  auto h = Header("01.00.0095");
  FirmwarePackageInfo info;
  // The third argument is the size of the whole file, from which the payload size follows: 1064 -
  // 64 = 1000. The buffer itself holds just the header.
  ASSERT_EQ(ParseFirmwareHeader(h.data(), h.size(), 64 + 1000, &info), FirmwareStatus::kOk);
  EXPECT_EQ(info.body.major, 1);
  EXPECT_EQ(info.body.minor, 0);
  EXPECT_EQ(info.body.build, 95);
  EXPECT_EQ(info.body.payloadSize, 1000u);
  EXPECT_EQ(info.body.partKind, kFirmwarePartApplication);
  EXPECT_EQ(info.body.boxWord, 0x12345678u);
  EXPECT_EQ(std::memcmp(info.body.hardwareCode, "OX1", 3), 0);
  EXPECT_EQ(info.body.boxData[0], 0xA0);
  EXPECT_EQ(info.body.boxData[11], 0xAB);
  // The separate 32-byte message header inside info has to come out zeroed, whatever the package
  // holds.
  const uint8_t zeros[32] = {};
  EXPECT_EQ(std::memcmp(&info.header, zeros, 32), 0);

  struct Case {
    // The kind must match as a whole: a known name with one more character gives -1, and so does
    // an empty one. An unknown kind still parses as kOk, so a caller has to look at partKind
    // itself.
    const char* kind;
    int32_t expected;
  } kinds[] = {{"APPLN", 0}, {"CONFIG", 1}, {"APPLNx", -1}, {"CONFIGx", -1}, {"", -1}};
  for (const auto& c : kinds) {
    auto k = Header("01.00.0001", c.kind);
    ASSERT_EQ(ParseFirmwareHeader(k.data(), k.size(), 64, &info), FirmwareStatus::kOk);
    EXPECT_EQ(info.body.partKind, c.expected) << c.kind;
  }
}

TEST(FirmwareHeaderTest, RefusesWhatIsNotAPackage) {
  auto good = Header("01.00.0095");
  FirmwarePackageInfo info;
  // One byte short of a header is refused even though the bytes present are good.
  EXPECT_EQ(ParseFirmwareHeader(good.data(), 63, 63, &info), FirmwareStatus::kFormat);
  auto badMagic = good;
  badMagic[3] = 'X';
  EXPECT_EQ(ParseFirmwareHeader(badMagic.data(), 64, 64, &info), FirmwareStatus::kFormat);
  auto noVersion = Header("vv.00.0095");
  EXPECT_EQ(ParseFirmwareHeader(noVersion.data(), 64, 64, &info), FirmwareStatus::kFormat);
}

TEST(FirmwareHeaderTest, VersionTextEndsAtItsField) {
  // A full field without a zero whose build number would only be found in
  // the next field's bytes: the text ends with its 12 bytes.
  auto h = Header("01.02.      ");
  std::memcpy(h.data() + 36, "0003", 4);
  FirmwarePackageInfo info;
  EXPECT_EQ(ParseFirmwareHeader(h.data(), 64, 64, &info), FirmwareStatus::kFormat);
  // The same digits moved inside the 12 bytes are found past the two blanks, which shows that the
  // refusal above came from the field's end and not from the blanks.
  std::memcpy(h.data() + 24, "01.02.  0003", 12);
  ASSERT_EQ(ParseFirmwareHeader(h.data(), 64, 64, &info), FirmwareStatus::kOk);
  EXPECT_EQ(info.body.build, 3);
}

TEST(FirmwareFileTest, ReadsPayloadUpToTheCap) {
  TempFolder dir;
  FirmwarePackageInfo info;
  FirmwarePayload payload;
  EXPECT_EQ(ReadFirmwarePackage(dir.path() / "missing.bin", &info, &payload), FirmwareStatus::kOpenFailed);
  auto shortFile = dir.Write("short.bin", std::vector<uint8_t>(63, 'O'));
  EXPECT_EQ(ReadFirmwarePackage(shortFile, &info, &payload), FirmwareStatus::kFormat);
  EXPECT_STREQ(FirmwareErrorKey(FirmwareStatus::kFormat), "error.file.format");

  auto small = dir.Write("small.bin", Header("01.00.0095"), 1000);
  ASSERT_EQ(ReadFirmwarePackage(small, &info, &payload), FirmwareStatus::kOk);
  ASSERT_TRUE(payload);
  EXPECT_EQ(info.body.payloadSize, 1000u);
  // The last payload byte: 999 * 7 = 6993, whose low 8 bits are 81. An offset wrong by the
  // header's 64 bytes would show here.
  EXPECT_EQ(payload[999], static_cast<uint8_t>(999 * 7));
  EXPECT_TRUE(FirmwarePayloadMatches(info, 1000));
  EXPECT_FALSE(FirmwarePayloadMatches(info, 999));

  // The cap is inclusive: exactly kFirmwareMaxPayload bytes are read, one more is a format error.
  auto atCap = dir.Write("cap.bin", Header("01.00.0095"), kFirmwareMaxPayload);
  ASSERT_EQ(ReadFirmwarePackage(atCap, &info, &payload), FirmwareStatus::kOk);
  EXPECT_EQ(info.body.payloadSize, kFirmwareMaxPayload);
  auto over = dir.Write("over.bin", Header("01.00.0095"), kFirmwareMaxPayload + 1);
  EXPECT_EQ(ReadFirmwarePackage(over, &info, &payload), FirmwareStatus::kFormat);
  // payload still held the data of the previous read, so this also shows that a refused read
  // empties it.
  EXPECT_FALSE(payload);
  // Without a payload the description of a large package still reads.
  EXPECT_EQ(ReadFirmwarePackage(over, &info, nullptr), FirmwareStatus::kOk);
  EXPECT_EQ(info.body.payloadSize, kFirmwareMaxPayload + 1);
  // The sizes agree here, yet the cap alone makes the match fail.
  EXPECT_FALSE(FirmwarePayloadMatches(info, kFirmwareMaxPayload + 1));
}

// Each file is a candidate that must win or drop out for one reason: older build, upper-case
// extension, foreign hardware code, wrong extension, too short, or a directory named like a
// package.
TEST(FirmwareFileTest, ScanPicksTheNewestAboveTheMinimum) {
  TempFolder dir;
  dir.Write("a.bin", Header("01.00.0090"), 10);
  dir.Write("b.BIN", Header("01.00.0095"), 10);
  dir.Write("c.bin", Header("01.00.0099", "APPLN", "ZZZ"), 10);  // another box
  dir.Write("d.txt", Header("09.00.0000"), 10);
  dir.Write("e.bin", std::vector<uint8_t>(10, 0));
  fs::create_directories(dir.path() / "f.bin");
  FirmwarePackageInfo info;
  fs::path path;
  const uint8_t hw[3] = {'O', 'X', '1'};
  ASSERT_TRUE(FindNewestFirmwarePackage(dir.path(), hw, {1, 0, 80}, &info, &path));
  EXPECT_EQ(info.body.build, 95);
  EXPECT_EQ(path.filename(), "b.BIN");
  // The minimum is exclusive: build 95 does not count as newer than 95.
  EXPECT_FALSE(FindNewestFirmwarePackage(dir.path(), hw, {1, 0, 95}, &info, &path));
  // Without a hardware code the filter is off, so the foreign box's build 99 now wins.
  ASSERT_TRUE(FindNewestFirmwarePackage(dir.path(), nullptr, {1, 0, 95}, &info, &path));
  EXPECT_EQ(info.body.build, 99);
}

TEST(FirmwareUploadTest, BlocksWindowAndTimeLeft) {
  std::vector<uint8_t> payload(1000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  uint8_t body[kFirmwareBlockBodySize];
  std::vector<uint32_t> sizes;
  uint32_t sent = 0;
  // A count of 0 ends the loop. body is reused on purpose: the last block holds 56 bytes, and the
  // zero check behind them fails if the previous block's data were left there.
  while (uint32_t n = FillFirmwareBlock(payload.data(), 1000, sent, body)) {
    // payload[i] is the low byte of i, so the first byte of a block tells its offset: 472 gives
    // 0xD8 and 944 gives 0xB0.
    EXPECT_EQ(body[0], static_cast<uint8_t>(sent));
    for (uint32_t i = n; i < kFirmwareBlockBodySize; ++i) ASSERT_EQ(body[i], 0);
    sent += n;
    sizes.push_back(n);
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{472, 472, 56}));

  EXPECT_EQ(ClampFirmwareWindow(0), 1u);
  EXPECT_EQ(ClampFirmwareWindow(-3), 1u);
  EXPECT_EQ(ClampFirmwareWindow(4), 4u);
  EXPECT_EQ(ClampFirmwareWindow(500), 100u);

  // 16 MiB after an hour: elapsed x remaining exceeds 32 bits.
  EXPECT_EQ(FirmwareTimeLeftMs(3600000, kFirmwareMaxPayload, kFirmwareMaxPayload / 2,
                               kFirmwareMaxPayload / 2 + 472),
            uint64_t{3600000} * (kFirmwareMaxPayload / 2) / (kFirmwareMaxPayload / 2 + 472));
  // Nothing sent yet gives 0 rather than a division by zero.
  EXPECT_EQ(FirmwareTimeLeftMs(5000, 1000, 0, 0), 0u);
}

TEST(FirmwareUploadTest, IrDatabaseBodyCutsAt456) {
  std::vector<uint8_t> data(600, 0x5A);
  uint8_t body[kIrDatabaseBodySize];
  EXPECT_EQ(FillIrDatabaseBody(0x0001, 0x2345, data.data(), 600, body), 456u);
  uint32_t w[3];
  std::memcpy(w, body, 12);
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 0x2345u);
  EXPECT_EQ(w[2], 456u);
  // Data starts at byte 12, so byte 467 is the last one copied and byte 468 the first of the zero
  // tail.
  EXPECT_EQ(body[12 + 455], 0x5A);
  EXPECT_EQ(body[12 + 456], 0);
}

}  // namespace
}  // namespace ox
