// The value scrambler with the key of the CipherKey setting (the key the
// control messages use), for the texts stored in the "E1:" form.
#pragma once

#include <string>
#include <string_view>

namespace ox {

std::wstring ScrambleValue(std::wstring_view text);
// The text itself when it is not scrambled (not hexadecimal).
std::wstring UnscrambleValue(std::wstring_view hex);

}  // namespace ox
