/*
 * Exercises the read and write operations against a sender that merely queues requests, with no
 * box or thread involved. Helpers build replies with chosen bodies and statuses and feed them back
 * through OnReply until the queue is empty, including requests the operation adds on the way. The
 * tests check the order of message codes, which failures are tolerated, when completion is reached
 * and that late replies change nothing. Message codes are written as plain numbers, so a changed
 * constant shows up as a failure.
 */
#include "core/box/config_exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "core/box/box_requests.h"

namespace ox {
namespace {

// Records every request; Send fails with `failWith` once `failAt` requests
// went out.
class RecordingSender : public ConfigSender {
 public:
  BoxResult Send(const RequestBuffer& request) override {
    // The refused request isn't recorded. The comparison uses the current queue length, so
    // requests a test has popped no longer count towards failAt.
    if (sent.size() == failAt) return failWith;
    sent.push_back(request);
    return kBoxOk;
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const auto& r : sent) codes.push_back(r.code());
    return codes;
  }
  // A deque because replies are given from either end: oldest first, or newest first to test
  // acknowledgement out of order.
  std::deque<RequestBuffer> sent;
  size_t failAt = SIZE_MAX;
  BoxResult failWith = kBoxFail;
};

// Borrows RequestBuffer to get a valid header around the body, then sets the word at offset 12.
// Replies carry their status there; the channel test puts the event kind 15 in the same place.
std::vector<uint8_t> Reply(uint32_t code, std::vector<uint8_t> body, uint32_t status = 0) {
  RequestBuffer r(code, body.size());
  std::copy(body.begin(), body.end(), r.body().begin());
  std::vector<uint8_t> m(r.bytes().begin(), r.bytes().end());
  WriteU32(m, 12, status);
  return m;
}

// Maps a status to the result the operation sees. Status 15 becomes kBoxStatusUnsupported, the one
// that the audio and lineup reads and most writes tolerate.
BoxResult StatusResult(uint32_t status) {
  return status ? static_cast<BoxResult>(kBoxStatusBase | status) : kBoxOk;
}

// A box answering reads with fixed bodies.
std::vector<uint8_t> ReadReplyBody(const RequestBuffer& request, uint8_t inputs) {
  std::vector<uint8_t> b;
  switch (request.code()) {
    case 109: b.assign(120, 0); b[20] = 'B'; break;
    case 111: {
      b.assign(200, 0);
      // Echoes the 32 bytes of the account name, 16 UTF-16 units, so that the reply belongs to the
      // account that was asked for.
      std::copy(request.body().begin(), request.body().begin() + 32, b.begin() + 4);
      b[68] = 'T';
      break;
    }
    case 113: case 115: b.assign(24, 0); b[0] = 3; break;
    case 118: b.assign(8, 0); b[0] = 9; break;
    case 143: b.assign(136, 0); b[6] = '/'; break;
    // Byte 128 is the input count, which decides how many per-input reads follow.
    case 129: b.assign(136, 0); b[128] = inputs; b[129] = 1; break;
    // 0x77 is 119, far beyond the 32 inputs. The type 3 can reach inputs[2] only because OnReply
    // puts the requested index in its place.
    case 131: b.assign(72, 0); b[0] = 3; b[64] = 0x77; break;  // index patched from request
    // The index and the field mask are left 0, so the 15 and 3 found in the collected record come
    // from OnReply and not from this body.
    case 146: case 162: b.assign(24, 0); b[8] = 42; break;
    case 188: b.assign(136, 0); b[1] = 1; break;
    case 138: b.assign(request.body().begin(), request.body().end()); break;
    // Lists code 5, which the test finds again as irCodes[5].
    case 134: b.assign(256, 0); b[1] = 5; break;
    case 172: b.assign(56, 0); b[16] = 0x06; break;
    case 166: break;
  }
  return b;
}

// Answers every sent request in order (new requests too) until none is left.
ConfigStep AnswerAll(ConfigReadOperation& op, RecordingSender& sender, uint8_t inputs,
                     std::vector<uint32_t>* order = nullptr,
                     const std::map<uint32_t, uint32_t>& statuses = {}) {
  ConfigStep step = op.step();
  while (!sender.sent.empty()) {
    // Copied and removed before OnReply runs, because that call may push further requests onto the
    // same queue.
    RequestBuffer r = sender.sent.front();
    sender.sent.pop_front();
    if (order) order->push_back(r.code());
    uint32_t status = statuses.count(r.code()) ? statuses.at(r.code()) : 0;
    // Replies keep being delivered after the operation has ended, so each run also covers late
    // ones.
    step = op.OnReply(r, StatusResult(status), Reply(r.code(), ReadReplyBody(r, inputs), status),
                      sender);
  }
  return step;
}

TEST(ConfigReadTest, WholeConfigurationInOrder) {
  // The low bits select the parts, 0x10000000 the inputs and 0x20000000 the accounts.
  BoxConfigMask mask(0x3000073F);
  ASSERT_EQ(ConfigReadOperation::CheckMask(mask), kBoxOk);
  ConfigReadOperation op(mask);
  RecordingSender sender;
  ASSERT_EQ(op.Start(sender), ConfigStep::kPending);
  // Ten requests and no per-input read yet, because 129 is among them and its reply has to give
  // the input count first.
  EXPECT_EQ(sender.Codes(),
            (std::vector<uint32_t>{109, 111, 111, 143, 113, 115, 118, 129, 134, 172}));
  EXPECT_EQ(ReadUtf16Field(sender.sent[1].body(), 0, 16), u"admin");
  EXPECT_EQ(ReadUtf16Field(sender.sent[2].body(), 0, 16), u"guest");
  EXPECT_EQ(sender.sent[8].body()[0], 255);

  std::vector<uint32_t> order;
  // Three inputs make 10 + 15 + 1 = 26 requests. The last input reply completes the read; the 166
  // is answered after that and leaves it kDone.
  EXPECT_EQ(AnswerAll(op, sender, 3, &order), ConfigStep::kDone);
  // After 129: 15 per-input reads; after 172: the 166.
  std::vector<uint32_t> expect = {109, 111, 111, 143, 113, 115, 118, 129, 134, 172};
  // The input reads line up behind 134 and 172, which were already queued when 129 was answered.
  // The 166 is sent on the reply to 172, so it comes after them.
  for (int i = 0; i < 3; ++i) expect.insert(expect.end(), {131, 146, 162, 188, 138});
  expect.push_back(166);
  EXPECT_EQ(order, expect);

  const BoxConfig& c = op.collected();
  EXPECT_EQ(c.name, u"B");
  EXPECT_EQ(c.accounts[1].text, u"T");
  EXPECT_EQ(c.inputCount, 3u);
  EXPECT_EQ(c.inputs[2].inputType(), 3u);  // filed under the requested index
  EXPECT_EQ(c.inputs[2].videoMask, 15u);
  EXPECT_EQ(c.inputs[1].audioMask, 3u);
  EXPECT_EQ(c.irCodes[5], 1);
  EXPECT_TRUE(c.HasCapability(1) == false && c.capabilities.size() == 88);
  BoxConfigMask done = op.done();
  // The count of 3 removed inputs 3 to 31 from the requested mask, which is why done and requested
  // can match.
  EXPECT_EQ(done.inputs[3], 0);
  EXPECT_EQ(done, op.requested());
}

TEST(ConfigReadTest, ParameterAfterCapabilities) {
  ConfigReadOperation op{BoxConfigMask(kPartCapabilities)};
  RecordingSender sender;
  op.Start(sender);
  RequestBuffer r = sender.sent.front();
  sender.sent.pop_front();
  // The read is complete with this reply; it doesn't wait for an answer to the 166 it has just
  // sent.
  EXPECT_EQ(op.OnReply(r, kBoxOk, Reply(172, std::vector<uint8_t>(56, 0)), sender),
            ConfigStep::kDone);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].code(), 166u);
  EXPECT_EQ(ReadU32(sender.sent[0].body(), 0), 0x100u);
  EXPECT_EQ(ReadU32(sender.sent[0].body(), 16), 0x001D0020u);
  // Its late reply changes nothing.
  EXPECT_EQ(op.OnReply(sender.sent[0], kBoxOk, Reply(166, {}), sender), ConfigStep::kDone);
}

TEST(ConfigReadTest, ToleratedFailuresGiveDefaults) {
  ConfigReadOperation op{BoxConfigMask(0x10000600)};
  RecordingSender sender;
  op.Start(sender);  // no 129: the input reads go out at once
  // Without the selection part no count is known, so all 32 inputs get their five reads, plus one
  // each for IR codes and capabilities: 162 requests.
  EXPECT_EQ(sender.sent.size(), 32u * 5 + 2);
  // Audio and lineup are tolerated with status 15 only, so they get exactly that. The channel
  // list, IR codes and capabilities get other statuses to show that any failure will do.
  std::map<uint32_t, uint32_t> statuses = {{162, 15}, {188, 15}, {138, 3}, {134, 5}, {172, 2}};
  EXPECT_EQ(AnswerAll(op, sender, 0, nullptr, statuses), ConfigStep::kDone);
  EXPECT_EQ(op.collected().irCodeCount, 0u);
  EXPECT_EQ(op.collected().capabilities.size(), 88u);  // the built-in block
}

TEST(ConfigReadTest, FailuresEndTheReadAndLateRepliesChangeNothing) {
  ConfigReadOperation op{BoxConfigMask(0x1000003F)};
  RecordingSender sender;
  op.Start(sender);
  // Six parts need just five messages, as server and WAN access share 115. No account bit is set,
  // so there is no 111.
  EXPECT_EQ(sender.Codes(), (std::vector<uint32_t>{109, 143, 113, 115, 129}));
  RequestBuffer selection = sender.sent.back();
  RequestBuffer network = sender.sent[2];
  // Emptied so that the check further down proves that the late 129 reply sent nothing new.
  sender.sent.clear();
  EXPECT_EQ(op.OnReply(network, StatusResult(2), Reply(113, {}, 2), sender), ConfigStep::kFailed);
  EXPECT_EQ(op.failure(), StatusResult(2));
  // The 129 reply comes after the read ended: no input reads go out.
  EXPECT_EQ(op.OnReply(selection, kBoxOk, Reply(129, ReadReplyBody(selection, 2)), sender),
            ConfigStep::kFailed);
  EXPECT_TRUE(sender.sent.empty());
  // The late reply carried a count of 2; a count still at 0 shows that it wasn't loaded.
  EXPECT_EQ(op.collected().inputCount, 0u);

  // An audio read failing with another status than 15 ends the read too.
  ConfigReadOperation audio(BoxConfigMask::InitForInput(0, kInputAudio));
  audio.Start(sender);
  EXPECT_EQ(audio.OnReply(sender.sent[0], StatusResult(4), Reply(162, {}, 4), sender),
            ConfigStep::kFailed);
}

TEST(ConfigReadTest, ShortReplyIsRefused) {
  ConfigReadOperation op{BoxConfigMask(kPartNetwork)};
  RecordingSender sender;
  op.Start(sender);
  // The body has 20 bytes where the answering box gives 24, so nothing is loaded from it and the
  // read fails.
  EXPECT_EQ(op.OnReply(sender.sent[0], kBoxOk, Reply(113, std::vector<uint8_t>(20, 1)), sender),
            ConfigStep::kFailed);
  EXPECT_EQ(op.failure(), kBoxBadReply);
  EXPECT_EQ(op.collected().ipType, 1u);
}

TEST(ConfigReadTest, SendFailureEndsTheSequence) {
  ConfigReadOperation op{BoxConfigMask(0x3000073F)};
  RecordingSender sender;
  // The 109 and the first 111 go out and the second 111 is refused. None of the requests after it
  // may be tried.
  sender.failAt = 2;
  sender.failWith = kBoxNoInterface;
  EXPECT_EQ(op.Start(sender), ConfigStep::kFailed);
  EXPECT_EQ(op.failure(), kBoxNoInterface);
  EXPECT_EQ(sender.sent.size(), 2u);
}

TEST(ConfigReadTest, ChannelEntriesGoToTheCollectedConfiguration) {
  ConfigReadOperation op(BoxConfigMask::InitForInput(1, kInputChannels));
  RecordingSender sender;
  op.Start(sender);
  std::vector<uint8_t> entry(88, 0);
  entry[0] = 42;
  entry[8] = 1;
  entry[52] = 1;
  // Delivered before the 138 reply, since that reply completes the read and later entries are
  // ignored.
  op.ApplyEvent(Reply(101, entry, 15));
  EXPECT_EQ(op.OnReply(sender.sent[0], kBoxOk, Reply(138, ReadReplyBody(sender.sent[0], 0)),
                       sender),
            ConfigStep::kDone);
  ASSERT_EQ(op.collected().inputs[1].channels.size(), 1u);
  EXPECT_EQ(op.collected().inputs[1].channels[0].number, 42u);
  op.ApplyEvent(Reply(101, entry, 15));  // after completion: ignored
  EXPECT_EQ(op.collected().inputs[1].channels.size(), 1u);
}

TEST(ConfigReadTest, MasksWithoutMessagesAreRefused) {
  // Server without WAN access is refused for reading because one reply carries both; the write
  // tests send them as separate messages.
  EXPECT_EQ(ConfigReadOperation::CheckMask(BoxConfigMask(kPartServer)), kBoxInvalidArg);
  EXPECT_EQ(ConfigReadOperation::CheckMask(BoxConfigMask(0x800)), kBoxInvalidArg);
  BoxConfigMask m;
  m.accounts[0] = 2;
  EXPECT_EQ(ConfigReadOperation::CheckMask(m), kBoxInvalidArg);
  // 0x20 lies outside the input bits that have a message.
  m = BoxConfigMask::InitForInput(3, 0x20);
  EXPECT_EQ(ConfigReadOperation::CheckMask(m), kBoxInvalidArg);
  ConfigReadOperation empty{BoxConfigMask()};
  RecordingSender sender;
  EXPECT_EQ(empty.Start(sender), ConfigStep::kDone);
  EXPECT_TRUE(sender.sent.empty());
}

// Two inputs, so masks may name input 0 or 1 and nothing beyond. With audioCapability the record
// is filled so that HasCapability(0) holds and audio writes are sent instead of skipped.
BoxConfig WritableConfig(bool audioCapability) {
  BoxConfig c;
  c.inputCount = 2;
  c.currentInput = 1;
  c.name = u"Den";
  c.ipType = 3;
  c.ipAddress = 0xC0A80014;
  c.port = 5001;
  if (audioCapability) {
    std::vector<uint8_t> block(88, 0);
    block[48] = 0x06;
    c.capabilities.Assign(block.data(), block.size());
    c.firmwareVersion[0] = 1, c.firmwareVersion[2] = 81;
  }
  return c;
}

// Answers with empty bodies, which is enough because the write side judges by request and result
// alone. A code found in statuses is answered with that status, the rest with success.
ConfigStep AckAll(ConfigWriteOperation& op, RecordingSender& sender, bool reverse = false,
                  const std::map<uint32_t, uint32_t>& statuses = {},
                  std::vector<uint32_t>* order = nullptr) {
  ConfigStep step = op.step();
  while (!sender.sent.empty()) {
    RequestBuffer r = reverse ? sender.sent.back() : sender.sent.front();
    reverse ? sender.sent.pop_back() : sender.sent.pop_front();
    if (order) order->push_back(r.code());
    uint32_t status = statuses.count(r.code()) ? statuses.at(r.code()) : 0;
    step = op.OnReply(r, StatusResult(status), Reply(r.code(), {}, status), sender);
  }
  return step;
}

TEST(ConfigWriteTest, EveryPartInOrderAndCompleteAfterTheLastAck) {
  BoxConfig c = WritableConfig(true);
  BoxConfigMask mask(0x3000003F);
  // The mask selects all 32 inputs but the record has two; with the others left set, CheckMask
  // would refuse it.
  for (int i = 2; i < kMaxInputs; ++i) mask.inputs[i] = 0;
  ASSERT_EQ(ConfigWriteOperation::CheckMask(c, mask), kBoxOk);
  ConfigWriteOperation op(c, mask);
  RecordingSender sender;
  ASSERT_EQ(op.Start(c, 0, sender), ConfigStep::kPending);
  // Eight general requests, with server and WAN access as 116 and 117, then five for each of two
  // inputs: 18 in all. The channel list follows the descriptor here, while the read asks for it
  // last.
  std::vector<uint32_t> expect = {110, 112, 112, 144, 114, 116, 117, 133};
  for (int i = 0; i < 2; ++i) expect.insert(expect.end(), {130, 138, 145, 187, 161});
  EXPECT_EQ(sender.Codes(), expect);
  // Index 9 is the second request of input 0, after the eight general ones and the 130.
  EXPECT_EQ(sender.sent[9].body()[1], 2);  // 138 writes the list
  // Acknowledged in reverse order, it completes with the last one only.
  size_t total = sender.sent.size();
  std::vector<uint32_t> order;
  ConfigStep step = ConfigStep::kPending;
  for (size_t n = 0; n < total; ++n) {
    // Checked before each acknowledgement, so the step must still be kPending after 17 of the 18
    // replies.
    EXPECT_EQ(step, ConfigStep::kPending);
    RequestBuffer r = sender.sent.back();
    sender.sent.pop_back();
    step = op.OnReply(r, kBoxOk, Reply(r.code(), {}), sender);
  }
  EXPECT_EQ(step, ConfigStep::kDone);
}

TEST(ConfigWriteTest, MtuVariantAndItsFallback) {
  BoxConfig c = WritableConfig(false);
  struct Case {
    uint32_t mtu;
    uint32_t code;
  } cases[] = {{1400, 192}, {576, 192}, {1500, 192}, {575, 114}, {1501, 114}, {0, 114}};
  // The cases sit on both sides of each limit, and 0 stands for no usable MTU setting.
  for (const Case& k : cases) {
    ConfigWriteOperation op(c, BoxConfigMask(kPartNetwork));
    RecordingSender sender;
    op.Start(c, k.mtu, sender);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].code(), k.code) << k.mtu;
  }

  ConfigWriteOperation op(c, BoxConfigMask(kPartNetwork));
  RecordingSender sender;
  op.Start(c, 1400, sender);
  EXPECT_EQ(ReadU32(sender.sent[0].body(), 0), 7u);
  EXPECT_EQ(ReadU16(sender.sent[0].body(), 32), 1400u);
  RequestBuffer mtu = sender.sent[0];
  sender.sent.clear();
  // The refused 192 must not count as the network part being written: the operation stays pending
  // and sends a 114 instead.
  EXPECT_EQ(op.OnReply(mtu, kBoxStatusUnsupported, Reply(192, {}, 15), sender),
            ConfigStep::kPending);
  ASSERT_EQ(sender.sent.size(), 1u);
  RequestBuffer expect = RequestBuffer::ForCode(114);
  c.StoreNetwork(expect.body());
  EXPECT_EQ(ReadU32(sender.sent[0].body(), 0), 3u);  // the 114 presence word
  // The fallback is built from the operation's own copy, so byte equality with a request filled
  // from c shows that the copy kept the network values intact.
  EXPECT_TRUE(std::equal(expect.bytes().begin(), expect.bytes().end(),
                         sender.sent[0].bytes().begin(), sender.sent[0].bytes().end()));
  EXPECT_EQ(op.OnReply(sender.sent[0], kBoxOk, Reply(114, {}), sender), ConfigStep::kDone);
}

TEST(ConfigWriteTest, SkippedOrEmptyWritesCompleteAtOnce) {
  BoxConfig c = WritableConfig(false);  // no capability 0: audio is skipped
  ConfigWriteOperation skipped(c, BoxConfigMask::InitForInput(1, kInputAudio));
  RecordingSender sender;
  EXPECT_EQ(skipped.Start(c, 0, sender), ConfigStep::kDone);
  EXPECT_TRUE(sender.sent.empty());

  ConfigWriteOperation empty(c, BoxConfigMask());
  EXPECT_EQ(empty.Start(c, 0, sender), ConfigStep::kDone);

  // The audio half is acknowledged inside Start, but the video write is still out, so the
  // operation stays pending until the 145 is answered.
  BoxConfigMask partly = BoxConfigMask::InitForInput(1, kInputAudio | kInputVideo);
  ConfigWriteOperation op(c, partly);
  EXPECT_EQ(op.Start(c, 0, sender), ConfigStep::kPending);
  EXPECT_EQ(sender.Codes(), (std::vector<uint32_t>{145}));
  EXPECT_EQ(AckAll(op, sender), ConfigStep::kDone);
}

TEST(ConfigWriteTest, StatusesAndLateReplies) {
  BoxConfig c = WritableConfig(true);
  BoxConfigMask mask(kPartServer | kPartWanAccess);
  mask.inputs[0] = kInputChannels;
  ConfigWriteOperation tolerant(c, mask);
  RecordingSender sender;
  tolerant.Start(c, 0, sender);
  // 116 passes because status 15 means unsupported, 138 because a channel list write tolerates any
  // failure, here 9.
  EXPECT_EQ(AckAll(tolerant, sender, false, {{116, 15}, {138, 9}}), ConfigStep::kDone);

  ConfigWriteOperation failing(c, mask);
  failing.Start(c, 0, sender);
  RequestBuffer first = sender.sent.front();
  sender.sent.pop_front();
  // The same 116 with status 2 ends the write.
  EXPECT_EQ(failing.OnReply(first, StatusResult(2), Reply(116, {}, 2), sender),
            ConfigStep::kFailed);
  EXPECT_EQ(failing.failure(), StatusResult(2));
  size_t before = sender.sent.size();
  // The 117 and 138 still queued are answered successfully after the failure, yet neither may
  // change the step or be added to done.
  EXPECT_EQ(AckAll(failing, sender), ConfigStep::kFailed);
  EXPECT_EQ(failing.done(), BoxConfigMask());
  EXPECT_GT(before, 0u);

  ConfigWriteOperation odd(c, BoxConfigMask(kPartGeneral));
  odd.Start(c, 0, sender);
  sender.sent.clear();
  // 126 is not one of the write messages, so even a successful reply to it fails the operation
  // with kBoxUnexpected.
  EXPECT_EQ(odd.OnReply(RequestBuffer::ForCode(126), kBoxOk, Reply(126, {}), sender),
            ConfigStep::kFailed);
  EXPECT_EQ(odd.failure(), kBoxUnexpected);
}

TEST(ConfigWriteTest, MasksWithoutMessagesAreRefused) {
  BoxConfig c = WritableConfig(true);
  // The first three parts can be read but not written; 0x40 has no message in either direction.
  for (uint32_t part : {0x100u, 0x200u, 0x400u, 0x40u})
    EXPECT_EQ(ConfigWriteOperation::CheckMask(c, BoxConfigMask(part)), kBoxInvalidArg) << part;
  EXPECT_EQ(ConfigWriteOperation::CheckMask(c, BoxConfigMask::InitForInput(2, kInputVideo)),
            kBoxInvalidArg);  // beyond the record's two inputs
  BoxConfigMask account;
  account.accounts[1] = 1;
  EXPECT_EQ(ConfigWriteOperation::CheckMask(c, account), kBoxOk);
  // Sixteen characters, one over the limit of 15. Account 1 is selected, so its password is
  // checked; the same mask passed just before.
  c.accounts[1].password = u"sixteen-chars-pw";
  EXPECT_EQ(ConfigWriteOperation::CheckMask(c, account), kBoxInvalidArg);
}

}  // namespace
}  // namespace ox
