/*
 * Decides, without touching a window, what the AV pages send and show: the key to test, the
 * settings blocks to write, the channel number to accept and the radio that stands for a source
 * type. The functions work from their arguments alone and keep no state between calls.
 * ChooseTestKey and TestKeyAvailable go together, since a chosen key can still be missing from the
 * key map.
 */
#include "core/wizard/av/av_rules.h"

#include <algorithm>
#include <cstring>

namespace ox::wizard {
namespace {

// The range test comes first because the map has no flag for 255, which the low byte of a model's
// command can be.
bool Allowed(const uint8_t keyMap[kKeyMapSize], int key) { return key >= 0 && key < 255 && keyMap[key] != 0; }

}  // namespace

std::optional<uint8_t> ChooseTestKey(const uint8_t keyMap[kKeyMapSize], uint32_t sourceType,
                                     int32_t modelTestCommand) {
  // The map is not asked here: 0x1234 gives key 0x34 even when its flag is 0, and TestKeyAvailable
  // then says no. A command of 0x100 is not 0 either and gives key 0.
  if (modelTestCommand != 0) return static_cast<uint8_t>(modelTestCommand & 0xFF);
  static const uint8_t kDvd[] = {1, 24};
  static const uint8_t kOthers[] = {1, 4, 33, 24};
  if (sourceType == 6) {
    for (uint8_t key : kDvd)
      if (Allowed(keyMap, key)) return key;
  } else {
    for (uint8_t key : kOthers)
      if (Allowed(keyMap, key)) return key;
  }
  for (int key = 0; key < 255; ++key)
    if (Allowed(keyMap, key)) return static_cast<uint8_t>(key);
  return std::nullopt;
}

bool TestKeyAvailable(std::optional<uint8_t> key, const uint8_t keyMap[kKeyMapSize]) {
  return key && Allowed(keyMap, *key);
}

const char* TestKeyNameKey(std::optional<uint8_t> key, bool* numbered) {
  *numbered = false;
  if (!key) return "command.name.na";
  switch (*key) {
    case 1: return "command.name.power";
    case 4: return "command.name.channelup";
    case 24: return "command.name.play";
    case 33: return "command.name.menu";
  }
  *numbered = true;
  return "command.name.default";
}

bool SettingsBlock::operator==(const SettingsBlock& other) const {
  return flags == other.flags && std::memcmp(values, other.values, sizeof values) == 0;
}

SettingsBlock BuildVideoBlock(bool reset, const int sliders[4]) {
  SettingsBlock block;
  if (reset) {
    block.flags = 0x000F000F;
    return block;
  }
  block.flags = 15;
  for (int i = 0; i < 4; ++i) block.values[i] = static_cast<uint8_t>(std::clamp(sliders[i], 0, 100));
  return block;
}

SettingsBlock BuildAudioBlock(bool reset, int volume, const uint8_t stored[4]) {
  SettingsBlock block;
  // Kept in both forms, so a reset clears the two volumes and leaves these bytes.
  block.values[2] = stored[2];
  block.values[3] = stored[3];
  if (reset) {
    block.flags = 15;
    return block;
  }
  block.flags = 3;
  block.values[0] = block.values[1] = static_cast<uint8_t>(std::clamp(volume, 0, 100));
  return block;
}

std::optional<int> ParseExternalChannel(std::u16string_view text) {
  size_t first = text.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return std::nullopt;
  size_t last = text.find_last_not_of(u" \t");
  text = text.substr(first, last - first + 1);
  // Two characters at most keep the value within 99, so the sum cannot overflow; "07" passes and
  // gives 7.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (value < 1 || value > 99) return std::nullopt;
  return value;
}

int TunerRadioOfSourceType(uint32_t sourceType, bool antennaOffered, bool digitalShown) {
  switch (sourceType) {
    case 32: return antennaOffered ? 1 : 0;
    case 33: return 0;
    case 34: return digitalShown ? 2 : (antennaOffered ? 1 : 0);
  }
  return -1;
}

uint32_t TunerSourceTypeOfRadio(int radio) {
  switch (radio) {
    case 0: return 33;
    case 1: return 32;
    case 2: return 34;
  }
  return 0;
}

}  // namespace ox::wizard
