/*
 * Holds the fixed tables of countries and of video and audio standards, and translates between
 * their numbers and names. Display functions turn a number into text and fall back to a "?(...)"
 * form that still shows the value. Parsers go the other way, from country file names to bits, and
 * return 0 for what they do not recognise. The tables are constant, so calls share no changing
 * state and need no order.
 */
#include "core/values/value_texts.h"

#include <cstdio>

namespace ox {
namespace {

// The country code is the index, so the order must not change: Germany is entry 14, matching
// section "Country.14". The two numbers use the bits of the video and audio tables below;
// Germany's 0x40000 is PAL-B-G and its 0x8 is SYS_PAL_BG_A2. Entry 0 also serves as the answer for
// codes outside the table.
const CountryEntry kCountries[kCountryTableSize] = {
    {0, 0, ""},
    {0x1, 0x1, "USA"},
    {0x2, 0x2, "Japan"},
    {0x1, 0x1, "Mexico"},
    {0x200000, 0x2000, "Greece"},
    {0x10000, 0x200, "France"},
    {0x40000, 0x10, "Spain"},
    {0x8, 0x20, "Czech Republic"},
    {0x4, 0x8, "Slovak Republic"},
    {0x400000, 0x40000, "Hungary"},
    {0x80000, 0x20, "Romania"},
    {0x40, 0x400, "United Kingdom"},
    {0x40000, 0x10, "Sweden"},
    {0x400000, 0x8000, "Poland"},
    {0x40000, 0x8, "Germany"},
    {0x400000, 0x8000, "Russia"},
    {0x1, 0x4, "Korea (South)"},
    {0x8, 0x100, "China"},
    {0x40000, 0x8, "India"},
    {0x4, 0x8, "Australia"},
    {0x1, 0x1, "Netherlands Antilles"},
    {0x40000, 0x10, "Denmark"},
    {0x40000, 0x8, "Singapore"},
    {0x40, 0x400, "Hong Kong SAR"},
    {0x100000, 0x10, "Belgium"},
    {0x40000, 0x8, "Switzerland"},
    {0x40000, 0x8, "Italy"},
    {0x40000, 0x8, "Netherlands"},
    {0x1, 0x1, "Canada"},
    {0x1, 0x1, "Puerto Rico"},
    {0x1, 0x1, "Philippines"},
    {0x1, 0x1, "Taiwan"},
    {0x40000, 0x10, "Israel"},
    {0x40000, 0x10, "Finland"},
    {0x4, 0x8, "Austria"},
    {0x40, 0x400, "Ireland"},
    {0x40000, 0x10, "Norway"},
    {0x40000, 0x10, "Portugal"},
    {0x40000, 0x8, "Slovenia"},
    {0x200, 0x1000, "Argentina"},
    {0x100, 0x800, "Brazil"},
    {0xFFFFFFFF, 0xFFFFFFFF, ""},
};

struct StandardName {
  uint32_t bit;
  const char* text;       // display text (video only)
  const char* file_name;  // name in the country file
};

// Bits below 0x10000000 name one exact standard; the last three entries are whole families in the
// top four bits. VideoStandardName relies on that split.
const StandardName kVideoStandards[] = {
    {0x1, "NTSC-M", "SYS_NTSC_M"},
    {0x2, "NTSC-M-J", "SYS_NTSC_M_J"},
    {0x4, "PAL-B", "SYS_PAL_B"},
    {0x8, "PAL-D", "SYS_PAL_D"},
    {0x10, "PAL-G", "SYS_PAL_G"},
    {0x20, "PAL-H", "SYS_PAL_H"},
    {0x40, "PAL-I", "SYS_PAL_I"},
    {0x80, "PAL_K", "SYS_PAL_K"},
    {0x100, "PAL-M", "SYS_PAL_M"},
    {0x200, "PAL-N", "SYS_PAL_N"},
    {0x400, "SECAM-B", "SYS_SECAM_B"},
    {0x800, "SECAM-D", "SYS_SECAM_D"},
    {0x1000, "SECAM-G", "SYS_SECAM_G"},
    {0x2000, "SECAM-H", "SYS_SECAM_H"},
    {0x4000, "SECAM-K", "SYS_SECAM_K"},
    {0x8000, "SECAM-K1", "SYS_SECAM_K1"},
    {0x10000, "SECAM-L", "SYS_SECAM_L"},
    {0x20000, "SECAM-L1", "SYS_SECAM_L1"},
    {0x40000, "PAL-B-G", "SYS_PAL_B_G"},
    {0x80000, "PAL-D-K", "SYS_PAL_D_K"},
    {0x100000, "PAL-B-H", "SYS_PAL_B_H"},
    {0x200000, "SECAM-B-G", "SYS_SECAM_B_G"},
    {0x400000, "SECAM-D-K", "SYS_SECAM_D_K"},
    {0x800000, "SECAM-K1/K", "SYS_SECAM_K1_K"},
    {0x10000000, "NTSC", "SYS_NTSC"},
    {0x20000000, "PAL", "SYS_PAL"},
    {0x40000000, "SECAM", "SYS_SECAM"},
};

// The display text is null here, so these entries can be parsed but must not be given to code that
// returns the text.
const StandardName kAudioStandards[] = {
    {0x1, nullptr, "SYS_NTSC_M_AUD"},      {0x2, nullptr, "SYS_NTSC_M_J_AUD"},
    {0x4, nullptr, "SYS_NTSC_M_K_AUD"},    {0x8, nullptr, "SYS_PAL_BG_A2"},
    {0x10, nullptr, "SYS_PAL_BG_NICAM"},   {0x20, nullptr, "SYS_PAL_DK_A2_1"},
    {0x40, nullptr, "SYS_PAL_DK_A2_2"},    {0x80, nullptr, "SYS_PAL_DK_A2_3"},
    {0x100, nullptr, "SYS_PAL_DK_NICAM"},  {0x200, nullptr, "SYS_PAL_L_NICAM"},
    {0x400, nullptr, "SYS_PAL_I_NICAM"},   {0x800, nullptr, "SYS_PAL_M_AUD"},
    {0x1000, nullptr, "SYS_PAL_N_AUD"},    {0x2000, nullptr, "SYS_SECAM_BG_A2"},
    {0x4000, nullptr, "SYS_SECAM_BG_NICAM"}, {0x8000, nullptr, "SYS_SECAM_DK_A2_1"},
    {0x10000, nullptr, "SYS_SECAM_DK_A2_2"}, {0x20000, nullptr, "SYS_SECAM_DK_A2_3"},
    {0x40000, nullptr, "SYS_SECAM_DK_NICAM"}, {0x80000, nullptr, "SYS_SECAM_L_NICAM"},
    {0x100000, nullptr, "SYS_SECAM_I_NICAM"},
};

// The value is shown as signed: 0xFFFFFFFF becomes "?(-1)".
std::string Unknown(uint32_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "?(%d)", static_cast<int>(value));
  return buf;
}

// Compares without regard to ASCII case, but only the incoming name is raised to upper case. File
// names in the tables must therefore be upper case already, or they would never match.
template <size_t N>
uint32_t ParseStandard(const StandardName (&table)[N], std::u16string_view name) {
  if (name.empty()) return 0;
  for (const StandardName& s : table) {
    std::string_view want(s.file_name);
    // Equal lengths are required, so SYS_PAL_B does not match the start of SYS_PAL_B_G, and the
    // loop below can index both texts.
    if (want.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < want.size() && same; ++i) {
      char16_t c = name[i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      same = c == static_cast<char16_t>(want[i]);
    }
    if (same) return s.bit;
  }
  return 0;
}

}  // namespace

const CountryEntry& GetCountryEntry(uint32_t code) {
  // Code 41 still lies inside the table and returns the closing entry with both values 0xFFFFFFFF;
  // larger codes outside the table return entry 0.
  return kCountries[code < kCountryTableSize ? code : 0];
}

std::string AvInputTypeName(uint32_t inputType) {
  static const char* const kNames[] = {"N/A", "SVideo", "Composite", "RF", "Component"};
  return inputType < 5 ? kNames[inputType] : Unknown(inputType);
}

// Looks for an exact standard first and for the family only when that fails. 0x10000001 gives
// "NTSC-M", 0x10000000 gives "NTSC", and 0x3, two standards without a family, gives "?(00000003)".
std::string VideoStandardName(uint32_t mask) {
  const uint32_t standard = mask & 0x0FFFFFFF;
  const uint32_t family = mask & 0xF0000000;
  for (const StandardName& s : kVideoStandards) {
    // The low bits must equal a single entry, so a combination of standards is not named after one
    // of its members.
    if (s.bit < 0x10000000 && standard == s.bit) return s.text;
  }
  for (const StandardName& s : kVideoStandards) {
    if (s.bit >= 0x10000000 && family == s.bit) return s.text;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "?(%08X)", mask);
  return buf;
}

std::string CountryName(uint32_t code) {
  // Leaves out the unnamed first and closing entries, so 0 gives "?(0)" and 41 gives "?(41)".
  if (code >= 1 && code <= 40 && kCountries[code].name[0]) return kCountries[code].name;
  return Unknown(code);
}

std::string IrDeviceKindName(uint32_t kind) {
  static const char* const kNames[] = {"TV",          "RF-Cablebox", "Video Accessory", "Satellite",
                                       "VCR",         "Laser Disk",  "DVD",             "Radio Tuner",
                                       "Amplifier",   "CD",          "Home Control",    "DVR"};
  // Kinds 0 to 11 index the array directly; the higher ones are scattered and handled by the
  // switch, so 12 gives "?(12)".
  if (kind < 12) return kNames[kind];
  switch (kind) {
    case 32: return "RF-Antenna(Analog)";
    case 33: return "RF-Analog cable";
    case 34: return "RF-Antenna(DVBT)";
    case 255: return "N/A";
    default: return Unknown(kind);
  }
}

std::string HardwareCodeName(uint32_t code) {
  // Only the low byte selects the name, and the fallback shows that byte alone: 0x103 gives "3
  // (XC)" and 0x106 gives "?(6)".
  const uint32_t low = code & 0xFF;
  switch (low) {
    case 0: return "0 (Unknown)";
    case 1: return "1 (XA)";
    case 2: return "2 (XB)";
    case 3: return "3 (XC)";
    case 4: return "4 (XD)";
    case 5: return "5 (XF)";
    case 10: return "10 (XE)";
    default: return Unknown(low);
  }
}

uint32_t ParseVideoStandard(std::u16string_view name) { return ParseStandard(kVideoStandards, name); }
uint32_t ParseAudioStandard(std::u16string_view name) { return ParseStandard(kAudioStandards, name); }

// Reads the digits after the first dot and stops at the first other character: "Country.14" gives
// 14, while "Country.default" or a name without a dot gives 0. The result 0 thus also stands for
// no number. Values beyond 32 bits wrap around.
uint32_t ParseCountryId(std::u16string_view sectionName) {
  size_t dot = sectionName.find(u'.');
  if (dot == std::u16string_view::npos) return 0;
  uint32_t value = 0;
  size_t i = dot + 1;
  size_t digits = 0;
  for (; i < sectionName.size() && sectionName[i] >= u'0' && sectionName[i] <= u'9'; ++i, ++digits) {
    value = value * 10 + (sectionName[i] - u'0');
  }
  return digits ? value : 0;
}

}  // namespace ox
