/*
 * Turns the raw text of a configuration value into its final form: a number, a text with its
 * escapes decoded, or a text with its placeholders filled in. The functions share no state and
 * work on UTF-16 text alone. Callers that want escapes inside a product name decoded must call
 * ReplacePlaceholders before DecodeValue.
 */
#include "core/config/config_value.h"

#include <cstdint>

#include "core/util/text_helpers.h"

namespace ox {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The integer conversions of the C runtime's scanf: white space, an optional
// sign, for hexadecimal an optional "0x"/"0X", then at least one digit. The
// value wraps at 32 bits as the runtime's does.
bool ScanInt(std::u16string_view s, bool hex, int* out) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  // The prefix is skipped only when a hexadecimal digit follows it. Otherwise the 0 counts as the
  // number and scanning stops at the x.
  if (hex && i + 2 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') &&
      HexDigitValue(s[i + 2]) >= 0) {
    i += 2;
  }
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    int d = hex ? HexDigitValue(s[i]) : (s[i] >= u'0' && s[i] <= u'9' ? s[i] - u'0' : -1);
    if (d < 0) break;
    // Unsigned arithmetic makes the wrap well defined: eight F digits give 0xFFFFFFFF, which is
    // returned as -1.
    value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
  }
  if (digits == 0) return false;
  if (negative) value = 0u - value;
  *out = static_cast<int>(value);
  return true;
}

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

bool ParseConfigInt(std::u16string_view text, int* out) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  std::u16string_view s = text.substr(start);
  if (s.empty()) return false;
  int value = 0;
  // The hexadecimal forms go first because the decimal scan would accept "0x1F" as 0, stopping at
  // the x. "0X1F" does take that path and gives 0. A failed scan leaves value alone, so the next
  // attempt starts clean.
  if ((s.size() > 2 && s[0] == u'0' && s[1] == u'x' && ScanInt(s.substr(2), true, &value)) ||
      (s.size() > 1 && s[0] == u'#' && ScanInt(s.substr(1), true, &value)) ||
      ScanInt(s, false, &value)) {
    *out = value;
    return true;
  }
  std::u16string lower(s);
  for (char16_t& c : lower) c = Lower(c);
  // The text is searched for inside the list, so "y" and "tru" count too. "e" occurs in both lists
  // and gives 1 because this one is searched first. An empty text would match at once, hence the
  // earlier return.
  if (std::u16string_view(u"yes,true").find(lower) != std::u16string_view::npos) {
    *out = 1;
    return true;
  }
  if (std::u16string_view(u"no,false").find(lower) != std::u16string_view::npos) {
    *out = 0;
    return true;
  }
  return false;
}

bool DecodeValue(std::u16string& value) {
  if (value.find(u'\\') == std::u16string::npos) return false;
  std::u16string out;
  out.reserve(value.size());
  bool translated = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char16_t c = value[i];
    // A backslash at the very end has no partner and is copied as it is.
    if (c != u'\\' || i + 1 == value.size()) {
      out.push_back(c);
      continue;
    }
    char16_t next = value[i + 1];
    char16_t decoded = 0;
    switch (next) {
      case u'\\': decoded = u'\\'; break;
      case u'n': decoded = u'\n'; break;
      case u'r': decoded = u'\r'; break;
      case u't': decoded = u'\t'; break;
      default: break;
    }
    // Zero can mark an unknown escape because no known escape decodes to it.
    if (decoded) {
      out.push_back(decoded);
      translated = true;
    } else {
      out.push_back(c);
      out.push_back(next);
    }
    // Skips the second character of the pair, so the second backslash of \\n cannot start a new
    // escape with the n.
    ++i;
  }
  if (translated) value = std::move(out);
  return translated;
}

namespace {

void ReplaceAll(std::u16string& s, std::u16string_view what, std::u16string_view with) {
  size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::u16string::npos) {
    s.replace(pos, what.size(), with);
    // Continues after the inserted text; a replacement that contains the placeholder itself would
    // otherwise be expanded without end.
    pos += with.size();
  }
}

}  // namespace

std::u16string ReplacePlaceholders(std::u16string_view value, std::u16string_view product,
                                   std::u16string_view software) {
  std::u16string s(value);
  // Since the product goes first, a "#SoftwareName#" inside the product name is replaced by the
  // next step, but not the other way round.
  if (!product.empty()) ReplaceAll(s, u"#ProductName#", product);
  if (!software.empty()) ReplaceAll(s, u"#SoftwareName#", software);
  return s;
}

}  // namespace ox
