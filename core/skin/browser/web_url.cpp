/*
 * Splits UTF-16 web addresses into parts and builds two operations on that split: adding a number
 * to the query, and comparing the scheme and host of two addresses. Both callers work on the
 * normalised copy the splitter fills in, where backslashes have become slashes and scheme and host
 * are lower case. No state is kept between calls.
 */
#include "core/skin/browser/web_url.h"

#include <string>

namespace ox {
namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerAscii(c);
  return out;
}

bool IsSchemeChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'+' || c == u'-' || c == u'.';
}

}  // namespace

// Works on its own copy and fills parts only on success, so a false return leaves the caller's
// struct untouched; parts may be null.
bool SplitWebUrl(std::u16string_view url, WebUrlParts* parts) {
  WebUrlParts p;
  std::u16string text(url);
  for (char16_t& c : text)
    if (c == u'\\') c = u'/';
  size_t rest = 0;
  size_t sep = text.find(u"://");
  bool schemeOk = sep != std::u16string::npos && sep > 0;
  for (size_t i = 0; schemeOk && i < sep; ++i) schemeOk = IsSchemeChar(text[i]);
  if (schemeOk) {
    p.scheme = Lower(std::u16string_view(text).substr(0, sep));
    rest = sep + 3;
  } else {
    p.scheme = u"http";
  }
  size_t authorityEnd = text.find_first_of(u"/?#", rest);
  if (authorityEnd == std::u16string::npos) authorityEnd = text.size();
  p.authority = text.substr(rest, authorityEnd - rest);
  std::u16string_view host = p.authority;
  // The last "@" ends the user info, so "u@a@b:80" gives host "b".
  size_t at = host.rfind(u'@');
  if (at != std::u16string_view::npos) host.remove_prefix(at + 1);
  // A bracketed IPv6 host has colons of its own: "[::1]:80" must give "[::1]".
  if (!host.empty() && host.front() == u'[') {
    size_t close = host.find(u']');
    if (close == std::u16string_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    size_t colon = host.find(u':');
    if (colon != std::u16string_view::npos) host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  p.host = Lower(host);
  // The fragment is cut off before the query is sought, so "/a#b?c" has no query.
  size_t fragment = text.find(u'#', authorityEnd);
  std::u16string beforeFragment = text.substr(authorityEnd, fragment == std::u16string::npos
                                                                ? std::u16string::npos
                                                                : fragment - authorityEnd);
  if (fragment != std::u16string::npos) p.fragment = text.substr(fragment);
  size_t query = beforeFragment.find(u'?');
  if (query != std::u16string::npos) {
    p.hasQuery = true;
    p.query = beforeFragment.substr(query + 1);
    beforeFragment.resize(query);
  }
  p.path = beforeFragment;
  if (parts) *parts = std::move(p);
  return true;
}

std::u16string AddAntiCacheParameter(std::u16string_view url, int number) {
  WebUrlParts p;
  if (!SplitWebUrl(url, &p)) return std::u16string(url);
  std::u16string parameter = u"rnd_param=";
  std::string digits = std::to_string(number);
  parameter.append(digits.begin(), digits.end());
  std::u16string query = p.hasQuery && !p.query.empty() ? p.query + u"&" + parameter : parameter;
  if (query.size() > kMaxWebUrl) return std::u16string(url);
  std::u16string out = p.scheme + u"://" + p.authority + p.path + u"?" + query + p.fragment;
  if (out.size() > kMaxWebUrl) return std::u16string(url);
  return out;
}

bool IsAccountServicePage(std::u16string_view page, std::u16string_view service) {
  WebUrlParts a, b;
  // Only addresses that name their scheme: a bare text is no page.
  if (page.find(u"://") == std::u16string_view::npos ||
      service.find(u"://") == std::u16string_view::npos) {
    return false;
  }
  if (!SplitWebUrl(page, &a) || !SplitWebUrl(service, &b)) return false;
  // Testing one scheme is enough, as the next line requires both to be equal.
  if (a.scheme != u"http" && a.scheme != u"https") return false;
  return a.scheme == b.scheme && a.host == b.host;
}

}  // namespace ox
