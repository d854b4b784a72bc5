/*
 * Checks the URL, header and request helpers on inputs with known results, and
 * CheckGatewayControlEndpoint from gateway.h along with them. The loops name the current row
 * through SCOPED_TRACE or in the failure message, so a failure shows which input caused it. Where
 * a refused call has an output parameter, the test fills it beforehand and expects it back
 * unchanged, which makes that behaviour part of the contract.
 */
#include "core/wizard/upnp/http_text.h"

#include <gtest/gtest.h>

#include "core/wizard/upnp/gateway.h"

namespace ox::upnp {
namespace {

// The scheme comes back as written, while its comparison ignores case: HTTPS stays in capitals and
// still gets 443. Port 00080 shows that leading zeros are fine within five digits.
TEST(CrackUrl, SplitsSchemeHostPortAndPath) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://192.168.1.1:5431/a/b", "http", "192.168.1.1", 5431, "/a/b"},
      {"10.0.0.1/x", "http", "10.0.0.1", 80, "/x"},           // no scheme
      {"10.0.0.1:5000/x", "http", "10.0.0.1", 5000, "/x"},    // colon not followed by '/'
      {"https://router/ctl", "https", "router", 443, "/ctl"},
      {"HTTPS://router", "HTTPS", "router", 443, ""},          // any case, no path
      {"ftp://h:21", "ftp", "h", 21, ""},
      {"http://h:65535/", "http", "h", 65535, "/"},
      {"http://h:00080/p", "http", "h", 80, "/p"},
      {"http:/", "http", "", 80, ""},                          // nothing behind "://"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlParts p;
    ASSERT_EQ(CrackUrl(c.url, &p), kOk);
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.path, c.path);
  }
}

// The rows fail for different reasons: 0 and 65536 are out of range, 99999999999 has more than
// five digits, one port is empty, and x, the minus sign and the blank are no digits. In "[::1]:80"
// the first colon already counts as the one before the port, which leaves ":1]:80", too long at
// six characters.
TEST(CrackUrl, RefusesPortsOutsideOneTo65535) {
  for (const char* url : {"http://h:0/", "http://h:65536/", "http://h:99999999999/",
                          "http://h:/x", "http://h:8x/", "http://h:-1/", "http://[::1]:80/",
                          "http://h: 80/"}) {
    SCOPED_TRACE(url);
    UrlParts p;
    p.host = "untouched";
    EXPECT_EQ(CrackUrl(url, &p), kInvalidArg);
    EXPECT_EQ(p.host, "untouched");
  }
}

// "1http" starts with a digit, "a b" holds a blank and "mailto:" lacks the "//", so these three go
// behind the base. With an empty base no '/' is added, and the URL still loses its own.
TEST(Urls, AnySchemeMakesAUrlAbsolute) {
  struct Case {
    const char* base;
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://10.0.0.1:80", "/scpd.xml", "http://10.0.0.1:80/scpd.xml"},
      {"http://10.0.0.1:80", "scpd.xml", "http://10.0.0.1:80/scpd.xml"},
      {"http://10.0.0.1:80/", "/scpd.xml", "http://10.0.0.1:80/scpd.xml"},
      {"http://10.0.0.1:80/base/", "x/y.xml", "http://10.0.0.1:80/base/x/y.xml"},
      // One leading '/' goes, even against a base with a path (not RFC 3986).
      {"http://10.0.0.1:80/base", "/y.xml", "http://10.0.0.1:80/base/y.xml"},
      {"", "/y.xml", "y.xml"},
      {"http://b", "HTTP://other:1/x", "HTTP://other:1/x"},
      // The literal rule knew only "http://": these were glued to the base.
      {"http://b", "https://other/x", "https://other/x"},
      {"http://b", "ftp://other/x", "ftp://other/x"},
      {"http://b", "svc+x.1-a://o", "svc+x.1-a://o"},
      // Not a scheme: glued.
      {"http://b", "1http://o", "http://b/1http://o"},
      {"http://b", "a b://o", "http://b/a b://o"},
      {"http://b", "mailto:x", "http://b/mailto:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.url);
    EXPECT_EQ(MakeAbsoluteUrl(c.base, c.url), c.expected);
  }
  UrlParts p;
  // The URL names no port, yet the base must show the default 80.
  ASSERT_EQ(CrackUrl("http://192.168.0.1/desc.xml", &p), kOk);
  EXPECT_EQ(FormatUrlBase(p), "http://192.168.0.1:80");
}

TEST(GetHeaderValue, FindsTheNameAnywhereWithoutRegardToCase) {
  // The last line has no line end, which the X-Last row needs. "ST:" is also found within
  // "X-Last:", but the st line stands earlier and so gives the value.
  const std::string reply =
      "HTTP/1.1 200 OK\r\nCache-Control: max-age=1800\r\nEXT:\r\nLocation:   "
      "http://10.0.0.1:5431/Desc.xml\r\nSERVER: Linux UPnP/1.0\r\nst:upnp:rootdevice\r\n"
      "X-Last: tail";
  struct Case {
    const char* name;
    HResult hr;
    const char* value;
  } cases[] = {
      {"LOCATION:", kOk, "http://10.0.0.1:5431/Desc.xml"},  // value as written, blanks skipped
      {"EXT:", kOk, ""},                                      // nothing but the line end
      {"cache-control:", kOk, "max-age=1800"},
      {"ST:", kOk, "upnp:rootdevice"},
      {"X-Last:", kFail, ""},                                 // no line end behind it
      {"USN:", kFail, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string v = "before";
    EXPECT_EQ(GetHeaderValue(c.name, reply, &v), c.hr);
    if (c.hr == kOk) EXPECT_EQ(v, c.value);
    else EXPECT_EQ(v, "before");
  }
  // Only blanks are skipped; the first occurrence counts, inside another
  // name too.
  std::string v;
  // "HOST:" contains "ST:" from its third letter on, so the value comes from that line and not
  // from the real ST header.
  ASSERT_EQ(GetHeaderValue("ST:", "HOST: 1.2.3.4\r\nST: x\r\n", &v), kOk);
  EXPECT_EQ(v, "1.2.3.4");
  // A tab is not skipped and stays in the value; an LF alone is enough to end the line.
  ASSERT_EQ(GetHeaderValue("A:", "A:\tv\n", &v), kOk);
  EXPECT_EQ(v, "\tv");
}

TEST(ParseIPv4Literal, AcceptsOnlyFourDecimalParts) {
  // 192, 168, 1 and 254 are C0, A8, 01 and FE, with the first part on top.
  EXPECT_EQ(ParseIPv4Literal("192.168.1.254"), 0xC0A801FEu);
  EXPECT_EQ(ParseIPv4Literal("0.0.0.0"), 0u);
  // "0x1" ends its first part at the x, where a dot must stand; "1..3.4" has a part without
  // digits; "1.2.3.0004" has one digit too many; a trailing blank or fifth part is left over after
  // the fourth.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4",
                          "0x1.2.3.4", "1..3.4", "1.2.3.0004", "010.1.1.1", "router", "1.2.3.-4"})
    EXPECT_FALSE(ParseIPv4Literal(bad)) << bad;
}

TEST(FormatHttpRequest, WritesTheHeadAsTheRouterSeesIt) {
  // The values follow the order of the members in HttpRequest; a member added in between would
  // shift them.
  HttpRequest get{"GET", "10.0.0.1", 80, "/desc.xml", "", "", "", false};
  EXPECT_EQ(FormatHttpRequest(get),
            "GET /desc.xml HTTP/1.1\r\nHost: 10.0.0.1\r\nUser-Agent: Ostrelbox-UPnP/1.0\r\n\r\n");
  // Host carries the port because it is not 80, and the length of 4 counts the bytes of "<x/>".
  HttpRequest post{"POST", "10.0.0.1", 5431, "/ctl", "text/xml; charset=\"utf-8\"",
                   "SOAPACTION: \"a#b\"\r\n", "<x/>", true};
  EXPECT_EQ(FormatHttpRequest(post),
            "POST /ctl HTTP/1.1\r\nHost: 10.0.0.1:5431\r\nUser-Agent: Ostrelbox-UPnP/1.0\r\n"
            "Content-Length: 4\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
            "SOAPACTION: \"a#b\"\r\n\r\n<x/>");
  HttpRequest root{"GET", "h", 80, "", "", "", "", false};
  // 16 is the length of the request line with its CR LF; the empty path must be sent as "/".
  EXPECT_EQ(FormatHttpRequest(root).substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST(GatewayControlEndpoint, OnlyTheGatewayLiteralWithAWholePath) {
  const uint32_t gw = 0x0A630002;  // 10.99.0.2
  GatewayControlEndpoint e;
  ASSERT_EQ(CheckGatewayControlEndpoint(gw, "10.99.0.2", 5431, "/ctl/IPConn", &e), kOk);
  EXPECT_EQ(e.address, gw);
  EXPECT_EQ(e.port, 5431);
  EXPECT_EQ(e.path, "/ctl/IPConn");

  // One '/' and 126 letters make 127 bytes, which must pass uncut; the same path with one byte
  // more stands among the refused rows.
  const std::string path127 = "/" + std::string(126, 'p');
  ASSERT_EQ(CheckGatewayControlEndpoint(gw, "10.99.0.2", 80, path127, &e), kOk);
  EXPECT_EQ(e.path, path127);

  // The path with the zero byte is built with its length of 4, since from the literal alone the
  // string would end after "/a".
  struct Case {
    const char* why;
    std::string host;
    int port;
    std::string path;
  } refused[] = {
      {"another sender's address", "10.99.0.3", 80, "/ctl"},
      {"a host name, even one that would resolve to the gateway", "router.lan", 80, "/ctl"},
      {"not a strict literal", "010.99.0.2", 80, "/ctl"},
      {"a 128-byte path is not cut to 127", "10.99.0.2", 80, path127 + "x"},
      {"a zero byte would cut the path", "10.99.0.2", 80, std::string("/a\0b", 4)},
      {"port 0", "10.99.0.2", 0, "/ctl"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    // Filled first, so that a refusal that still wrote to the output would show.
    GatewayControlEndpoint untouched;
    untouched.path = "before";
    EXPECT_EQ(CheckGatewayControlEndpoint(gw, c.host, c.port, c.path, &untouched), kFail);
    EXPECT_EQ(untouched.path, "before");
  }
}

}  // namespace
}  // namespace ox::upnp
