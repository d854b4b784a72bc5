/*
 * Feeds the lookup codec literal text and hand-filled byte arrays, with no network involved, and
 * compares the results with values worked out by hand. The tests go from the HTTP query and the
 * address parser through the answer's head and body to the binary exchange. They share no state
 * but the constant id, so their order does not matter. Tables put the input into the failure
 * message, which tells the rows apart.
 */
#include "protocol/lookup/lookup_codec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ox::lookup {
namespace {

// Sixteen different bytes, so one that is lost or out of place shows in both query formats.
const uint8_t kId[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(Lookup, QueryText) {
  EXPECT_EQ(BuildHttpQuery("lookup.example", 8080, kId),
            "GET /getDeviceInfo.asp?id=00112233445566778899AABBCCDDEEFF HTTP/1.1\r\n"
            "Accept: */*\r\nAccept-Language: en-us\r\nUser-Agent: Mozilla/4.0\r\n"
            "Host: lookup.example:8080\r\n\r\n");
}

TEST(Lookup, DottedQuadIsStrict) {
  const struct {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"192.168.1.20", 0xC0A80114u}, {"0.0.0.0", 0u},        {"255.255.255.255", 0xFFFFFFFFu},
      {"1.2.3", std::nullopt},       {"1.2.3.4.5", std::nullopt}, {"0x7f.0.0.1", std::nullopt},
      {"1.2.3.256", std::nullopt},   {"1.2.3.4 ", std::nullopt},  {"1..3.4", std::nullopt},
      {"+1.2.3.4", std::nullopt},    {"1.2.3.0004", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDottedQuad(c.text), c.value) << c.text;
}

HResult Head(const std::string& answer, HttpHead* h) {
  return ParseHttpHead(answer.data(), answer.size(), h);
}

TEST(Lookup, HttpHeadParsing) {
  HttpHead h;
  EXPECT_EQ(Head("HTTP/1.1 200 OK\r\ncontent-LENGTH: 12\r\n\r\nIsRegistered", &h), kS_OK);
  EXPECT_EQ(h.status, 200u);
  // 17 bytes of status line, 20 of Content-Length and 2 for the empty line make 39; the 12-byte
  // body brings the total to 51.
  EXPECT_EQ(h.headerLength, 39u);
  EXPECT_EQ(h.total, 51u);

  const struct {
    std::string answer;
    HResult hr;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", kS_FALSE},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", kE_UNEXPECTED},              // no Content-Length
      {"HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\n", kE_UNEXPECTED},          // no number
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", kE_UNEXPECTED},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", kE_UNEXPECTED},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", kE_UNEXPECTED},
      {"HTTP/1.1 200 OK\r\nContent-Length: 32768\r\n\r\n", kE_FAIL},        // with the header, over
      {"HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", kE_FAIL},
  };
  // For 4294967295 the header adds 47 bytes; a 32-bit sum would wrap to 46 and seem to fit, so the
  // limit has to hold without wrapping.
  for (const auto& c : cases) EXPECT_EQ(Head(c.answer, &h), c.hr) << c.answer;

  // Header and body exactly filling the buffer is fine; a header that never
  // ends within it is not.
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 32726\r\n\r\n";
  // 42 + 32726 is exactly 32768; this guard keeps the sum true if the header text is edited.
  ASSERT_EQ(head.size(), 42u);
  EXPECT_EQ(Head(head, &h), kS_OK);
  EXPECT_EQ(h.total, kAnswerLimit);
  std::string endless = "HTTP/1.0 200 OK\r\n" + std::string(kAnswerLimit, 'x');
  EXPECT_EQ(Head(endless, &h), kE_FAIL);
}

TEST(Lookup, AnswerBody) {
  BoxAddress a;
  ASSERT_EQ(EvaluateHttpAnswer(200, "IsRegistered=1\r\nDeviceAddress=192.0.2.7\r\nDevicePort=5001\r\n", &a),
            kS_OK);
  EXPECT_EQ(a.address, 0xC0000207u);
  EXPECT_EQ(a.port, 5001);
  // Blanks around '=' are skipped, 2 counts as registered like other non-zero numbers, and '<'
  // ends a value.
  ASSERT_EQ(EvaluateHttpAnswer(200, "<html>IsRegistered = 2<br>DeviceAddress=10.1.2.3<br>DevicePort=80</html>", &a),
            kS_OK);
  EXPECT_EQ(a.address, 0x0A010203u);

  // Each row departs from an accepted answer in one point. 70000 cut to 16 bits would be the valid
  // port 4464, so the range must be checked before narrowing.
  const struct {
    uint32_t status;
    const char* body;
  } refused[] = {
      {200, "IsRegistered=0\r\nDeviceAddress=192.0.2.7\r\nDevicePort=5001\r\n"},
      {200, "IsRegistered=1\r\nDeviceAddress=192.0.2.7\r\nDevicePort=70000\r\n"},
      {200, "IsRegistered=1\r\nDeviceAddress=192.0.2.7\r\nDevicePort=0\r\n"},
      {200, "IsRegistered=1\r\nDeviceAddress=192.0.2\r\nDevicePort=5001\r\n"},
      {200, "IsRegistered=1\r\nDeviceAddress=0.0.0.0\r\nDevicePort=5001\r\n"},
      {200, "IsRegistered=1\r\nDeviceAddress=255.255.255.255\r\nDevicePort=5001\r\n"},
      {200, "IsRegistered=1\r\nDeviceAddress=239.1.1.1\r\nDevicePort=5001\r\n"},
      {200, "IsRegistered=yes\r\nDeviceAddress=192.0.2.7\r\nDevicePort=5001\r\n"},
      {200, "DeviceAddress=192.0.2.7\r\nDevicePort=5001\r\n"},
      // Only 200 is success: informational and other 2xx statuses are not.
      {100, "IsRegistered=1\r\nDeviceAddress=192.0.2.7\r\nDevicePort=5001\r\n"},
      {204, "IsRegistered=1\r\nDeviceAddress=192.0.2.7\r\nDevicePort=5001\r\n"},
      {404, "IsRegistered=1\r\nDeviceAddress=192.0.2.7\r\nDevicePort=5001\r\n"},
  };
  for (const auto& c : refused) EXPECT_EQ(EvaluateHttpAnswer(c.status, c.body, &a), OXIL_E_LOOKUP) << c.status << c.body;
}

TEST(Lookup, BinaryExchange) {
  const auto q = BuildBinaryQuery(kId);
  EXPECT_EQ(q[0], 0x01);
  EXPECT_EQ(q[1], 0x01);
  EXPECT_EQ(q[4], 120);
  // 88 is the 120-byte query less 32, stored low byte first, so the three bytes after it are zero.
  EXPECT_EQ(q[16], 88);
  EXPECT_EQ(q[17] | q[18] | q[19], 0);
  EXPECT_EQ(0, memcmp(q.data() + 36, kId, 16));
  // 35 and 52 are the neighbours of the id, which fills bytes 36 to 51.
  for (size_t i : {2u, 3u, 8u, 12u, 20u, 32u, 35u, 52u, 119u}) EXPECT_EQ(q[i], 0) << i;

  uint8_t answer[40] = {};
  answer[32] = 7;  // 192.0.2.7 as a little-endian number
  answer[33] = 2;
  answer[34] = 0;
  answer[35] = 192;
  answer[36] = 0x89;
  answer[37] = 0x13;
  BoxAddress a;
  ASSERT_EQ(ParseBinaryAnswer(answer, &a), kS_OK);
  EXPECT_EQ(a.address, 0xC0000207u);
  EXPECT_EQ(a.port, 5001);
  answer[12] = 1;
  EXPECT_EQ(ParseBinaryAnswer(answer, &a), OXIL_E_LOOKUP);
  answer[12] = 0;
  answer[35] = 224;
  EXPECT_EQ(ParseBinaryAnswer(answer, &a), OXIL_E_LOOKUP);
}

}  // namespace
}  // namespace ox::lookup
