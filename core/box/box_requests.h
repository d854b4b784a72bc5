// The request bodies of the small box operations, the numbering of requests
// and the result a reply gives its request. Portable: no Windows header.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/box/box_message.h"

namespace ox {

// The most IR codes one 135 message holds (bytes 0..471).
constexpr uint32_t kMaxIrCodesPerMessage = 118;
// The longest account name or password the box takes.
constexpr size_t kMaxAccountText = 15;

// Each builder fills `out` with a complete request (header and zero-filled
// body) and returns kBoxOk, or kBoxInvalidArg for a value that does not fit
// its field (never cut).
BoxResult BuildReadAccount(int account, RequestBuffer& out);                       // 111
BoxResult BuildSetAccountPassword(std::u16string_view account, std::u16string_view password,
                                  RequestBuffer& out);                              // 147
BoxResult BuildLearnIrKey(uint8_t key, uint8_t timeoutSeconds, uint8_t value,
                          RequestBuffer& out);                                      // 175
BoxResult BuildSendIrCodes(const uint32_t* codes, uint32_t count, uint8_t value,
                           RequestBuffer& out);                                     // 135
BoxResult BuildChangeChannel(uint8_t operation, uint32_t number, uint8_t value,
                             RequestBuffer& out);                                   // 137
BoxResult BuildTuneChannelEntry(uint16_t entry, uint32_t flag, uint32_t value,
                                RequestBuffer& out);                                // 179
BoxResult BuildReportSetupResult(bool success, RequestBuffer& out);                // 157
// input 255 = the current input.
BoxResult BuildChannelScan(uint8_t input, bool digital, RequestBuffer& out);       // 138
BoxResult BuildTestCommand(uint32_t command, uint32_t param2, uint32_t param3,
                           RequestBuffer& out);                                     // 196
// address: this computer's IPv4 address, host byte order.
BoxResult BuildBoxDebugLog(uint32_t level, uint32_t address, uint16_t port,
                           RequestBuffer& out);                                     // 105
BoxResult BuildStreamControl(uint32_t operation, RequestBuffer& out);              // 126
BoxResult BuildTakeOver(uint32_t flag, RequestBuffer& out);                        // 106
// The 166 sent after the capability block was read.
void BuildCapabilityParameter(RequestBuffer& out);

// The next process-wide request number: 0x80000001 first; after 0xFFFFFFFF
// the counter restarts at 0x80000000, so numbers stay in that range.
uint32_t NextRequestNumber(std::atomic<uint32_t>& counter);
std::atomic<uint32_t>& ProcessRequestCounter();

// The result a reply gives its request: 0 for status 0; a stream start (126
// with first body word 1) answered by a 208-byte message with status 1 gives
// kBoxStatusInUse; any other status s gives kBoxStatusBase | s.
BoxResult ReplyResult(std::span<const uint8_t> request, std::span<const uint8_t> reply);

// How long a request may wait for the whole of its answer, counted from
// the moment it is posted (a login: from the moment it is queued on the
// new connection). A box that answers in a trickle holds the
// connection as surely as one that never answers. Learning an infra-red key
// waits for the user first: its own time (body byte 2, seconds) comes on top.
// A channel scan is answered when the scan is over: its time starts again
// with every box event (the scan's progress).
constexpr uint32_t kRequestAnswerMs = 20000;
uint32_t RequestAnswerMs(std::span<const uint8_t> request);
bool RequestAnswerFollowsEvents(std::span<const uint8_t> request);

// A register transfer (127 read / 128 write) and its reply: kBoxOk with the
// requested data copied into `transfer` (the 72-byte request copy), or the
// failure. A reply to 127 whose data is shorter than asked, or whose
// data-length byte is not 0 and differs from the request's or exceeds 24,
// is kBoxFail; a reply with another code is kBoxUnexpected.
BoxResult ApplyTransferReply(std::span<uint8_t> transfer, std::span<const uint8_t> reply);

}  // namespace ox
