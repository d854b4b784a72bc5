// Fixed texts of the box configuration values and the built-in country
// table. Plain texts are English and returned by value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ox {

struct CountryEntry {
  uint32_t video_standards;
  uint32_t audio_standards;
  char name[32];
};

// The box's country codes: entry 0 is empty, 1-40 are countries, 41 is the
// end marker (masks 0xFFFFFFFF).
inline constexpr uint32_t kCountryTableSize = 42;
const CountryEntry& GetCountryEntry(uint32_t code);  // code < kCountryTableSize

std::string AvInputTypeName(uint32_t inputType);
std::string VideoStandardName(uint32_t mask);
std::string CountryName(uint32_t code);
std::string IrDeviceKindName(uint32_t kind);
std::string HardwareCodeName(uint32_t code);

// The bit of a country-file standard name ("SYS_PAL_B_G"), ignoring case;
// 0 for an empty or unknown name.
uint32_t ParseVideoStandard(std::u16string_view name);
uint32_t ParseAudioStandard(std::u16string_view name);
// The decimal number after the first '.' of a section name; 0 without one.
uint32_t ParseCountryId(std::u16string_view sectionName);

}  // namespace ox
