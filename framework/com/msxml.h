// MSXML 3.0, the XML parser the program's documents go through.
#pragma once

#include <windows.h>
#include <msxml2.h>

namespace ox {

// MSXML 3.0's DOM document {F5078F32-C551-11D3-89B9-0000F81FE221}.
inline constexpr CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

}  // namespace ox
