/*
 * Builds outgoing control messages and picks incoming ones apart, as plain bytes without any I/O.
 * A request starts from its code: the length table sizes a zeroed buffer, the constructor fills in
 * the header, and callers then write fields into the body. For a received message, the view cuts
 * out the body and the field readers take text from it by offset. Nothing here keeps shared state,
 * and malformed lengths shorten a result instead of raising an error.
 */
#include "core/box/box_message.h"

#include <algorithm>

namespace ox {

int RequestBodyLength(uint32_t code) {
  switch (code) {
    case kMsgBoxDebugLog: return 16;
    case kMsgTakeOver: return 176;
    case kMsgReadGeneral: return 0;
    case kMsgWriteGeneral: return 120;
    case kMsgReadAccount: return 32;
    case kMsgWriteAccount: return 200;
    case kMsgReadNetwork: return 0;
    case kMsgWriteNetwork: return 24;
    case kMsgReadServer: return 0;
    case kMsgWriteServer: return 32;
    case kMsgWriteWanAccess: return 8;
    case kMsgReadSessionFlags: return 0;
    case kMsgFirmwareStart: return 40;
    case kMsgFirmwareBlock: return 480;
    case kMsgStreamRequest: return 40;
    case kMsgStreamControl: return 8;
    case kMsgRegisterRead: return 40;
    case kMsgRegisterWrite: return 40;
    case kMsgReadInputSelection: return 0;
    case kMsgWriteInput: return 72;
    case kMsgReadInput: return 72;
    case kMsgSelectInput: return 8;
    case kMsgReadIrCodes: return 256;
    case kMsgSendIrCodes: return 480;
    case kMsgChangeChannel: return 16;
    case kMsgChannelList: return 256;
    case kMsgReadRouter: return 0;
    case kMsgWriteRouter: return 136;
    case kMsgWriteInputVideo: return 16;
    case kMsgReadInputVideo: return 16;
    case kMsgSetAccountPassword: return 72;
    case kMsgSetupResult: return 8;
    case kMsgIrDatabaseData: return 480;
    case kMsgIrDatabaseUpdate: return 0;
    case kMsgWriteInputAudio: return 24;
    case kMsgReadInputAudio: return 24;
    case kMsgSetParameter: return 96;
    case kMsgReadCapabilities: return 0;
    case kMsgLearnIrKey: return 16;
    case kMsgTuneChannelEntry: return 40;
    case kMsgStreamRequestExt: return 160;
    case kMsgWriteInputLineup: return 136;
    case kMsgReadInputLineup: return 8;
    case kMsgWriteNetworkMtu: return 48;
    case kMsgTestCommand: return 80;
    default: return -1;
  }
}

size_t RequiredReplyBody(uint32_t code) {
  switch (code) {
    case kMsgReadGeneral: return 118;
    case kMsgReadAccount: return 196;
    case kMsgReadNetwork: return 24;
    case kMsgReadServer: return 24;
    case kMsgReadSessionFlags: return 4;
    case kMsgReadInputSelection: return 130;
    case kMsgReadRouter: return 134;
    case kMsgReadIrCodes: return 1;
    case kMsgReadInput: return 72;
    case kMsgReadInputVideo: return 12;
    case kMsgReadInputAudio: return 12;
    case kMsgReadInputLineup: return 129;
    case kMsgChannelList: return 1;
    default: return 0;
  }
}

std::u16string ReadUtf16Field(std::span<const uint8_t> b, size_t off, size_t units) {
  std::u16string text;
  // Writing the bound as i + 1 < units keeps units 0 from wrapping around; with units 4, at most
  // three characters come back.
  for (size_t i = 0; i + 1 < units; ++i) {
    size_t at = off + 2 * i;
    // A unit counts only if both of its bytes are present, so an odd trailing byte is dropped
    // rather than read as half a character.
    if (at + 2 > b.size()) break;
    char16_t c = static_cast<char16_t>(b[at] | b[at + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

void WriteUtf16Field(std::span<uint8_t> b, size_t off, std::u16string_view text, size_t max) {
  size_t n = std::min(text.size(), max);
  for (size_t i = 0; i < n; ++i) WriteU16(b, off + 2 * i, text[i]);
  // The terminator follows the last unit written, so the field needs room for max + 1 units. Units
  // after it keep their old content.
  WriteU16(b, off + 2 * n, 0);
}

std::string ReadCharField(std::span<const uint8_t> b, size_t off, size_t bytes) {
  std::string text;
  for (size_t i = 0; i + 1 < bytes && off + i < b.size(); ++i) {
    char c = static_cast<char>(b[off + i]);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::span<const uint8_t> MessageView::body() const {
  // Without this check, the subtraction below would wrap around for input shorter than the header.
  if (!valid()) return {};
  size_t length = lengthAndFlags() & kMessageLengthMask;
  size_t avail = bytes.size() - kMessageHeaderSize;
  // With 132 bytes received and a header length of 200, the body is the 100 bytes that arrived.
  return bytes.subspan(kMessageHeaderSize, std::min(length, avail));
}

RequestBuffer::RequestBuffer(uint32_t code, size_t bodyLength)
    : bytes_(kMessageHeaderSize + bodyLength, 0) {
  std::span<uint8_t> all(bytes_);
  WriteU16(all, 0, kMessageMarker);
  WriteU32(all, 4, code);
  // Session, sequence and status stay 0 from the zero fill, as do the four flag bits above the
  // length.
  WriteU32(all, 16, static_cast<uint32_t>(bodyLength) & kMessageLengthMask);
}

RequestBuffer RequestBuffer::ForCode(uint32_t code) {
  int length = RequestBodyLength(code);
  // The sign is tested before the cast because -1 would become a huge size; an unlisted code
  // yields just the 32-byte header.
  return RequestBuffer(code, length < 0 ? 0 : static_cast<size_t>(length));
}

}  // namespace ox
