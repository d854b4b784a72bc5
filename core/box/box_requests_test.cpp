/*
 * Checks the request builders field by field and the reply functions against hand-made messages,
 * without a box or a connection. Many codes and offsets are written as literals, so a changed
 * constant or layout shows up here. Body and Message turn RequestBuffer contents into plain
 * vectors, and Message supplies both the replies and the request copies that a transfer modifies.
 */
#include "core/box/box_requests.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

std::vector<uint8_t> Body(const RequestBuffer& r) {
  return std::vector<uint8_t>(r.body().begin(), r.body().end());
}

TEST(BoxRequestsTest, SmallBodies) {
  RequestBuffer r;
  ASSERT_EQ(BuildChangeChannel(2, 27, 255, r), kBoxOk);
  // Comparing the whole 16-byte body also proves that the bytes between the fields are zero. The
  // number 27 is 0x1B in the low byte.
  std::vector<uint8_t> expect(16, 0);
  expect[0] = 2, expect[4] = 0x1B, expect[8] = 0xFF;
  EXPECT_EQ(Body(r), expect);
  EXPECT_EQ(r.code(), 137u);

  ASSERT_EQ(BuildLearnIrKey(0x21, 20, 255, r), kBoxOk);
  // The body order is value, key, timeout, unlike the parameter order.
  EXPECT_EQ(Body(r), (std::vector<uint8_t>{255, 0x21, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  const uint32_t codes[] = {0x101, 0x202};
  ASSERT_EQ(BuildSendIrCodes(codes, 2, 255, r), kBoxOk);
  // 472 bytes of code slots, then 8 more that begin with the value byte.
  EXPECT_EQ(r.body().size(), 480u);
  EXPECT_EQ(ReadU32(r.body(), 4), 0x202u);
  EXPECT_EQ(r.body()[472], 255);

  ASSERT_EQ(BuildTuneChannelEntry(0x1234, 1, 7, r), kBoxOk);
  EXPECT_EQ(ReadU32(r.body(), 0), 1u);
  EXPECT_EQ(ReadU32(r.body(), 4), 7u);
  EXPECT_EQ(ReadU16(r.body(), 8), 0x1234u);

  ASSERT_EQ(BuildChannelScan(255, true, r), kBoxOk);
  EXPECT_EQ(r.body()[0], 255);
  EXPECT_EQ(r.body()[1], 9);
  ASSERT_EQ(BuildBoxDebugLog(2, 0x7F000001, 5555, r), kBoxOk);
  EXPECT_EQ(ReadU32(r.body(), 4), 0x7F000001u);
  EXPECT_EQ(ReadU16(r.body(), 8), 5555u);
  ASSERT_EQ(BuildReadAccount(1, r), kBoxOk);
  EXPECT_EQ(ReadUtf16Field(r.body(), 0, 16), u"guest");
}

TEST(BoxRequestsTest, ValuesThatDoNotFitAreRefusedNeverCut) {
  RequestBuffer r;
  EXPECT_EQ(BuildSetAccountPassword(u"admin", u"12345678901234567890", r), kBoxInvalidArg);
  EXPECT_EQ(BuildSetAccountPassword(u"admin", u"123456789012345", r), kBoxOk);
  EXPECT_EQ(ReadUtf16Field(r.body(), 32, 16), u"123456789012345");
  EXPECT_EQ(ReadUtf16Field(r.body(), 0, 16), u"admin");
  EXPECT_EQ(r.body().size(), 72u);

  std::vector<uint32_t> codes(119, 1);
  // The vector really holds 119 entries, so the refusal comes from the limit of 118 alone.
  EXPECT_EQ(BuildSendIrCodes(codes.data(), 119, 255, r), kBoxInvalidArg);
  EXPECT_EQ(BuildSendIrCodes(codes.data(), 118, 255, r), kBoxOk);
}

TEST(BoxRequestsTest, RequestNumbers) {
  std::atomic<uint32_t> counter{0x80000000};
  EXPECT_EQ(NextRequestNumber(counter), 0x80000001u);
  // One step below the top, so the next calls show the last number, the wrap and the number after
  // it.
  counter = 0xFFFFFFFE;
  EXPECT_EQ(NextRequestNumber(counter), 0xFFFFFFFFu);
  EXPECT_EQ(NextRequestNumber(counter), 0x80000000u);
  EXPECT_EQ(NextRequestNumber(counter), 0x80000001u);
}

// Builds a whole message with a chosen body size and puts the status at header offset 12, where
// ReplyResult picks it up.
std::vector<uint8_t> Message(uint32_t code, size_t body, uint32_t status = 0) {
  RequestBuffer r(code, body);
  std::vector<uint8_t> m(r.bytes().begin(), r.bytes().end());
  WriteU32(m, 12, status);
  return m;
}

TEST(BoxRequestsTest, ReplyResults) {
  RequestBuffer start;
  BuildStreamControl(1, start);
  RequestBuffer stop;
  BuildStreamControl(3, stop);
  EXPECT_EQ(ReplyResult(start.bytes(), Message(126, 0)), kBoxOk);
  EXPECT_EQ(ReplyResult(start.bytes(), Message(126, 176, 1)), kBoxStatusInUse);
  // Same status, but 32 + 8 = 40 bytes instead of 208, so the general rule applies: 0x93260000 |
  // 1.
  EXPECT_EQ(ReplyResult(start.bytes(), Message(126, 8, 1)), static_cast<BoxResult>(0x93260001));
  EXPECT_EQ(ReplyResult(stop.bytes(), Message(126, 176, 1)), static_cast<BoxResult>(0x93260001));
  EXPECT_EQ(ReplyResult(stop.bytes(), Message(126, 0, 5)), static_cast<BoxResult>(0x93260005));
}

TEST(BoxRequestsTest, TransferReplies) {
  auto request = [](uint32_t code, uint8_t length) {
    std::vector<uint8_t> m = Message(code, 40);
    // Body byte 13 holds the data length; the header takes the 32 bytes before the body.
    m[32 + 13] = length;
    return m;
  };
  auto reply = [](uint8_t length, size_t body) {
    std::vector<uint8_t> m = Message(127, body);
    if (body > 13) m[32 + 13] = length;
    // Data bytes carry their own body offset, so a copied byte reveals its source.
    for (size_t i = 14; i < body; ++i) m[32 + i] = static_cast<uint8_t>(i);
    return m;
  };
  std::vector<uint8_t> t = request(127, 4);
  EXPECT_EQ(ApplyTransferReply(t, reply(4, 40)), kBoxOk);
  EXPECT_EQ(t[32 + 14], 14);
  EXPECT_EQ(t[32 + 17], 17);
  // The reply has 18 here, so a zero proves the copy ended after 4 bytes (14 to 17).
  EXPECT_EQ(t[32 + 18], 0);
  t = request(127, 4);
  EXPECT_EQ(ApplyTransferReply(t, reply(0, 40)), kBoxOk);  // 0: the requested length
  EXPECT_EQ(t[32 + 17], 17);
  t = request(127, 4);
  EXPECT_EQ(ApplyTransferReply(t, reply(5, 40)), kBoxFail);
  // `t` can be reused because a failed call returns before the copy.
  EXPECT_EQ(ApplyTransferReply(t, reply(4, 16)), kBoxFail);  // shorter than its data
  t = request(127, 30);
  // Both lengths agree, yet 30 is above the limit of 24.
  EXPECT_EQ(ApplyTransferReply(t, reply(30, 40)), kBoxFail);
  t = request(128, 4);
  EXPECT_EQ(ApplyTransferReply(t, Message(128, 0)), kBoxOk);
  t = request(105, 4);
  EXPECT_EQ(ApplyTransferReply(t, Message(105, 0)), kBoxUnexpected);
}

TEST(BoxRequestsTest, TimeForTheWholeAnswer) {
  RequestBuffer learn, learnLong, scan, scanDigital, readList, writeList, general;
  ASSERT_EQ(BuildLearnIrKey(0x21, 20, 255, learn), kBoxOk);
  ASSERT_EQ(BuildLearnIrKey(0x21, 90, 255, learnLong), kBoxOk);
  ASSERT_EQ(BuildChannelScan(255, false, scan), kBoxOk);
  ASSERT_EQ(BuildChannelScan(1, true, scanDigital), kBoxOk);
  readList = RequestBuffer::ForCode(kMsgChannelList);
  // Operations 4 and 2 share the scan's message code but are not scans, so their time does not
  // restart with events.
  readList.body()[1] = 4;
  writeList = RequestBuffer::ForCode(kMsgChannelList);
  writeList.body()[1] = 2;
  general = RequestBuffer::ForCode(109);
  // The cases hold references, so the request buffers above must outlive the table.
  struct Case {
    const char* what;
    const RequestBuffer& request;
    uint32_t ms;
    bool followsEvents;
  } cases[] = {
      {"general read", general, kRequestAnswerMs, false},
      {"key learnt in 20 s", learn, kRequestAnswerMs + 20000, false},
      {"key learnt in 90 s", learnLong, kRequestAnswerMs + 90000, false},
      {"scan", scan, kRequestAnswerMs, true},
      {"digital scan", scanDigital, kRequestAnswerMs, true},
      {"channel list read", readList, kRequestAnswerMs, false},
      {"channel list write", writeList, kRequestAnswerMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RequestAnswerMs(c.request.bytes()), c.ms);
    EXPECT_EQ(RequestAnswerFollowsEvents(c.request.bytes()), c.followsEvents);
  }
}

}  // namespace
}  // namespace ox
