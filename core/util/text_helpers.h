// Small helpers of the core that need no system: address tests, hex and
// version texts, '|' lists, elapsed time on the tick count, XML escaping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ox {

// 10/8, 172.16/12 and 192.168/16 (address in host byte order).
bool IsPrivateIPv4(uint32_t address);

// prefix, then each byte as "%02X", separator (when not 0) between bytes.
std::u16string FormatHexBytes(const uint8_t* bytes, size_t count, std::u16string_view prefix = {},
                              char16_t separator = 0);
std::u16string FormatVersionText(uint16_t a, uint16_t b, uint16_t c);  // "%d.%d.%d"
std::u16string FormatSignatureText(uint8_t a, uint8_t b, uint8_t c);   // "%02X:%02X:%02X"
std::u16string FormatFlagText(uint32_t flag);                          // "1" or "0" by low byte

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

// Letter-case-insensitive comparison of ASCII texts (other characters
// compared as they are).
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// The pieces of text between '|' characters, in order: an empty text is one
// empty piece, a text ending in '|' ends with an empty piece.
std::vector<std::u16string> SplitPipeList(std::u16string_view text);

// Whole seconds from start to now on the 32-bit millisecond tick count,
// correct across its wrap; equal ticks give 0.
int32_t TickDiffSeconds(uint32_t start, uint32_t now);

// Text for an XML attribute or element: & < > " ' as entities, and the
// control characters XML 1.0 cannot carry left out (tab, line feed and
// carriage return stay). For any character type; a narrow text may be UTF-8
// (bytes from 0x80 up are kept, whatever the signedness of char).
template <class Char>
std::basic_string<Char> XmlEscape(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  auto put = [&out](const char* entity) {
    for (; *entity; ++entity) out += static_cast<Char>(*entity);
  };
  for (Char c : text) {
    switch (c) {
      case Char('&'): put("&amp;"); break;
      case Char('<'): put("&lt;"); break;
      case Char('>'): put("&gt;"); break;
      case Char('"'): put("&quot;"); break;
      case Char('\''): put("&apos;"); break;
      default:
        if (static_cast<std::make_unsigned_t<Char>>(c) < 0x20 && c != Char('\t') &&
            c != Char('\n') && c != Char('\r'))
          break;
        out += c;
    }
  }
  return out;
}

}  // namespace ox
