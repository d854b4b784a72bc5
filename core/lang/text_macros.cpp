/*
 * Expands macros in one pass from left to right, building the result from the stretches between
 * macros and the values the lookup gives. Inserted values are not scanned again, so a value
 * containing "$(" cannot cause a loop.
 */
#include "core/lang/text_macros.h"

namespace ox {

bool ExpandMacroText(std::u16string_view text, const MacroLookup& lookup, std::u16string* out) {
  if (!lookup || text.find(u"$(") == std::u16string_view::npos) return false;
  bool asked = false;
  std::u16string result;
  size_t copied = 0;  // text before this position is in result (once asked)
  size_t pos = 0;
  while ((pos = text.find(u"$(", pos)) != std::u16string_view::npos) {
    size_t close = text.find(u')', pos + 2);
    if (close == std::u16string_view::npos) break;
    std::u16string_view name = text.substr(pos + 2, close - pos - 2);
    if (name.empty() || name.size() > kMacroNameMax) {
      // copied stays behind, so the next append carries the skipped macro along: "a $() b
      // $(AppName)" first appends "a $() b ".
      pos = close + 1;
      continue;
    }
    std::optional<std::u16string> value = lookup(name);
    asked = true;
    result.append(text.substr(copied, pos - copied));
    if (value) {
      result.append(*value);
    } else {
      result.append(text.substr(pos, close + 1 - pos));
    }
    copied = close + 1;
    pos = close + 1;
  }
  if (!asked) return false;
  result.append(text.substr(copied));
  if (result.size() > kFormatTextMax) result.resize(kFormatTextMax);
  *out = std::move(result);
  return true;
}

}  // namespace ox
