/*
 * Holds the configuration of a networked box with its inputs and accounts, and answers what the
 * box can do. Values sit in BoxConfig and its InputSlot array, while some replies stay as raw
 * bytes, the input descriptor and the capability block, that accessors decode on demand.
 * BoxConfigMask names the parts an operation covers: Diff returns the selected parts that differ,
 * CopyFrom copies the selected parts and records them in the config's own mask. Texts, device
 * lookups and country rules come from one replaceable BoxConfigServices object shared by the whole
 * program, so install a custom one before calling code that depends on it.
 */
#include "core/box/box_config.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/box/box_message.h"

namespace ox {

namespace {

BoxConfigServices g_defaultServices;
// Never null: SetBoxConfigServices puts the default object back when given null, so
// GetBoxConfigServices can dereference it unchecked.
BoxConfigServices* g_services = &g_defaultServices;

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Pairs up hex digits and skips every other character, so separators and spaces may stand
// anywhere, even inside a pair. An unpaired last digit is dropped: "1A-2" gives the single byte
// 0x1A. Text without a full pair empties the blob and still returns true; false comes only from a
// failed allocation in Assign.
template <typename Text>
bool BlobFromHex(ByteBlob& blob, const Text& text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (auto c : text) {
    int d = HexDigit(static_cast<char32_t>(c));
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      // Caps the result at 128 bytes; further digits are ignored without an error.
      if (bytes.size() == 128) break;
      bytes.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return blob.Assign(bytes.data(), bytes.size());
}

const char16_t kHexUpper[] = u"0123456789ABCDEF";

// Folds only ASCII A-Z, so the result doesn't depend on the locale.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Cuts the text to size - 1 bytes so that a terminator remains; size must be at least 1, or the
// subtraction wraps. Zeroing the whole field first removes the tail of a longer old text, which
// would otherwise show up in Diff's byte comparison of descriptors.
void PutNarrow(uint8_t* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(field, text, n);
}

// Stops at the field's end as well as at a zero byte, so a field filled completely without a
// terminator reads correctly.
std::string GetNarrow(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

// Keeps the pointer without taking ownership: the object must outlive its use here. Null restores
// the default.
void SetBoxConfigServices(BoxConfigServices* services) {
  g_services = services ? services : &g_defaultServices;
}

BoxConfigServices& GetBoxConfigServices() { return *g_services; }

std::u16string BoxConfigServices::AnsiToWide(std::string_view text) {
  std::u16string out;
  // Going through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  return out;
}

// The default has no translations and returns the key itself as the text; a null key gives an
// empty string.
std::u16string BoxConfigServices::LanguageText(const char* key) {
  std::u16string out;
  for (const char* c = key; c && *c; ++c) out.push_back(static_cast<char16_t>(*c));
  return out;
}

// ---- ByteBlob ----

bool ByteBlob::Assign(const uint8_t* data, size_t len) {
  // Null or zero length means "no value" and counts as success. Otherwise data must not point into
  // this blob, because vector::assign forbids a source inside its own storage.
  if (!data || len == 0) {
    Free();
    return true;
  }
  try {
    bytes_.assign(data, data + len);
  } catch (const std::bad_alloc&) {
    // A failed allocation leaves the blob empty, so callers never see the old value mixed up with
    // the new one.
    Free();
    return false;
  }
  return true;
}

bool ByteBlob::Equals(const uint8_t* data, size_t len) const {
  // Follows Assign's convention that null or zero length equals an empty blob, and keeps null away
  // from memcmp.
  if (!data || len == 0) return bytes_.empty();
  return bytes_.size() == len && std::memcmp(bytes_.data(), data, len) == 0;
}

bool ByteBlob::FromHexString(std::u16string_view text) { return BlobFromHex(*this, text); }
bool ByteBlob::FromHexString(std::string_view text) { return BlobFromHex(*this, text); }

// Writes uppercase digits in groups of 8-4-8-4-8, which 16 bytes fill exactly. Digits that don't
// fill the next group, or that follow the fifth, are appended after three spaces instead of a
// dash: bytes 01 02 03 04 05 give "01020304   05".
std::u16string ByteBlob::ToHexString() const {
  std::u16string digits;
  for (uint8_t b : bytes_) {
    digits.push_back(kHexUpper[b >> 4]);
    digits.push_back(kHexUpper[b & 15]);
  }
  static const size_t kGroups[] = {8, 4, 8, 4, 8};
  std::u16string out;
  size_t pos = 0;
  for (size_t g = 0; pos < digits.size(); ++g) {
    size_t left = digits.size() - pos;
    // The test for g == 5 must come first, since kGroups has only five entries.
    if (g == 5 || left < kGroups[g]) {
      out += u"   ";
      out += digits.substr(pos);
      break;
    }
    if (g > 0) out.push_back(u'-');
    out += digits.substr(pos, kGroups[g]);
    pos += kGroups[g];
  }
  return out;
}

// An empty blob gives an empty string without the prefix. A separator of 0 means none, so the
// digits run together.
std::u16string ByteBlob::FormatHex(std::u16string_view prefix, char16_t separator) const {
  if (bytes_.empty()) return {};
  std::u16string out(prefix);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i > 0 && separator != 0) out.push_back(separator);
    out.push_back(kHexUpper[bytes_[i] >> 4]);
    out.push_back(kHexUpper[bytes_[i] & 15]);
  }
  return out;
}

// ---- BoxConfigMask ----

BoxConfigMask::BoxConfigMask(uint32_t flags) : parts(flags & 0x0FFFFFFF) {
  if (flags & kMaskAllAccounts) accounts[0] = accounts[1] = 1;
  if (flags & kMaskAllInputs) std::memset(inputs, kInputAll, sizeof inputs);
}

// An input index out of range yields an empty mask, which selects nothing, rather than falling
// back to another input.
BoxConfigMask BoxConfigMask::InitForInput(int input, uint8_t bits) {
  BoxConfigMask m;
  if (input >= 0 && input < kMaxInputs) m.inputs[input] = bits;
  return m;
}

void BoxConfigMask::Merge(const BoxConfigMask& other) {
  parts |= other.parts;
  for (int i = 0; i < kAccountCount; ++i) accounts[i] |= other.accounts[i];
  for (int i = 0; i < kMaxInputs; ++i) inputs[i] |= other.inputs[i];
}

bool BoxConfigMask::IsEmpty() const { return *this == BoxConfigMask(); }

bool BoxConfigMask::operator==(const BoxConfigMask& o) const {
  return parts == o.parts && std::memcmp(accounts, o.accounts, sizeof accounts) == 0 &&
         std::memcmp(inputs, o.inputs, sizeof inputs) == 0;
}

// ---- OXChannel ----

bool OXChannel::operator==(const OXChannel& o) const {
  return kind == o.kind && number == o.number && value == o.value && flag == o.flag &&
         extra == o.extra && name == o.name && enabled == o.enabled;
}

// Starts from Reset so that fields absent from the body hold defaults instead of values from an
// earlier parse. A body under 88 bytes supplies just the number and is given kind 1.
void OXChannel::FromBody(std::span<const uint8_t> body) {
  Reset();
  number = ReadU16(body, 0);
  if (body.size() < 88) {
    kind = 1;
    return;
  }
  kind = ReadU32(body, 8);
  auto readFloat = [&](size_t off) {
    uint32_t bits = ReadU32(body, off);
    // Reinterprets the bits without converting the number: 0x42C80000 becomes 100.0f.
    return std::bit_cast<float>(bits);
  };
  if (kind == 2) {
    value = readFloat(12);
    extra = ReadU16(body, 16);
    uint8_t flags = static_cast<uint8_t>(ReadU8(body, 18));
    flag = flags & 1;
    // Bit 1 selects which of two name fields counts: UTF-16 at offset 56 or single-byte text at
    // offset 20. The wide field would end at 120, beyond the 88 bytes checked above, so it can be
    // cut short.
    if (flags & 2)
      name = ReadUtf16Field(body, 56, 32);  // as far as the body reaches
    else
      name = GetBoxConfigServices().AnsiToWide(ReadCharField(body, 20, 32));
  } else {
    value = readFloat(4);
  }
}

// ---- InputSlot ----

static uint32_t DescU32(const uint8_t* d, size_t off) {
  return ReadU32(std::span<const uint8_t>(d, kDescriptorSize), off);
}
static void SetDescU32(uint8_t* d, size_t off, uint32_t v) {
  WriteU32(std::span<uint8_t>(d, kDescriptorSize), off, v);
}

// These accessors read and write the raw descriptor directly with no cached copy, so Diff and
// CopyFrom, which treat it as plain bytes, always see the current values. Brand occupies bytes 20
// to 43 and the device type key bytes 48 to 63.
uint32_t InputSlot::inputType() const { return DescU32(descriptor, 0); }
uint32_t InputSlot::deviceType() const { return DescU32(descriptor, 4); }
uint32_t InputSlot::videoStandard() const { return DescU32(descriptor, 8); }
uint32_t InputSlot::irCodeSet() const { return DescU32(descriptor, 16); }
void InputSlot::set_inputType(uint32_t v) { SetDescU32(descriptor, 0, v); }
void InputSlot::set_deviceType(uint32_t v) { SetDescU32(descriptor, 4, v); }
void InputSlot::set_irCodeSet(uint32_t v) { SetDescU32(descriptor, 16, v); }
std::string InputSlot::brand() const { return GetNarrow(descriptor + 20, 24); }
std::string InputSlot::deviceTypeKey() const { return GetNarrow(descriptor + 48, 16); }
std::u16string InputSlot::GetBrand() const { return GetBoxConfigServices().AnsiToWide(brand()); }
std::u16string InputSlot::GetDeviceTypeKey() const {
  return GetBoxConfigServices().AnsiToWide(deviceTypeKey());
}
std::u16string InputSlot::GetInputTypeText() const {
  return GetBoxConfigServices().InputTypeText(inputType());
}
std::u16string InputSlot::GetDeviceTypeName() const {
  return GetBoxConfigServices().AvdbName(deviceTypeKey());
}

// Takes a pointer so that a missing slot gets a text too. The order matters: an empty type key
// reports "unconfigured" even if the device type is a tuner, and tuners get a fixed name before
// brand and type are looked at.
std::u16string InputSlot::GetDisplayName(const InputSlot* slot) {
  if (!slot) return u"<Invalid input>";
  if (slot->deviceTypeKey().empty())
    return GetBoxConfigServices().LanguageText("format.av.input.type.unconfigured");
  switch (slot->deviceType()) {
    case 32:
    case 33: return u"Analog Tuner";
    case 34: return u"Digital Tuner";
    default: break;
  }
  std::u16string brandText = slot->GetBrand();
  std::u16string typeName = slot->GetDeviceTypeName();
  return brandText.empty() ? typeName : brandText + u" " + typeName;
}

bool InputSlot::IsTuner() const {
  uint32_t t = deviceType();
  return t == 32 || t == 33 || t == 34;
}

// Setting the same type again is a no-op and keeps the channel list; a real change discards it,
// since the channels belonged to the previous source.
void InputSlot::SetSourceType(uint32_t type) {
  if (type == deviceType()) return;
  set_deviceType(type);
  channels.clear();
  changed = 1;
}

void InputSlot::SetCountry(uint32_t code) {
  if (code == country) return;
  country = code;
  // A digital tuner (34) falls back to analog (32) when the services say the new country has no
  // DVB-T.
  if (deviceType() == 34 && !GetBoxConfigServices().CountryHasDvbt(code)) set_deviceType(32);
  channels.clear();
  changed = 1;
}

// Stores the key and brand, then looks up the device to derive its type and IR code set. With
// nothing changed and no force, it returns before the lookup. A null argument doesn't count as a
// change, but a null brand is erased once the lookup has run.
bool InputSlot::SetDevice(const char* typeKey, const char* brandText, bool force) {
  bool changedAny = false;
  // Compares only the 15 characters the field can hold; otherwise an overlong key would count as
  // changed on every call. The brand check does the same with 23.
  if (typeKey && deviceTypeKey() != std::string(typeKey).substr(0, 15)) {
    PutNarrow(descriptor + 48, 16, typeKey);
    changedAny = true;
  }
  if (brandText && brand() != std::string(brandText).substr(0, 23)) {
    PutNarrow(descriptor + 20, 24, brandText);
    changedAny = true;
  }
  if (!changedAny && !force) return true;
  // Bits 16 to 23 carry the device type and the low 16 bits the IR code set. If the lookup leaves
  // this start value alone, the type becomes 255 and the code set 9999.
  uint32_t code = 0xFF270F;
  GetBoxConfigServices().LookupAvdbDevice(deviceTypeKey(), code);
  uint32_t kind = (code >> 16) & 0xFF;
  if (kind != deviceType()) {
    set_deviceType(kind);
    channels.clear();
    changed = 1;
  }
  set_irCodeSet(code & 0xFFFF);
  if (!brandText) std::memset(descriptor + 20, 0, 24);
  return true;
}

// ---- BoxConfig ----

void BoxConfig::Reset() {
  mask = BoxConfigMask();
  boxId.Free();
  mac.Free();
  name.clear();
  firmwareDate.clear();
  std::memset(firmwareVersion, 0, sizeof firmwareVersion);
  std::memset(hardwareVersion, 0, sizeof hardwareVersion);
  irBlasterVersion = 0;
  std::memset(productSignature, 0, sizeof productSignature);
  std::u16string placeholder = GetBoxConfigServices().PlaceholderPassword();
  for (int i = 0; i < kAccountCount; ++i) {
    // AccountName returns null above index 1, so raising kAccountCount requires a further name
    // there.
    accounts[i].name = AccountName(i);
    accounts[i].password = placeholder;
    accounts[i].text.clear();
  }
  sessionFlags = 0;
  ipType = 1;
  ipAddress = subnetMask = gateway = port = lastConflictedIp = 0;
  routerAddress = 0;
  routerPort = 0;
  std::memset(upnpUri, 0, sizeof upnpUri);
  serverAddress = serverPort = registerEnabled = registrationPeriod = 0;
  pingEnabled = pingPeriod = remoteConfiguration = wanAccess = 0;
  inputCount = currentInput = 0;
  for (InputSlot& in : inputs) {
    in.videoMask = 0;
    std::memset(in.video, 0, sizeof in.video);
    in.audioMask = 0;
    std::memset(in.audio, 0, sizeof in.audio);
    in.country = 0;
    in.changed = 0;
    in.inputChannel = 0;
    in.channels.clear();
    std::memset(in.lineup, 0, sizeof in.lineup);
  }
  ClearIrCodes();
}

// inputCount is stored as received; clamping it here keeps loops over the inputs inside the array.
int BoxConfig::GetInputCount() const { return static_cast<int>(std::min<uint32_t>(inputCount, kMaxInputs)); }

InputSlot& BoxConfig::GetInput(int index) {
  // Casting const away is valid because this overload runs only on a non-const object.
  return const_cast<InputSlot&>(static_cast<const BoxConfig*>(this)->GetInput(index));
}

// Always returns a real slot: a negative index means the current input, and anything out of range,
// including a stale currentInput or an empty box, becomes slot 0.
const InputSlot& BoxConfig::GetInput(int index) const {
  int64_t i = index < 0 ? static_cast<int64_t>(currentInput) : index;
  if (i < 0 || i >= GetInputCount()) i = 0;
  return inputs[i];
}

// Returns the lowest matching index, or -1. Check for -1 before passing the result to GetInput,
// which would take it as the current input.
int BoxConfig::FindInput(uint32_t type) const {
  for (int i = 0; i < GetInputCount(); ++i)
    if (inputs[i].inputType() == type) return i;
  return -1;
}

bool BoxConfig::IsProductCode(const uint8_t code[3]) const {
  return std::memcmp(productSignature, code, 3) == 0;
}

// Packs major, minor and build into 8, 8 and 16 bits so that versions compare as plain integers:
// 1, 0, 81 becomes 0x01000051. Major and minor are cut to 8 bits so they can't spill into each
// other.
uint32_t CombineVersion(uint16_t major, uint16_t minor, uint16_t build) {
  return ((static_cast<uint32_t>(major & 0xFF) << 8 | (minor & 0xFF)) << 16) | build;
}

uint32_t BoxConfig::CombinedFirmwareVersion() const {
  return CombineVersion(firmwareVersion[0], firmwareVersion[1], firmwareVersion[2]);
}

namespace {
// The capability block holds the whole reply; body offset b is at b + 32.
struct CapabilityView {
  // Borrows the config's capability bytes, so a view must not be kept across a change to them.
  std::span<const uint8_t> blob;
  bool present() const { return !blob.empty(); }
  uint32_t u8(size_t bodyOff) const { return ReadU8(blob, bodyOff + kMessageHeaderSize); }
  uint32_t u32(size_t bodyOff) const { return ReadU32(blob, bodyOff + kMessageHeaderSize); }
  uint32_t flagsA() const { return u8(16); }
  uint32_t flagsB() const { return u8(17); }
  uint32_t flagsC() const { return u8(18); }
  uint32_t extended() const { return u32(40); }
};
}  // namespace

bool BoxConfig::HasCapability(int id) const {
  CapabilityView cap{std::span<const uint8_t>(capabilities.data(), capabilities.size())};
  static const uint8_t kSig0[3] = {0, 0, 0};
  static const uint8_t kSig2[3] = {0, 0, 2};
  static const uint8_t kSig6[3] = {0, 0, 6};
  uint32_t version = CombinedFirmwareVersion();
  bool block = cap.present();
  uint32_t a = cap.flagsA(), b = cap.flagsB(), c = cap.flagsC(), ext = cap.extended();
  // 0x0100003E is version 1.0.62 in CombineVersion's layout; this product's older firmware is
  // denied capabilities 0 and 9 whatever its block says.
  bool oldFirmware = IsProductCode(kSig0) && version < 0x0100003E;
  switch (id) {
    case 0: return !oldFirmware && block && (a & 0x06);
    case 1: return block && (a & 0x01);
    case 2: return block && (a & 0x40);
    case 3: case 4: case 5: return block && (a & 0x80);
    case 6: return block && (b & 0x01);
    // Decided by product and firmware version alone, so it can be true without a capability block.
    case 7:
      if (IsProductCode(kSig0)) return version >= CombineVersion(1, 0, 81);
      if (IsProductCode(kSig2)) return version >= CombineVersion(1, 0, 10);
      return true;
    case 8: return block && (c & 0x10);
    case 9: return !oldFirmware && block && (a & 0x02);
    case 10: return block && (b & 0x04);
    // Inverted: a set bit means the capability is absent.
    case 11: return block && !(b & 0x10);
    case 12: return IsProductCode(kSig6);
    // Bit 0x80 of the second flag byte says the extended word applies. Without it, 13 and 14 are
    // granted and 15 and 16 refused; with it, each needs its own bit. An extended word of 5 then
    // grants 13 and 15 but not 14 and 16.
    case 13: return block && (!(b & 0x80) || (ext & 1));
    case 14: return block && (!(b & 0x80) || (ext & 2));
    case 15: return block && (b & 0x80) && (ext & 4);
    case 16: return block && (b & 0x80) && (ext & 8);
    default: return false;
  }
}

// Zero means either that the word isn't provided or that it is zero; callers can't tell these
// apart.
uint32_t BoxConfig::GetExtendedCapability() const {
  CapabilityView cap{std::span<const uint8_t>(capabilities.data(), capabilities.size())};
  if (cap.present() && (cap.flagsB() & 0x80) && (cap.extended() & 0x10)) return cap.u32(44);
  return 0;
}

// Copies the first 28-byte table entry whose leading mask contains the kind's bit; kind 3 tests
// bit value 4. out is written only when the result is true.
bool BoxConfig::GetVideoModeEntry(int kind, uint8_t out[28]) const {
  CapabilityView cap{std::span<const uint8_t>(capabilities.data(), capabilities.size())};
  if (!cap.present()) return false;
  uint32_t offset = cap.u32(24);
  if (offset == 0) return false;
  if (kind < 1 || kind > 11) return false;
  static const uint8_t kSig2[3] = {0, 0, 2};
  if (IsProductCode(kSig2) && kind == 5) return false;
  uint32_t bit = 1u << (kind - 1);
  // The table has one entry per bit set in this mask, so its population count is the entry count.
  int n = std::popcount(cap.u32(20));
  // The stored offset counts from its own field at body offset 24: a value of 24 means body offset
  // 48, blob offset 80. The 64-bit sum keeps a huge offset from wrapping back into the block.
  uint64_t start = uint64_t{24} + offset + kMessageHeaderSize;  // blob offset
  for (int i = 0; i < n; ++i) {
    uint64_t at = start + uint64_t{28} * i;
    if (at + 28 > cap.blob.size()) return false;  // the table ends with the block
    if (ReadU32(cap.blob, static_cast<size_t>(at)) & bit) {
      std::memcpy(out, cap.blob.data() + at, 28);
      return true;
    }
  }
  return false;
}

// Each flag bit makes its field count: bit 0 the resolution, bit 1 the rate. With neither set, the
// request is accepted.
bool BoxConfig::SupportsVideoMode(const VideoModeRequest& r) const {
  CapabilityView cap{std::span<const uint8_t>(capabilities.data(), capabilities.size())};
  if ((r.flags & 1) && r.resolutionIndex > 2) {
    if (!(cap.present() && (cap.flagsB() & 0x01))) return false;
  }
  if (r.flags & 2) {
    // A nonzero word here widens the accepted rates by 8, 64 and 96.
    if (cap.present() && cap.u32(32) != 0) {
      static const uint16_t kRates[] = {8, 16, 20, 32, 40, 48, 64, 96};
      return std::find(std::begin(kRates), std::end(kRates), r.rate) != std::end(kRates);
    }
    static const uint16_t kRates[] = {16, 20, 32, 40, 48};
    return std::find(std::begin(kRates), std::end(kRates), r.rate) != std::end(kRates);
  }
  return true;
}

// Version 0, which Reset sets, falls in the first range; 6 to 9 and anything above 10 have no
// name.
std::u16string BoxConfig::GetIrChipName() const {
  if (irBlasterVersion <= 5) return u"UEI";
  if (irBlasterVersion == 10) return u"ZILOG";
  return {};
}

uint32_t BoxConfig::ClearIrCodes() {
  irCodeCount = 0;
  std::memset(irCodes, 0, sizeof irCodes);
  return kPartIrCodes;
}

// Reads up to the first zero, the end of the list or 255 codes. irCodeCount counts list entries,
// not distinct codes: 5, 5, 255, 0, 7 gives a count of 3 with only irCodes[5] set, because 255 is
// counted but has no flag.
void BoxConfig::SetIrCodes(const uint8_t* list, size_t size) {
  ClearIrCodes();
  uint32_t count = 0;
  for (size_t i = 0; list && i < size && count < 255; ++i) {
    uint8_t code = list[i];
    if (code == 0) break;
    if (code < 255) irCodes[code] = 1;
    ++count;
  }
  irCodeCount = count;
}

// Reports only parts that were asked for. IR codes and capabilities are never compared, although
// CopyFrom can copy them, and lastConflictedIp isn't part of the network check.
BoxConfigMask BoxConfig::Diff(const BoxConfig& o, const BoxConfigMask& which) const {
  BoxConfigMask d;
  uint32_t p = which.parts;
  if ((p & kPartSessionFlags) && sessionFlags != o.sessionFlags) d.parts |= kPartSessionFlags;
  // sessionFlags counts here as well as under its own bit, while CopyFrom moves it only under
  // kPartSessionFlags.
  if ((p & kPartGeneral) &&
      (sessionFlags != o.sessionFlags || boxId.Differs(o.boxId) || mac.Differs(o.mac) ||
       name != o.name || std::memcmp(hardwareVersion, o.hardwareVersion, sizeof hardwareVersion) ||
       std::memcmp(firmwareVersion, o.firmwareVersion, sizeof firmwareVersion) ||
       firmwareDate != o.firmwareDate || irBlasterVersion != o.irBlasterVersion ||
       std::memcmp(productSignature, o.productSignature, 3)))
    d.parts |= kPartGeneral;
  if ((p & kPartNetwork) && (ipType != o.ipType || ipAddress != o.ipAddress ||
                             gateway != o.gateway || subnetMask != o.subnetMask || port != o.port))
    d.parts |= kPartNetwork;
  if ((p & kPartRouter) && (routerAddress != o.routerAddress || routerPort != o.routerPort ||
                            std::memcmp(upnpUri, o.upnpUri, sizeof upnpUri)))
    d.parts |= kPartRouter;
  if ((p & kPartServer) &&
      (serverAddress != o.serverAddress || serverPort != o.serverPort ||
       registerEnabled != o.registerEnabled || registrationPeriod != o.registrationPeriod ||
       pingEnabled != o.pingEnabled || pingPeriod != o.pingPeriod ||
       remoteConfiguration != o.remoteConfiguration))
    d.parts |= kPartServer;
  if ((p & kPartWanAccess) && wanAccess != o.wanAccess) d.parts |= kPartWanAccess;
  if ((p & kPartInputSelection) &&
      (inputCount != o.inputCount || currentInput != o.currentInput))
    d.parts |= kPartInputSelection;
  for (int a = 0; a < kAccountCount; ++a) {
    if ((which.accounts[a] & 1) &&
        (accounts[a].name != o.accounts[a].name || accounts[a].password != o.accounts[a].password ||
         accounts[a].text != o.accounts[a].text))
      d.accounts[a] = 1;
  }
  // Goes through all slots, not just the first inputCount, so leftovers in unused slots can show
  // as differences.
  for (int i = 0; i < kMaxInputs; ++i) {
    uint8_t w = which.inputs[i];
    const InputSlot& x = inputs[i];
    const InputSlot& y = o.inputs[i];
    uint8_t r = 0;
    if ((w & kInputDescriptor) &&
        (std::memcmp(x.descriptor, y.descriptor, kDescriptorSize) || x.country != y.country ||
         x.inputChannel != y.inputChannel))
      r |= kInputDescriptor;
    if ((w & kInputVideo) && (x.videoMask != y.videoMask || std::memcmp(x.video, y.video, 4)))
      r |= kInputVideo;
    if ((w & kInputAudio) && (x.audioMask != y.audioMask || std::memcmp(x.audio, y.audio, 4)))
      r |= kInputAudio;
    if ((w & kInputLineup) && std::memcmp(x.lineup, y.lineup, kLineupSize)) r |= kInputLineup;
    if ((w & kInputChannels) && x.channels != y.channels) r |= kInputChannels;
    d.inputs[i] = r;
  }
  return d;
}

BoxConfigMask BoxConfig::CopyFrom(const BoxConfig& s, const BoxConfigMask& which) {
  uint32_t p = which.parts;
  if (p & kPartSessionFlags) sessionFlags = s.sessionFlags;
  if (p & kPartGeneral) {
    boxId = s.boxId;
    mac = s.mac;
    name = s.name;
    std::memcpy(hardwareVersion, s.hardwareVersion, sizeof hardwareVersion);
    std::memcpy(firmwareVersion, s.firmwareVersion, sizeof firmwareVersion);
    firmwareDate = s.firmwareDate;
    irBlasterVersion = s.irBlasterVersion;
    std::memcpy(productSignature, s.productSignature, 3);
  }
  if (p & kPartNetwork) {
    ipType = s.ipType;
    ipAddress = s.ipAddress;
    gateway = s.gateway;
    subnetMask = s.subnetMask;
    port = s.port;
    lastConflictedIp = s.lastConflictedIp;
  }
  if (p & kPartRouter) {
    routerAddress = s.routerAddress;
    routerPort = s.routerPort;
    std::memcpy(upnpUri, s.upnpUri, sizeof upnpUri);
  }
  if (p & kPartServer) {
    serverAddress = s.serverAddress;
    serverPort = s.serverPort;
    registerEnabled = s.registerEnabled;
    registrationPeriod = s.registrationPeriod;
    pingEnabled = s.pingEnabled;
    pingPeriod = s.pingPeriod;
    remoteConfiguration = s.remoteConfiguration;
  }
  if (p & kPartWanAccess) wanAccess = s.wanAccess;
  if (p & kPartInputSelection) {
    inputCount = s.inputCount;
    currentInput = s.currentInput;
  }
  if (p & kPartIrCodes) {
    irCodeCount = s.irCodeCount;
    std::memcpy(irCodes, s.irCodes, sizeof irCodes);
  }
  if (p & kPartCapabilities) capabilities = s.capabilities;
  for (int a = 0; a < kAccountCount; ++a)
    if (which.accounts[a] & 1) accounts[a] = s.accounts[a];
  for (int i = 0; i < kMaxInputs; ++i) {
    uint8_t w = which.inputs[i];
    InputSlot& x = inputs[i];
    const InputSlot& y = s.inputs[i];
    // Country and input channel travel with the descriptor, matching what Diff checks under this
    // bit. The slot's changed marker is not copied.
    if (w & kInputDescriptor) {
      std::memcpy(x.descriptor, y.descriptor, kDescriptorSize);
      x.country = y.country;
      x.inputChannel = y.inputChannel;
    }
    if (w & kInputVideo) {
      x.videoMask = y.videoMask;
      std::memcpy(x.video, y.video, 4);
    }
    if (w & kInputAudio) {
      x.audioMask = y.audioMask;
      std::memcpy(x.audio, y.audio, 4);
    }
    if (w & kInputLineup) std::memcpy(x.lineup, y.lineup, kLineupSize);
    if (w & kInputChannels) x.channels = y.channels;
  }
  // Adds up over successive copies until Reset, and records what was requested, whether or not the
  // values differed.
  mask.Merge(which);
  return which;
}

// Empties the passwords, unlike Reset, which puts in the placeholder, and switches the four remote
// access settings on.
void BoxConfig::ClearPasswordsAndTuning() {
  for (BoxAccount& a : accounts) a.password.clear();
  for (int i = 0; i < GetInputCount(); ++i) {
    InputSlot& in = inputs[i];
    // Drops the channels if the country wasn't already 0, and may also turn a digital tuner into
    // an analog one.
    in.SetCountry(0);
    // Inputs of type 3 are cleared explicitly, since SetCountry does nothing when the country is
    // already 0.
    if (in.inputType() == 3) {
      in.inputChannel = 0;
      in.descriptor[12] = 0;
      in.channels.clear();
      in.changed = 1;
    }
  }
  registerEnabled = pingEnabled = remoteConfiguration = wanAccess = 1;
}

// ---- accounts ----

const char16_t* AccountName(int index) {
  if (index == 0) return u"admin";
  if (index == 1) return u"guest";
  return nullptr;
}

int AccountIndex(std::u16string_view name) {
  if (EqualsIgnoreCase(name, u"admin")) return 0;
  if (EqualsIgnoreCase(name, u"guest")) return 1;
  return -1;
}

// Returns -1 both for a message that isn't a valid account write and for an unknown account name.
// Validity is tested before the code and body are read.
int AccountIndexOfMessage(std::span<const uint8_t> message) {
  MessageView v{message};
  if (!v.valid() || v.code() != kMsgWriteAccount) return -1;
  return AccountIndex(ReadUtf16Field(v.body(), 4, 16));
}

// Any name other than admin maps to 0, and AccountNameOfRadio turns any value but 1 into guest, so
// unknown input never selects admin.
int AccountRadioValue(std::u16string_view name) { return EqualsIgnoreCase(name, u"admin") ? 1 : 0; }

const char16_t* AccountNameOfRadio(int value) { return value == 1 ? u"admin" : u"guest"; }

}  // namespace ox
