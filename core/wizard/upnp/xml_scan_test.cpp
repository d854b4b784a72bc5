#include "core/wizard/upnp/xml_scan.h"

#include <gtest/gtest.h>

namespace ox::upnp {
namespace {

TEST(CVXXml, FindsTheFirstElementOfTheNameAnywhere) {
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
  EXPECT_EQ(cursor, 20u);
  ASSERT_EQ(CVXXml::FindElement("service", list, &cursor, &content), kOk);
  EXPECT_EQ(content, "<service>2</service>");
  const size_t end = cursor;
  EXPECT_EQ(CVXXml::FindElement("service", list, &cursor, &content), kFail);
  EXPECT_EQ(cursor, end);
  EXPECT_EQ(content, "");

  cursor = 0;
  ASSERT_EQ(CVXXml::FindElement("e", "<e  k=\"v\" j='w'/>x</e>", &cursor, &content, &attributes),
            kOk);
  EXPECT_EQ(attributes, " k=\"v\" j='w'");
  size_t past = 100;
  EXPECT_EQ(CVXXml::FindElement("e", "<e>x</e>", &past, &content), kFail);
}

TEST(CVXXml, GetIntReadsTheLeadingNumber) {
  int v = -7;
  EXPECT_EQ(CVXXml::GetInt("n", "<m>1</m>", &v), kFail);
  EXPECT_EQ(v, -7);  // untouched when missing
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
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace ox::upnp
