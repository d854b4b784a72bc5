/*
 * Checks the tag scanner in three ways: tables of small texts with known answers, a walk over
 * siblings with one cursor, and a comparison with a slow second implementation on every short
 * combination of markup pieces. ReferenceFind is that second implementation, so a change to the
 * scanning rules has to be made in it as well as in CVXXml. The last test covers the number
 * reading built on top of the scan.
 */
#include "core/wizard/upnp/xml_scan.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace ox::upnp {
namespace {

TEST(CVXXml, FindsTheFirstElementOfTheNameAnywhere) {
  // A failing row expects empty content, since a failed scan must empty its output as well as
  // return kFail.
  struct Case {
    const char* what;
    const char* tag;
    const char* text;
    HResult hr;
    const char* content;
  } cases[] = {
      {"plain", "a", "<r><a>x</a></r>", kOk, "x"},
      {"case of the name does not matter", "URLBase", "<urlbase>http://b</URLBASE>", kOk,
       "http://b"},
      {"content as written, markup and entities kept", "d", "<d> <e>1</e> &amp; </d>", kOk,
       " <e>1</e> &amp; "},
      {"nested names count", "device", "<device><device>in</device>out</device>", kOk,
       "<device>in</device>out"},
      {"prefix is part of the name", "Body", "<s:Body>x</s:Body>", kFail, ""},
      {"prefixed name", "s:Body", "<s:Body a='1'>x</s:Body >", kOk, "x"},
      {"whole name only", "name", "<names>x</names><name>y</name>", kOk, "y"},
      {"empty content is missing", "a", "<a></a><a>later</a>", kFail, ""},
      {"empty-element tag is a start tag", "retval",
       "<retval/><name>n</name></retval>", kOk, "<name>n</name>"},
      {"empty-element tag with blank", "a", "<a /><b/></a>", kOk, "<b/>"},
      {"comments and declarations skipped", "a", "<?xml version='1.0'?><!-- c --><a>v</a>", kOk,
       "v"},
      {"end tag before its start fails", "a", "</a><a>v</a>", kFail, ""},
      {"no end tag", "a", "<a>v", kFail, ""},
      {"a '<' restarts the tag", "a", "<x <a>v</a>", kOk, "v"},
      {"blanks end the name", "a", "<a\r\n  x='1'>v</a\t>", kOk, "v"},
      {"a tag inside a comment is seen", "a", "<!-- <a>c</a> --><a>v</a>", kOk, "c"},
      {"'>' outside a tag ignored", "a", "> <a>v>w</a>", kOk, "v>w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts non-empty, so a scan that failed without touching content would be caught.
    std::string content = "before";
    EXPECT_EQ(CVXXml::GetText(c.tag, c.text, &content), c.hr);
    EXPECT_EQ(content, c.content);
  }
}

TEST(CVXXml, TheCursorWalksSiblingsAndStaysOnFailure) {
  const std::string list = "<service>1</service> <service><service>2</service></service><x/>";
  size_t cursor = 0;
  std::string content, attributes;
  ASSERT_EQ(CVXXml::FindElement("service", list, &cursor, &content), kOk);
  EXPECT_EQ(content, "1");
  // The first element takes 9 characters of start tag, 1 of content and 10 of end tag, so the
  // cursor stands at 20, just behind it.
  EXPECT_EQ(cursor, 20u);
  ASSERT_EQ(CVXXml::FindElement("service", list, &cursor, &content), kOk);
  // The inner end tag only closes the inner start, so the content runs to the outer one.
  EXPECT_EQ(content, "<service>2</service>");
  const size_t end = cursor;
  // Only "<x/>" is left. The cursor must stay where it was, while the content is emptied.
  EXPECT_EQ(CVXXml::FindElement("service", list, &cursor, &content), kFail);
  EXPECT_EQ(cursor, end);
  EXPECT_EQ(content, "");

  cursor = 0;
  ASSERT_EQ(CVXXml::FindElement("e", "<e  k=\"v\" j='w'/>x</e>", &cursor, &content, &attributes),
            kOk);
  // Just one blank is taken off behind the name, so the second of the two remains; the '/' of the
  // empty-element tag is gone.
  EXPECT_EQ(attributes, " k=\"v\" j='w'");
  // A cursor beyond the 8 characters of the text must be refused before anything is read.
  size_t past = 100;
  EXPECT_EQ(CVXXml::FindElement("e", "<e>x</e>", &past, &content), kFail);
}

// The scanner's rules read one character at a time, as plainly as they are
// written: what FindElement must answer.
HResult ReferenceFind(std::string_view tag, std::string_view text, size_t* cursor,
                      std::string* content, std::string* attributes) {
  content->clear();
  attributes->clear();
  if (tag.empty() || *cursor > text.size()) return kFail;
  size_t tagStart = std::string_view::npos, contentStart = 0;
  std::string_view contentAttributes;
  int depth = 0;
  for (size_t i = *cursor; i < text.size(); ++i) {
    if (text[i] == '<') {
      // A later '<' replaces the earlier one, so in "<x <a>" the tag that counts is "<a>".
      tagStart = i;
      continue;
    }
    if (text[i] != '>' || tagStart == std::string_view::npos) continue;
    const size_t thisTag = tagStart;
    // Forgetting the start makes a following '>' plain text, as in "<a>v>w</a>".
    tagStart = std::string_view::npos;
    std::string_view body = text.substr(thisTag + 1, i - thisTag - 1);
    if (body.empty() || body.front() == '!' || body.front() == '?') continue;
    const bool isEnd = body.front() == '/';
    if (isEnd) body.remove_prefix(1);
    // Only a start tag loses its closing '/'. An end tag keeps it, so "</a/>" has the name "a/"
    // and does not close "a".
    if (!isEnd && !body.empty() && body.back() == '/') body.remove_suffix(1);
    const size_t blank = body.find_first_of(" \t\r\n");
    // The name is cut at its first blank, so a tag such as "a b" can never match; the scanner
    // refuses it up front, with the same result.
    if (!EqualsNoCase(body.substr(0, blank), tag)) continue;
    if (!isEnd) {
      if (depth++ == 0) {
        contentStart = i + 1;
        contentAttributes = blank == std::string_view::npos ? "" : body.substr(blank + 1);
      }
      continue;
    }
    if (depth == 0) return kFail;
    // In "<a><a></a></a>" the depth is 2 at the first end tag, which is passed over, and 1 at the
    // second, which ends the element.
    if (depth-- > 1) continue;
    // In "<a></a>" the content would start at 3, where the end tag also starts: empty, so the scan
    // fails with the cursor unmoved.
    if (thisTag == contentStart) return kFail;
    content->assign(text.substr(contentStart, thisTag - contentStart));
    attributes->assign(contentAttributes);
    *cursor = i + 1;
    return kOk;
  }
  return kFail;
}

TEST(CVXXml, AnswersAsTheRulesReadCharacterByCharacterOnEveryShortText) {
  // Every text of up to four pieces of markup, walked element by element
  // from its start and from inside its first tag: the same elements,
  // attributes and cursors, and the same failures, copied or not.
  const std::string_view pieces[] = {"<a>", "</a>", "<a/>", "<A b>", "<", ">",  "b",
                                     "<!",  "<ab>", "</ab >", "<?a>", "</", "a/ >"};
  // With 13 pieces and up to four places there are 1 + 13 + 169 + 2197 + 28561 = 30941 texts; a
  // fifth place would make it about 13 times as many.
  const size_t kinds = std::size(pieces);
  size_t found = 0;
  for (size_t count = 0; count <= 4; ++count) {
    // One digit per place picks the piece there, so the digits count through all texts of this
    // length. For count 0 the only text is the empty one.
    std::vector<size_t> digits(count, 0);
    while (true) {
      std::string text;
      for (size_t d : digits) text += pieces[d];
      for (std::string_view tag : {"a", "ab", "a b"}) {
        // Starts 1 and 2 fall inside "<a>", where the scan meets a '>' whose '<' it never saw.
        for (size_t start : {size_t{0}, size_t{1}, size_t{2}}) {
          if (start > text.size()) continue;
          // Each of the three searches moves its own cursor, so a wrong step in one is not hidden
          // by the others.
          size_t cursor = start, expectedCursor = start, pieceCursor = start;
          std::string content, attributes, expectedContent, expectedAttributes;
          std::string_view contentPiece, attributesPiece;
          while (true) {
            const HResult expected = ReferenceFind(tag, text, &expectedCursor, &expectedContent,
                                                   &expectedAttributes);
            const HResult hr = CVXXml::FindElement(tag, text, &cursor, &content, &attributes);
            // The pieces are the copies' text.
            ASSERT_EQ(CVXXml::FindElement(tag, text, &pieceCursor, &contentPiece,
                                          &attributesPiece),
                      hr);
            ASSERT_EQ(pieceCursor, cursor);
            ASSERT_EQ(contentPiece, content);
            ASSERT_EQ(attributesPiece, attributes);
            ASSERT_EQ(hr, expected) << "'" << text << "', tag '" << tag << "' from " << start;
            ASSERT_EQ(cursor, expectedCursor) << "'" << text << "', tag '" << tag << "'";
            ASSERT_EQ(content, expectedContent) << "'" << text << "', tag '" << tag << "'";
            ASSERT_EQ(attributes, expectedAttributes) << "'" << text << "', tag '" << tag << "'";
            // Checked after the comparisons, so the cursor and the emptied outputs of a failed
            // search are compared too.
            if (hr != kOk) break;
            ++found;
          }
        }
      }
      size_t d = 0;
      // Adds one with carry, lowest place first: {12, 0} becomes {0, 1}. When every place
      // overflows, as from {12, 12}, d reaches count and this length is done.
      for (; d < count && ++digits[d] == kinds; ++d) digits[d] = 0;
      if (d == count) break;
    }
  }
  EXPECT_GT(found, 1000u);  // the texts hold elements, not only failures
}

TEST(CVXXml, GetIntReadsTheLeadingNumber) {
  int v = -7;
  EXPECT_EQ(CVXXml::GetInt("n", "<m>1</m>", &v), kFail);
  EXPECT_EQ(v, -7);  // untouched when missing
  // Text without digits, like "abc", gives kOk and 0: the element is there, so it is not missing.
  // 4000000000 becomes -294967296 as an int, and the saturated value has all 32 bits set, which is
  // -1.
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"<n>42</n>", 42},           {"<n> \r\n 7 </n>", 7},   {"<n>12abc</n>", 12},
      {"<n>abc</n>", 0},           {"<n>-5</n>", -5},        {"<n>+9</n>", 9},
      {"<n>4000000000</n>", int(4000000000u)},  // a 32-bit counter keeps its bits
      {"<n>99999999999999999999999</n>", -1},   // saturated at 2^32 - 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVXXml::GetInt("n", c.text, &v), kOk) << c.text;
    // v is not reset between rows, but each row expects another value than the one before it, so a
    // call that wrote nothing would fail here.
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace ox::upnp
