/*
 * Checks the HTML label's text code against fixed inputs: entities, colours, the tag reader, font
 * steps, link targets and the renderer. The parsing tests compare returned values directly. The
 * layout tests send text through Plain and Input into RenderHtml and then inspect the calls
 * FixedCanvas kept. Its constant sizes let expected positions be worked out by hand, with no
 * window or GDI involved.
 */
#include "core/skin/controls/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

HtmlString Plain(std::u16string_view text) { return ReplaceHtmlEntities(text); }

TEST(HtmlTextTest, EntitiesAreReplacedOnceFromLeftToRight) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"&amp;lt;", u"&lt;"},  // never decoded twice
      {u"a&lt;b&gt;c", u"a<b>c"},
      {u"&bull;&copy;&euro;&iquest;&para;&pound;&quot;&reg;&trade;",
       u"\u2022\u00a9\u20ac\u00bf\u00b6\u00a3\"\u00ae\u2122"},
      {u"x&nbsp;y", u"x y"},
      {u"&AMP; &amp &unknown;", u"&AMP; &amp &unknown;"},  // names are exact
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceHtmlEntities(c.in).text, c.out) << c.out.size();
  HtmlString s = ReplaceHtmlEntities(u"a&nbsp;b");
  // One flag per output character, not per input character: the six characters of the entity
  // shrink to the single blank at index 1.
  EXPECT_EQ(s.fromEntity, (std::vector<bool>{false, true, false}));
}

// COLORREF keeps red in the low byte, so "#FF0000" becomes 0x0000FF. "256,257,258" wraps to 0,1,2
// and packs to 0x020100. The greys are known in one spelling each: "lightgrey" has a colour, while
// "lightgray", "grey" and "slategrey" fall through to black.
TEST(HtmlTextTest, ColourTextsOfEveryForm) {
  struct Case {
    std::u16string text;
    HtmlColor color;
  } cases[] = {
      {u"#FF0000", 0x0000FF},     {u"#00ff80", 0x80FF00},       {u"#12345", 0},
      {u"#1234567", 0},           {u"#GG0000", 0},              {u"255,0,0", 0x0000FF},
      {u"256,257,258", 0x020100}, {u"10,20", 0x00140A},         {u"1, 2, 3", 0x030201},
      {u"red", 0x0000FF},         {u"DarkSlateGray", 0x4F4F2F}, {u"lightgrey", 0xD3D3D3},
      {u"AliceBlue", 0xFFF8F0},   {u"yellowgreen", 0x32CD9A},   {u"grey", 0},
      {u"lightgray", 0},          {u"slategrey", 0},            {u"", 0},
      {u"nonsense", 0},
  };
  // The text is narrowed unit by unit only to name the failing row; that works because the texts
  // in the table are plain ASCII.
  for (const Case& c : cases)
    EXPECT_EQ(CVXNamedColors(c.text), c.color) << std::string(c.text.begin(), c.text.end());
}

// Walks the text by jumping to each token's end. A token that did not advance would keep this loop
// running forever.
std::vector<HtmlTag> Tags(std::u16string_view text) {
  HtmlString s = Plain(text);
  std::vector<HtmlTag> tags;
  for (size_t pos = 0; pos < s.size();) {
    HtmlToken t = NextHtmlToken(s, pos);
    tags.push_back(t.tag);
    pos = t.end;
  }
  return tags;
}

TEST(HtmlTextTest, TagsIgnoreCaseAndUnknownOrOpenTagsAreText) {
  using T = HtmlTag;
  EXPECT_EQ(Tags(u"<b>x</B>"), (std::vector<T>{T::kBold, T::kText, T::kBoldEnd}));
  EXPECT_EQ(Tags(u"<big><Small></big></SMALL>"),
            (std::vector<T>{T::kBigger, T::kSmaller, T::kSmaller, T::kBigger}));
  EXPECT_EQ(Tags(u"<blink>x"), (std::vector<T>{T::kText, T::kText}));  // "<" then "blink>x"
  // Without a closing ">" the tag does not count: "<" is one run and "hr size=4" the next.
  EXPECT_EQ(Tags(u"<hr size=4"), (std::vector<T>{T::kText, T::kText}));
  EXPECT_EQ(Tags(u"a<br>b<HR>"), (std::vector<T>{T::kText, T::kBreak, T::kText, T::kRule}));
  // An escaped tag is text.
  EXPECT_EQ(Tags(u"&lt;B&gt;"), (std::vector<T>{T::kText}));

  // The unknown attribute x is passed over without spoiling the others, and the values come back
  // without their quotes, unlike a link's target below.
  HtmlString font = Plain(u"<FONT color=\"#FF0000\" FACE=\"Arial\" size=\"2\" x=\"y\">");
  HtmlToken t = NextHtmlToken(font, 0);
  EXPECT_EQ(t.tag, T::kFont);
  EXPECT_EQ(t.color, u"#FF0000");
  EXPECT_EQ(t.face, u"Arial");
  EXPECT_TRUE(t.hasSize);
  EXPECT_EQ(t.size, 2);
  EXPECT_FALSE(t.hasBackground);
  EXPECT_EQ(t.end, font.size());

  // The token owns copies of its strings, so it may outlive the temporary HtmlString it was read
  // from.
  HtmlToken link = NextHtmlToken(Plain(u"<a href=\"APP:Help\">"), 0);
  EXPECT_EQ(link.tag, T::kLink);
  EXPECT_EQ(link.target, u"\"APP:Help\"");
  EXPECT_EQ(NextHtmlToken(Plain(u"<HR SIZE=4>"), 0).ruleSize, 4);
  EXPECT_EQ(NextHtmlToken(Plain(u"<HR>"), 0).ruleSize, -1);
}

TEST(HtmlTextTest, FontHeightStepsByMagnitude) {
  EXPECT_EQ(HtmlFontBigger(12), 13);
  EXPECT_EQ(HtmlFontBigger(-12), -13);
  // Zero takes the negative branch, so growing it gives -1 and not 1.
  EXPECT_EQ(HtmlFontBigger(0), -1);
  EXPECT_EQ(HtmlFontSmaller(12), 11);
  EXPECT_EQ(HtmlFontSmaller(-12), -11);
}

TEST(HtmlTextTest, AppCommandsWithOrWithoutQuotes) {
  std::u16string name;
  EXPECT_TRUE(ParseAppCommand(u"APP:Help", &name));
  EXPECT_EQ(name, u"Help");
  EXPECT_TRUE(ParseAppCommand(u"\"app:Help\"", &name));
  EXPECT_EQ(name, u"Help");
  // The prefix counts only at the start of the target, not further inside an address.
  EXPECT_FALSE(ParseAppCommand(u"http://x/APP:y", &name));
  // Only the outer pair of quotes goes; the one before b stays in the result.
  EXPECT_EQ(StripLinkQuotes(u"\"http://a/\"b\""), u"http://a/\"b");
  EXPECT_EQ(StripLinkQuotes(u"http://a/"), u"http://a/");
}

// Every character 10 pixels wide, lines 20 high; records what is drawn.
class FixedCanvas : public IHtmlCanvas {
 public:
  // One DrawText call together with the font and colour in force at that moment, since later runs
  // change both.
  struct Text {
    int x, y;
    std::u16string text;
    HtmlFont font;
    HtmlColor color;
  };
  void SelectFont(const HtmlFont& f) override { font = f; }
  // The height of 20 is what puts lines at y 0, 20, 40 and so on in the tests below.
  HtmlMetrics Metrics() override { return {20, 16, 4}; }
  int TextWidth(std::u16string_view t) override { return int(t.size()) * 10; }
  void SetColors(HtmlColor t, HtmlColor) override { color = t; }
  void DrawText(int x, int y, std::u16string_view t) override {
    texts.push_back({x, y, std::u16string(t), font, color});
  }
  void DrawRule(const HtmlRect& r, HtmlColor c) override { rules.push_back({r, c}); }

  HtmlFont font;
  HtmlColor color = 0;
  std::vector<Text> texts;
  std::vector<std::pair<HtmlRect, HtmlColor>> rules;
};

// The text colour 0x111111 differs from the colours the FONT tags use, so a test can tell when a
// run is back to the label's own colour.
HtmlRenderInput Input(int width, int height = 200) {
  HtmlRenderInput in;
  in.client = {0, 0, width, height};
  in.font.face = u"Tahoma";
  in.font.height = -11;
  in.textColor = 0x111111;
  return in;
}

TEST(HtmlTextTest, WrapsWordsAndBreaksLongWordsBetweenCharacters) {
  FixedCanvas c;
  // Width 112: words up to 110 pixels, lines narrower than 110.
  RenderHtml(Plain(u"aaaa bbbb cccc dddddddddddddd"), Input(112), c);
  std::vector<std::u16string> lines;
  for (auto& t : c.texts) lines.push_back(t.text);
  // "aaaa bbbb " takes 100 pixels, and "cccc" would pass the limit. The 14 d's need 140 pixels, so
  // they are cut after 11 characters (110 pixels) and the other 3 go on. A blank at a break stays
  // on the line it ends.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"aaaa bbbb ", u"cccc ", u"ddddddddddd", u"ddd"}));
  EXPECT_EQ(c.texts[1].y, 20);
  EXPECT_EQ(c.texts[3].y, 60);
}

TEST(HtmlTextTest, EntityBlanksNeverBreakALine) {
  FixedCanvas c;
  // Width 102 leaves 100 pixels for a word, which is 10 characters.
  RenderHtml(Plain(u"aaa&nbsp;bbb&nbsp;ccc dd"), Input(102), c);
  ASSERT_GE(c.texts.size(), 1u);
  // "aaa bbb ccc" is one word: 11 characters do not fit, so it is broken
  // between characters rather than at its blanks.
  EXPECT_EQ(c.texts[0].text, u"aaa bbb cc");
}

TEST(HtmlTextTest, RunsContinueOnTheLineAndStyleCountersFloorAtZero) {
  FixedCanvas c;
  // The second </b> has nothing left to close; "ef" must still come out at normal weight.
  RenderHtml(Plain(u"ab<b>cd</B></b>ef"), Input(300), c);
  ASSERT_EQ(c.texts.size(), 3u);
  EXPECT_EQ(c.texts[1].x, 20);
  EXPECT_EQ(c.texts[1].font.weight, 700);
  EXPECT_EQ(c.texts[2].x, 40);
  EXPECT_EQ(c.texts[2].font.weight, 400);
}

TEST(HtmlTextTest, FontTagsDoNotNestAndColoursComeBack) {
  FixedCanvas c;
  RenderHtml(Plain(u"<FONT COLOR=\"#FF0000\">r<font color=\"blue\">b</FONT>x</FONT>y<code>z</code>"),
             Input(300), c);
  ASSERT_EQ(c.texts.size(), 5u);
  EXPECT_EQ(c.texts[0].color, 0x0000FFu);
  EXPECT_EQ(c.texts[1].color, 0xFF0000u);
  EXPECT_EQ(c.texts[2].color, 0x111111u);  // the label's colour, not the outer FONT's
  EXPECT_EQ(c.texts[3].color, 0x111111u);
  EXPECT_EQ(c.texts[4].font.face, u"Courier New");
}

// A rule without SIZE takes the thickness of the one before it: 2 at first, then 4, then 4 again.
// The second pass must start from 2 once more, which shows that nothing is carried from one paint
// to the next.
TEST(HtmlTextTest, RulesKeepTheirThicknessAndEveryPaintIsTheSame) {
  HtmlString text = Plain(u"<hr>a<HR SIZE=4>b<hr>");
  std::vector<int> thickness[2];
  for (auto& t : thickness) {
    FixedCanvas c;
    RenderHtml(text, Input(300), c);
    for (auto& r : c.rules) {
      t.push_back(r.first.bottom - r.first.top);
      EXPECT_EQ(r.first.left, 0);
      EXPECT_EQ(r.first.right, 300);  // across the margins too
    }
  }
  EXPECT_EQ(thickness[0], (std::vector<int>{2, 4, 4}));
  EXPECT_EQ(thickness[1], thickness[0]);
}

TEST(HtmlTextTest, ALinkThatWrapsHasOneAreaOnTheLineWhereItEnds) {
  FixedCanvas c;
  HtmlRenderInput in = Input(102);
  in.marginLeft = 5;
  // Widened by the margin, so the text still has the same 102 pixels to wrap in.
  in.client.right += 5;
  auto links = RenderHtml(Plain(u"see <A HREF=\"http://x/\">our web site</A>."), in, c);
  // "web site" is 8 characters, so its area runs from the margin at 5 to 85 and covers the second
  // line, 20 to 40. The piece "our " on the first line gets no area.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].target, u"\"http://x/\"");
  // "see our " on line 0, "web site" on line 1.
  EXPECT_EQ(links[0].rect, (HtmlRect{5, 20, 85, 40}));
  EXPECT_TRUE(links[0].rect.Contains(10, 25));
}

// The shift of 8 pixels is undone by the end tag, so "O" is back at 0. A superscript on the first
// line goes above the client area, to -8, and is drawn all the same.
TEST(HtmlTextTest, SubscriptMovesTheRunDownAndBack) {
  FixedCanvas c;
  RenderHtml(Plain(u"H<SUB>2</SUB>O<sup>x</sup>"), Input(300), c);
  ASSERT_EQ(c.texts.size(), 4u);
  EXPECT_EQ(c.texts[0].y, 0);
  EXPECT_EQ(c.texts[1].y, 8);
  EXPECT_EQ(c.texts[2].y, 0);
  EXPECT_EQ(c.texts[3].y, -8);
}

// With a height of 45 the lines end at 20, 40 and 60, so the third no longer fits and nothing from
// there on is drawn.
TEST(HtmlTextTest, LinesBelowTheBottomAreNotDrawn) {
  FixedCanvas c;
  RenderHtml(Plain(u"a<br>b<br>c<br>d"), Input(100, 45), c);
  std::vector<std::u16string> lines;
  for (auto& t : c.texts) lines.push_back(t.text);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"a", u"b"}));
}

}  // namespace
}  // namespace ox
