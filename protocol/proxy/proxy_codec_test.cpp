#include "protocol/proxy/proxy_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace ox::proxy {
namespace {

std::string Encode(const std::string& in) {
  std::vector<char> out(in.size() / 3 * 4 + 8);
  uint32_t n = uint32_t(out.size());
  EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()),
                         out.data(), &n),
            kS_OK);
  return std::string(out.data(), n);
}

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* code;
  } cases[] = {{"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},  {"foobar", "Zm9vYmFy"},
               {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.plain), c.code) << c.plain;
    uint8_t back[64];
    uint32_t n = sizeof(back);
    ASSERT_EQ(Base64Decode(c.code, uint32_t(strlen(c.code)), back, &n), kS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), c.plain);
  }
}

TEST(Base64, RoomRules) {
  uint8_t data[128] = {};
  char out[200];
  uint32_t n = sizeof(out);
  EXPECT_EQ(Base64Encode(data, 0, out, &n), kE_INVALIDARG);
  n = 171;
  EXPECT_EQ(Base64Encode(data, 128, out, &n), kE_INVALIDARG);
  n = 172;
  EXPECT_EQ(Base64Encode(data, 128, out, &n), kS_OK);
  EXPECT_EQ(n, 172u);

  uint8_t back[8];
  n = sizeof(back);
  EXPECT_EQ(Base64Decode("Zm9", 3, back, &n), kE_INVALIDARG);  // not a multiple of 4
  n = 5;
  EXPECT_EQ(Base64Decode("Zm9vYmFy", 8, back, &n), kE_INVALIDARG);  // room below 6
  n = sizeof(back);
  EXPECT_EQ(Base64Decode("Zm9v!mFy", 8, back, &n), kE_INVALIDARG);
}

TEST(HttpConnect, RequestText) {
  std::string r;
  ASSERT_EQ(BuildHttpConnect("box.example", 5001, "", "", &r), kS_OK);
  EXPECT_EQ(r, "CONNECT box.example:5001 HTTP/1.0\r\nHost: box.example\r\n\r\n");
  ASSERT_EQ(BuildHttpConnect(DottedAddress(0x7F000001), 80, "Aladdin", "open sesame", &r), kS_OK);
  EXPECT_EQ(r,
            "CONNECT 127.0.0.1:80 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
            "Proxy-authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  // A user without a password sends no authorisation.
  ASSERT_EQ(BuildHttpConnect("h", 1, "user", "", &r), kS_OK);
  EXPECT_EQ(r.find("Proxy-authorization"), std::string::npos);
}

TEST(HttpConnect, OverlongTextsAreRefusedNotCut) {
  std::string r;
  EXPECT_EQ(BuildHttpConnect(std::string(128, 'h'), 1, "", "", &r), kS_OK);
  EXPECT_EQ(BuildHttpConnect(std::string(129, 'h'), 1, "", "", &r), kE_INVALIDARG);
  EXPECT_EQ(BuildHttpConnect("h", 1, std::string(64, 'u'), std::string(63, 'p'), &r), kS_OK);
  EXPECT_EQ(BuildHttpConnect("h", 1, std::string(64, 'u'), std::string(64, 'p'), &r),
            kE_INVALIDARG);
}

TEST(HttpConnect, StatusPrefix) {
  EXPECT_TRUE(IsHttpTunnelOpen("HTTP/1.0 200 Connection established"));
  EXPECT_TRUE(IsHttpTunnelOpen("HTTP/1.1 200 OK"));
  EXPECT_FALSE(IsHttpTunnelOpen("HTTP/1.0 407 Proxy Authentication Required"));
  EXPECT_FALSE(IsHttpTunnelOpen("HTTP/1.0 2000 "));
  EXPECT_FALSE(IsHttpTunnelOpen("HTTP/2.0 200 OK   "));
}

TEST(HeaderEndScanner, EndsOfHeaderAcrossChunks) {
  const struct {
    std::vector<std::string> chunks;
    int chunkWithEnd;  // -1: not found
    size_t offset;
  } cases[] = {
      {{"Server: x\r\n\r\nTUNNEL"}, 0, 13},
      {{"Server: x\n\nab"}, 0, 11},
      {{"Server: x\r", "\n\r", "\nrest"}, 2, 1},
      {{"a\r\r\r\nb\n"}, -1, 0},
      {{"\n\r\r\r\n"}, 0, 5},
      {{"x\r\nx\r\nx"}, -1, 0},
  };
  for (const auto& c : cases) {
    HeaderEndScanner s;
    int found = -1;
    size_t off = 0;
    for (size_t i = 0; i < c.chunks.size() && found < 0; ++i) {
      off = s.Feed(c.chunks[i].data(), c.chunks[i].size());
      if (off != HeaderEndScanner::npos) found = int(i);
    }
    EXPECT_EQ(found, c.chunkWithEnd) << c.chunks[0];
    if (found >= 0) {
      EXPECT_EQ(off, c.offset) << c.chunks[0];
    }
  }
}

TEST(Socks5, Handshake) {
  Socks5Method m;
  const uint8_t none[2] = {5, 0}, auth[2] = {5, 2}, refuse[2] = {5, 0xFF}, v4[2] = {4, 0};
  EXPECT_EQ(ParseSocks5Method(none, &m), kS_OK);
  EXPECT_EQ(m, Socks5Method::kNone);
  EXPECT_EQ(ParseSocks5Method(auth, &m), kS_OK);
  EXPECT_EQ(m, Socks5Method::kUserPassword);
  EXPECT_EQ(ParseSocks5Method(refuse, &m), kHrWsaEConnRefused);
  EXPECT_EQ(ParseSocks5Method(v4, &m), kE_FAIL);

  std::string r;
  ASSERT_EQ(BuildSocks5Auth("bob", "pw", &r), kS_OK);
  EXPECT_EQ(r, std::string("\x01\x03" "bob" "\x02" "pw", 8));
  EXPECT_EQ(BuildSocks5Auth(std::string(256, 'u'), "", &r), kE_INVALIDARG);
  const uint8_t ok[2] = {1, 0}, bad[2] = {1, 1};
  EXPECT_EQ(CheckSocks5AuthReply(ok), kS_OK);
  EXPECT_EQ(CheckSocks5AuthReply(bad), kHrWsaEConnRefused);

  ASSERT_EQ(BuildSocks5Connect("box", 0, 0x1389, &r), kS_OK);
  EXPECT_EQ(r, std::string("\x05\x01\x00\x03\x03" "box" "\x13\x89", 10));
  ASSERT_EQ(BuildSocks5Connect("", 0x7F000001, 0x1389, &r), kS_OK);
  EXPECT_EQ(r, std::string("\x05\x01\x00\x01\x7F\x00\x00\x01\x13\x89", 10));
  EXPECT_EQ(BuildSocks5Connect(std::string(256, 'h'), 0, 1, &r), kE_INVALIDARG);

  const uint8_t granted[10] = {5, 0, 0, 1}, ipv6[10] = {5, 0, 0, 4}, failed[10] = {5, 1, 0, 1};
  EXPECT_EQ(CheckSocks5ConnectReply(granted), kS_OK);
  EXPECT_EQ(CheckSocks5ConnectReply(ipv6), kE_FAIL);
  EXPECT_EQ(CheckSocks5ConnectReply(failed), kHrWsaEConnRefused);
}

TEST(Socks4, Request) {
  std::string r;
  ASSERT_EQ(BuildSocks4Connect(0x7F000001, 5001, "id", &r), kS_OK);
  EXPECT_EQ(r, std::string("\x04\x01\x13\x89\x7F\x00\x00\x01" "id\0", 11));
  ASSERT_EQ(BuildSocks4Connect(0x01020304, 1, "", &r), kS_OK);
  EXPECT_EQ(r.size(), 9u);
  EXPECT_EQ(BuildSocks4Connect(1, 1, std::string(247, 'u'), &r), kE_INVALIDARG);
  const uint8_t granted[8] = {0, 90}, rejected[8] = {0, 91}, badVersion[8] = {4, 90};
  EXPECT_EQ(CheckSocks4Reply(granted), kS_OK);
  EXPECT_EQ(CheckSocks4Reply(rejected), kHrWsaEConnRefused);
  EXPECT_EQ(CheckSocks4Reply(badVersion), kHrWsaEConnRefused);
}

}  // namespace
}  // namespace ox::proxy
