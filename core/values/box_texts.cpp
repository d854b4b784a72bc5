/*
 * Answers the box configuration's questions by forwarding each one to the country file, the
 * language texts or the code table, and converting the results to char16_t strings.
 */
#include "core/values/box_texts.h"

#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/util/wide.h"
#include "core/values/country_file.h"
#include "core/wizard/avdb/av_codes.h"
#include "framework/text/format.h"

namespace ox {

bool ProgramBoxTexts::CountryHasDvbt(uint32_t country) {
  // Each call constructs a CVXCountry and so opens Country.cfg again; a missing or non-numeric
  // value counts as no DVB-T.
  return CVXCountry().GetCountryInt(country, L"DVBT") != 0;
}

bool ProgramBoxTexts::LookupAvdbDevice(std::string_view typeKey, uint32_t& code) {
  // The ox:: qualifier is needed: without it the member would find its own name first.
  return ox::LookupAvdbDevice(typeKey, code);  // the IR code database's table
}

std::u16string ProgramBoxTexts::PlaceholderPassword() {
  return ToU16(GetBuiltInSecret(BuiltInSecret::kPlaceholderPassword));
}

std::u16string ProgramBoxTexts::AnsiToWide(std::string_view text) { return ToU16(ox::AnsiToWide(text)); }

std::u16string ProgramBoxTexts::LanguageText(const char* key) { return ToU16(ox::LanguageText(key)); }

std::u16string ProgramBoxTexts::InputTypeText(uint32_t inputType) {
  return ToU16(FormatAvInputTypeText(inputType));
}

std::u16string ProgramBoxTexts::AvdbName(std::string_view typeKey) {
  std::wstring key = ox::AnsiToWide(typeKey);
  return ToU16(LookupAvdbName(key.c_str(), FALSE));
}

}  // namespace ox
