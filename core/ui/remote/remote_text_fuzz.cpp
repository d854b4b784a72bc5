// The texts of a remote package (shortcut lists, Strings values, key codes,
// numeric attributes, simulator ids): none may read beyond what it is
// given, what a parsed shortcut holds must parse the same again, and a key
// code is the number its text reads as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ui/remote/remote_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  std::vector<ox::RemoteShortcut> list;
  ox::AddShortcuts(list, u"cmd", text);
  for (const ox::RemoteShortcut& s : list) {
    if (s.key.empty() || s.modifiers & ~7) abort();
    std::u16string again = s.key;
    if (s.modifiers & ox::kShortcutShift) again = u"shift+" + again;
    if (s.modifiers & ox::kShortcutCtrl) again = u"ctrl+" + again;
    if (s.modifiers & ox::kShortcutAlt) again = u"alt+" + again;
    ox::RemoteShortcut parsed;
    if (!ox::ParseShortcut(again, &parsed) || parsed.key != s.key || parsed.modifiers != s.modifiers)
      abort();
    ox::FindShortcut(list, false, s.key, s.modifiers);
  }
  ox::CommandText t = ox::SplitCommandText(text);
  ox::SplitList(t.category, u',');
  std::optional<uint8_t> code = ox::ParseKeyCode(text);
  if (code && *code > 254) abort();
  // An attribute's number: a key code reads as the same number.
  std::optional<int> number = ox::ParseDecimal(text);
  if (code && number != int{*code}) abort();
  ox::SplitSimulatorId(text);
  ox::DeviceKeys(text, t.name, t.category);
  auto codeOf = [](const void*, std::u16string_view command) -> std::optional<uint8_t> {
    return static_cast<uint8_t>(command.size());
  };
  if (ox::DialKeyCodes(text, size % 2, codeOf, nullptr).size() > ox::kMaxDialKeys) abort();
  return 0;
}
