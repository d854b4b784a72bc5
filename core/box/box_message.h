// Control messages as the core builds and reads them: the codes it uses with
// their request body lengths, bounded little-endian access to a message's
// 32-byte header and body, and a builder for zero-filled requests.
// Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ox {

constexpr size_t kMessageHeaderSize = 32;
constexpr uint16_t kMessageMarker = 0x0101;
constexpr uint32_t kMessageLengthMask = 0x0FFFFFFF;

// Control message codes used by the core.
enum BoxMessageCode : uint32_t {
  kMsgBoxEvent = 101,
  kMsgBoxDebugLog = 105,
  kMsgTakeOver = 106,
  kMsgReadGeneral = 109,
  kMsgWriteGeneral = 110,
  kMsgReadAccount = 111,
  kMsgWriteAccount = 112,
  kMsgReadNetwork = 113,
  kMsgWriteNetwork = 114,
  kMsgReadServer = 115,
  kMsgWriteServer = 116,
  kMsgWriteWanAccess = 117,
  kMsgReadSessionFlags = 118,
  kMsgFirmwareStart = 121,
  kMsgFirmwareBlock = 122,
  kMsgStreamRequest = 123,
  kMsgStreamControl = 126,
  kMsgRegisterRead = 127,
  kMsgRegisterWrite = 128,
  kMsgReadInputSelection = 129,
  kMsgWriteInput = 130,
  kMsgReadInput = 131,
  kMsgSelectInput = 133,
  kMsgReadIrCodes = 134,
  kMsgSendIrCodes = 135,
  kMsgChangeChannel = 137,
  kMsgChannelList = 138,
  kMsgReadRouter = 143,
  kMsgWriteRouter = 144,
  kMsgWriteInputVideo = 145,
  kMsgReadInputVideo = 146,
  kMsgSetAccountPassword = 147,
  kMsgSetupResult = 157,
  kMsgIrDatabaseData = 158,
  kMsgIrDatabaseUpdate = 159,
  kMsgWriteInputAudio = 161,
  kMsgReadInputAudio = 162,
  kMsgSetParameter = 166,
  kMsgReadCapabilities = 172,
  kMsgLearnIrKey = 175,
  kMsgTuneChannelEntry = 179,
  kMsgStreamRequestExt = 181,
  kMsgWriteInputLineup = 187,
  kMsgReadInputLineup = 188,
  kMsgWriteNetworkMtu = 192,
  kMsgTestCommand = 196,
};

// Operations of message 138.
enum ChannelListOperation : uint8_t {
  kChannelScan = 1,
  kChannelListWrite = 2,
  kChannelListRead = 4,
  kChannelScanDigital = 9,
};

// Kinds of box event (the status word of a 101 message).
enum BoxEventKind : uint32_t {
  kEventFirmwareDone = 1,
  kEventFirmwareProgress = 2,
  kEventFirmwareReady = 3,
  kEventTakenOver = 6,
  kEventSignalPresent = 8,
  kEventSignalLost = 9,
  kEventChannelProgress = 10,
  kEventPingSuccess = 11,
  kEventPingTimeout = 12,
  kEventChannelEntry = 15,
};

// Results as the box model reports them (HRESULT values; portable).
using BoxResult = int32_t;
constexpr BoxResult kBoxOk = 0;
constexpr BoxResult kBoxPending = static_cast<BoxResult>(0x8000000A);      // E_PENDING
constexpr BoxResult kBoxUnexpected = static_cast<BoxResult>(0x8000FFFF);   // E_UNEXPECTED
constexpr BoxResult kBoxFail = static_cast<BoxResult>(0x80004005);         // E_FAIL
constexpr BoxResult kBoxAbort = static_cast<BoxResult>(0x80004004);        // E_ABORT
constexpr BoxResult kBoxInvalidArg = static_cast<BoxResult>(0x80070057);   // E_INVALIDARG
constexpr BoxResult kBoxNoInterface = static_cast<BoxResult>(0x80004002);  // E_NOINTERFACE
// A reply that breaks the format of its message (too short for its fields).
constexpr BoxResult kBoxBadReply = static_cast<BoxResult>(0x9234006A);
// A box's reply status s becomes kBoxStatusBase | s.
constexpr uint32_t kBoxStatusBase = 0x93260000;
constexpr BoxResult kBoxStatusUnsupported = static_cast<BoxResult>(0x9326000F);
constexpr BoxResult kBoxStatusInUse = static_cast<BoxResult>(0x93260013);
inline bool BoxFailed(BoxResult r) { return r < 0; }

// Body length of a request the core sends with this code; -1 for a code it
// does not send.
int RequestBodyLength(uint32_t code);

// Fixed part of a reply body that the configuration readers need; 0 for a
// code whose reply has no fixed part.
size_t RequiredReplyBody(uint32_t code);

// Bounded reads of little-endian fields; bytes beyond the span read as 0.
inline uint32_t ReadU8(std::span<const uint8_t> b, size_t off) {
  return off < b.size() ? b[off] : 0;
}
inline uint32_t ReadU16(std::span<const uint8_t> b, size_t off) {
  return ReadU8(b, off) | ReadU8(b, off + 1) << 8;
}
inline uint32_t ReadU32(std::span<const uint8_t> b, size_t off) {
  return ReadU16(b, off) | ReadU16(b, off + 2) << 16;
}
inline void WriteU8(std::span<uint8_t> b, size_t off, uint32_t v) {
  if (off < b.size()) b[off] = static_cast<uint8_t>(v);
}
inline void WriteU16(std::span<uint8_t> b, size_t off, uint32_t v) {
  WriteU8(b, off, v);
  WriteU8(b, off + 1, v >> 8);
}
inline void WriteU32(std::span<uint8_t> b, size_t off, uint32_t v) {
  WriteU16(b, off, v);
  WriteU16(b, off + 2, v >> 16);
}

// A zero-terminated UTF-16 field of `units` units at off, read only as far
// as the span reaches; unit units-1 counts as 0.
std::u16string ReadUtf16Field(std::span<const uint8_t> b, size_t off, size_t units);
// Writes at most max units of text and a terminating 0.
void WriteUtf16Field(std::span<uint8_t> b, size_t off, std::u16string_view text, size_t max);
// A zero-terminated narrow field of `bytes` bytes (last byte counts as 0).
std::string ReadCharField(std::span<const uint8_t> b, size_t off, size_t bytes);

// Header fields of a whole message.
struct MessageView {
  std::span<const uint8_t> bytes;  // header and body as received

  bool valid() const { return bytes.size() >= kMessageHeaderSize; }
  uint32_t marker() const { return ReadU16(bytes, 0); }
  uint32_t session() const { return ReadU16(bytes, 2); }
  uint32_t code() const { return ReadU32(bytes, 4); }
  uint32_t sequence() const { return ReadU32(bytes, 8); }
  uint32_t status() const { return ReadU32(bytes, 12); }
  uint32_t lengthAndFlags() const { return ReadU32(bytes, 16); }
  // The body: the header's length, never beyond the bytes received.
  std::span<const uint8_t> body() const;
};

// A request being built: header (marker, code, length) and zero-filled body.
class RequestBuffer {
 public:
  RequestBuffer() = default;
  RequestBuffer(uint32_t code, size_t bodyLength);
  // The core's own length for the code (RequestBodyLength, 0 when unknown).
  static RequestBuffer ForCode(uint32_t code);

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  std::span<uint8_t> body() { return std::span<uint8_t>(bytes_).subspan(kMessageHeaderSize); }
  std::span<const uint8_t> body() const {
    return std::span<const uint8_t>(bytes_).subspan(kMessageHeaderSize);
  }
  std::span<const uint8_t> bytes() const { return bytes_; }
  uint32_t code() const { return ReadU32(bytes_, 4); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace ox
