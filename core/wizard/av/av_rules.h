// The rules of the AV set-up pages that need no window: the test key of
// the IR code page and its name, the picture and sound blocks of the
// decoder page, the external box's channel, and the tuner page's radio of
// a source type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ox::wizard {

// The box's key map: one flag per key code 0 to 254.
constexpr int kKeyMapSize = 255;

// The key the test button sends. "No key" is its own state (nullopt); key
// 0 is a real key when the key map allows it. The model's test command
// (its low byte) wins when it is not 0; else the first key of the source
// type's list that the map allows (a DVD player: power, play; any other:
// power, channel up, menu, play); else the lowest key the map allows.
std::optional<uint8_t> ChooseTestKey(const uint8_t keyMap[kKeyMapSize], uint32_t sourceType,
                                     int32_t modelTestCommand);
// Whether the box can send the key: there is one, it is not 255 and its
// flag is set.
bool TestKeyAvailable(std::optional<uint8_t> key, const uint8_t keyMap[kKeyMapSize]);
// The language key of a test key's name: "command.name.na" for no key,
// the key's own name for power, channel up, play and menu; else
// "command.name.default", formatted with the key number (*numbered set).
const char* TestKeyNameKey(std::optional<uint8_t> key, bool* numbered);

// The picture (video) and sound (audio) blocks of an input as the decoder
// page writes them: a flag word and four bytes.
struct SettingsBlock {
  uint32_t flags = 0;
  uint8_t values[4] = {};
  bool operator==(const SettingsBlock& other) const;
};
// Brightness, contrast, saturation and hue (each kept within 0 to 100);
// after the defaults button the reset form (flags 0x000F000F, zeros).
SettingsBlock BuildVideoBlock(bool reset, const int sliders[4]);
// The volume in both volume bytes (flags 3), or the reset form (flags 15,
// zero volumes); the last two bytes stay as stored.
SettingsBlock BuildAudioBlock(bool reset, int volume, const uint8_t stored[4]);

// The external box's channel: a whole number from 1 to 99 (blanks around
// it allowed), else nothing.
std::optional<int> ParseExternalChannel(std::u16string_view text);

// The tuner page's radio of a source type: 0 analog cable, 1 analog
// antenna, 2 digital, -1 none.
int TunerRadioOfSourceType(uint32_t sourceType, bool antennaOffered, bool digitalShown);
// The source type of a radio (33 cable, 32 antenna, 34 digital; 0 for none).
uint32_t TunerSourceTypeOfRadio(int radio);

}  // namespace ox::wizard
