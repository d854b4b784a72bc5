// The value syntax of "Skin.xml" attributes, shared by every skin element:
// numbers (decimal or "#" hexadecimal), booleans, reals and state lists.
// Portable: no Windows header. A parser that returns false leaves its
// output unchanged (the caller's default stays).
#pragma once

#include <cstdint>
#include <string_view>

namespace ox {

// Control and tool states: a base state in the low two bits, plus Selected
// and Hot. The value 0-15 indexes a 16-entry state table.
enum SkinState : uint32_t {
  kSkinStateNormal = 0,
  kSkinStateDisabled = 1,
  kSkinStateFocused = 2,
  kSkinStatePressed = 3,
  kSkinStateSelected = 4,
  kSkinStateHot = 8,
  kSkinStateBaseMask = 3,
  kSkinStateMask = 15,
};
inline constexpr int kSkinStateCount = 16;

// A number: "#" followed by hexadecimal digits (each character shifts the
// 32-bit value left by 4 and adds its digit value; a character that is no
// hexadecimal digit adds 0), else a decimal integer read like atoi (leading
// blanks, optional sign, digits up to the first other character; no digits
// gives 0; a value beyond the 32-bit range is held at the range's end).
// Empty text is a missing value: false.
bool ParseSkinNumber(std::wstring_view text, int32_t* out);

// "true"/"1" and "false"/"0", without regard to case; other text is false
// (missing).
bool ParseSkinBool(std::wstring_view text, bool* out);

// A decimal floating-point text read like atof (leading blanks, the longest
// valid prefix; no valid prefix gives 0). Empty text is missing: false.
bool ParseSkinReal(std::wstring_view text, double* out);

// "Normal", "Disabled", "Focused", "Pressed" set the base state (clearing
// what came before), "Selected" adds 4 and "Hot" adds 8; names are separated
// by ";" and taken left to right. An unknown name makes the list invalid
// (false, value unchanged); an empty text is valid and leaves the value.
bool ParseStateList(std::wstring_view text, int32_t* inOut);

// A real truncated toward zero into the int range: values beyond it are held
// at its ends and NaN gives 0 (a plain cast would be undefined there).
int32_t TruncToInt(double value);

}  // namespace ox
