/*
 * Reads per-country values from the country file with a fallback to its default section, and turns
 * configuration numbers into texts of the loaded language file. The Parse methods only guard
 * against null and pass the name to the portable parsers.
 */
#include "core/values/country_file.h"

#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/util/wide.h"
#include "core/values/value_texts.h"
#include "framework/app/app.h"

namespace ox {

CVXCountry::CVXCountry() { Open((GetProgramFolder() + L"Country.cfg").c_str()); }
CVXCountry::CVXCountry(const wchar_t* path) { Open(path); }

std::wstring CVXCountry::GetCountryString(uint32_t countryCode, const wchar_t* key) const {
  if (GetPath().empty()) return L"";
  std::wstring section = L"Country." + std::to_wstring(countryCode);
  std::wstring value = GetString(section.c_str(), key, L"");
  // An empty value counts as missing, so a country cannot blank out a default by leaving its key
  // empty.
  if (value.empty()) value = GetString(L"Country.default", key, L"");
  return value;
}

int CVXCountry::GetCountryInt(uint32_t countryCode, const wchar_t* key) const {
  // _wtoi yields 0 for text without a leading number, so "yes" reads as 0.
  return _wtoi(GetCountryString(countryCode, key).c_str());
}

uint32_t CVXCountry::ParseCountryId(const wchar_t* sectionName) {
  return sectionName ? ox::ParseCountryId(AsU16(sectionName)) : 0;
}
uint32_t CVXCountry::ParseVideoStandard(const wchar_t* name) {
  return name ? ox::ParseVideoStandard(AsU16(name)) : 0;
}
uint32_t CVXCountry::ParseAudioStandard(const wchar_t* name) {
  return name ? ox::ParseAudioStandard(AsU16(name)) : 0;
}

std::wstring FormatIpTypeText(uint32_t type) {
  const CResDB& db = GetLanguageDB();
  switch (type) {
    case 1: return db.GetText(L"format.ip.type.default");
    case 2: return db.GetText(L"format.ip.type.dhcp");
    case 3: return db.GetText(L"format.ip.type.static");
    default: {
      std::wstring format = db.GetText(L"format.ip.type.unknown");
      return FormatText(format.c_str(), type);
    }
  }
}

std::wstring FormatAvInputTypeText(uint32_t inputType) {
  static const wchar_t* const kKeys[] = {
      L"format.av.input.type.na", L"format.av.input.type.svideo",
      L"format.av.input.type.composite", L"format.av.input.type.coax",
      L"format.av.input.type.component"};
  // Guards the array index below; a new input type needs both a key and a higher limit.
  if (inputType > 4) return L"???";
  return GetLanguageDB().GetText(kKeys[inputType]);
}

std::wstring LookupAvdbName(const wchar_t* key, BOOL second) {
  if (!key) return L"";
  std::wstring list = GetLanguageDB().GetText(key, L"AVDB");
  size_t semicolon = list.find(L';');
  // Without a semicolon the position is npos, and substr then takes the whole list.
  std::wstring first = list.substr(0, semicolon);
  if (!second || semicolon == std::wstring::npos) return first;
  size_t end = list.find(L';', semicolon + 1);
  // Takes the text up to the next semicolon: for "A;B;C" the semicolons are at 1 and 3, so the
  // length is 1 and the field "B".
  std::wstring field = list.substr(semicolon + 1, end == std::wstring::npos ? std::wstring::npos
                                                                         : end - semicolon - 1);
  return field.empty() ? first : field;
}

}  // namespace ox
