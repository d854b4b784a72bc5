// Conversions between UTF-8 and UTF-16 that need no operating system. Bytes
// or units that do not form a valid sequence become U+FFFD, so a conversion
// never fails and never reads past its input.
#pragma once

#include <string>
#include <string_view>

namespace ox {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace ox
