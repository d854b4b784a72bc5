/*
 * Formats and compares small values without calling the system. The hex texts share one digit
 * writer, and the version text is joined from decimal numbers.
 */
#include "core/util/text_helpers.h"

namespace ox {
namespace {

const char16_t kHex[] = u"0123456789ABCDEF";

void AppendHex(std::u16string& out, uint8_t b) {
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

std::u16string Decimal(uint32_t v) {
  std::u16string s;
  // The loop body runs at least once, so 0 gives "0" and not an empty text.
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  return s;
}

}  // namespace

bool IsPrivateIPv4(uint32_t a) {
  // The middle test compares the top 12 bits with 0xAC1, which covers 172.16 to 172.31.
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

std::u16string FormatHexBytes(const uint8_t* bytes, size_t count, std::u16string_view prefix,
                              char16_t separator) {
  std::u16string out(prefix);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && separator) out.push_back(separator);
    AppendHex(out, bytes[i]);
  }
  return out;
}

std::u16string FormatVersionText(uint16_t a, uint16_t b, uint16_t c) {
  return Decimal(a) + u"." + Decimal(b) + u"." + Decimal(c);
}

std::u16string FormatSignatureText(uint8_t a, uint8_t b, uint8_t c) {
  uint8_t bytes[3] = {a, b, c};
  return FormatHexBytes(bytes, 3, {}, u':');
}

std::u16string FormatFlagText(uint32_t flag) { return (flag & 0xFF) ? u"1" : u"0"; }

std::vector<std::u16string> SplitPipeList(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find(u'|', start);
    if (bar == std::u16string_view::npos) {
      // After a trailing bar, start equals the size; substr accepts that and yields the closing
      // empty piece.
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

int32_t TickDiffSeconds(uint32_t start, uint32_t now) {
  if (now > start) return static_cast<int32_t>((now - start) / 1000);
  // Unsigned subtraction carries across the wrap: 0xFFFFF000 to 0x100 is 4352 ms, less one is
  // 4351, giving 4. Equal ticks leave -1, which the signed division turns into 0.
  return static_cast<int32_t>(now - start - 1) / 1000;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace ox
