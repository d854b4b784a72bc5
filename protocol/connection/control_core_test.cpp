/*
 * Checks the protocol pieces on byte arrays and plain calls, with no socket involved. Message
 * builds the incoming messages that the login, framing and client tests feed in. The framing test
 * cuts one stream at several chunk sizes and expects the same messages back; the queue and client
 * tests walk one object through a sequence, so their later steps rely on the state left by the
 * earlier ones.
 */
#include "protocol/connection/control_core.h"

#include <gtest/gtest.h>

#include <memory>

namespace ox::control {
namespace {

// The payload size and lengthAndFlags are given apart, so a test can announce a length that it
// does not supply. The payload bytes run 1, 8, 15 and so on, wrapping at 256, so that a shifted or
// lost byte shows in a comparison.
std::vector<uint8_t> Message(uint32_t code, uint16_t session, uint32_t status,
                             uint32_t lengthAndFlags, size_t payload) {
  std::vector<uint8_t> m(kHeaderSize + payload, 0);
  WriteU16(m.data(), kMarker);
  WriteU16(m.data() + 2, session);
  WriteU32(m.data() + 4, code);
  WriteU32(m.data() + 12, status);
  WriteU32(m.data() + 16, lengthAndFlags);
  for (size_t i = 0; i < payload; ++i) m[kHeaderSize + i] = uint8_t(i * 7 + 1);
  return m;
}

TEST(ControlCore, RequestLine) {
  EXPECT_EQ(BuildRequestLine(0),
            "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Ostrel-Connection-Type=Control, "
            "Session-Id=0\r\n\r\n");
  // The largest id shows that all 16 bits reach the text as an unsigned number.
  EXPECT_NE(BuildRequestLine(65535).find("Session-Id=65535\r\n\r\n"), std::string::npos);
}

TEST(ControlCore, LoginMessageLayout) {
  const auto m = BuildLoginMessage(u"admin", u"0123456789abcdefXYZ", u"Living room PC");
  ASSERT_EQ(m.size(), 232u);
  const HeaderView h = ReadHeader(m.data());
  EXPECT_EQ(h.marker, 0x0101);
  EXPECT_EQ(h.code, 103u);
  EXPECT_EQ(h.lengthAndFlags, 0x20000000u | 200u);
  EXPECT_EQ(ReadU32(m.data() + 32), 3u);
  EXPECT_EQ(ReadU16(m.data() + 36), u'a');
  // "admin" fills places 0 to 4; the zero at place 5 comes from the message's zero fill.
  EXPECT_EQ(ReadU16(m.data() + 36 + 2 * 5), 0);
  // Password cut to 16 characters, not terminated: the field ends with 'f'.
  EXPECT_EQ(ReadU16(m.data() + 68 + 2 * 15), u'f');
  EXPECT_EQ(ReadU16(m.data() + 100), u'L');
  EXPECT_EQ(ReadU16(m.data() + 100 + 2 * 13), u'C');
  for (size_t i = 228; i < 232; ++i) EXPECT_EQ(m[i], 0);
}

TEST(ControlCore, LoginFlagsCountOnlyNonEmptyTexts) {
  EXPECT_EQ(ReadU32(BuildLoginMessage(u"admin", u"", u"").data() + 32), 0u);
  EXPECT_EQ(ReadU32(BuildLoginMessage(u"admin", u"pw", u"").data() + 32), kLoginFlagPassword);
  EXPECT_EQ(ReadU32(BuildLoginMessage(u"admin", u"", u"pc").data() + 32), kLoginFlagClientName);
}

TEST(ControlCore, LoginReplyVerdicts) {
  const struct {
    uint32_t code, status;
    HResult hr;
    HResult verdict;
  } cases[] = {
      {103, 0, kS_OK, kS_OK},
      {103, 43, kS_OK, OXIL_E_LOGIN_REFUSED},
      {103, 7, kS_OK, OXIL_E_LOGIN},
      {9, 0, kS_OK, OXIL_E_LOGIN},
      // A reply that could not be deciphered is a failed login, whatever it says.
      {103, 0, OXIL_E_DECRYPT, OXIL_E_LOGIN},
  };
  for (const auto& c : cases) {
    const auto m = Message(c.code, 0x1234, c.status, 0, 0);
    uint16_t session = 0;
    EXPECT_EQ(EvaluateLoginReply(m.data(), m.size(), c.hr, &session), c.verdict) << c.code << " " << c.status;
    // A failed verdict must leave the caller's session untouched.
    EXPECT_EQ(session, c.verdict == kS_OK ? 0x1234 : 0);
  }
  uint16_t session = 0;
  EXPECT_EQ(EvaluateLoginReply(nullptr, 0, kS_OK, &session), OXIL_E_LOGIN);
}

TEST(FrameAssembler, SplitsAndJoinsChunks) {
  std::vector<uint8_t> stream;
  const auto a = Message(9, 1, 0, 16 | kFlagEncrypted, 16);
  const auto b = Message(101, 1, 4, 0, 0);
  const auto c = Message(9, 1, 0, 512, 512);
  // The three messages take 48, 32 and 544 bytes, 624 in all.
  for (const auto* m : {&a, &b, &c}) stream.insert(stream.end(), m->begin(), m->end());

  // 31 and 33 sit just beside the 32-byte header, so the cuts wander through headers and payloads;
  // 1024 exceeds the stream and feeds it whole, as its own size does.
  for (size_t chunk : {size_t(1), size_t(7), size_t(31), size_t(33), size_t(1024), stream.size()}) {
    FrameAssembler fa;
    std::vector<std::vector<uint8_t>> got;
    for (size_t off = 0; off < stream.size(); off += chunk) {
      size_t n = std::min(chunk, stream.size() - off), pos = 0;
      // Feed stops at the end of each message, so a chunk that holds several needs one call for
      // each.
      while (pos < n) {
        size_t used = 0;
        auto r = fa.Feed(stream.data() + off + pos, n - pos, &used);
        ASSERT_NE(r, FrameAssembler::Result::kTooLarge);
        pos += used;
        // Copied at once, since the next Feed clears it.
        if (r == FrameAssembler::Result::kMessage) got.push_back(fa.Message());
      }
    }
    ASSERT_EQ(got.size(), 3u) << chunk;
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_EQ(got[2], c);
  }
}

TEST(FrameAssembler, RefusesPayloadOver512) {
  for (uint32_t length : {513u, 600u, 0x0FFFFFFFu}) {
    FrameAssembler fa;
    const auto m = Message(9, 0, 0, length, 0);
    size_t used = 0;
    // The length field, at bytes 16 to 19, is already in, but it is not judged until the header
    // has all 32 bytes.
    EXPECT_EQ(fa.Feed(m.data(), 20, &used), FrameAssembler::Result::kNeedMore);
    EXPECT_EQ(fa.Feed(m.data() + 20, 12, &used), FrameAssembler::Result::kTooLarge);
    EXPECT_EQ(fa.Feed(m.data(), 1, &used), FrameAssembler::Result::kTooLarge);
    EXPECT_EQ(used, 0u);
    fa.Reset();
    const auto ok = Message(9, 0, 0, 0x30000000u, 0);  // flags do not count as length
    EXPECT_EQ(fa.Feed(ok.data(), ok.size(), &used), FrameAssembler::Result::kMessage);
  }
}

TEST(SendQueue, HeadOffsetRemovalAndAbort) {
  using Ref = std::shared_ptr<int>;
  SendQueue<Ref> q;
  Ref a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3);
  q.Push(a);
  q.Push(b);
  q.Push(c);
  Ref done;
  EXPECT_FALSE(q.Advance(10, 40, &done));
  EXPECT_EQ(q.HeadOffset(), 10u);
  EXPECT_FALSE(q.RemoveNotHead(a));  // being sent
  EXPECT_TRUE(q.RemoveNotHead(b));
  // 10 + 30 reaches the 40 bytes of a, which leaves the queue; c is next, as b was removed.
  EXPECT_TRUE(q.Advance(30, 40, &done));
  EXPECT_EQ(done, a);
  EXPECT_EQ(q.HeadOffset(), 0u);
  EXPECT_EQ(*q.Head(), c);

  // Aborting with keepPartialHead leaves only a partly sent head.
  q.Push(b);
  EXPECT_FALSE(q.Advance(5, 32, &done));
  Ref out;
  EXPECT_TRUE(q.PopBack(&out, true));
  EXPECT_EQ(out, b);
  // c is alone with 5 of its 32 bytes out, so only the call without keepPartialHead may take it.
  EXPECT_FALSE(q.PopBack(&out, true));
  EXPECT_TRUE(q.PopBack(&out, false));
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.HeadOffset(), 0u);
}

TEST(ClientState, RequestLineLoginAndSessionLifetime) {
  ClientState s;
  s.OnConnected();
  ASSERT_TRUE(s.RequestPending());
  const std::string line(s.RequestRest());
  EXPECT_NE(line.find("Session-Id=0\r\n"), std::string::npos);
  EXPECT_FALSE(s.RequestSent(10));
  EXPECT_EQ(s.RequestRest(), std::string_view(line).substr(10));
  // The first 10 bytes are out, so the rest completes the line and nothing stays pending.
  EXPECT_TRUE(s.RequestSent(line.size() - 10));
  EXPECT_FALSE(s.RequestPending());

  const auto reply = Message(103, 77, 0, 0, 0);
  EXPECT_EQ(s.OnLoginReply(reply.data(), reply.size(), kS_OK), kS_OK);
  EXPECT_TRUE(s.LoggedIn());
  EXPECT_EQ(s.Session(), 77);

  // A lost connection keeps the id for the next request line.
  s.Reset();
  EXPECT_FALSE(s.LoggedIn());
  s.OnConnected();
  EXPECT_NE(std::string(s.RequestRest()).find("Session-Id=77\r\n"), std::string::npos);
  s.Close();
  EXPECT_EQ(s.Session(), 0);
  EXPECT_FALSE(s.RequestPending());
}

}  // namespace
}  // namespace ox::control
