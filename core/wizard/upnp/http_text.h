// The texts of the UPnP client's HTTP side without I/O: URLs split and made
// absolute, header values found in an SSDP reply, the request head written.
// Texts are bytes as they travel (UTF-8 or ASCII).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/wizard/upnp/upnp_types.h"

namespace ox::upnp {

struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string path;  // from the '/' that ends the host, empty when none
};

// Splits a URL. The scheme is the text before the first ':' when a '/'
// follows that colon (the host then starts behind "://"), else "http" and
// the host starts at the beginning. The host part ends at the next '/'. A
// ':' inside it separates the port, which must be a decimal number from 1 to
// 65535 (E_INVALIDARG otherwise); without one the port is 443 for https (any
// case) and 80 for anything else.
//   "http://192.168.1.1:5431/a/b" -> http, 192.168.1.1, 5431, "/a/b"
//   "10.0.0.1/x"                  -> http, 10.0.0.1, 80, "/x"
HResult CrackUrl(std::string_view url, UrlParts* out);

// True when the text starts with a scheme (a letter, then letters, digits,
// '+', '-' or '.') followed by "://".
bool HasScheme(std::string_view url);

// A URL of a description made absolute: one with a scheme stays as it is;
// otherwise the base, a '/' when the base is not empty and does not end in
// one, and the URL without one leading '/'.
std::string MakeAbsoluteUrl(std::string_view base, std::string_view url);

// "scheme://host:port" (the port always written).
std::string FormatUrlBase(const UrlParts& parts);

// The value of a header line in a raw message (an SSDP reply). The name,
// colon included ("LOCATION:"), is found anywhere in the text without
// regard to case (its first occurrence counts); blanks behind it are
// skipped; the value runs to the next CR or LF and is returned as written.
// E_FAIL when the name is missing or no line end follows it (also for an
// empty value); a name directly followed by its line end gives "" and S_OK.
HResult GetHeaderValue(std::string_view name, std::string_view text, std::string* value);

// "a.b.c.d", four decimal parts of 1 to 3 digits each at most 255, without
// leading zeros, and nothing else; the address in host byte order.
std::optional<uint32_t> ParseIPv4Literal(std::string_view text);

// The User-Agent of our requests.
inline constexpr char kUserAgent[] = "Ostrelbox-UPnP/1.0";

struct HttpRequest {
  std::string method;        // "GET" or "POST"
  std::string host;
  int port = 80;
  std::string path;          // "/" when empty
  std::string contentType;   // with the body only
  std::string extraHeaders;  // whole lines, each ending in CR LF
  std::string body;
  bool hasBody = false;
};

// The request as sent: request line (HTTP/1.1), Host (":port" only when the
// port is not 80), User-Agent, Content-Length and Content-Type when there is
// a body, the extra lines, an empty line, then the body.
std::string FormatHttpRequest(const HttpRequest& request);

}  // namespace ox::upnp
