// The value rules of the INI configuration files: numbers and yes/no words,
// backslash escapes and the "#ProductName#"/"#SoftwareName#" placeholders.
// Texts are UTF-16 (char16_t), so the rules build and run on every platform.
#pragma once

#include <string>
#include <string_view>

namespace ox {

// Parses a configuration number: leading white space is dropped, then the
// text is tried as "0x%X" (lower-case prefix), "#%X" and "%d" (leading
// digits only), in this order; otherwise a text that occurs inside
// "yes,true" is 1 and one inside "no,false" is 0 (compared in lower case).
// False for an empty or unparsable text (out is left alone then).
bool ParseConfigInt(std::u16string_view text, int* out);

// Translates the escapes \\ \n \r \t in one pass from left to right; a
// backslash before any other character stays as it is with that character.
// Returns true (and replaces value) only when an escape was translated.
bool DecodeValue(std::u16string& value);

// Replaces every "#ProductName#" by product (when product is not empty),
// then every "#SoftwareName#" by software (when software is not empty).
std::u16string ReplacePlaceholders(std::u16string_view value, std::u16string_view product,
                                   std::u16string_view software);

// The clamping of CConfigFile::GetInt: into [min, max] when max >= min,
// unchanged when max < min.
inline int ClampConfigInt(int value, int min, int max) {
  if (max < min) return value;
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

}  // namespace ox
