/*
 * Rewrites one query parameter of an address held as text. The address is lower-cased and split
 * after the first '?', FindParameter locates the name in the query part, and the pieces are joined
 * again. The caller's url is written only on the paths that return true.
 */
#include "core/settings/url_params.h"

namespace ox {
namespace {

// Only A to Z change; other letters keep their case.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// The position of "name=" as a whole parameter of query, or npos.
size_t FindParameter(const std::u16string& query, const std::u16string& name) {
  size_t pos = 0;
  while ((pos = query.find(name, pos)) != std::u16string::npos) {
    bool starts = pos == 0 || query[pos - 1] == u'&';
    size_t after = pos + name.size();
    if (starts && after < query.size() && query[after] == u'=') return pos;
    // A hit inside another name or a value is passed over by one character: in
    // "myversion=2&q=version" neither "version" counts.
    ++pos;
  }
  return std::u16string::npos;
}

}  // namespace

bool AddUrlParameter(std::u16string& url, std::u16string_view name_in, std::u16string_view value_in) {
  if (name_in.empty() || url.empty()) return false;
  const std::u16string name = Lower(name_in);
  std::u16string value;
  for (char16_t c : Lower(value_in)) {
    if (c != u' ') value.push_back(c);
  }
  std::u16string work = Lower(url);
  size_t mark = work.find(u'?');
  if (mark == std::u16string::npos) {
    if (value.empty()) return false;
    url = work + u"?" + name + u"=" + value;
    return true;
  }
  std::u16string head = work.substr(0, mark + 1);
  std::u16string query = work.substr(mark + 1);
  size_t p = FindParameter(query, name);
  if (p == std::u16string::npos) {
    if (value.empty()) return false;
    query += (query.empty() ? u"" : u"&") + name + u"=" + value;
  } else {
    size_t amp = query.find(u'&', p);
    if (!value.empty()) {
      std::u16string rest = amp == std::u16string::npos ? u"" : query.substr(amp);
      // For "prodid=old&x=1" this keeps "prodid=", puts in "new" and appends "&x=1".
      query = query.substr(0, p + name.size() + 1) + value + rest;
    } else {
      // The '&' after the parameter goes with it: "a=1&b=2&c=3" without b is "a=1&" + "c=3".
      std::u16string rest = amp == std::u16string::npos ? u"" : query.substr(amp + 1);
      query = query.substr(0, p) + rest;
    }
  }
  url = head + query;
  return true;
}

}  // namespace ox
