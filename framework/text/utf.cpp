/*
 * Converts between UTF-8 and UTF-16 in plain C++. Each direction decodes one code point at a time,
 * puts U+FFFD in place of malformed input, and passes the result to an append helper that encodes
 * it. The helpers do no checking, so the decoding loops must hand them valid code points.
 */
#include "framework/text/utf.h"

#include <cstdint>

namespace ox {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(char16_t(c));
  } else {
    // The 20 bits left after the subtraction are split into two halves of ten. U+1F4FA leaves
    // 0xF4FA, which gives 0xD83D and 0xDCFA.
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Four, six and six bits: U+20AC becomes E2 82 AC.
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // Enough for the whole result, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t b = uint8_t(in[i]);
    if (b < 0x80) {
      out.push_back(char16_t(b));
      ++i;
      continue;
    }
    int extra;
    // min is the smallest code point that needs this many bytes; anything below it is an overlong
    // form.
    char32_t c, min;
    // C0 and C1 could start only overlong forms, and bytes above F4 only values past U+10FFFF, so
    // they fall to the last branch along with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      out.push_back(char16_t(kReplacement));
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      // The offending byte is not consumed: j stays on it, and the outer loop decodes it afresh.
      // E2 followed by 'x' gives U+FFFD and then 'x'.
      if (j >= in.size() || (uint8_t(in[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (uint8_t(in[j]) & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // One replacement for the lead byte and the continuation bytes read.
      out.push_back(char16_t(kReplacement));
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    AppendUtf16(out, c);
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      // Takes both units of the pair; the extra ++i skips the low one.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      // A surrogate reaching the next branch has no partner and is replaced by itself, leaving its
      // neighbour to be read normally.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace ox
