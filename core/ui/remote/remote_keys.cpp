/*
 * Turns key messages and the text of remote packages into plain values that can be compared
 * directly. Key names have A to Z lowered whether they come from a key message or a parsed
 * shortcut, which lets FindShortcut match one against the other. AddShortcuts builds the list that
 * FindShortcut scans, and the order of that list decides which command wins. The functions keep no
 * state between calls.
 */
#include "core/ui/remote/remote_keys.h"

#include <climits>
#include <cstring>

namespace ox {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

char16_t LowerChar(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

std::u16string Ascii(const char* text) { return std::u16string(text, text + strlen(text)); }

struct NamedKey {
  uint32_t key;
  const char* name;
};
// The keys with a name of their own; the number pad's keys give the name of
// the key they double when Num Lock is off.
constexpr NamedKey kNamedKeys[] = {
    {8, "backspace"}, {9, "tab"},      {12, "clear"}, {101, "clear"},   {13, "enter"},
    {19, "pause"},    {27, "esc"},     {32, "space"}, {33, "pageup"},   {105, "pageup"},
    {34, "pagedown"}, {99, "pagedown"}, {35, "end"},  {97, "end"},      {36, "home"},
    {103, "home"},    {37, "left"},    {100, "left"}, {38, "up"},       {104, "up"},
    {39, "right"},    {102, "right"},  {40, "down"},  {98, "down"},     {45, "ins"},
    {96, "ins"},      {46, "del"},
};

}  // namespace

std::u16string TrimBlanks(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string LowerAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerChar(c);
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

std::u16string RemoteKeyName(uint32_t key, KeyMessageKind kind, bool numLock) {
  // A character has to be handled before the key codes, because the numbers overlap: a typed 'p'
  // is 112, which as a key code would give "f1".
  if (kind == KeyMessageKind::kChar) {
    // A larger value would lose its high bits in the cast, so that 0x10041 would pass as 'A'.
    if (key == 0 || key > 0xFFFF) return {};
    return std::u16string(1, LowerChar(char16_t(key)));
  }
  if (key >= 112 && key <= 135) return u"f" + Ascii(std::to_string(key - 111).c_str());
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    return std::u16string(1, LowerChar(char16_t(key)));
  // This has to come before the table, which lists the same codes: 101 would otherwise give
  // "clear". A system key-down skips the test, so 96 is still "ins" there.
  if (numLock && kind == KeyMessageKind::kKeyDown && ((key >= 96 && key <= 105) || key == 46))
    return {};
  if (key == 32 && kind == KeyMessageKind::kSysKeyDown) return {};
  for (const NamedKey& named : kNamedKeys)
    if (named.key == key) return Ascii(named.name);
  return {};
}

bool ParseShortcut(std::u16string_view text, RemoteShortcut* out) {
  std::u16string item = LowerAscii(TrimBlanks(text));
  if (item.empty()) return false;
  // A lone plus is settled first; the loop below would take it for the end of an empty modifier
  // word and reject it.
  if (item == u"+") {
    out->modifiers = 0;
    out->key = item;
    return true;
  }
  static constexpr std::u16string_view kWords[] = {u"alt", u"ctrl", u"shift"};
  static constexpr int kBits[] = {kShortcutAlt, kShortcutCtrl, kShortcutShift};
  int modifiers = 0;
  std::u16string_view rest = item;
  for (size_t plus; (plus = rest.find(u'+')) != std::u16string_view::npos;
       rest = rest.substr(plus + 1)) {
    std::u16string word = TrimBlanks(rest.substr(0, plus));
    if (word.empty()) return false;  // "+x", "ctrl++x": no modifier to compare
    int bit = 0;
    // The three words start with different letters, so a non-empty leading part fits at most one:
    // "c" gives 2 and "s" gives 4, and "c+s+p" ends with 6.
    for (size_t i = 0; i < 3 && !bit; ++i)
      if (word.size() <= kWords[i].size() && kWords[i].substr(0, word.size()) == word)
        bit = kBits[i];
    if (!bit) return false;
    modifiers |= bit;
  }
  std::u16string key = TrimBlanks(rest);
  if (key.empty()) return false;
  // out is written once nothing can fail any more, so a rejected item leaves it untouched.
  out->modifiers = modifiers;
  out->key = std::move(key);
  return true;
}

void AddShortcuts(std::vector<RemoteShortcut>& list, std::u16string_view command,
                  std::u16string_view keys) {
  for (const std::u16string& item : SplitList(keys, u',')) {
    RemoteShortcut shortcut;
    if (!ParseShortcut(item, &shortcut)) continue;
    shortcut.command = std::u16string(command);
    size_t insertAt = list.size();
    bool known = false, seenKey = false;
    // Entries of one key name stand next to each other, and the scan relies on it by stopping at
    // the first other key after the run. With ctrl+p and space in the list, ctrl+shift+p gets
    // insertAt 1 and lands between them.
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].key != shortcut.key) {
        if (seenKey) break;
        continue;
      }
      seenKey = true;
      insertAt = i + 1;
      if (list[i].modifiers == shortcut.modifiers) known = true;
    }
    if (!known) list.insert(list.begin() + static_cast<ptrdiff_t>(insertAt), std::move(shortcut));
  }
}

std::optional<std::u16string> FindShortcut(const std::vector<RemoteShortcut>& list, bool exact,
                                           std::u16string_view key, int modifiers) {
  for (const RemoteShortcut& s : list) {
    if (s.key != key) continue;
    // The mask leaves the modifiers an entry needs but that are not held. With ctrl and shift held
    // (6), a ctrl entry gives 2 & ~6 = 0 and matches; with ctrl alone held, a ctrl+shift entry
    // leaves 4 and does not.
    if (exact ? s.modifiers == modifiers : (s.modifiers & ~modifiers) == 0) return s.command;
  }
  return std::nullopt;
}

std::vector<DeviceKey> DeviceKeys(std::u16string_view type, std::u16string_view brand,
                                  std::u16string_view code) {
  std::vector<DeviceKey> keys;
  if (type.empty()) return keys;
  std::u16string t(type);
  if (!brand.empty() && !code.empty()) keys.push_back({t + u"." + std::u16string(brand) + u"." + std::u16string(code), 4});
  if (!brand.empty()) keys.push_back({t + u"." + std::u16string(brand), 3});
  if (!code.empty()) keys.push_back({t + u".*." + std::u16string(code), 2});
  keys.push_back({t, 1});
  return keys;
}

SimulatedDevice SplitSimulatorId(std::u16string_view id) {
  SimulatedDevice device;
  if (id.find(u'.') == std::u16string_view::npos) {
    device.type = u"PVR";
    device.brand = std::u16string(id);
    return device;
  }
  std::u16string* parts[] = {&device.type, &device.brand, &device.code};
  size_t index = 0;
  for (size_t start = 0; index < 3; ++index) {
    // When no further dot is found, dot - start is a huge count that substr cuts to the end of id.
    // Parts not reached stay empty, and text after a third dot is dropped.
    size_t dot = id.find(u'.', start);
    *parts[index] = std::u16string(id.substr(start, dot - start));
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
  return device;
}

CommandText SplitCommandText(std::u16string_view value) {
  size_t semicolon = value.find(u';');
  if (semicolon == std::u16string_view::npos) return {TrimBlanks(value), {}};
  return {TrimBlanks(value.substr(0, semicolon)), TrimBlanks(value.substr(semicolon + 1))};
}

std::vector<std::u16string> SplitList(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string> parts;
  for (size_t start = 0;;) {
    size_t end = text.find(separator, start);
    std::u16string part = TrimBlanks(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (end == std::u16string_view::npos) break;
    // After a trailing separator start equals the text's size, which substr still accepts; the
    // empty part is then skipped.
    start = end + 1;
  }
  return parts;
}

std::vector<uint8_t> DialKeyCodes(std::u16string_view text, bool enterFlag, KeyCodeLookup codeOf,
                                  const void* context) {
  const size_t limit = enterFlag ? kMaxDialKeys - 1 : kMaxDialKeys;
  std::vector<uint8_t> codes;
  for (char16_t c : text) {
    // The limit counts codes found, not characters read, so a character without a key takes no
    // slot.
    if (codes.size() >= limit) break;
    std::optional<uint8_t> code;
    if (c >= u'0' && c <= u'9') {
      code = codeOf(context, u"id.remote.pad." + std::u16string(1, c));
    } else if (c == u'+') {
      code = codeOf(context, u"id.remote.pad.enter");
    } else if (c == u'-' || c == u'.') {
      code = codeOf(context, u"id.remote.directv.dash");
      if (!code) code = codeOf(context, u"id.remote.pvr.skip");
    }
    if (code) codes.push_back(*code);
  }
  return codes;
}

std::optional<int> ParseDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  size_t digitsStart = i;
  long long value = 0;
  // Digits are still consumed after the value passes INT_MAX, but no longer added, so a long
  // number cannot overflow value. The clamping below then brings it into range.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (value <= INT_MAX) value = value * 10 + (text[i] - u'0');
  if (i == digitsStart) return std::nullopt;
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<int>(value);
}

std::optional<uint8_t> ParseKeyCode(std::u16string_view text) {
  std::optional<int> value = ParseDecimal(text);
  // Clamped numbers fall outside this range too, so an overlong one is refused instead of wrapping
  // into a byte.
  if (!value || *value < 0 || *value > 254) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

}  // namespace ox
