/*
 * Turns a small HTML dialect into drawing calls and a list of link areas. ReplaceHtmlEntities
 * prepares the text and marks each character that came from an entity, so that later steps can
 * tell a typed bracket or blank from a written-out one. RenderHtml then takes one token after
 * another from NextHtmlToken, changes its font and colour state on tags and gives text runs to
 * LayoutHtmlRun, which wraps words by the widths the canvas measures. The position x, the line top
 * and the top of the free area pass from run to run, so tokens must be handled in text order.
 */
#include "core/skin/controls/html_text.h"

#include <algorithm>
#include <cstddef>
#include <span>

namespace ox {
namespace {

// Changes ASCII letters alone, so tag, attribute and colour names compare the same way under every
// locale.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualNoCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(char16_t(b[i]))) return false;
  return true;
}

bool StartsNoCase(std::u16string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Swaps red and blue, since HtmlColor keeps red in the lowest byte: 0xFF8C00 becomes 0x008CFF.
constexpr HtmlColor Rgb(uint32_t hex) {
  return ((hex >> 16) & 0xFF) | (hex & 0xFF00) | ((hex & 0xFF) << 16);
}

struct NamedColor {
  const char* name;
  uint32_t rgb;  // 0xRRGGBB as CSS writes it
};

// CSS Color Module Level 3, extended colour keywords, without the seven
// alternative spellings (darkgrey, darkslategrey, dimgrey, grey, lightgray,
// lightslategrey, slategrey).
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4}, {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4}, {"black", 0x000000}, {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E}, {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C}, {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6}, {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00}, {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080}, {"oldlace", 0xFDF5E6}, {"olive", 0x808000},
    {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080},
    {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080},
    {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
};
// Stops the build when an edit of the table drops or doubles an entry.
static_assert(std::size(kNamedColors) == 140);

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

struct Entity {
  const char* name;
  char16_t ch;
};
// Names match in exact case and with their semicolon. The space made from nbsp is an ordinary one;
// its fromEntity mark is what keeps the wrapping from breaking after it or dropping it at the
// start of a line.
constexpr Entity kEntities[] = {
    {"&amp;", u'&'},     {"&bull;", 0x2022}, {"&copy;", 0x00A9}, {"&euro;", 0x20AC},
    {"&gt;", u'>'},      {"&iquest;", 0x00BF}, {"&lt;", u'<'},  {"&nbsp;", u' '},
    {"&para;", 0x00B6},  {"&pound;", 0x00A3}, {"&quot;", u'"'}, {"&reg;", 0x00AE},
    {"&trade;", 0x2122},
};

bool StartsExactly(std::u16string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (text[i] != char16_t(prefix[i])) return false;
  return true;
}

// A decimal number at the start of text (optional sign); how many
// characters it took (0: none).
size_t ReadInt(std::u16string_view text, long* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  size_t digits = i;
  long v = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    // Further digits are taken but no longer counted once v has nine of them, so v stays below
    // 1000000000 and cannot overflow a 32-bit long: "1234567890" gives 123456789 and a length of
    // 10.
    if (v < 100000000) v = v * 10 + (text[i] - u'0');
    ++i;
  }
  // A sign without digits counts as no number, and *value keeps what it held.
  if (i == digits) return 0;
  *value = negative ? -v : v;
  return i;
}

std::u16string_view View(const HtmlString& s) { return s.text; }

}  // namespace

// Cuts text and fromEntity alike, because the two are read by the same index. Needs begin <= end
// <= text.size().
HtmlString HtmlString::Sub(size_t begin, size_t end) const {
  HtmlString out;
  out.text = text.substr(begin, end - begin);
  out.fromEntity.assign(fromEntity.begin() + static_cast<ptrdiff_t>(begin),
                        fromEntity.begin() + static_cast<ptrdiff_t>(end));
  return out;
}

// Works in a single pass and does not look again at what it produced: "&amp;lt;" becomes the
// visible text "&lt;", not an angle bracket. An ampersand that starts no known entity is copied as
// typed. Each step adds one element to both text and fromEntity, which keeps them equally long.
HtmlString ReplaceHtmlEntities(std::u16string_view text) {
  HtmlString out;
  out.text.reserve(text.size());
  out.fromEntity.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == u'&') {
      for (const Entity& e : kEntities) {
        if (StartsExactly(text.substr(i), e.name)) {
          out.text.push_back(e.ch);
          out.fromEntity.push_back(true);
          i += std::char_traits<char>::length(e.name);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out.text.push_back(text[i++]);
      out.fromEntity.push_back(false);
    }
  }
  return out;
}

// Reads "#RRGGBB", decimal "r,g,b" or a colour name, told apart by the first character. Text that
// fits none of them gives 0, which is also black, so a caller cannot tell a mistake from that
// colour.
HtmlColor CVXNamedColors::Parse(std::u16string_view text) {
  if (text.empty()) return 0;
  if (text[0] == u'#') {
    if (text.size() != 7) return 0;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return 0;
      rgb = rgb << 4 | uint32_t(d);
    }
    return Rgb(rgb);
  }
  if (text[0] >= u'0' && text[0] <= u'9') {
    long part[3] = {0, 0, 0};
    size_t pos = 0;
    for (int n = 0; n < 3; ++n) {
      long v = 0;
      // pos may equal the text's size here, after a closing comma; substr then gives an empty view
      // and ReadInt takes nothing, so "10,20," is read with blue 0.
      size_t used = ReadInt(text.substr(pos), &v);
      if (used == 0) {
        if (n < 2) return 0;  // red and green are needed
        break;
      }
      // Wraps each part into 0..255 instead of clamping it: 300 becomes 44 and -1 becomes 255. The
      // added 256 is needed because % keeps the sign of a negative number.
      part[n] = ((v % 256) + 256) % 256;
      pos += used;
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
      if (n < 2) {
        if (pos >= text.size() || text[pos] != u',') {
          if (n == 1) break;  // "r,g": blue 0
          return 0;
        }
        ++pos;
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
      }
    }
    return HtmlColor(part[0]) | HtmlColor(part[1]) << 8 | HtmlColor(part[2]) << 16;
  }
  for (const NamedColor& c : kNamedColors)
    if (EqualNoCase(text, c.name)) return Rgb(c.rgb);
  return 0;
}

// ---- Tags --------------------------------------------------------------------

namespace {

struct SimpleTag {
  const char* text;
  HtmlTag tag;
};
// The closing bracket belongs to each text, so the B entry cannot match the start of a BR tag and
// the order of the table does not matter. Ending SMALL is a step up and ending BIG a step down, so
// neither needs a tag of its own.
constexpr SimpleTag kSimpleTags[] = {
    {"<B>", HtmlTag::kBold},         {"<I>", HtmlTag::kItalic},
    {"<U>", HtmlTag::kUnderline},    {"<STRIKE>", HtmlTag::kStrike},
    {"<SUB>", HtmlTag::kSub},        {"<SUP>", HtmlTag::kSup},
    {"</B>", HtmlTag::kBoldEnd},     {"</I>", HtmlTag::kItalicEnd},
    {"</U>", HtmlTag::kUnderlineEnd}, {"</STRIKE>", HtmlTag::kStrikeEnd},
    {"</SUB>", HtmlTag::kSubEnd},    {"</SUP>", HtmlTag::kSupEnd},
    {"<BIG>", HtmlTag::kBigger},     {"</SMALL>", HtmlTag::kBigger},
    {"</BIG>", HtmlTag::kSmaller},   {"<SMALL>", HtmlTag::kSmaller},
    {"</FONT>", HtmlTag::kFontEnd},  {"<CODE>", HtmlTag::kCode},
    {"</CODE>", HtmlTag::kCodeEnd},  {"</A>", HtmlTag::kLinkEnd},
    {"<BR>", HtmlTag::kBreak},
};

// The FONT attributes between "<FONT" and ">": NAME="value" pairs
// separated by blanks.
void ReadFontAttributes(std::u16string_view attrs, HtmlToken* token) {
  size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && IsBlank(attrs[i])) ++i;
    size_t nameStart = i;
    while (i < attrs.size() && attrs[i] != u'=' && !IsBlank(attrs[i])) ++i;
    std::u16string_view name = attrs.substr(nameStart, i - nameStart);
    // A name without "=" is dropped; i already stands behind it, so the loop moves on. With a
    // blank before the "=", the name is dropped here and the value is then read under an empty
    // name, which matches no attribute.
    if (i >= attrs.size() || attrs[i] != u'=') continue;
    ++i;
    std::u16string value;
    if (i < attrs.size() && attrs[i] == u'"') {
      size_t close = attrs.find(u'"', i + 1);
      // Without a closing quote the value runs to the end of the attributes, and i then lands one
      // past the end, which stops the loop.
      if (close == std::u16string_view::npos) close = attrs.size();
      value = attrs.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t start = i;
      while (i < attrs.size() && !IsBlank(attrs[i])) ++i;
      value = attrs.substr(start, i - start);
    }
    if (EqualNoCase(name, "COLOR")) {
      token->hasColor = true;
      token->color = value;
    } else if (EqualNoCase(name, "BGCOLOR")) {
      token->hasBackground = true;
      token->background = value;
    } else if (EqualNoCase(name, "FACE")) {
      token->hasFace = true;
      token->face = value.substr(0, 31);
    } else if (EqualNoCase(name, "SIZE")) {
      long v = 0;
      // Digits at the start are enough, so "12px" counts as 12; a value without a number leaves
      // the token's size unset.
      if (ReadInt(value, &v)) {
        token->hasSize = true;
        token->size = int(v);
      }
    }
  }
}

}  // namespace

// Needs pos < s.size(), because the first character is read without a test. The returned end is
// always beyond pos, which is what lets the loop in RenderHtml come to its end.
HtmlToken NextHtmlToken(const HtmlString& s, size_t pos) {
  std::u16string_view text = View(s);
  std::u16string_view rest = text.substr(pos);
  HtmlToken token;
  token.begin = pos;
  // A bracket written as an entity never opens a tag; it falls through to the text run below.
  if (rest[0] == u'<' && !s.fromEntity[pos]) {
    for (const SimpleTag& t : kSimpleTags) {
      if (StartsNoCase(rest, t.text)) {
        token.tag = t.tag;
        token.end = pos + std::char_traits<char>::length(t.text);
        return token;
      }
    }
    // The first closing bracket ends the tag, even one inside a quoted attribute value.
    size_t close = rest.find(u'>');
    // Asks for a blank or the closing bracket after the tag's name, so that a longer name with the
    // same beginning, such as FONTS, is not taken for FONT.
    auto followedByBreak = [&](size_t n) {
      return rest.size() > n && (IsBlank(rest[n]) || rest[n] == u'>');
    };
    if (close != std::u16string_view::npos) {
      if (StartsNoCase(rest, "<FONT") && followedByBreak(5)) {
        token.tag = HtmlTag::kFont;
        ReadFontAttributes(rest.substr(5, close - 5), &token);
        token.end = pos + close + 1;
        return token;
      }
      if (StartsNoCase(rest, "<A HREF=")) {
        token.tag = HtmlTag::kLink;
        // The target is all that stands between "=" and the closing bracket, quotes included;
        // StripLinkQuotes takes them off.
        token.target = rest.substr(8, close - 8);
        token.end = pos + close + 1;
        return token;
      }
      if (StartsNoCase(rest, "<HR") && followedByBreak(3)) {
        token.tag = HtmlTag::kRule;
        std::u16string_view attrs = rest.substr(3, close - 3);
        // Finds SIZE= at any place in the attributes. The test is written i + 5 <= size because
        // size - 5 would wrap round for shorter text. The search ends at the first hit, and a
        // negative or unreadable number leaves ruleSize as the token had it.
        for (size_t i = 0; i + 5 <= attrs.size(); ++i) {
          if (EqualNoCase(attrs.substr(i, 5), "SIZE=")) {
            long v = 0;
            if (ReadInt(attrs.substr(i + 5), &v) && v >= 0) token.ruleSize = int(v);
            break;
          }
        }
        token.end = pos + close + 1;
        return token;
      }
    }
    // A "<" of no known tag is shown as it is.
    token.tag = HtmlTag::kText;
    // Takes just the bracket, so that the characters after it are looked at afresh: "a < b" comes
    // out as the three runs "a ", "<" and " b".
    token.end = pos + 1;
    return token;
  }
  // Starting one further on guarantees a run of at least one character; it then reaches up to the
  // next typed bracket.
  size_t next = pos + 1;
  while (next < s.size() && !(text[next] == u'<' && !s.fromEntity[next])) ++next;
  token.tag = HtmlTag::kText;
  token.end = next;
  return token;
}

// ---- Word wrapping -----------------------------------------------------------

int LayoutHtmlRun(const HtmlString& run, int x, int lineHeight, HtmlRect& rect, int* lineTop,
                  IHtmlCanvas& canvas, int* lastWidth) {
  // Set before the early return, so that the caller gets a width of 0 when there is no room to lay
  // anything out.
  if (lastWidth) *lastWidth = 0;
  if (rect.bottom - rect.top < 2) return x;
  const std::u16string& text = run.text;
  size_t pos = 0;
  // At the start of a line typed blanks are dropped, while an nbsp stays and can serve to indent.
  // With x > 0 the blank separates this run from the one before and must stay.
  if (x == 0) {
    while (pos < text.size() && IsBlank(text[pos]) && !run.fromEntity[pos]) ++pos;
  }
  const int width = rect.right - rect.left;
  const int wordLimit = width - 2;

  // The next word from pos: its text, whether a line feed ended it.
  auto nextWord = [&](size_t* at, bool* lineBreak) {
    std::u16string word;
    *lineBreak = false;
    while (*at < text.size()) {
      char16_t c = text[*at];
      bool typed = !run.fromEntity[*at];
      if (typed && c == u'\r') {
        ++*at;
        continue;
      }
      if (typed && c == u'\n') {
        ++*at;
        *lineBreak = true;
        break;
      }
      // A word wider than a whole line is cut where it stops fitting. Testing for an empty word
      // first lets at least one character through, so even a very narrow area cannot make the
      // loops stand still.
      if (!word.empty() && canvas.TextWidth(word + c) > wordLimit) break;
      word.push_back(c);
      ++*at;
      // A hyphen, colon or blank stays with the word it ends: "well-known" gives "well-" and
      // "known", and the line may break between them.
      if (typed && (c == u'-' || c == u':' || IsBlank(c))) break;
    }
    return word;
  };

  int lastLine = 0;
  while (pos < text.size() && *lineTop < rect.bottom) {
    const int available = width - x - 2;
    std::u16string line;
    bool lineBreak = false;
    bool startedNewLine = false;
    while (pos < text.size()) {
      size_t at = pos;
      bool wordBreak = false;
      std::u16string word = nextWord(&at, &wordBreak);
      std::u16string candidate = line + word;
      // Leaves pos in front of the word, so the next line reads it again. An empty line does not
      // stop here: at x = 0 even a word that is too wide is accepted, which keeps the outer loop
      // moving.
      if (!line.empty() && canvas.TextWidth(candidate) >= available) break;
      if (line.empty() && x > 0 && !word.empty() && canvas.TextWidth(candidate) >= available) {
        // The word does not fit after the previous run: it starts the next line.
        startedNewLine = true;
        break;
      }
      line = std::move(candidate);
      pos = at;
      if (wordBreak) {
        lineBreak = true;
        break;
      }
    }
    int lineWidth = line.empty() ? 0 : canvas.TextWidth(line);
    // A line that would stick out below the area is not drawn, but it is still counted, so the
    // positions after it stay right.
    if (!line.empty() && *lineTop <= rect.bottom - lineHeight)
      canvas.DrawText(rect.left + x, *lineTop, line);
    // The line is finished when text remains, a line feed came or the word was pushed down.
    // Otherwise it stays open and x moves on by its width, so the next run goes on beside it,
    // perhaps in another font.
    if (pos < text.size() || lineBreak || startedNewLine) {
      *lineTop += lineHeight;
      x = 0;
      lastLine = 0;
    } else {
      x += lineWidth;
      lastLine = lineWidth;
    }
  }
  // When no further full line fits, the free area shrinks to nothing, and a next run at the same
  // height returns at once from the height test at the top.
  rect.top = *lineTop > rect.bottom - lineHeight ? rect.bottom : *lineTop;
  if (lastWidth) *lastWidth = lastLine;
  return x;
}

// ---- The renderer --------------------------------------------------------------

std::vector<HtmlLinkArea> RenderHtml(const HtmlString& text, const HtmlRenderInput& input,
                                     IHtmlCanvas& canvas) {
  std::vector<HtmlLinkArea> links;
  HtmlRect rect = input.client;
  rect.left += input.marginLeft;
  rect.right -= input.marginRight;
  int lineTop = input.client.top;
  int x = 0;
  HtmlColor textColor = input.textColor, background = input.backgroundColor;
  const HtmlFont saved = input.font;
  HtmlFont font = saved;
  // Counters instead of flags, so that nested tags work: after two B tags and one closing B the
  // text is still bold. An end tag without a start leaves the counter at 0.
  int bold = 0, italic = 0, underline = 0, strike = 0, sub = 0, sup = 0;
  int pendingRules = 0, ruleThickness = 2;
  bool sizeChanged = false, inLink = false;
  std::u16string target;
  HtmlMetrics lastMetrics;

  auto drawRun = [&](const HtmlString& run) {
    HtmlFont runFont = font;
    runFont.weight = bold ? 700 : 400;
    runFont.italic = italic != 0;
    runFont.underline = underline != 0;
    runFont.strike = strike != 0;
    // Colours and font must be selected before Metrics and the layout, because all widths and
    // heights come from the font the canvas holds at that time.
    canvas.SetColors(textColor, background);
    canvas.SelectFont(runFont);
    lastMetrics = canvas.Metrics();
    int shift = 0;
    // Subscript goes down and superscript up by half the ascent: an ascent of 13 shifts by 6. When
    // both are open, subscript wins.
    if (sub) shift = lastMetrics.ascent / 2;
    else if (sup) shift = -(lastMetrics.ascent / 2);
    // rect.top and lineTop move together, since LayoutHtmlRun compares the line with the area and
    // sets the top anew from lineTop; taking the same shift off both afterwards brings the next
    // run back to the normal line.
    rect.top += shift;
    lineTop += shift;
    int lastWidth = 0;
    x = LayoutHtmlRun(run, x, lastMetrics.height, rect, &lineTop, canvas, &lastWidth);
    if (inLink && !run.text.empty() && run.text != u"\n") {
      HtmlLinkArea area;
      // x now stands behind the run's last line, so x - lastWidth is where the run began there:
      // with rect.left 10, x 80 and lastWidth 30 the area spans 60 to 90. It is taken before the
      // shift is undone, so a raised or lowered link has its area where it was drawn.
      area.rect = {rect.left + x - lastWidth, rect.top, rect.left + x, rect.top + lastMetrics.height};
      area.target = target;
      links.push_back(std::move(area));
    }
    rect.top -= shift;
    lineTop -= shift;
    // Runs after the layout, so that the line feed which comes with an HR has already closed the
    // open line. The rule spans the whole client width, ignoring the margins, and the text goes on
    // below it from x = 0.
    for (; pendingRules > 0; --pendingRules) {
      canvas.DrawRule({input.client.left, rect.top, input.client.right, rect.top + ruleThickness},
                      textColor);
      rect.top += ruleThickness;
      lineTop += ruleThickness;
      x = 0;
    }
  };

  HtmlString lineBreak;
  lineBreak.text = u"\n";
  // The mark must be false: the layout treats a line feed as a break only when it was typed, and
  // the two members need equal lengths.
  lineBreak.fromEntity = {false};
  auto dec = [](int& counter) {
    if (counter > 0) --counter;
  };
  for (size_t pos = 0; pos < text.size();) {
    HtmlToken t = NextHtmlToken(text, pos);
    pos = t.end;
    switch (t.tag) {
      case HtmlTag::kBold: ++bold; break;
      case HtmlTag::kItalic: ++italic; break;
      case HtmlTag::kUnderline: ++underline; break;
      case HtmlTag::kStrike: ++strike; break;
      case HtmlTag::kSub: ++sub; break;
      case HtmlTag::kSup: ++sup; break;
      case HtmlTag::kBoldEnd: dec(bold); break;
      case HtmlTag::kItalicEnd: dec(italic); break;
      case HtmlTag::kUnderlineEnd: dec(underline); break;
      case HtmlTag::kStrikeEnd: dec(strike); break;
      case HtmlTag::kSubEnd: dec(sub); break;
      case HtmlTag::kSupEnd: dec(sup); break;
      case HtmlTag::kBigger: font.height = HtmlFontBigger(font.height); break;
      case HtmlTag::kSmaller: font.height = HtmlFontSmaller(font.height); break;
      case HtmlTag::kFont:
        if (t.hasColor) textColor = CVXNamedColors::Parse(t.color);
        if (t.hasBackground) background = CVXNamedColors::Parse(t.background);
        if (t.hasFace) font.face = t.face;
        if (t.hasSize) {
          // SIZE is taken off the height, so with a negative height a positive SIZE enlarges the
          // font: -12 and 3 give -15.
          font.height -= t.size;
          sizeChanged = true;
        }
        break;
      // There is no stack: one closing FONT returns to the colours and font RenderHtml was given,
      // whatever the nesting, and also ends BIG, SMALL and CODE. Bold, italic and the other
      // counted styles go on.
      case HtmlTag::kFontEnd:
        textColor = input.textColor;
        background = input.backgroundColor;
        font = saved;
        // Uses the metrics of the run drawn last; after a size change the following text moves
        // down by that run's descent.
        if (sizeChanged) lineTop += lastMetrics.descent;
        sizeChanged = false;
        break;
      case HtmlTag::kCode:
        font.face = u"Courier New";
        font.fixedPitch = true;
        break;
      // Restores the whole font, including a face or size set by FONT, but leaves the colours as
      // they are.
      case HtmlTag::kCodeEnd: font = saved; break;
      case HtmlTag::kLink:
        target = t.target;
        inLink = true;
        break;
      case HtmlTag::kLinkEnd: inLink = false; break;
      case HtmlTag::kRule:
        // The thickness stays in force for later rules that give no size of their own.
        if (t.ruleSize >= 0) ruleThickness = t.ruleSize;
        ++pendingRules;
        drawRun(lineBreak);
        break;
      case HtmlTag::kBreak: drawRun(lineBreak); break;
      case HtmlTag::kText: drawRun(text.Sub(t.begin, t.end)); break;
    }
  }
  return links;
}

// ---- Links -------------------------------------------------------------------

std::u16string StripLinkQuotes(std::u16string_view target) {
  // Each end is handled by itself, so a quote on one side alone goes too. The second test for
  // empty text is needed for a target that is a single quote.
  if (!target.empty() && target.front() == u'"') target.remove_prefix(1);
  if (!target.empty() && target.back() == u'"') target.remove_suffix(1);
  return std::u16string(target);
}

// Accepts the prefix in any case and with or without quotes, and keeps the case of the name:
// "app:Close" gives "Close". "APP:" alone is a command with an empty name. On false *name is left
// untouched, and name may be null when just the kind of link matters.
bool ParseAppCommand(std::u16string_view target, std::u16string* name) {
  std::u16string bare = StripLinkQuotes(target);
  if (!StartsNoCase(bare, "APP:")) return false;
  if (name) *name = bare.substr(4);
  return true;
}

}  // namespace ox
