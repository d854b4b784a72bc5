/*
 * Holds the update's rules to fixed answers on texts and bytes in memory, with no file, server or
 * running update involved. Rules with many odd inputs are driven by tables whose rows pair an
 * input with its expected result, and a failing row prints its input. The others compare a few
 * values directly. The tests share no state, so they can run alone or in any order.
 * CheckInstallable, which needs a file on disk, is not called here.
 */
#include "core/update/update_rules.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

TEST(UpdateRulesTest, VersionQuad) {
  // The value counts only where ok is true; for refused rows it is a filler.
  struct Case {
    std::u16string text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {u"1.5.1.400", true, ((1u << 6 | 5) << 8 | 1) << 12 | 400},
      {u" 1 . 5 . 1 . 338", true, ((1u << 6 | 5) << 8 | 1) << 12 | 338},
      {u"1.5.1", true, ((1u << 6 | 5) << 8 | 1) << 12},
      {u"1.5", false, 0},
      {u"", false, 0},
      {u"x.1.2", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(ParseVersionQuad(c.text, &v), c.ok) << std::string(c.text.begin(), c.text.end());
    if (c.ok) EXPECT_EQ(v, c.value);
  }
  uint32_t offered = 0, installed = 0;
  ASSERT_TRUE(ParseVersionQuad(u"1.5.1.400", &offered));
  ASSERT_TRUE(ParseVersionQuad(u"1.5.1.338", &installed));
  EXPECT_LT(installed, offered);
}

// 2.10 packs to 131082 and 2.9 to 131081, so the offer is newer. Compared as text the answer would
// turn round, because '1' sorts before '9'.
TEST(UpdateRulesTest, VersionPairComparesTheMinorAsANumber) {
  uint32_t offered = 0, installed = 0, v = 0;
  ASSERT_TRUE(ParseVersionPair(u"2.10", &offered));
  ASSERT_TRUE(ParseVersionPair(u" 2 . 9", &installed));
  EXPECT_EQ(offered, 2u << 16 | 10);
  EXPECT_GT(offered, installed);
  EXPECT_FALSE(ParseVersionPair(u"2", &v));
  EXPECT_FALSE(ParseVersionPair(u"", &v));
}

// The last row passes its length, 12: ten characters of a good version, a U+0000 and an "x".
// Without the length the string would end at the U+0000 and the row would hold an acceptable
// version.
TEST(UpdateRulesTest, FirmwareOffers) {
  struct Case {
    std::u16string text;
    bool ok;
    FirmwareVersion version;
  } cases[] = {
      {u"01.02.0003", true, {1, 2, 3}},
      {u" 1 . 5 . 7", true, {1, 5, 7}},
      {u"01.05.0000 beta", true, {1, 5, 0}},  // ASCII text after the third number
      {u"1.4", false, {}},
      {u"", false, {}},
      // No character outside ASCII is a digit or stands for one, whatever
      // its low byte: U+0131 ('1'), U+0130 ('0'), U+0135 ('5'), U+012E ('.'),
      // U+0120 (' '), U+012D ('-'), U+0100 (NUL, which cut the text short).
      {u"\u0131.05.0000", false, {}},
      {u"01.\u01305.0000", false, {}},
      {u"01.0\u0135.0000", false, {}},
      {u"01\u012E05.0000", false, {}},
      {u"\u012001.05.0000", false, {}},
      {u"01.05.\u012D1", false, {}},
      {u"01.05.000\u0100", false, {}},
      {u"01.05.0000\u00E9", false, {}},
      {u"\uFF10\uFF11.05.0000", false, {}},
      {std::u16string(u"01.05.0000\0x", 12), false, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Builds a printable copy for the failure message: characters outside ASCII and U+0000 show as
    // "?".
    for (char16_t ch : c.text) shown += ch < 0x80 && ch ? static_cast<char>(ch) : '?';
    FirmwareVersion v = {};
    EXPECT_EQ(ParseOfferedFirmwareVersion(c.text, &v), c.ok) << shown;
    // A refused text has no version to compare.
    if (!c.ok) continue;
    EXPECT_EQ(v.major, c.version.major) << shown;
    EXPECT_EQ(v.minor, c.version.minor) << shown;
    EXPECT_EQ(v.build, c.version.build) << shown;
  }
}

TEST(UpdateRulesTest, WakeupIsFourUnsignedLittleEndianBytes) {
  // After 2038: still in the future when read back, never negative.
  const uint32_t later = 0x90000000u;
  std::vector<uint8_t> bytes = EncodeWakeup(later);
  // The high byte 0x90 comes last. The value is 2415919104, above the signed 32-bit limit of
  // 2147483647, so a signed reading would make it negative.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x90}));
  uint32_t back = 0;
  ASSERT_TRUE(DecodeWakeup(bytes, &back));
  EXPECT_EQ(back, later);
  // Lengths on both sides of four are refused, so a longer value is not cut down to its first four
  // bytes.
  EXPECT_FALSE(DecodeWakeup({1, 2, 3}, &back));
  EXPECT_FALSE(DecodeWakeup({1, 2, 3, 4, 5}, &back));
}

TEST(UpdateRulesTest, InstallableNames) {
  // An empty name stands for a refusal. An accepted name keeps the letter case of the path, as
  // "FW.BIN" does, although it is judged in lower case. The last two rows swap the kinds: each
  // name would pass under the other one.
  struct Case {
    std::u16string path;
    UpdateKind kind;
    std::u16string name;
  } cases[] = {
      {u"pkg/boxfw.bin", UpdateKind::kFirmware, u"boxfw.bin"},
      {u"a\\b\\FW.BIN", UpdateKind::kFirmware, u"FW.BIN"},
      {u"boxfw.bin", UpdateKind::kFirmware, u"boxfw.bin"},
      {u"db/OXAV.CFG", UpdateKind::kIrDatabase, u"OXAV.CFG"},
      {u"db/oxav.cfg", UpdateKind::kIrDatabase, u"oxav.cfg"},
      // The database installs only as itself, never over another file.
      {u"/db/Country.cfg", UpdateKind::kIrDatabase, u""},
      {u"db/OXAV.CFG.", UpdateKind::kIrDatabase, u""},
      {u"db/OXCore.ini", UpdateKind::kIrDatabase, u""},
      {u"pkg/", UpdateKind::kFirmware, u""},
      {u"pkg/.", UpdateKind::kFirmware, u""},
      {u"pkg/..", UpdateKind::kFirmware, u""},
      {u"c:fw.bin", UpdateKind::kFirmware, u""},
      {u"x/fw.bin:stream", UpdateKind::kFirmware, u""},
      {u"x/OXCore.dll", UpdateKind::kFirmware, u""},
      {u"x/OstrelPlayer.exe", UpdateKind::kIrDatabase, u""},
      {u"x/OXDS.ax", UpdateKind::kFirmware, u""},
      {u"x/setup.msi", UpdateKind::kFirmware, u""},
      {u"x/run.exe.", UpdateKind::kFirmware, u""},
      {u"x/fw.bin.", UpdateKind::kFirmware, u""},
      {u"x/.bin", UpdateKind::kFirmware, u""},
      {u"x/OXAV.CFG", UpdateKind::kFirmware, u""},
      {u"x/fw.bin", UpdateKind::kIrDatabase, u""},
  };
  // The paths are all ASCII, so copying them character by character into a narrow string for the
  // message loses nothing.
  for (const Case& c : cases)
    EXPECT_EQ(InstallableFileName(c.path, c.kind), c.name) << std::string(c.path.begin(), c.path.end());
}

TEST(UpdateRulesTest, OnlyADatabaseWithDevicesAndCodesIsInstallable) {
  // CABLEBOX is listed first and has codes, so the search succeeds there and VCR, which has no
  // codes section, does not matter.
  const std::string whole =
      "[AVDB]\r\nVersion=2.10\r\n"
      "[DeviceTypes]\r\nCABLEBOX=1\r\nVCR=1\r\n"
      "[CABLEBOX.Codes]\r\nAcme=C0123,C0456\r\n";
  // The refused rows break the chain at different links: the version missing or unreadable, no
  // device types, no codes section for a listed type, or a brand whose list yields no code.
  struct Case {
    std::string text;
    bool database;
  } cases[] = {
      {whole, true},
      // Names in another letter case, blanks and comments, a later brand
      // with codes after one without.
      {"; the database\r\n[avdb]\r\n version = 3.1 \r\n[devicetypes]\r\nvcr=1\r\n"
       "[vcr.codes]\r\nNone=\r\nZenith = V0012\r\n",
       true},
      {"[AVDB]\r\nVersion=99.0\r\n", false},  // a version and nothing else
      {"[AVDB]\r\nVersion=two\r\n[DeviceTypes]\r\nVCR=1\r\n[VCR.Codes]\r\nZenith=V0012\r\n", false},
      {"[DeviceTypes]\r\nVCR=1\r\n[VCR.Codes]\r\nZenith=V0012\r\n", false},  // no version
      {"[AVDB]\r\nVersion=2.10\r\n[VCR.Codes]\r\nZenith=V0012\r\n", false},  // no device types
      {"[AVDB]\r\nVersion=2.10\r\n[DeviceTypes]\r\nVCR=1\r\n", false},       // no codes
      {"[AVDB]\r\nVersion=2.10\r\n[DeviceTypes]\r\nVCR=1\r\n[VCR.Codes]\r\nZenith=none,X12\r\n", false},
      // Codes of a device type the database does not list.
      {"[AVDB]\r\nVersion=2.10\r\n[DeviceTypes]\r\nVCR=1\r\n[DVD.Codes]\r\nAcme=D0001\r\n", false},
      {"arbitrary text", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIrDatabase(c.text), c.database) << c.text;
  // The same database as UTF-16 with its byte-order mark.
  std::string wide = "\xFF\xFE";
  // The text is ASCII, so a zero high byte after each character makes valid little-endian UTF-16:
  // "[" becomes 5B 00. This takes the byte-order-mark branch, which the table does not reach.
  for (char ch : whole) {
    wide.push_back(ch);
    wide.push_back('\0');
  }
  EXPECT_TRUE(IsIrDatabase(wide));
}

TEST(UpdateRulesTest, EveryKindHasItsSizeLimit) {
  // A firmware package: its header and the largest payload a package holds.
  EXPECT_EQ(UpdateSizeLimit(u"FIRMWARE"), 64u + 0x1000000u);
  EXPECT_EQ(UpdateSizeLimit(UpdateKind::kFirmware), 64u + 0x1000000u);
  EXPECT_EQ(UpdateSizeLimit(u"UPDATE.INI"), 1u << 20);
  EXPECT_EQ(UpdateSizeLimit(u"AVDB"), 1u << 20);
  EXPECT_EQ(UpdateSizeLimit(UpdateKind::kIrDatabase), 1u << 20);
  // A name the rules do not know gets the small limit of 1048576 bytes, not an error or an
  // unlimited size.
  EXPECT_EQ(UpdateSizeLimit(u"anything else"), 1u << 20);
}

TEST(UpdateRulesTest, OnlyWebAddressesAreOffered) {
  EXPECT_TRUE(IsWebAddress(u"http://example.test/client"));
  EXPECT_TRUE(IsWebAddress(u"HTTPS://example.test/"));
  EXPECT_FALSE(IsWebAddress(u"file:///c:/windows/system32/calc.exe"));
  EXPECT_FALSE(IsWebAddress(u"\\\\host\\share\\setup.exe"));
  EXPECT_FALSE(IsWebAddress(u"c:\\setup.exe"));
  // Begins with "http" but lacks "://" right after it, so the whole prefix has to match and not
  // just the letters.
  EXPECT_FALSE(IsWebAddress(u"httpx://a"));
}

}  // namespace
}  // namespace ox
