// The HTTP transport against the fake router (tests/peers/router.py) on
// 127.0.0.2: what it sends, what it follows and what it refuses.
#include "core/wizard/upnp/vx_http.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <thread>

#include "framework/text/format.h"
#include "core/wizard/upnp/router_peer_fixture.h"

namespace ox {
namespace {

// dotted must be a valid IPv4 literal. inet_pton leaves the bytes in network order, the form
// CreateVXHttp takes for its local address.
DWORD Address(const char* dotted) {
  in_addr a;
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

class VXHttpTest : public RouterPeerTest {
 protected:
  std::wstring WUrl(const std::string& path) const { return Utf8ToWide(Url(path)); }
  // The check is an EXPECT because an ASSERT can only stand in a function that returns void.
  ComPtr<IVXHttp> Make(DWORD local = 0xFFFFFFFF) {
    ComPtr<IVXHttp> http;
    EXPECT_EQ(CreateVXHttp(http.Put(), local), S_OK);
    return http;
  }
  int Status(IVXHttp* http) {
    int s = 0;
    http->GetStatus(&s);
    return s;
  }
  // The records come from the peer's log, so the tests judge what arrived there and not what the
  // client reports about itself.
  Records Requests(const std::string& kind = "GET") { return Log(kind); }
};

TEST_F(VXHttpTest, GetSendsTheHeadAndReadsEveryBodyForm) {
  ComPtr<IVXHttp> http = Make();
  // -5 is neither the 0 expected here nor the -1 of a failed request, so a GetStatus that wrote
  // nothing would be noticed.
  int status = -5;
  http->GetStatus(&status);
  EXPECT_EQ(status, 0);  // before any request
  std::wstring plain, chunked, toClose;
  ASSERT_EQ(http->Get(WUrl("/d/igd").c_str(), &plain), S_OK);
  EXPECT_EQ(Status(http.Get()), 200);
  EXPECT_NE(plain.find(L"<friendlyName>Fake Router</friendlyName>"), std::wstring::npos);
  // The same description is fetched by two more paths. Both texts must equal the plain one, so
  // framing left in a body, or a missing tail, shows up as a difference.
  ASSERT_EQ(http->Get(WUrl("/chunked/d/igd").c_str(), &chunked), S_OK);
  ASSERT_EQ(http->Get(WUrl("/toclose/d/igd").c_str(), &toClose), S_OK);
  EXPECT_EQ(chunked, plain);
  EXPECT_EQ(toClose, plain);

  const auto gets = Requests();
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[0].at("host"), "127.0.0.2:" + std::to_string(port_));
  EXPECT_EQ(gets[0].at("ua"), "Ostrelbox-UPnP/1.0");
}

TEST_F(VXHttpTest, AnythingButTwoHundredFailsWithItsBody) {
  ComPtr<IVXHttp> http = Make();
  std::wstring body;
  EXPECT_EQ(http->Get(WUrl("/status/404").c_str(), &body), E_FAIL);
  EXPECT_EQ(Status(http.Get()), 404);
  EXPECT_EQ(body, L"<html>status page</html>");

  // Nobody listens on port 1: a transport failure, no status.
  EXPECT_EQ(http->Get(L"http://127.0.0.2:1/d/igd", &body), E_FAIL);
  EXPECT_EQ(Status(http.Get()), -1);
  // body still held the 404 page of the call before; the empty text proves that a transport
  // failure clears it.
  EXPECT_EQ(body, L"");
}

TEST_F(VXHttpTest, AtMostFiveRedirectionsAndOnlyToHttp) {
  ComPtr<IVXHttp> http = Make();
  std::wstring body;
  // The peer counts the number in the path down: /redirect/5 to /redirect/1 are five redirections,
  // and /d/igd is the sixth request.
  ASSERT_EQ(http->Get(WUrl("/redirect/5/d/igd").c_str(), &body), S_OK);
  EXPECT_EQ(Requests().size(), 6u);
  EXPECT_NE(body.find(L"Fake Router"), std::wstring::npos);

  // Empties the peer's log. Without this the six requests above would be counted again below.
  test::PeerCommand(ctl_, "reset");
  EXPECT_EQ(http->Get(WUrl("/redirect/6/d/igd").c_str(), &body), E_FAIL);
  // The sixth redirection is not followed: /redirect/1 is the last request.
  const auto gets = Requests();
  ASSERT_EQ(gets.size(), 6u);
  EXPECT_EQ(gets.back().at("path"), "/redirect/1/d/igd");

  test::PeerCommand(ctl_, "reset");
  EXPECT_EQ(http->Get(WUrl("/redirect-https/d/igd").c_str(), &body), E_FAIL);
  EXPECT_EQ(Requests().size(), 1u);
  // There is no reset before this call, so a count that stays at 1 shows that the ftp URL caused
  // no request at all.
  EXPECT_EQ(http->Get(L"ftp://127.0.0.2/d/igd", &body), E_FAIL);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(VXHttpTest, BodiesAreCappedAtOneMebibyte) {
  ComPtr<IVXHttp> http = Make();
  std::wstring body;
  ASSERT_EQ(http->Get(WUrl("/exact").c_str(), &body), S_OK);
  // 1 << 20 is 1048576, exactly the limit, which is still accepted. The size counts wide
  // characters; it equals the byte count only because each byte of this body becomes one
  // character.
  EXPECT_EQ(body.size(), size_t(1) << 20);
  for (const char* path : {"/big", "/bigchunked"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(http->Get(WUrl(path).c_str(), &body), E_FAIL);
    EXPECT_EQ(Status(http.Get()), -1);
    // A body over the limit is dropped whole, not cut off at 1 MiB.
    EXPECT_EQ(body, L"");
  }
}

TEST_F(VXHttpTest, ConnectionsLeaveFromTheBindAddress) {
  struct Case {
    const char* what;
    DWORD local;
    bool sentinelFirst;
    DWORD second;
    const char* from;
  } cases[] = {
      {"bound", Address("127.0.0.5"), false, 0, "127.0.0.5"},
      {"0: unbound", 0, false, 0, "127.0.0.1"},
      {"all ones: unbound", 0xFFFFFFFF, false, 0, "127.0.0.1"},
      {"all ones, then the next value is the bind address", 0, true, Address("127.0.0.6"),
       "127.0.0.6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PeerCommand(ctl_, "reset");
    ComPtr<IVXHttp> http = Make(c.local);
    if (c.sentinelFirst) {
      http->SetSocketTimeout(0xFFFFFFFF);
      http->SetSocketTimeout(c.second);
    }
    std::wstring body;
    ASSERT_EQ(http->Get(WUrl("/d/igd").c_str(), &body), S_OK);
    const auto gets = Requests();
    ASSERT_EQ(gets.size(), 1u);
    const std::string from = gets[0].at("from");
    // from has the form address:port, and the port differs from run to run. Only the part before
    // the colon is compared.
    EXPECT_EQ(from.substr(0, from.find(':')), c.from);
  }
}

TEST_F(VXHttpTest, CancelFromAnotherThreadEndsAWaitAtOnce) {
  ComPtr<IVXHttp> http = Make();
  HRESULT hr = S_OK;
  std::wstring body;
  const ULONGLONG start = GetTickCount64();
  std::thread request([&] { hr = http->Get(WUrl("/slow/d/igd").c_str(), &body); });
  // Cancel must come while the client waits for the answer. Connect clears the cancel event, so a
  // cancel sent before the connection would be lost and the request would run on.
  ASSERT_TRUE(test::WaitForRecords(ctl_, "GET", 10000,
                                   [](const auto& r) { return !r.empty(); }));
  http->Cancel();
  // hr and body are written by the other thread; they may be read only after this join.
  request.join();
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(Status(http.Get()), -1);
  // The answer would have come after 30 s, the time-out after 10 s.
  EXPECT_LT(GetTickCount64() - start, 5000u);
  // A cancel without an open connection changes nothing for the next one.
  http->Cancel();
  EXPECT_EQ(http->Get(WUrl("/d/igd").c_str(), &body), S_OK);
}

TEST_F(VXHttpTest, SoapCallPostsTheEnvelopeAndReturnsTheFault) {
  // Makes the peer answer the control request with status 500 and a fault that carries UPnP error
  // 718.
  test::PeerCommand(ctl_, "soap fault");
  ComPtr<IVXHttp> http = Make();
  const std::wstring body =
      L" <u:DeletePortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
      L"  <NewRemoteHost></NewRemoteHost>\r\n <NewExternalPort>5001</NewExternalPort>\r\n"
      L"  <NewProtocol>TCP</NewProtocol>\r\n </u:DeletePortMapping>\r\n";
  std::wstring response;
  EXPECT_EQ(http->SoapCall(WUrl("/ctl/wanip").c_str(),
                           L"urn:schemas-upnp-org:service:WANIPConnection:1#DeletePortMapping",
                           body.c_str(), &response, 0),
            E_FAIL);
  EXPECT_EQ(Status(http.Get()), 500);
  EXPECT_NE(response.find(L"<errorCode>718</errorCode>"), std::wstring::npos);
  const auto posts = Requests("SOAP");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("check"), "ok");
  EXPECT_EQ(posts[0].at("ctype"), "text/xml;%20charset=\"utf-8\"");
  // The record holds the body in hex, so line ends and leading blanks are compared byte for byte.
  // The caller's text must stand unchanged between the envelope's lines.
  EXPECT_EQ(posts[0].at("body"),
            test::HexOf("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
                        " <s:Body>\r\n" +
                        WideToUtf8(body) + " </s:Body>\r\n</s:Envelope>\r\n\r\n"));

  // A URL that cannot be split is CrackUrl's error, and nothing is sent.
  EXPECT_EQ(http->SoapCall(L"http://127.0.0.2:99999/ctl", L"a#b", L"", &response, 0),
            E_INVALIDARG);
  EXPECT_EQ(Requests("SOAP").size(), 1u);
}

TEST_F(VXHttpTest, TextHelpersThroughTheInterface) {
  ComPtr<IVXHttp> http = Make();
  std::wstring scheme, host, path, value;
  int port = 0;
  // The scheme comes back in the case it was given, yet the missing port becomes 443, so the
  // scheme is recognised whatever its case. The host keeps its non-ASCII letter.
  ASSERT_EQ(http->CrackUrl(L"HTTPS://r\u00e4uter/x", &scheme, &host, &port, &path), S_OK);
  EXPECT_EQ(scheme, L"HTTPS");
  EXPECT_EQ(host, L"r\u00e4uter");
  EXPECT_EQ(port, 443);
  EXPECT_EQ(path, L"/x");
  EXPECT_EQ(http->CrackUrl(L"http://h:0/", &scheme, &host, &port, &path), E_INVALIDARG);
  // The name is given with its colon and matches in any case. A header that is present but empty
  // is a success with an empty value, unlike one that is not found.
  ASSERT_EQ(http->GetHeaderValue(L"ext:", L"HTTP/1.1 200 OK\r\nEXT:\r\n", &value), S_OK);
  EXPECT_EQ(value, L"");
  EXPECT_EQ(http->GetHeaderValue(L"USN:", L"USN: tail", &value), E_FAIL);

  std::wstring code, description;
  http->SetLastUpnpError(L"718", L"ConflictInMappingEntry");
  http->GetLastUpnpError(&code, &description);
  EXPECT_EQ(code, L"718");
  EXPECT_EQ(description, L"ConflictInMappingEntry");

  // The pointer value 1 is a marker that is never dereferenced; it shows that QueryInterface does
  // not even write null to out.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(http->QueryInterface(IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(1));
}

}  // namespace
}  // namespace ox
