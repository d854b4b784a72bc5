// What a package says it is for ("FormatCompatible" and "ProductCompatible"
// of its "property.xml"), checked against what the program asks for; and
// which entry names of a package may be opened or unpacked. Portable (built
// natively too): the values come from package content.
#pragma once

#include <cstdint>
#include <string_view>

namespace ox {

enum class PackageCompat { kCompatible, kFormatRefused, kProductRefused };

// The format is checked only when formatMin and formatMax are both set and
// formatMax >= formatMin, and only against a format value that is not
// empty: its leading decimal number (0 when it starts with no digit, at
// most INT32_MAX) must lie in the range. The product is checked only for a
// product id that is not empty, against a list that is not empty: the list
// is split at every ',', each token trimmed of white space at both ends
// and compared with the id ignoring the case of ASCII letters (product ids
// are ASCII); one equal token passes. The format is checked first.
PackageCompat CheckPackageCompat(std::u16string_view formatCompatible, std::u16string_view productCompatible,
                                 int formatMin, int formatMax, std::u16string_view productId);

// "FormatCompatible"'s leading decimal number, as the check reads it.
int32_t PackageFormatNumber(std::u16string_view formatCompatible);

// Whether an entry name from package content names something inside the
// package, wherever it is unpacked or whichever folder package it opens: not
// empty, not absolute ("\" or "/" first), no ':' (a drive or an alternate
// stream), no U+0000, no component made only of dots and blanks (".." and
// the forms Windows trims to it: "...", ".. ", ". ."; "." too), and no
// component Windows takes for a device (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-9 and LPT1-9 with the superscripts 1-3 as well; any
// letter case, with any extension, and with blanks before it). Sub-folders
// ("skins/blue.png", "a\b") are allowed.
bool IsContainedEntryName(std::u16string_view name);

}  // namespace ox
