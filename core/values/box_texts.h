// What the box configuration record asks of the program (its texts, the
// country file, the IR code table, the built-in placeholder password), as
// the program answers: the language file's connector texts and device type
// names, Country.cfg's DVB-T values, the IR code database's default codes
// and the machine's ANSI code page. The program's host binds it at load;
// tests that show the record's texts bind the same.
#pragma once

#include "core/box/box_config.h"

namespace ox {

class ProgramBoxTexts : public BoxConfigServices {
 public:
  bool CountryHasDvbt(uint32_t country) override;
  bool LookupAvdbDevice(std::string_view typeKey, uint32_t& code) override;
  std::u16string PlaceholderPassword() override;
  std::u16string AnsiToWide(std::string_view text) override;
  std::u16string LanguageText(const char* key) override;
  std::u16string InputTypeText(uint32_t inputType) override;
  std::u16string AvdbName(std::string_view typeKey) override;
};

}  // namespace ox
