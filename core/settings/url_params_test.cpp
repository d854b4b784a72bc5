/*
 * Runs AddUrlParameter over a table of addresses and compares both the return value and the
 * address left behind. The rows cover setting, replacing, appending and removing a parameter, and
 * the refused inputs.
 */
#include "core/settings/url_params.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

TEST(AddUrlParameterTest, Cases) {
  struct Case {
    const char16_t* url;
    const char16_t* name;
    const char16_t* value;
    bool ok;
    // For a row with ok false this equals url, which shows that a refused call leaves the address
    // untouched.
    const char16_t* result;
  } cases[] = {
      {u"HTTP://Example.COM/Page", u"ProdID", u"ABC", true, u"http://example.com/page?prodid=abc"},
      {u"http://h/p?", u"a", u"1", true, u"http://h/p?a=1"},
      {u"http://h/p?prodid=old&x=1", u"ProdID", u"new", true, u"http://h/p?prodid=new&x=1"},
      {u"http://h/p?x=1", u"ProdID", u"A B C", true, u"http://h/p?x=1&prodid=abc"},
      {u"http://h/p?a=1&b=2&c=3", u"b", u"", true, u"http://h/p?a=1&c=3"},
      {u"http://h/p", u"b", u"", false, u"http://h/p"},
      {u"http://h/p?a=1", u"b", u"", false, u"http://h/p?a=1"},
      // A name inside another parameter's name or value is not that parameter.
      {u"http://h/p?myversion=2&q=version", u"Version", u"1.5", true,
       u"http://h/p?myversion=2&q=version&version=1.5"},
      {u"", u"a", u"1", false, u""},
      {u"http://h/p", u"", u"1", false, u"http://h/p"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, since the function edits its argument in place.
    std::u16string url = c.url;
    EXPECT_EQ(AddUrlParameter(url, c.name, c.value), c.ok);
    EXPECT_EQ(url, c.result);
  }
}

}  // namespace
}  // namespace ox
