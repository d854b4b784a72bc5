/*
 * Writes a small country file and an English language file into a program folder, then checks that
 * lookups against them fall back as intended. The expected values depend on gaps left in that data
 * on purpose, so the file contents and the tests have to change together.
 */
#include "core/values/country_file.h"

#include <gtest/gtest.h>

#include "core/lang/res_db.h"
#include "framework/app/testing/program_folder.h"

namespace ox::test {

void PopulateProgramFolder(const std::wstring& folder) {
  // Country 14 lacks VideoType, and country 1 has an empty iso-a3 and a DVBT that is not a number;
  // each gap drives one fallback check.
  WriteTextFile(folder + L"Country.cfg",
                L"[Country.default]\r\niso-a3=XXX\r\nDVBT=0\r\nVideoType=SYS_PAL_B_G\r\n"
                L"[Country.14]\r\niso-a3=DEU\r\nDVBT=1\r\n"
                L"[Country.1]\r\niso-a3=\r\nVideoType=SYS_NTSC_M\r\nDVBT=yes\r\n",
                TextEncoding::kAnsi);
  // VCR ends in a semicolon, so its second field exists but is empty, unlike the DVD key, which is
  // absent.
  WriteTextFile(folder + L"Language\\en.rdb",
                L"[Main]\r\nResDBVersion=1\r\nlanguage.name=English\r\nlanguage.id=1033\r\n"
                L"[strings]\r\nformat.ip.type.dhcp=DHCP\r\nformat.ip.type.unknown=Type %d (%s)\r\n"
                L"format.av.input.type.coax=Antenna\r\n"
                L"[AVDB]\r\nTV=Television;TV set\r\nVCR=Video recorder;\r\n",
                TextEncoding::kUtf16Bom);
}

}  // namespace ox::test

namespace ox {
namespace {

TEST(CountryFileTest, CountrySectionThenDefault) {
  CVXCountry country;
  ASSERT_EQ(country.GetPath(), test::InProgramFolder(L"Country.cfg"));
  EXPECT_EQ(country.GetCountryString(14, L"iso-a3"), L"DEU");
  EXPECT_EQ(country.GetCountryString(1, L"iso-a3"), L"XXX");   // empty in its own section
  EXPECT_EQ(country.GetCountryString(12, L"iso-a3"), L"XXX");  // no section of its own
  EXPECT_EQ(country.GetCountryString(14, L"VideoType"), L"SYS_PAL_B_G");
  EXPECT_EQ(country.GetCountryInt(14, L"DVBT"), 1);
  EXPECT_EQ(country.GetCountryInt(1, L"DVBT"), 0);  // not a decimal number
  EXPECT_EQ(country.GetCountryString(14, L"IR.Compatibility"), L"");
  // Country 1 has its own VideoType, SYS_NTSC_M, whose bit is 1.
  EXPECT_EQ(CVXCountry::ParseVideoStandard(country.GetCountryString(1, L"VideoType").c_str()), 1u);
  EXPECT_EQ(CVXCountry::ParseCountryId(L"Country.14"), 14u);

  // A file that does not exist gives empty strings instead of an error.
  CVXCountry none(test::InProgramFolder(L"missing.cfg").c_str());
  EXPECT_EQ(none.GetCountryString(14, L"iso-a3"), L"");
}

TEST(ValueLanguageTextsTest, Texts) {
  ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\en.rdb").c_str()));
  EXPECT_EQ(FormatIpTypeText(2), L"DHCP");
  // Only the number is passed to the format, so %d is filled in and the %s stays in the text.
  EXPECT_EQ(FormatIpTypeText(9), L"Type 9 (%s)");
  EXPECT_EQ(FormatAvInputTypeText(3), L"Antenna");
  EXPECT_EQ(FormatAvInputTypeText(5), L"???");
  EXPECT_EQ(LookupAvdbName(L"TV", FALSE), L"Television");
  EXPECT_EQ(LookupAvdbName(L"TV", TRUE), L"TV set");
  EXPECT_EQ(LookupAvdbName(L"VCR", TRUE), L"Video recorder");  // empty field 1
  EXPECT_EQ(LookupAvdbName(L"DVD", TRUE), L"");
}

}  // namespace
}  // namespace ox
