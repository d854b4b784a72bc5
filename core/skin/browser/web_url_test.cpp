/*
 * Checks the two URL helpers of the browser control through tables of input and expected result.
 * AddAntiCacheParameter must put its number into the query, before any fragment, and hand back the
 * input unchanged when it cannot be split or would grow too long. IsAccountServicePage must
 * compare the parsed scheme and host of a page with those of the service, not search the page's
 * text for the host name.
 */
#include "core/skin/browser/web_url.h"

#include <gtest/gtest.h>

#include <string>

namespace ox {
namespace {

// Cuts each UTF-16 unit to one char so that gtest prints failures as readable text; it suits these
// cases because their URLs are plain ASCII.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(WebUrlTest, AntiCacheParameterJoinsTheQuery) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"https://account.example.com/wizard", u"https://account.example.com/wizard?rnd_param=42"},
      {u"https://account.example.com/wizard?lang=en&x=1",
       u"https://account.example.com/wizard?lang=en&x=1&rnd_param=42"},
      {u"http://a.example.com/p?#top", u"http://a.example.com/p?rnd_param=42#top"},
      {u"http://a.example.com:8080/p?q=1#top", u"http://a.example.com:8080/p?q=1&rnd_param=42#top"},
      {u"http://a.example.com", u"http://a.example.com?rnd_param=42"},
      {u"a.example.com/page", u"http://a.example.com/page?rnd_param=42"},  // http assumed
      {u"http:///nohost", u"http:///nohost"},  // cannot be split: as it was
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(AddAntiCacheParameter(c.in, 42)), Narrow(c.out));
  EXPECT_EQ(Narrow(AddAntiCacheParameter(u"http://h/?a=1", -7)), "http://h/?a=1&rnd_param=-7");
}

TEST(WebUrlTest, AntiCacheParameterNeverMakesAnOverlongUrl) {
  // A query that would pass 2048 characters stays as it was.
  std::u16string longQuery = u"http://h/p?" + std::u16string(2040, u'q');
  EXPECT_EQ(AddAntiCacheParameter(longQuery, 1), longQuery);
  // Just short enough.
  std::u16string base = u"http://h/p?";
  // The base has 11 characters and "&rnd_param=1" has 12, so 2025 times q brings the result to
  // exactly 2048, the longest length still accepted.
  std::u16string fits = base + std::u16string(2048 - base.size() - 12, u'q');
  EXPECT_EQ(AddAntiCacheParameter(fits, 1).size(), 2048u);
  // The query fits but the whole URL would not.
  std::u16string longPath = u"http://h/" + std::u16string(2040, u'p');
  // The path alone makes 9 + 2040 = 2049 characters, so the limit has to be tested on the whole
  // URL too.
  EXPECT_EQ(AddAntiCacheParameter(longPath, 1), longPath);
}

TEST(WebUrlTest, OnlyPagesOfTheAccountServicesSchemeAndHostAreAnswered) {
  const std::u16string service = u"https://account.example.com/wizard/client?x=1";
  struct Case {
    std::u16string page;
    bool answered;
  } cases[] = {
      {u"https://account.example.com/wizard/client?x=1", true},
      {u"https://ACCOUNT.example.com/other/page.html#a", true},
      {u"HTTPS://account.example.com:443/", true},
      {u"https://user@account.example.com/", true},
      {u"http://account.example.com/wizard", false},  // another scheme
      {u"https://evil.example.net/", false},
      {u"https://account.example.com.evil.net/", false},
      {u"https://evil.net/account.example.com/", false},
      {u"https://account.example.com@evil.net/", false},
      {u"https://evil.net\\@account.example.com/", false},
      {u"https://evil.net?account.example.com", false},
      {u"https://evil.net#account.example.com", false},
      {u"file:///C:/account.example.com/page.htm", false},
      {u"about:blank", false},
      {u"account.example.com/wizard", false},  // no scheme: not a page
      {u"", false},
      {u"javascript://account.example.com/%0aalert(1)", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAccountServicePage(c.page, service), c.answered) << Narrow(c.page);
  // Without a service address no page is answered, and two equal file URLs do not match either, as
  // they have no host.
  EXPECT_FALSE(IsAccountServicePage(u"https://account.example.com/", u""));
  EXPECT_FALSE(IsAccountServicePage(u"file:///C:/x", u"file:///C:/x"));
}

}  // namespace
}  // namespace ox
