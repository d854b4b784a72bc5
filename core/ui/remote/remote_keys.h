// What the on-screen remote controls need without a system: key names and
// the shortcut grammar of remote packages, the device keys a package's
// links are matched with, the command texts of its Strings table, and the
// key codes of its key maps. Remote packages are outside input: every
// value here is compared in code, never built into a query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ox {

// Modifier bits of a shortcut.
inline constexpr int kShortcutAlt = 1;
inline constexpr int kShortcutCtrl = 2;
inline constexpr int kShortcutShift = 4;

// One keyboard shortcut: modifiers, key name (lower case), command name.
struct RemoteShortcut {
  int modifiers = 0;
  std::u16string key;
  std::u16string command;

  bool operator==(const RemoteShortcut&) const = default;
};

// Which key message a key name is asked for.
enum class KeyMessageKind { kKeyDown, kSysKeyDown, kChar };

// The lower-case name of a key: for kChar the typed character itself,
// otherwise the virtual key's name ("f1".."f24", "a".."z", "0".."9",
// "backspace", "tab", "clear", "enter", "pause", "esc", "space" (not for a
// system key), "pageup", "pagedown", "end", "home", "left", "up", "right",
// "down", "ins", "del"). With Num Lock on the number pad's keys 96 to 105
// and 46 have no name on a key-down (their character comes as kChar).
// Empty when the key has no name.
std::u16string RemoteKeyName(uint32_t key, KeyMessageKind kind, bool numLock);

// One item of a "keys" list: trimmed and lower-cased, then modifiers
// ("alt", "ctrl", "shift", or any leading part of one) each followed by
// '+' (blanks before a '+' ignored), then the key name. The item "+" is the
// key "+" alone. An unknown or empty modifier word, or no key name, makes
// the item invalid. The command of out is left as it is.
bool ParseShortcut(std::u16string_view text, RemoteShortcut* out);

// Adds every ',' separated item of keys that parses, for command, unless
// an entry with the same key name and modifiers is there; a new entry goes
// after the existing entries of its key name (at the end without any).
void AddShortcuts(std::vector<RemoteShortcut>& list, std::u16string_view command,
                  std::u16string_view keys);
// Among the entries of that key name the first whose modifiers equal
// modifiers (exact) or are all held in them (not exact); its command.
std::optional<std::u16string> FindShortcut(const std::vector<RemoteShortcut>& list, bool exact,
                                           std::u16string_view key, int modifiers);

// The device keys of a box input in the order a package's links are tried,
// with their match level: type.brand.code (4, brand and code given),
// type.brand (3, brand given), type.*.code (2, code given), type (1). None
// for an empty type.
struct DeviceKey {
  std::u16string key;
  int level;
};
std::vector<DeviceKey> DeviceKeys(std::u16string_view type, std::u16string_view brand,
                                  std::u16string_view code);

// The device of a remote-simulator id "type.brand.code" (parts 0, 1, 2);
// an id without '.' is the brand of type "PVR" without a code.
struct SimulatedDevice {
  std::u16string type, brand, code;
};
SimulatedDevice SplitSimulatorId(std::u16string_view id);

// A Strings value "name;category": both trimmed (no ';': all is the name).
struct CommandText {
  std::u16string name, category;
};
CommandText SplitCommandText(std::u16string_view value);
// The trimmed, non-empty parts of a ',' separated list.
std::vector<std::u16string> SplitList(std::u16string_view text, char16_t separator);

// A key code of a key map: an integer as "%d" reads it (leading blanks,
// a sign, digits; what follows is ignored), from 0 to 254. None otherwise.
std::optional<uint8_t> ParseKeyCode(std::u16string_view text);
// An integer as "%d" reads it, held in the int range; none without digits.
std::optional<int> ParseDecimal(std::u16string_view text);

// Dialling a channel text on a device through its remote: the key code of
// each character ('0' to '9' the digit's pad key, '+' Enter, '-' and '.'
// the dash key, else the skip key), characters without a key left out. At
// most 20 keys, 19 when the input's enter flag is set: that slot stays
// free (no Enter key is added; the device takes its own).
inline constexpr size_t kMaxDialKeys = 20;
inline constexpr uint32_t kMinDialKeyDelayMs = 250;
using KeyCodeLookup = std::optional<uint8_t> (*)(const void* context, std::u16string_view command);
std::vector<uint8_t> DialKeyCodes(std::u16string_view text, bool enterFlag, KeyCodeLookup codeOf,
                                  const void* context);
// The delay between dialled keys: the input's, at least 250 ms.
inline uint32_t DialKeyDelay(uint32_t stored) {
  return stored < kMinDialKeyDelayMs ? kMinDialKeyDelayMs : stored;
}

std::u16string TrimBlanks(std::u16string_view text);
std::u16string LowerAscii(std::u16string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace ox
