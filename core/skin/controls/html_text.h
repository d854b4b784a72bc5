// The small HTML subset of the HTML label, apart from the window: character
// entities, colour texts, the tag reader, word wrapping and the renderer,
// which draws through a canvas the label supplies (GDI in the program, a
// recorder in the tests).
//
// Portable: texts are UTF-16 (char16_t); colours are COLORREF values
// (0x00BBGGRR).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ox {

using HtmlColor = uint32_t;  // a COLORREF

// ---- Entities --------------------------------------------------------------

// The label's text after its entities were replaced: each character knows
// whether it came from an entity. Such a character is only ever text: it
// never ends a word, a blank of its own is never dropped, and a "<" of its
// own never starts a tag.
struct HtmlString {
  std::u16string text;
  std::vector<bool> fromEntity;  // parallel to text

  size_t size() const { return text.size(); }
  HtmlString Sub(size_t begin, size_t end) const;
};

// Replaces "&amp;", "&bull;", "&copy;", "&euro;", "&gt;", "&iquest;",
// "&lt;", "&nbsp;" (a plain blank), "&para;", "&pound;", "&quot;", "&reg;"
// and "&trade;" (names compared exactly) in one pass from left to right: a
// replaced character is never read again, so "&amp;lt;" gives "&lt;".
HtmlString ReplaceHtmlEntities(std::u16string_view text);

// ---- Colours ---------------------------------------------------------------

// A colour text: "r,g,b" (decimal, each modulo 256, a missing blue 0),
// "#rrggbb" (exactly seven characters) or one of the 140 colour names of
// CSS Color Level 3 (ignoring case). Anything else gives black (0).
class CVXNamedColors {
 public:
  explicit CVXNamedColors(std::u16string_view text) : color_(Parse(text)) {}
  operator HtmlColor() const { return color_; }
  static HtmlColor Parse(std::u16string_view text);

 private:
  HtmlColor color_;
};

// ---- Tags ------------------------------------------------------------------

enum class HtmlTag {
  kText,  // a run of text up to the next tag
  kBold, kBoldEnd, kItalic, kItalicEnd, kUnderline, kUnderlineEnd,
  kStrike, kStrikeEnd, kSub, kSubEnd, kSup, kSupEnd,
  kBigger,   // <BIG> and </SMALL>
  kSmaller,  // </BIG> and <SMALL>
  kFont, kFontEnd, kCode, kCodeEnd, kLink, kLinkEnd, kRule, kBreak,
};

struct HtmlToken {
  HtmlTag tag = HtmlTag::kText;
  size_t end = 0;  // where the next token starts
  size_t begin = 0;
  // kFont: the attributes given (the flags say which).
  bool hasColor = false, hasBackground = false, hasFace = false, hasSize = false;
  std::u16string color, background, face;
  int size = 0;
  // kLink: the target as written (quotes included).
  std::u16string target;
  // kRule: the SIZE given, or -1.
  int ruleSize = -1;
};

// The token at pos (pos < text.size()). Tag names are compared ignoring
// case; a recognised tag reaches up to and including its first ">". A "<"
// that starts no known tag (or one without its ">") is a text run of that
// one character.
HtmlToken NextHtmlToken(const HtmlString& text, size_t pos);

// Font height steps of BIG and SMALL: one unit more (or less) in magnitude.
inline int HtmlFontBigger(int height) { return height > 0 ? height + 1 : height - 1; }
inline int HtmlFontSmaller(int height) { return height > 0 ? height - 1 : height + 1; }

// ---- Drawing -----------------------------------------------------------------

struct HtmlRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const HtmlRect&, const HtmlRect&) = default;
};

struct HtmlFont {
  std::u16string face;
  int height = 0;  // as a LOGFONT's lfHeight
  int weight = 400;
  bool italic = false, underline = false, strike = false;
  // Monospace text (CODE): a fixed-pitch font is asked for too, so that a
  // missing face falls back to another fixed-pitch one.
  bool fixedPitch = false;
  friend bool operator==(const HtmlFont&, const HtmlFont&) = default;
};

struct HtmlMetrics {
  int height = 0, ascent = 0, descent = 0;
};

// What the renderer draws on.
class IHtmlCanvas {
 public:
  virtual void SelectFont(const HtmlFont& font) = 0;
  virtual HtmlMetrics Metrics() = 0;  // of the selected font
  virtual int TextWidth(std::u16string_view text) = 0;
  virtual void SetColors(HtmlColor text, HtmlColor background) = 0;
  virtual void DrawText(int x, int y, std::u16string_view text) = 0;
  virtual void DrawRule(const HtmlRect& rect, HtmlColor color) = 0;

 protected:
  ~IHtmlCanvas() = default;
};

// One piece of a link as drawn: where a click opens target.
struct HtmlLinkArea {
  HtmlRect rect;
  std::u16string target;
};

struct HtmlRenderInput {
  HtmlRect client;
  int marginLeft = 0, marginRight = 0;
  HtmlFont font;  // the base font
  HtmlColor textColor = 0, backgroundColor = 0xFFFFFF;
};

// Draws the text (entities already replaced); every paint starts from the
// same state, so a repaint draws the same picture. The link areas drawn.
std::vector<HtmlLinkArea> RenderHtml(const HtmlString& text, const HtmlRenderInput& input,
                                     IHtmlCanvas& canvas);

// ---- Word wrapping -----------------------------------------------------------

// Lays one run out from x (relative to rect.left) on the line at *lineTop
// and draws the lines that fit above rect.bottom; lineHeight is the run
// font's. Moves *lineTop down over the lines it finished and sets rect.top
// to the line the run ended on. Returns the x after the run; *lastWidth
// (when given) is the width of what the run put on that last line.
int LayoutHtmlRun(const HtmlString& run, int x, int lineHeight, HtmlRect& rect, int* lineTop,
                  IHtmlCanvas& canvas, int* lastWidth = nullptr);

// ---- Links -------------------------------------------------------------------

// A link target with one leading and one trailing double quote removed.
std::u16string StripLinkQuotes(std::u16string_view target);
// For "APP:name" (optionally in quotes, prefix in any case): the name;
// otherwise false.
bool ParseAppCommand(std::u16string_view target, std::u16string* name);

}  // namespace ox
