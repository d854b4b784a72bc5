/*
 * Builds request messages for the box and interprets what comes back for them. A builder refuses
 * values that do not fit, then replaces `out` with a buffer for its message code and writes fields
 * at fixed body offsets. Request numbers come from one atomic counter. The remaining functions
 * take raw message bytes, header included, and read back fields the builders wrote, so an offset
 * changed in a builder must change there too.
 */
#include "core/box/box_requests.h"

#include <cstring>

namespace ox {

BoxResult BuildReadAccount(int account, RequestBuffer& out) {
  static const char16_t* kNames[] = {u"admin", u"guest"};
  // The number is an index into kNames: 0 gives admin, 1 gives guest. A refusal leaves `out` as it
  // was.
  if (account < 0 || account > 1) return kBoxInvalidArg;
  out = RequestBuffer::ForCode(kMsgReadAccount);
  WriteUtf16Field(out.body(), 0, kNames[account], kMaxAccountText);
  return kBoxOk;
}

BoxResult BuildSetAccountPassword(std::u16string_view account, std::u16string_view password,
                                  RequestBuffer& out) {
  if (account.size() > kMaxAccountText || password.size() > kMaxAccountText)
    return kBoxInvalidArg;
  out = RequestBuffer::ForCode(kMsgSetAccountPassword);
  WriteUtf16Field(out.body(), 0, account, kMaxAccountText);
  // Fifteen UTF-16 units take 30 bytes, so the longest account ends at byte 29 and two zero bytes
  // remain before the password.
  WriteUtf16Field(out.body(), 32, password, kMaxAccountText);
  return kBoxOk;
}

BoxResult BuildLearnIrKey(uint8_t key, uint8_t timeoutSeconds, uint8_t value, RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgLearnIrKey);
  auto b = out.body();
  b[0] = value;
  b[1] = key;
  b[2] = timeoutSeconds;
  return kBoxOk;
}

BoxResult BuildSendIrCodes(const uint32_t* codes, uint32_t count, uint8_t value,
                           RequestBuffer& out) {
  // A null pointer is accepted with a count of 0. The limit keeps the codes clear of byte 472: 118
  // codes of 4 bytes fill 0 to 471.
  if (count > kMaxIrCodesPerMessage || (count > 0 && !codes)) return kBoxInvalidArg;
  out = RequestBuffer::ForCode(kMsgSendIrCodes);
  for (uint32_t i = 0; i < count; ++i) WriteU32(out.body(), 4 * i, codes[i]);
  out.body()[472] = value;
  return kBoxOk;
}

BoxResult BuildChangeChannel(uint8_t operation, uint32_t number, uint8_t value,
                             RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgChangeChannel);
  WriteU32(out.body(), 0, operation);
  WriteU32(out.body(), 4, number);
  out.body()[8] = value;
  return kBoxOk;
}

BoxResult BuildTuneChannelEntry(uint16_t entry, uint32_t flag, uint32_t value, RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgTuneChannelEntry);
  WriteU32(out.body(), 0, flag);
  WriteU32(out.body(), 4, value);
  WriteU16(out.body(), 8, entry);
  return kBoxOk;
}

BoxResult BuildReportSetupResult(bool success, RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgSetupResult);
  WriteU32(out.body(), 0, success ? 1 : 0);
  return kBoxOk;
}

BoxResult BuildChannelScan(uint8_t input, bool digital, RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgChannelList);
  out.body()[0] = input;
  out.body()[1] = digital ? kChannelScanDigital : kChannelScan;
  return kBoxOk;
}

BoxResult BuildTestCommand(uint32_t command, uint32_t param2, uint32_t param3,
                           RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgTestCommand);
  WriteU32(out.body(), 0, command);
  WriteU32(out.body(), 4, param2);
  WriteU32(out.body(), 8, param3);
  return kBoxOk;
}

BoxResult BuildBoxDebugLog(uint32_t level, uint32_t address, uint16_t port, RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgBoxDebugLog);
  WriteU32(out.body(), 0, level);
  WriteU32(out.body(), 4, address);
  WriteU16(out.body(), 8, port);
  return kBoxOk;
}

BoxResult BuildStreamControl(uint32_t operation, RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgStreamControl);
  WriteU32(out.body(), 0, operation);
  return kBoxOk;
}

BoxResult BuildTakeOver(uint32_t flag, RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgTakeOver);
  WriteU32(out.body(), 0, flag);
  return kBoxOk;
}

void BuildCapabilityParameter(RequestBuffer& out) {
  out = RequestBuffer::ForCode(kMsgSetParameter);
  WriteU32(out.body(), 0, 0x100);
  WriteU32(out.body(), 16, 0x001D0020);
}

// Threads may share the counter: if two start from the same value, one exchange succeeds, and the
// other fails, reloads `current` and computes a new number.
uint32_t NextRequestNumber(std::atomic<uint32_t>& counter) {
  uint32_t current = counter.load();
  for (;;) {
    uint32_t next = current + 1;
    if (next == 0) next = 0x80000000;
    if (counter.compare_exchange_weak(current, next)) return next;
  }
}

std::atomic<uint32_t>& ProcessRequestCounter() {
  static std::atomic<uint32_t> counter{0x80000000};
  return counter;
}

BoxResult ReplyResult(std::span<const uint8_t> request, std::span<const uint8_t> reply) {
  MessageView req{request}, rep{reply};
  uint32_t status = rep.status();
  if (status == 0) return kBoxOk;
  // 208 bytes are the 32-byte header plus a 176-byte body. Any other operation word with the same
  // status gets the general result below.
  if (req.code() == kMsgStreamControl && ReadU32(req.body(), 0) == 1 && reply.size() == 208 &&
      status == 1)
    return kBoxStatusInUse;
  return static_cast<BoxResult>(kBoxStatusBase | status);
}

uint32_t RequestAnswerMs(std::span<const uint8_t> request) {
  MessageView req{request};
  // A body without byte 2 gets the plain limit. A 20-second timeout gives 20000 + 20 * 1000 =
  // 40000 ms.
  if (req.code() == kMsgLearnIrKey && req.body().size() > 2)
    return kRequestAnswerMs + ReadU8(req.body(), 2) * 1000u;
  return kRequestAnswerMs;
}

bool RequestAnswerFollowsEvents(std::span<const uint8_t> request) {
  MessageView req{request};
  if (req.code() != kMsgChannelList || req.body().size() < 2) return false;
  const uint8_t operation = ReadU8(req.body(), 1);
  return operation == kChannelScan || operation == kChannelScanDigital;
}

BoxResult ApplyTransferReply(std::span<uint8_t> transfer, std::span<const uint8_t> reply) {
  MessageView req{transfer};
  if (!req.valid()) return kBoxInvalidArg;
  uint32_t code = req.code();
  if (code == kMsgRegisterWrite) return kBoxOk;
  if (code != kMsgRegisterRead) return kBoxUnexpected;
  // Cut from `transfer` itself, because the data is copied back into the caller's buffer.
  std::span<uint8_t> body = transfer.subspan(kMessageHeaderSize);
  std::span<const uint8_t> replyBody = MessageView{reply}.body();
  uint32_t wanted = ReadU8(body, 13);
  uint32_t given = ReadU8(replyBody, 13);
  // A reply length of 0 is accepted and the requested length is used; any other must equal it.
  if (given != 0 && (given != wanted || given > 24)) return kBoxFail;
  // Both bodies must hold 14 bytes plus the data before memcpy runs: 4 data bytes need 18, so a
  // 16-byte reply body fails.
  if (wanted > 24 || body.size() < 14 + wanted || replyBody.size() < 14 + wanted) return kBoxFail;
  std::memcpy(body.data() + 14, replyBody.data() + 14, wanted);
  return kBoxOk;
}

}  // namespace ox
