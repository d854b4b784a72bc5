// Expansion of macros written "$(" name ")" in texts, through a provider
// that knows the names (the application: "AppName").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ox {

// The longest text the formatting functions produce (their buffers hold
// 4096 characters with the terminator).
inline constexpr size_t kFormatTextMax = 4095;
// Macro names of 1 to 63 characters are asked; longer ones stay as written.
inline constexpr size_t kMacroNameMax = 63;

// Answers a macro name with its value, or nothing for an unknown name.
using MacroLookup = std::function<std::optional<std::u16string>(std::u16string_view name)>;

// Expands the macros of text into out. Returns false (out untouched) when
// no name was asked of the provider, so the caller can hand back the text it
// was given. Unknown names, empty names and names over 63 characters stay
// as written; a "$(" without a following ")" ends the expansion (the rest
// is copied as it is). The output is cut at 4095 characters.
bool ExpandMacroText(std::u16string_view text, const MacroLookup& lookup, std::u16string* out);

}  // namespace ox
