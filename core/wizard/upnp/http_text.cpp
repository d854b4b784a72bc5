/*
 * Splits and joins URLs, finds a value in raw header text, reads dotted IPv4 addresses and writes
 * HTTP requests. The functions share no state. CrackUrl and GetHeaderValue write their output only
 * once nothing can fail any more, so the caller's value survives an error. UrlParts from CrackUrl
 * can go to FormatUrlBase, whose text is a fitting base for MakeAbsoluteUrl.
 */
#include "core/wizard/upnp/http_text.h"

#include <cctype>

namespace ox::upnp {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

HResult CrackUrl(std::string_view url, UrlParts* out) {
  UrlParts parts;
  size_t hostStart = 0;
  const size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon + 1 < url.size() && url[colon + 1] == '/') {
    parts.scheme = std::string(url.substr(0, colon));
    // Clamped because substr throws when the start lies behind the end: in "http:/" the colon is
    // at 4, and 7 becomes 6, which leaves an empty host.
    hostStart = colon + 3 < url.size() ? colon + 3 : url.size();
  } else {
    parts.scheme = "http";
  }
  size_t hostEnd = url.find('/', hostStart);
  if (hostEnd == std::string_view::npos) hostEnd = url.size();
  const std::string_view hostPart = url.substr(hostStart, hostEnd - hostStart);
  const size_t portColon = hostPart.find(':');
  if (portColon != std::string_view::npos) {
    parts.host = std::string(hostPart.substr(0, portColon));
    const std::string_view digits = hostPart.substr(portColon + 1);
    // Five digits at most keep port within an int. Leading zeros count, so 00080 gives 80 but
    // 000080 is refused.
    if (digits.empty() || digits.size() > 5) return kInvalidArg;
    int port = 0;
    for (char c : digits) {
      if (!IsDigit(c)) return kInvalidArg;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return kInvalidArg;
    parts.port = port;
  } else {
    parts.host = std::string(hostPart);
    parts.port = EqualsNoCase(parts.scheme, "https") ? 443 : 80;
  }
  parts.path = std::string(url.substr(hostEnd));
  *out = std::move(parts);
  return kOk;
}

bool HasScheme(std::string_view url) {
  if (url.empty() || !IsAlpha(url[0])) return false;
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    // The first colon decides, so "mailto:x" has no scheme in this sense.
    if (c == ':') return url.substr(i).starts_with("://");
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string MakeAbsoluteUrl(std::string_view base, std::string_view url) {
  if (HasScheme(url)) return std::string(url);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  if (!url.empty() && url.front() == '/') url.remove_prefix(1);
  out += url;
  return out;
}

std::string FormatUrlBase(const UrlParts& parts) {
  return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
}

HResult GetHeaderValue(std::string_view name, std::string_view text, std::string* value) {
  // An empty name would be found at position 0 and yield the first line as its value.
  if (name.empty()) return kFail;
  // The search is on lower-case copies; ASCII lowering keeps every byte
  // where it was, so positions carry over to the text as given.
  auto lowered = [](std::string_view s) {
    std::string l(s);
    for (char& c : l) c = LowerAscii(c);
    return l;
  };
  const std::string hay = lowered(text);
  const size_t at = hay.find(lowered(name));
  if (at == std::string::npos) return kFail;
  size_t start = at + name.size();
  while (start < text.size() && text[start] == ' ') ++start;
  const size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) return kFail;
  *value = std::string(text.substr(start, end - start));
  return kOk;
}

std::optional<uint32_t> ParseIPv4Literal(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t n = 0;
    uint32_t value = 0;
    while (n < text.size() && IsDigit(text[n])) {
      value = value * 10 + uint32_t(text[n] - '0');
      // The fourth digit is refused at once, so value cannot overflow.
      if (++n > 3) return std::nullopt;
    }
    // No leading zeros: other readers take "010" as octal.
    if (n == 0 || value > 255 || (n > 1 && text[0] == '0')) return std::nullopt;
    text.remove_prefix(n);
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string FormatHttpRequest(const HttpRequest& request) {
  std::string out = request.method + " " + (request.path.empty() ? "/" : request.path) +
                    " HTTP/1.1\r\nHost: " + request.host;
  if (request.port != 80) out += ":" + std::to_string(request.port);
  out += "\r\nUser-Agent: ";
  out += kUserAgent;
  out += "\r\n";
  // The flag decides, not the size: an empty body with hasBody set still sends "Content-Length:
  // 0".
  if (request.hasBody) {
    out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    out += "Content-Type: " + request.contentType + "\r\n";
  }
  // Each of these lines must bring its own CR LF; otherwise the one added next would merely end
  // the last of them, and the empty line before the body would be missing.
  out += request.extraHeaders;
  out += "\r\n";
  if (request.hasBody) out += request.body;
  return out;
}

}  // namespace ox::upnp
