// ConnectThroughProxy against the fake proxies relaying to the fake box.
#include "protocol/proxy/connect_through_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "protocol/net/winsock_guard.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;

const char kRequestLine[] =
    "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Ostrel-Connection-Type=Control, "
    "Session-Id=0\r\n\r\n";

class ConnectThroughProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    boxPort_ = WORD(ox::test::PeerPort("BOX"));
    boxCtl_ = ox::test::PeerPort("BOX_CTL");
    proxyCtl_ = ox::test::PeerPort("PROXY_CTL");
    ASSERT_NE(boxPort_, 0);
    ASSERT_NE(proxyCtl_, 0);
    PeerCommand(boxCtl_, "reset {}");
    PeerCommand(proxyCtl_, "reset {}");
    SetSocketTimeoutMs(5000);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  }
  void TearDown() override {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

  ProxySettings Proxy(int kind, const char* portKey, const wchar_t* user = nullptr,
                      const wchar_t* password = nullptr) {
    ProxySettings p = {};
    p.kind = kind;
    p.address = htonl(INADDR_LOOPBACK);
    p.port = WORD(ox::test::PeerPort(portKey));
    p.user = const_cast<wchar_t*>(user);
    p.password = const_cast<wchar_t*>(password);
    return p;
  }

  // The tunnel reaches the box: what we send arrives as its request line.
  void ExpectTunnelToBox() {
    ASSERT_EQ(SendAll(s_, kRequestLine, sizeof(kRequestLine) - 1), S_OK);
    EXPECT_TRUE(test::WaitForRecords(boxCtl_, "REQ", 5000, [](const auto& r) {
      return r.size() == 1 && r[0].at("line") == test::HexOf(kRequestLine);
    }));
  }

  bool Unconnected() {
    sockaddr_in peer;
    int len = sizeof(peer);
    return getpeername(s_, reinterpret_cast<sockaddr*>(&peer), &len) == SOCKET_ERROR &&
           WSAGetLastError() == WSAENOTCONN;
  }

  WORD boxPort_ = 0;
  int boxCtl_ = 0, proxyCtl_ = 0;
  SOCKET s_ = INVALID_SOCKET;
  char buf_[1024] = {};
  UINT leftover_ = 99;
};

TEST_F(ConnectThroughProxyTest, EveryKindByAddressAndByName) {
  struct Case {
    int kind;
    const char* portKey;
    const wchar_t* user;
    const wchar_t* password;
    const char* script;
  };
  const Case cases[] = {
      {0, nullptr, nullptr, nullptr, "{}"},
      {1, "HTTPPROXY", nullptr, nullptr, "{}"},
      {1, "HTTPPROXY", L"alice", L"s3cret", R"({"http": {"user": "alice", "password": "s3cret"}})"},
      {2, "SOCKS5", nullptr, nullptr, "{}"},
      {2, "SOCKS5", L"alice", L"s3cret", R"({"socks5": {"user": "alice", "password": "s3cret"}})"},
      {3, "SOCKS4", L"alice", nullptr, "{}"},
  };
  for (const Case& c : cases) {
    for (bool byName : {false, true}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << (byName ? " by name" : " by address")
                                      << " " << c.script);
      SetUp();
      PeerCommand(proxyCtl_, std::string("script ") + c.script);
      ProxySettings p = c.portKey ? Proxy(c.kind, c.portKey, c.user, c.password) : ProxySettings{};
      const HRESULT hr = byName ? ConnectThroughProxy(s_, 0, boxPort_, L"localhost", &p, buf_,
                                                      sizeof(buf_), &leftover_)
                                : ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_,
                                                      sizeof(buf_), &leftover_);
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(leftover_, 0u);
      ExpectTunnelToBox();
      TearDown();
    }
  }
}

TEST_F(ConnectThroughProxyTest, HttpRequestBytes) {
  ProxySettings p = Proxy(1, "HTTPPROXY", L"Aladdin", L"open sesame");
  ASSERT_EQ(ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_, sizeof(buf_), &leftover_), S_OK);
  const auto r = PeerRecords(proxyCtl_, "HTTPPROXY");
  ASSERT_EQ(r.size(), 1u);
  const std::string port = std::to_string(boxPort_);
  EXPECT_EQ(test::Unhex(r[0].at("request")),
            "CONNECT 127.0.0.1:" + port + " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
            "Proxy-authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

TEST_F(ConnectThroughProxyTest, HttpAnswers) {
  const struct {
    const char* script;
    HRESULT hr;
    std::string leftover;
  } cases[] = {
      // Tunnel bytes right after the header are handed back, not lost.
      {R"({"http": {"tunnel_hex": "0102030405"}})", S_OK, "\x01\x02\x03\x04\x05"},
      {R"({"http": {"eol": "\n", "tunnel_hex": "41"}})", S_OK, "A"},
      {R"({"http": {"headers": [], "eol": "\n"}})", S_OK, ""},
      {R"({"http": {"status_line": "HTTP/1.1 200 Connection established"}})", S_OK, ""},
      {R"({"http": {"status_line": "HTTP/1.0 403 Forbidden"}})", HRESULT(kHrWsaEConnRefused), ""},
      {R"({"http": {"status_line": "HTTP/1.0 2000 Odd"}})", HRESULT(kHrWsaEConnRefused), ""},
      {R"({"http": {"user": "u", "password": "p"}})", HRESULT(kHrWsaEConnRefused), ""},  // 407
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetUp();
    PeerCommand(proxyCtl_, std::string("script ") + c.script);
    ProxySettings p = Proxy(1, "HTTPPROXY");
    EXPECT_EQ(ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_, sizeof(buf_), &leftover_), c.hr);
    if (c.hr == S_OK) {
      ASSERT_EQ(leftover_, c.leftover.size());
      EXPECT_EQ(std::string(buf_, leftover_), c.leftover);
    }
    TearDown();
  }
}

TEST_F(ConnectThroughProxyTest, Socks5Answers) {
  // Method 0 chosen although a user is configured: no authentication request.
  PeerCommand(proxyCtl_, R"(script {"socks5": {"method": 0}})");
  ProxySettings p = Proxy(2, "SOCKS5", L"alice", L"pw");
  ASSERT_EQ(ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_, sizeof(buf_), &leftover_), S_OK);
  auto r = PeerRecords(proxyCtl_, "SOCKS5");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["auth"], "");
  char port[5];
  snprintf(port, sizeof(port), "%04x", boxPort_);
  EXPECT_EQ(r[0]["connect"], std::string("050100017f000001") + port);

  const struct {
    const char* script;
    HRESULT hr;
  } cases[] = {
      {R"({"socks5": {"atype": 4}})", E_FAIL},
      {R"({"socks5": {"reply": 2}})", HRESULT(kHrWsaEConnRefused)},
      {R"({"socks5": {"method": 255}})", HRESULT(kHrWsaEConnRefused)},
      {R"({"socks5": {"user": "alice", "password": "other"}})", HRESULT(kHrWsaEConnRefused)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetUp();
    PeerCommand(proxyCtl_, std::string("script ") + c.script);
    EXPECT_EQ(ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_, sizeof(buf_), &leftover_), c.hr);
    TearDown();
  }
}

TEST_F(ConnectThroughProxyTest, Socks4RefusalAndUnresolvableName) {
  PeerCommand(proxyCtl_, R"(script {"socks4": {"reply": 91}})");
  ProxySettings p = Proxy(3, "SOCKS4");
  EXPECT_EQ(ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_, sizeof(buf_), &leftover_),
            HRESULT(kHrWsaEConnRefused));
  TearDown();
  SetUp();
  // A label over 63 characters cannot be resolved (and needs no name server
  // to find that out): the resolution error comes back, nothing is sent.
  const std::wstring bad = std::wstring(64, L'x') + L".example";
  const HRESULT hr = ConnectThroughProxy(s_, 0, boxPort_, bad.c_str(), &p, buf_, sizeof(buf_), &leftover_);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, HRESULT(kHrWsaEConnRefused));
  EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32);
  EXPECT_TRUE(PeerRecords(proxyCtl_, "SOCKS4").empty());
  EXPECT_TRUE(Unconnected());
}

TEST_F(ConnectThroughProxyTest, RefusalsBeforeAnyNetworkActivity) {
  const std::wstring longName(129, L'h'), longName256(256, L'h');
  const std::wstring user256(256, L'u'), user247(247, L'u'), pass64(64, L'p'), user64(64, L'u');
  const struct {
    int kind;
    const char* portKey;
    const wchar_t* host;
    const wchar_t* user;
    const wchar_t* password;
    HRESULT hr;
  } cases[] = {
      {4, "HTTPPROXY", L"localhost", nullptr, nullptr, E_NOTIMPL},
      {-1, "HTTPPROXY", L"localhost", nullptr, nullptr, E_NOTIMPL},
      {1, "HTTPPROXY", longName.c_str(), nullptr, nullptr, E_INVALIDARG},
      {1, "HTTPPROXY", L"localhost", user64.c_str(), pass64.c_str(), E_INVALIDARG},
      {2, "SOCKS5", longName256.c_str(), nullptr, nullptr, E_INVALIDARG},
      {2, "SOCKS5", L"localhost", user256.c_str(), L"p", E_INVALIDARG},
      {2, "SOCKS5", L"localhost", L"u", user256.c_str(), E_INVALIDARG},
      {3, "SOCKS4", nullptr, user247.c_str(), nullptr, E_INVALIDARG},
      {0, "HTTPPROXY", nullptr, nullptr, nullptr, E_INVALIDARG},  // no target at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    SetUp();
    ProxySettings p = Proxy(c.kind, c.portKey, c.user, c.password);
    EXPECT_EQ(ConnectThroughProxy(s_, c.host ? 0 : (c.kind == 0 ? 0 : 0x7F000001), boxPort_, c.host,
                                  &p, buf_, sizeof(buf_), &leftover_),
              c.hr);
    EXPECT_TRUE(Unconnected());
    EXPECT_TRUE(PeerRecords(proxyCtl_, "").empty());
    TearDown();
  }
}

TEST_F(ConnectThroughProxyTest, SilentProxyRunsIntoTheTimeLimit) {
  SetSocketTimeoutMs(500);
  PeerCommand(proxyCtl_, R"(script {"http": {"stall": true}})");
  ProxySettings p = Proxy(1, "HTTPPROXY");
  const DWORD start = GetTickCount();
  EXPECT_EQ(ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_, sizeof(buf_), &leftover_),
            HRESULT(HResultFromError(WSAETIMEDOUT)));
  EXPECT_LT(GetTickCount() - start, 5000u);
}

TEST_F(ConnectThroughProxyTest, EndlessAnswerHeaderIsCutShort) {
  // The proxy answers 200 and then sends header lines without ever ending
  // the header: fast ones run into the size limit, slow ones (each within
  // the limit of one receive) into the time limit of the whole answer.
  const struct {
    int intervalMs;
    HRESULT hr;
  } cases[] = {
      {0, HRESULT(kHrWsaEConnRefused)},
      {100, HRESULT(HResultFromError(WSAETIMEDOUT))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a line every " << c.intervalMs << " ms");
    SetUp();
    SetSocketTimeoutMs(1500);
    PeerCommand(proxyCtl_, "script {\"http\": {\"endless_header_ms\": " +
                               std::to_string(c.intervalMs) + "}}");
    ProxySettings p = Proxy(1, "HTTPPROXY");
    // On a thread of its own, so that a call that never returns fails the
    // test (closing the socket releases it) instead of hanging it.
    HRESULT hr = S_OK;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread call([&] {
      hr = ConnectThroughProxy(s_, 0x7F000001, boxPort_, nullptr, &p, buf_, sizeof(buf_), &leftover_);
      SetEvent(done);
    });
    const bool returned = WaitForSingleObject(done, 10000) == WAIT_OBJECT_0;
    if (!returned) closesocket(s_);
    call.join();
    CloseHandle(done);
    EXPECT_TRUE(returned);
    if (returned) EXPECT_EQ(hr, c.hr);
    else s_ = INVALID_SOCKET;
    EXPECT_EQ(leftover_, 0u);
    TearDown();
  }
}

}  // namespace
}  // namespace ox
