// Reading configuration replies into BoxConfig and filling request bodies
// from it. Offsets are body offsets; integers little-endian; IPv4 addresses
// travel as a 32-bit number whose most significant byte is the first dotted
// component.
#include <algorithm>
#include <cstring>

#include "core/box/box_config.h"
#include "core/box/box_message.h"

namespace ox {

namespace {

// The body of a reply when it holds at least the fixed part of its code.
bool ReplyBody(std::span<const uint8_t> message, uint32_t code, std::span<const uint8_t>& body) {
  MessageView v{message};
  if (!v.valid()) return false;
  // The view is handed out before its length is checked, so body may be set although the result is
  // false; the readers return at once in that case. The code only picks the required length and is
  // not compared with the message's own code, so the caller must pass a message of the matching
  // kind.
  body = v.body();
  return body.size() >= RequiredReplyBody(code);
}

// Fills parts alone. Accounts and inputs are flagged through their own arrays, which stay zero
// here.
BoxConfigMask PartMask(uint32_t parts) {
  BoxConfigMask m;
  m.parts = parts;
  return m;
}

bool Fits(std::span<uint8_t> body, uint32_t code) {
  int need = RequestBodyLength(code);
  // A code without a request body has a negative length, such as -1 for 101. It is ruled out
  // before the cast, which would turn it into a huge unsigned size.
  return need >= 0 && body.size() >= static_cast<size_t>(need);
}

}  // namespace

InputSlot* BoxConfig::InputOfBody(std::span<const uint8_t> body, size_t offset) {
  // The index byte can hold 0 to 255, but there are 32 slots: 31 gives the last one, 32 and above
  // give null, and the readers then leave the record unchanged.
  uint32_t index = ReadU8(body, offset);
  return index < kMaxInputs ? &inputs[index] : nullptr;
}

BoxConfigMask BoxConfig::LoadGeneral(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadGeneral, b)) return {};
  // The direct accesses below reach byte 117 and rely on ReplyBody having asked for 118 bytes. The
  // fields adjoin: id from 4, name from 20 (32 units), firmware version from 84, date from 90, MAC
  // from 102, hardware version from 108.
  boxId.Assign(b.data() + 4, 16);
  name = ReadUtf16Field(b, 20, 32);
  for (int i = 0; i < 3; ++i) firmwareVersion[i] = static_cast<uint16_t>(ReadU16(b, 84 + 2 * i));
  firmwareDate = ReadCharField(b, 90, 12);
  mac.Assign(b.data() + 102, 6);
  for (int i = 0; i < 3; ++i) hardwareVersion[i] = static_cast<uint16_t>(ReadU16(b, 108 + 2 * i));
  irBlasterVersion = b[114];
  std::memcpy(productSignature, b.data() + 115, 3);
  BoxConfigMask m = PartMask(kPartGeneral);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadAccount(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadAccount, b)) return {};
  // The name in the reply decides which account is filled. An unknown name gives a negative index,
  // which has to be refused before it can index accounts.
  int index = AccountIndex(ReadUtf16Field(b, 4, 16));
  if (index < 0) return {};
  // The password field (offset 36) is not read.
  accounts[index].text = ReadUtf16Field(b, 68, 64);
  BoxConfigMask m;
  m.accounts[index] = 1;
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadNetwork(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadNetwork, b)) return {};
  // These offsets are four lower than in StoreNetwork, whose body begins with an extra word: the
  // port is at 16 here and at 20 there. The conflicting address is only read, never written back.
  ipType = ReadU32(b, 0);
  ipAddress = ReadU32(b, 4);
  subnetMask = ReadU32(b, 8);
  gateway = ReadU32(b, 12);
  port = ReadU16(b, 16);
  lastConflictedIp = ReadU32(b, 20);
  BoxConfigMask m = PartMask(kPartNetwork);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadServer(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadServer, b)) return {};
  serverAddress = ReadU32(b, 0);
  serverPort = ReadU16(b, 4);
  registerEnabled = ReadU8(b, 6);
  wanAccess = ReadU8(b, 7);
  remoteConfiguration = ReadU8(b, 8);
  registrationPeriod = ReadU32(b, 12);
  pingEnabled = ReadU8(b, 16);
  pingPeriod = ReadU32(b, 20);
  // One reply carries both parts, so both bits are set. Writing them takes two requests,
  // StoreServer and StoreWanAccess.
  BoxConfigMask m = PartMask(kPartServer | kPartWanAccess);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadSessionFlags(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadSessionFlags, b)) return {};
  sessionFlags = ReadU32(b, 0);
  BoxConfigMask m = PartMask(kPartSessionFlags);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadInputSelection(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadInputSelection, b)) return {};
  // The two values are the last of the 130 required bytes; the 128 bytes before them are not
  // looked at.
  inputCount = ReadU8(b, 128);
  currentInput = ReadU8(b, 129);
  BoxConfigMask m = PartMask(kPartInputSelection);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadRouter(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadRouter, b)) return {};
  routerAddress = ReadU32(b, 0);
  routerPort = static_cast<uint16_t>(ReadU16(b, 4));
  // The copy fills upnpUri[0] to upnpUri[126], so clearing first is what guarantees a zero in the
  // last element. Readers can then treat the array as a terminated string of at most 127
  // characters.
  std::memset(upnpUri, 0, sizeof upnpUri);
  std::memcpy(upnpUri, b.data() + 6, 127);  // byte 133 counts as 0
  BoxConfigMask m = PartMask(kPartRouter);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadIrCodes(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadIrCodes, b)) return {};
  // Byte 0 of the body is not part of the list. The subtraction cannot wrap, because ReplyBody has
  // already refused an empty body.
  SetIrCodes(b.data() + 1, b.size() - 1);
  BoxConfigMask m = PartMask(kPartIrCodes);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadCapabilities(std::span<const uint8_t> message) {
  MessageView v{message};
  if (!v.valid()) return {};
  // The block is kept with its header, so body offset 8 is found at 32 + 8 = 40 in capabilities.
  // Bytes received beyond the body are dropped. No minimum body length is asked for here, so code
  // that reads the block has to check its size.
  size_t total = std::min(message.size(), kMessageHeaderSize + v.body().size());
  capabilities.Assign(message.data(), total);
  BoxConfigMask m = PartMask(kPartCapabilities);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadDefaultCapabilities() {
  // Built as a whole message so that it has the same layout as a block stored by LoadCapabilities:
  // 32 header bytes plus 56 body bytes. The eight words cover the first 32 body bytes.
  RequestBuffer block(kMsgReadCapabilities, 56);
  static const uint32_t kWords[] = {0x10000003, 7, 0x40108442, 7, 0, 15, 0, 6};
  for (size_t i = 0; i < 8; ++i) WriteU32(block.body(), 4 * i, kWords[i]);
  capabilities.Assign(block.data(), block.size());
  BoxConfigMask m = PartMask(kPartCapabilities);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadInput(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadInput, b)) return {};
  // The slot is resolved before anything is copied, so an index out of range changes nothing.
  InputSlot* in = InputOfBody(b, 64);
  if (!in) return {};
  std::memcpy(in->descriptor, b.data(), kDescriptorSize);
  // Zeroed whatever the box sent, so that a narrow text running up to byte 43 or 63 of the
  // descriptor ends there.
  in->descriptor[43] = 0;
  in->descriptor[63] = 0;
  in->inputChannel = in->descriptor[12];
  // Needs the descriptor copied above, because the device type is part of it. For type 34 the
  // channel has 16 bits: 0x34 in descriptor byte 12 and 0x12 in body byte 65 give 0x1234. Other
  // types ignore byte 65.
  if (in->deviceType() == 34) in->inputChannel |= ReadU8(b, 65) << 8;
  in->descriptor[12] = static_cast<uint8_t>(in->inputChannel);
  in->country = ReadU32(b, 68);
  BoxConfigMask m = BoxConfigMask::InitForInput(b[64], kInputDescriptor);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadInputVideo(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadInputVideo, b)) return {};
  InputSlot* in = InputOfBody(b, 0);
  if (!in) return {};
  in->videoMask = ReadU32(b, 4);
  std::memcpy(in->video, b.data() + 8, 4);
  BoxConfigMask m = BoxConfigMask::InitForInput(b[0], kInputVideo);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadInputAudio(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadInputAudio, b)) return {};
  InputSlot* in = InputOfBody(b, 0);
  if (!in) return {};
  in->audioMask = ReadU32(b, 4);
  std::memcpy(in->audio, b.data() + 8, 4);
  BoxConfigMask m = BoxConfigMask::InitForInput(b[0], kInputAudio);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadInputLineup(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgReadInputLineup, b)) return {};
  InputSlot* in = InputOfBody(b, 0);
  if (!in) return {};
  // Body byte 1 becomes lineup[0] and doubles as the data flag. With any other value the slot
  // keeps the lineup it had, yet the part is still marked as read. The last four bytes of lineup
  // are not touched.
  if (b[1] == 1) std::memcpy(in->lineup, b.data() + 1, kLineupWireSize);
  BoxConfigMask m = BoxConfigMask::InitForInput(b[0], kInputLineup);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::MarkInputChannels(std::span<const uint8_t> message) {
  std::span<const uint8_t> b;
  if (!ReplyBody(message, kMsgChannelList, b)) return {};
  if (!InputOfBody(b, 0)) return {};
  // Stores no channels; the entries arrive one by one through AddInputChannel. Marking the part
  // here lets an input without a single channel count as read too.
  BoxConfigMask m = BoxConfigMask::InitForInput(b[0], kInputChannels);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::AddInputChannel(std::span<const uint8_t> message) {
  MessageView v{message};
  if (!v.valid()) return {};
  std::span<const uint8_t> b = v.body();
  if (b.size() < 53) return {};  // no input index
  InputSlot* in = InputOfBody(b, 52);
  if (!in) return {};
  OXChannel channel;
  channel.FromBody(b);
  // FromBody has to run first, since it sets the kind. Entries of other kinds are dropped without
  // marking the input.
  if (channel.kind != 1 && channel.kind != 2) return {};
  // Appends without looking for duplicates and without clearing, so a caller reading the list a
  // second time must empty channels beforehand.
  in->channels.push_back(std::move(channel));
  BoxConfigMask m = BoxConfigMask::InitForInput(b[52], kInputChannels);
  mask.Merge(m);
  return m;
}

BoxConfigMask BoxConfig::LoadReply(std::span<const uint8_t> message) {
  MessageView v{message};
  if (!v.valid()) return {};
  // Channel entries have no case here: they yield the empty mask and must be passed to
  // AddInputChannel directly.
  switch (v.code()) {
    case kMsgReadGeneral: return LoadGeneral(message);
    case kMsgReadAccount: return LoadAccount(message);
    case kMsgReadNetwork: return LoadNetwork(message);
    case kMsgReadServer: return LoadServer(message);
    case kMsgReadSessionFlags: return LoadSessionFlags(message);
    case kMsgReadInputSelection: return LoadInputSelection(message);
    case kMsgReadRouter: return LoadRouter(message);
    case kMsgReadIrCodes: return LoadIrCodes(message);
    case kMsgReadCapabilities: return LoadCapabilities(message);
    case kMsgReadInput: return LoadInput(message);
    case kMsgReadInputVideo: return LoadInputVideo(message);
    case kMsgReadInputAudio: return LoadInputAudio(message);
    case kMsgReadInputLineup: return LoadInputLineup(message);
    case kMsgChannelList: return MarkInputChannels(message);
    default: return {};
  }
}

// ---- request bodies ----

bool BoxConfig::StoreGeneral(std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteGeneral)) return false;
  WriteU8(b, 0, 1);
  // The field has 32 units, of which at most 31 are used, so the last one keeps the zero of the
  // zero-filled body.
  WriteUtf16Field(b, 20, name, 31);
  return true;
}

bool BoxConfig::StoreAccount(int index, std::span<uint8_t> b) const {
  if (index < 0 || index >= kAccountCount || !Fits(b, kMsgWriteAccount)) return false;
  const BoxAccount& a = accounts[index];
  if (a.password.size() > 15) return false;  // the box takes 15; never cut a password
  WriteU32(b, 0, 1);
  // The fields are 16, 16 and 64 units wide and each limit is one less, leaving room for a
  // terminating zero. Name and text are merely limited, whereas a password that is too long fails
  // the whole request above.
  WriteUtf16Field(b, 4, a.name, 15);
  WriteUtf16Field(b, 36, a.password, 15);
  WriteUtf16Field(b, 68, a.text, 63);
  return true;
}

bool BoxConfig::StoreNetwork(std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteNetwork)) return false;
  WriteU32(b, 0, 3);
  WriteU32(b, 4, ipType);
  WriteU32(b, 8, ipAddress);
  WriteU32(b, 12, subnetMask);
  WriteU32(b, 16, gateway);
  WriteU16(b, 20, port);
  return true;
}

bool BoxConfig::StoreNetworkMtu(uint16_t mtu, std::span<uint8_t> b) const {
  // The larger MTU length is checked first, then StoreNetwork fills the common start of the body.
  // Its first word, 3, is replaced afterwards by 7, so the order of these steps matters.
  if (!Fits(b, kMsgWriteNetworkMtu) || !StoreNetwork(b)) return false;
  WriteU32(b, 0, 3 | 4);
  WriteU32(b, 24, 0);
  WriteU32(b, 28, 0);
  WriteU16(b, 32, mtu);
  return true;
}

bool BoxConfig::StoreServer(std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteServer)) return false;
  // wanAccess is not part of this body, although LoadServer reads it; StoreWanAccess sends it.
  WriteU32(b, 0, 0x7F);
  WriteU32(b, 4, serverAddress);
  WriteU16(b, 8, serverPort);
  WriteU8(b, 10, registerEnabled);
  WriteU8(b, 11, remoteConfiguration);
  WriteU32(b, 12, registrationPeriod);
  WriteU8(b, 16, pingEnabled);
  WriteU32(b, 20, pingPeriod);
  return true;
}

bool BoxConfig::StoreWanAccess(std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteWanAccess)) return false;
  // Reduced to 0 or 1, so a stored 5 is sent as 1.
  WriteU8(b, 0, wanAccess != 0 ? 1 : 0);
  return true;
}

bool BoxConfig::StoreInputSelection(std::span<uint8_t> b) const {
  if (!Fits(b, kMsgSelectInput)) return false;
  WriteU8(b, 0, currentInput);
  return true;
}

bool BoxConfig::StoreRouter(std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteRouter)) return false;
  WriteU32(b, 0, routerAddress);
  WriteU16(b, 4, routerPort);
  // Copies all 128 bytes including the terminator, ending at byte 133 of the body.
  std::memcpy(b.data() + 6, upnpUri, sizeof upnpUri);
  return true;
}

bool BoxConfig::StoreInput(int index, std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteInput)) return false;
  // GetInput resolves the index to a slot, but the index itself is written unchanged: -1 is sent
  // as 255 with the descriptor of the slot GetInput picked.
  const InputSlot& in = GetInput(index);
  std::memcpy(b.data(), in.descriptor, kDescriptorSize);
  // This descriptor byte is always sent as zero, while LoadInput keeps whatever the box reported
  // in it.
  b[13] = 0;
  WriteU8(b, 64, static_cast<uint32_t>(index));
  WriteU32(b, 68, in.country);
  return true;
}

bool BoxConfig::StoreInputVideo(int index, std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteInputVideo)) return false;
  const InputSlot& in = GetInput(index);
  WriteU8(b, 0, static_cast<uint32_t>(index));
  // The four lowest bits are set in addition to the stored ones: 0xF0000 goes out as 0xF000F. The
  // record itself is not changed.
  WriteU32(b, 4, in.videoMask | 0xF);
  std::memcpy(b.data() + 8, in.video, 4);
  return true;
}

bool BoxConfig::StoreInputAudio(int index, std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteInputAudio)) return false;
  const InputSlot& in = GetInput(index);
  WriteU8(b, 0, static_cast<uint32_t>(index));
  WriteU32(b, 4, in.audioMask | 3);
  std::memcpy(b.data() + 8, in.audio, 4);
  return true;
}

bool BoxConfig::StoreInputLineup(int index, std::span<uint8_t> b) const {
  if (!Fits(b, kMsgWriteInputLineup)) return false;
  const InputSlot& in = GetInput(index);
  WriteU8(b, 0, static_cast<uint32_t>(index));
  // Only the 128 wire bytes are sent; the last four of the 132 stay local.
  std::memcpy(b.data() + 1, in.lineup, kLineupWireSize);
  return true;
}

bool BoxConfig::StoreInputChannels(int index, std::span<uint8_t> b) const {
  if (!Fits(b, kMsgChannelList)) return false;
  const InputSlot& in = GetInput(index);
  WriteU8(b, 0, static_cast<uint32_t>(index));
  WriteU8(b, 1, kChannelListWrite);
  uint32_t last = 0;
  for (const OXChannel& c : in.channels) {
    if (!c.enabled) continue;
    if (c.number >= 800) continue;  // beyond the 100-byte mask: not sent
    // Channel 5 sets bit 5 of byte 2 (0x20), channel 12 sets bit 4 of byte 3 (0x10), and 799 would
    // land in byte 101, the last of the mask. The OR relies on the caller's body being
    // zero-filled.
    b[2 + c.number / 8] |= static_cast<uint8_t>(1u << (c.number % 8));
    last = c.number;
  }
  WriteU16(b, 102, 0);
  // This is the last channel sent in list order, not the highest number; it is 0 when no channel
  // was sent.
  WriteU16(b, 104, last);
  return true;
}

}  // namespace ox
