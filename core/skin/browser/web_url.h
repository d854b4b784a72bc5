// What the web browser host decides about URLs, apart from the browser:
// the anti-cache parameter added to the account pages' address, and
// whether a page comes from the account service.
//
// Portable: texts are UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace ox {

// The parts of a URL the host looks at. A URL without "://" is taken as
// an http address of the host it starts with.
struct WebUrlParts {
  std::u16string scheme;     // lower case
  std::u16string authority;  // user info, host and port as written
  std::u16string host;       // lower case, without user info and port
  std::u16string path;       // from the first "/" (or empty)
  std::u16string query;      // after "?", without it; hasQuery tells an empty one apart
  bool hasQuery = false;
  std::u16string fragment;  // from "#" on, with it
};

// Splits url; false when it has no host. A backslash counts as a slash,
// as browsers read it.
bool SplitWebUrl(std::u16string_view url, WebUrlParts* parts);

// The longest URL and query the host builds.
inline constexpr size_t kMaxWebUrl = 2048;

// url with "rnd_param=<number>" added to its query ("?" or "&"); the URL
// as given when it cannot be split or when the query or the whole URL
// would grow beyond kMaxWebUrl characters.
std::u16string AddAntiCacheParameter(std::u16string_view url, int number);

// True when page has the scheme and the host of service (letter case
// ignored; both http or https; user info, port, path and query do not
// count).
bool IsAccountServicePage(std::u16string_view page, std::u16string_view service);

}  // namespace ox
