// The country file "Country.cfg" of the program folder, and the language
// texts of configuration values.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/config/config_file.h"

namespace ox {

// Sections "Country.%d" per country code and "Country.default" for values
// a country's section lacks or leaves empty.
class CVXCountry : public CConfigFile {
 public:
  // Opens Country.cfg in the program folder.
  CVXCountry();
  explicit CVXCountry(const wchar_t* path);

  // Empty without a file.
  std::wstring GetCountryString(uint32_t countryCode, const wchar_t* key) const;
  // The value as a decimal integer (0 when not a number).
  int GetCountryInt(uint32_t countryCode, const wchar_t* key) const;

  static uint32_t ParseCountryId(const wchar_t* sectionName);
  static uint32_t ParseVideoStandard(const wchar_t* name);
  static uint32_t ParseAudioStandard(const wchar_t* name);
};

// "format.ip.type.default" (1), ".dhcp" (2), ".static" (3), else the number
// formatted with "format.ip.type.unknown".
std::wstring FormatIpTypeText(uint32_t type);
// "format.av.input.type.na|svideo|composite|coax|component" (0-4), else "???".
std::wstring FormatAvInputTypeText(uint32_t inputType);
// Field 0 (or with second field 1, falling back to field 0) of the ';'
// list of key in section "AVDB"; empty for a missing key.
std::wstring LookupAvdbName(const wchar_t* key, BOOL second);

}  // namespace ox
