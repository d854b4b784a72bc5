// MSXML 3.0, the XML parser the program's documents go through.
#pragma once

#include <windows.h>
#include <msxml2.h>

namespace ox {

// MSXML 3.0's DOM document {F5078F32-C551-11D3-89B9-0000F81FE221}.
inline constexpr CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

// IXMLDOMDocument2 {2933BF95-7B36-11D2-B20E-00C04F983E60} (the import
// libraries have no definition of it).
inline constexpr IID kIidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

}  // namespace ox
