// The client's copy of one box's configuration, divided into parts that a
// BoxConfigMask selects, and the conversions between the record and the
// bodies of the configuration messages (box_config_bodies.cpp).
//
// Portable: no Windows header. Wide texts are UTF-16 (std::u16string), the
// narrow fields of the box (brand, device-type key, URI, date) are kept as
// the box sends them. Every reader of a box reply or of the capability block
// is bounded by the length received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ox {

// An owned byte buffer: box ids, MAC addresses, the capability block.
class ByteBlob {
 public:
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  bool empty() const { return bytes_.empty(); }

  void Free() { bytes_.clear(); bytes_.shrink_to_fit(); }
  // Replaces the contents with a copy; a null or empty source empties it.
  bool Assign(const uint8_t* data, size_t len);
  bool Equals(const uint8_t* data, size_t len) const;
  bool Equals(const ByteBlob& other) const { return bytes_ == other.bytes_; }
  bool Differs(const ByteBlob& other) const { return !Equals(other); }
  // Pairs of hexadecimal digits; any other character between digits is
  // skipped; at most 128 bytes; a final unpaired digit is dropped.
  bool FromHexString(std::u16string_view text);
  bool FromHexString(std::string_view text);
  // All bytes upper-case hex, grouped 8-4-8-4-8 with "-"; a tail that does
  // not fill its group follows three blanks.
  std::u16string ToHexString() const;
  // The prefix, then every byte as two upper-case digits, the separator
  // between bytes when it is not 0.
  std::u16string FormatHex(std::u16string_view prefix, char16_t separator) const;

 private:
  std::vector<uint8_t> bytes_;
};

// Part bits of BoxConfigMask::parts.
enum BoxConfigPart : uint32_t {
  kPartGeneral = 0x001,
  kPartNetwork = 0x002,
  kPartServer = 0x004,
  kPartWanAccess = 0x008,
  kPartRouter = 0x010,
  kPartInputSelection = 0x020,
  kPartSessionFlags = 0x100,
  kPartIrCodes = 0x200,
  kPartCapabilities = 0x400,
};
// Per-input bits of BoxConfigMask::inputs[i].
enum BoxInputPart : uint8_t {
  kInputDescriptor = 0x01,
  kInputVideo = 0x02,
  kInputAudio = 0x04,
  kInputChannels = 0x08,
  kInputLineup = 0x10,
  kInputAll = 0x1F,
};
constexpr uint32_t kMaskAllAccounts = 0x20000000;
constexpr uint32_t kMaskAllInputs = 0x10000000;
// Every part a client may write, with every account and input: what a
// change is compared over and written with (the capabilities have no write).
constexpr uint32_t kBoxConfigWriteAll = 0x3000003F;
// The full read after a login: the writable parts plus the capabilities, so
// that capability-driven features (input switch while streaming, the stream
// key, remote access) see the box's real answer.
constexpr uint32_t kBoxConfigReadAll = kBoxConfigWriteAll | kPartCapabilities;
constexpr int kMaxInputs = 32;
constexpr int kAccountCount = 2;

struct BoxConfigMask {
  uint32_t parts = 0;
  uint8_t accounts[kAccountCount] = {};
  uint8_t inputs[kMaxInputs] = {};

  BoxConfigMask() = default;
  explicit BoxConfigMask(uint32_t flags);
  static BoxConfigMask InitForInput(int input, uint8_t bits);
  void Merge(const BoxConfigMask& other);
  bool IsEmpty() const;
  bool operator==(const BoxConfigMask& other) const;
};

// One channel of a list; also a session's current channel.
struct OXChannel {
  uint8_t enabled = 1;
  uint32_t kind = 0;
  uint32_t number = 0;
  float value = 0;
  uint8_t flag = 0;
  std::u16string name;
  uint32_t extra = 0;

  OXChannel() = default;
  explicit OXChannel(uint32_t channelNumber) : kind(1), number(channelNumber) {}
  void Reset() { *this = OXChannel(); }
  bool operator==(const OXChannel& other) const;
  std::u16string GetName() const { return name; }
  // Reads a channel-entry body (bounded by its length).
  void FromBody(std::span<const uint8_t> body);
};

// Fixed sizes of the input descriptor and the lineup block.
constexpr size_t kDescriptorSize = 64;
constexpr size_t kLineupSize = 132;
constexpr size_t kLineupWireSize = 128;

struct InputSlot {
  uint8_t descriptor[kDescriptorSize] = {};
  uint32_t videoMask = 0;
  uint8_t video[4] = {};
  uint32_t audioMask = 0;
  uint8_t audio[4] = {};
  uint32_t country = 0;
  std::vector<OXChannel> channels;
  uint32_t changed = 0;
  uint32_t inputChannel = 0;
  uint8_t lineup[kLineupSize] = {};

  uint32_t inputType() const;
  uint32_t deviceType() const;
  uint32_t videoStandard() const;
  uint32_t irCodeSet() const;
  void set_inputType(uint32_t v);
  void set_deviceType(uint32_t v);
  void set_irCodeSet(uint32_t v);
  // The input's sound source (0 analog, 2 S/PDIF): descriptor byte 14,
  // which travels with the descriptor.
  uint8_t audioSelection() const { return descriptor[kAudioSelectionOffset]; }
  void set_audioSelection(uint8_t v) { descriptor[kAudioSelectionOffset] = v; }
  static constexpr size_t kAudioSelectionOffset = 14;
  // Narrow fields as stored (up to their terminating zero).
  std::string brand() const;
  std::string deviceTypeKey() const;
  // The same fields as text (the machine's ANSI code page).
  std::u16string GetBrand() const;
  std::u16string GetDeviceTypeKey() const;
  // The language text of the connector (inputType).
  std::u16string GetInputTypeText() const;
  // The first field of the device type's entry in the AV device texts.
  std::u16string GetDeviceTypeName() const;
  // What the pages call an input: "<Invalid input>" without a slot, the
  // "unconfigured" text without a device type, "Analog Tuner" and
  // "Digital Tuner" for tuners, else the brand and the device type name.
  static std::u16string GetDisplayName(const InputSlot* slot);
  std::u16string GetDisplayName() const { return GetDisplayName(this); }

  bool IsTuner() const;
  bool IsConfigured() const { return descriptor[48] != 0; }
  void SetSourceType(uint32_t type);
  void SetCountry(uint32_t code);
  // typeKey and brand as narrow texts, null for "not given". Returns true.
  bool SetDevice(const char* typeKey, const char* brand, bool force);
};

struct BoxAccount {
  std::u16string name;
  std::u16string password;
  std::u16string text;
};

struct VideoModeRequest {
  uint32_t flags = 0;
  int32_t resolutionIndex = 0;
  uint16_t rate = 0;
};

// What the record needs from the country file, the language texts and the
// machine; the application installs the real ones (its host). The defaults
// know no country file, no device types and no language texts and widen
// each byte.
class BoxConfigServices {
 public:
  virtual ~BoxConfigServices() = default;
  // Non-zero "DVBT" value of the country file for this country code.
  virtual bool CountryHasDvbt(uint32_t country) { return false; }
  // The default set-up code of a device type key (any letter case):
  // device kind in bits 16-23, IR code set in bits 0-15; false leaves code.
  // The IR code database answers in the program; by default no key has one.
  virtual bool LookupAvdbDevice(std::string_view typeKey, uint32_t& code) { return false; }
  // The placeholder password given to both accounts by Reset.
  virtual std::u16string PlaceholderPassword() { return u"Kw4$pT9zQe2Lx7"; }
  // Narrow box texts to UTF-16 (the machine's ANSI code page on Windows;
  // the default widens each byte).
  virtual std::u16string AnsiToWide(std::string_view text);
  // A language text (the key itself by default).
  virtual std::u16string LanguageText(const char* key);
  // The language text of a connector kind (empty by default).
  virtual std::u16string InputTypeText(uint32_t inputType) { return {}; }
  // The first field of a device type's AV device text (empty by default).
  virtual std::u16string AvdbName(std::string_view typeKey) { return {}; }
};
void SetBoxConfigServices(BoxConfigServices* services);  // null: defaults
BoxConfigServices& GetBoxConfigServices();

class BoxConfig {
 public:
  BoxConfigMask mask;
  ByteBlob boxId;
  ByteBlob mac;
  std::u16string name;
  uint16_t firmwareVersion[3] = {};
  uint16_t hardwareVersion[3] = {};
  std::string firmwareDate;  // narrow, as the box sends it
  uint8_t irBlasterVersion = 0;
  uint8_t productSignature[3] = {};
  uint32_t sessionFlags = 0;
  BoxAccount accounts[kAccountCount];
  uint32_t ipType = 1;
  uint32_t ipAddress = 0, subnetMask = 0, gateway = 0;
  uint32_t port = 0;
  uint32_t lastConflictedIp = 0;
  uint32_t routerAddress = 0;
  uint16_t routerPort = 0;
  char upnpUri[128] = {};
  uint32_t serverAddress = 0;
  uint32_t serverPort = 0;
  uint32_t registerEnabled = 0;
  uint32_t registrationPeriod = 0;
  uint32_t pingEnabled = 0;
  uint32_t pingPeriod = 0;
  uint32_t remoteConfiguration = 0;
  uint32_t wanAccess = 0;
  uint32_t inputCount = 0;
  uint32_t currentInput = 0;
  InputSlot inputs[kMaxInputs];
  uint32_t irCodeCount = 0;
  uint8_t irCodes[255] = {};
  ByteBlob capabilities;

  BoxConfig() { Reset(); }

  void Reset();
  int GetInputCount() const;
  InputSlot& GetInput(int index);
  const InputSlot& GetInput(int index) const;
  int FindInput(uint32_t inputType) const;
  bool IsProductCode(const uint8_t code[3]) const;
  uint32_t CombinedFirmwareVersion() const;

  bool HasCapability(int id) const;
  uint32_t GetExtendedCapability() const;
  bool GetVideoModeEntry(int kind, uint8_t out[28]) const;
  bool SupportsVideoMode(const VideoModeRequest& request) const;
  std::u16string GetIrChipName() const;

  uint32_t ClearIrCodes();
  // As reading body 134 from the list (entries from list[0], zero-ended).
  void SetIrCodes(const uint8_t* list, size_t size);

  BoxConfigMask Diff(const BoxConfig& other, const BoxConfigMask& which) const;
  BoxConfigMask CopyFrom(const BoxConfig& source, const BoxConfigMask& which);
  void ClearPasswordsAndTuning();

  // Reading replies. Each takes a whole message (32-byte header and body)
  // and returns what it filled, also ORed into mask. A body shorter than
  // the fields the reader needs is refused: nothing changes, empty mask
  // (RequiredReplyBody tells the caller the length to log).
  BoxConfigMask LoadGeneral(std::span<const uint8_t> message);
  BoxConfigMask LoadAccount(std::span<const uint8_t> message);
  BoxConfigMask LoadNetwork(std::span<const uint8_t> message);
  BoxConfigMask LoadServer(std::span<const uint8_t> message);
  BoxConfigMask LoadSessionFlags(std::span<const uint8_t> message);
  BoxConfigMask LoadInputSelection(std::span<const uint8_t> message);
  BoxConfigMask LoadRouter(std::span<const uint8_t> message);
  BoxConfigMask LoadIrCodes(std::span<const uint8_t> message);
  BoxConfigMask LoadCapabilities(std::span<const uint8_t> message);
  BoxConfigMask LoadDefaultCapabilities();
  BoxConfigMask LoadInput(std::span<const uint8_t> message);
  BoxConfigMask LoadInputVideo(std::span<const uint8_t> message);
  BoxConfigMask LoadInputAudio(std::span<const uint8_t> message);
  BoxConfigMask LoadInputLineup(std::span<const uint8_t> message);
  BoxConfigMask MarkInputChannels(std::span<const uint8_t> message);
  BoxConfigMask AddInputChannel(std::span<const uint8_t> message);
  // Chooses the reader by the message code; empty mask for other codes.
  BoxConfigMask LoadReply(std::span<const uint8_t> message);

  // Writing request bodies. body is the zero-filled body of the request
  // (at least RequestBodyLength(code) bytes); false when it is too small or
  // a value does not fit the field (a password above 15 characters).
  bool StoreGeneral(std::span<uint8_t> body) const;
  bool StoreAccount(int index, std::span<uint8_t> body) const;
  bool StoreNetwork(std::span<uint8_t> body) const;
  bool StoreNetworkMtu(uint16_t mtu, std::span<uint8_t> body) const;
  bool StoreServer(std::span<uint8_t> body) const;
  bool StoreWanAccess(std::span<uint8_t> body) const;
  bool StoreInputSelection(std::span<uint8_t> body) const;
  bool StoreRouter(std::span<uint8_t> body) const;
  bool StoreInput(int index, std::span<uint8_t> body) const;
  bool StoreInputVideo(int index, std::span<uint8_t> body) const;
  bool StoreInputAudio(int index, std::span<uint8_t> body) const;
  bool StoreInputLineup(int index, std::span<uint8_t> body) const;
  bool StoreInputChannels(int index, std::span<uint8_t> body) const;

 private:
  InputSlot* InputOfBody(std::span<const uint8_t> body, size_t offset);
};

// Account helpers.
const char16_t* AccountName(int index);
int AccountIndex(std::u16string_view name);
// AccountIndex of the name at body offset 4 of a 112 message, else -1.
int AccountIndexOfMessage(std::span<const uint8_t> message);
// Radio-group value of an account name: 1 for "admin", 0 for anything else,
// and back.
int AccountRadioValue(std::u16string_view name);
const char16_t* AccountNameOfRadio(int value);

// The combined firmware version ((major << 8 | minor) << 16 | build).
uint32_t CombineVersion(uint16_t major, uint16_t minor, uint16_t build);

}  // namespace ox
