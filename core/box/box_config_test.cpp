/*
 * Checks the box configuration in memory, with no box or network: hex text to bytes and back, part
 * masks, input lookup, capability blocks, and comparing and copying whole configurations. The
 * capability tests build a raw reply with Block() or BlockWithModes(), assign it to the config's
 * blob and then query it, so expected answers follow from byte offsets set in the helpers. The
 * compare, copy and clear tests start from Filled(), which moves fields away from their defaults.
 * The input setter test goes through a process-wide services pointer, which it must put back to
 * null before it ends.
 */
#include "core/box/box_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/box/box_message.h"

namespace ox {
namespace {

// Sixteen bytes print in groups of 4, 2, 4, 2 and 4. Bytes that do not fill a group follow three
// spaces, which is why three bytes alone start with blanks and a seventeenth byte ends the text as
// "   10".
TEST(ByteBlobTest, HexTexts) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::u16string grouped;
  } cases[] = {
      {{}, u""},
      {{1, 2, 3}, u"   010203"},
      {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, u"AABBCCDD-EEFF"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       u"00010203-0405-06070809-0A0B-0C0D0E0F"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       u"00010203-0405-06070809-0A0B-0C0D0E0F   10"},
  };
  for (const Case& c : cases) {
    ByteBlob blob;
    blob.Assign(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(blob.ToHexString(), c.grouped);
  }

  ByteBlob blob;
  // Separators are skipped and lower-case digits accepted, so this gives the three bytes 00, 1A
  // and 2B.
  ASSERT_TRUE(blob.FromHexString(u"00-1A:2b"));
  const uint8_t expect[] = {0x00, 0x1A, 0x2B};
  EXPECT_TRUE(blob.Equals(expect, 3));
  EXPECT_EQ(blob.FormatHex(u"x", u':'), u"x00:1A:2B");
  // A separator of 0 means none; it does not put a null character between the bytes.
  EXPECT_EQ(blob.FormatHex(u"", 0), u"001A2B");

  ASSERT_TRUE(blob.FromHexString("ABC"));  // unpaired digit dropped
  EXPECT_EQ(blob.size(), 1u);
  // 300 digits would make 150 bytes. The blob stops at 128 and the call still reports success, so
  // a caller cannot learn of the cut from the result.
  std::string longText(300, 'F');
  ASSERT_TRUE(blob.FromHexString(longText));
  EXPECT_EQ(blob.size(), 128u);
  EXPECT_TRUE(ByteBlob().Equals(nullptr, 0));
}

TEST(BoxConfigMaskTest, FlagsAndMerge) {
  // The low bits, 0x73F, are what stays in parts. The two high bits, 0x30000000, do not show up
  // there, while both accounts and every input come out selected.
  BoxConfigMask m(0x3000073F);
  EXPECT_EQ(m.parts, 0x73Fu);
  EXPECT_EQ(m.accounts[0], 1);
  EXPECT_EQ(m.accounts[1], 1);
  for (uint8_t b : m.inputs) EXPECT_EQ(b, 0x1F);

  // Merge adds bits to the same input instead of replacing them, and selecting an input leaves
  // parts at 0. Index 32 is one past the last input and gives an empty mask, not a write outside
  // the array.
  BoxConfigMask a = BoxConfigMask::InitForInput(3, kInputAudio);
  a.Merge(BoxConfigMask::InitForInput(3, kInputVideo));
  EXPECT_EQ(a.inputs[3], kInputAudio | kInputVideo);
  EXPECT_EQ(a.parts, 0u);
  EXPECT_TRUE(BoxConfigMask::InitForInput(32, 1).IsEmpty());
}

TEST(BoxConfigTest, InputIndexing) {
  BoxConfig c;
  // The count is a plain field that can hold too much, so readers must use GetInputCount(), which
  // limits it to the 32 slots.
  c.inputCount = 200;
  EXPECT_EQ(c.GetInputCount(), 32);
  c.inputCount = 4;
  // Index -1 asks for the current input. With 4 inputs a current input of 40 is out of range and
  // falls back to input 0; 2 is in range and is used. An explicit index equal to the count, 4,
  // falls back to input 0 as well.
  c.currentInput = 40;
  c.inputs[0].country = 7;
  EXPECT_EQ(c.GetInput(-1).country, 7u);
  c.currentInput = 2;
  c.inputs[2].country = 9;
  EXPECT_EQ(c.GetInput(-1).country, 9u);
  EXPECT_EQ(&c.GetInput(4), &c.inputs[0]);

  // FindInput searches by type among the counted inputs only. After Reset the slot still holds
  // type 3, but with the count gone the search no longer reaches it.
  c.inputs[3].set_inputType(3);
  EXPECT_EQ(c.FindInput(3), 3);
  c.Reset();  // keeps descriptors, forgets the count
  EXPECT_EQ(c.inputs[3].inputType(), 3u);
  EXPECT_EQ(c.FindInput(3), -1);
  EXPECT_EQ(c.accounts[0].name, u"admin");
  EXPECT_EQ(c.accounts[1].password, u"Kw4$pT9zQe2Lx7");
  EXPECT_EQ(c.ipType, 1u);
}

// A capability block: 32-byte header then the body fields.
std::vector<uint8_t> Block(uint8_t a, uint8_t b, uint8_t c, uint32_t ext = 0,
                           uint32_t extValue = 0, uint32_t rateMask = 0) {
  // Offsets below count from the body, so flag byte 16 is byte 48 of the returned message. The
  // result is a copy that outlives the request buffer.
  RequestBuffer m(kMsgReadCapabilities, 56);
  auto body = m.body();
  body[16] = a;
  body[17] = b;
  body[18] = c;
  WriteU32(body, 32, rateMask);
  WriteU32(body, 40, ext);
  WriteU32(body, 44, extValue);
  return std::vector<uint8_t>(m.bytes().begin(), m.bytes().end());
}

// Major and minor stay at 1.0, so only the signature and the build number decide the
// version-dependent answers.
void SetVersion(BoxConfig& c, const uint8_t sig[3], uint16_t build) {
  std::memcpy(c.productSignature, sig, 3);
  c.firmwareVersion[0] = 1;
  c.firmwareVersion[1] = 0;
  c.firmwareVersion[2] = build;
}

TEST(BoxConfigTest, CapabilitiesBySignatureVersionAndBlock) {
  const uint8_t sig0[3] = {0, 0, 0}, sig2[3] = {0, 0, 2}, sig6[3] = {0, 0, 6};
  // 62 is 0x3E in the low bits, with the major number in the top byte, so combined versions
  // compare as plain integers.
  EXPECT_EQ(CombineVersion(1, 0, 62), 0x0100003Eu);

  BoxConfig c;
  // 0x06 sets the bits behind capabilities 0 and 9, yet with signature 0 both stay off at build 61
  // and come on at 62. Capability 7 has its own limit per signature: still off at 62 and on at 81
  // for signature 0, on from 10 for signature 2.
  auto block = Block(0x06, 0, 0);
  c.capabilities.Assign(block.data(), block.size());
  SetVersion(c, sig0, 61);
  EXPECT_FALSE(c.HasCapability(0));
  EXPECT_FALSE(c.HasCapability(9));
  SetVersion(c, sig0, 62);
  EXPECT_TRUE(c.HasCapability(0));
  EXPECT_TRUE(c.HasCapability(9));
  EXPECT_FALSE(c.HasCapability(7));
  SetVersion(c, sig0, 81);
  EXPECT_TRUE(c.HasCapability(7));
  SetVersion(c, sig2, 9);
  EXPECT_FALSE(c.HasCapability(7));
  SetVersion(c, sig2, 10);
  EXPECT_TRUE(c.HasCapability(7));

  // Without a block only 7 and 12 answer.
  c.capabilities.Free();
  SetVersion(c, sig6, 1);
  for (int id = 0; id <= 17; ++id)
    EXPECT_EQ(c.HasCapability(id), id == 7 || id == 12) << id;

  // Most rows set one bit and expect one capability. Number 11 is inverted: bit 0x10 of the second
  // byte turns it off. Bit 0x80 of that byte brings the extended word into play: 15 needs both it
  // and extended bit 4, while 13 is on without it but needs extended bit 1 once it is set.
  struct Case {
    uint8_t a, b, cc;
    uint32_t ext;
    int id;
    bool expect;
  } cases[] = {
      {0x01, 0, 0, 0, 1, true},     {0x40, 0, 0, 0, 2, true},   {0x80, 0, 0, 0, 4, true},
      {0, 0x01, 0, 0, 6, true},     {0, 0, 0x10, 0, 8, true},   {0, 0x04, 0, 0, 10, true},
      {0, 0x10, 0, 0, 11, false},   {0, 0, 0, 0, 11, true},     {0, 0, 0, 0, 13, true},
      {0, 0x80, 0, 0, 13, false},   {0, 0x80, 0, 1, 13, true},  {0, 0x80, 0, 2, 14, true},
      {0, 0, 0, 4, 15, false},      {0, 0x80, 0, 4, 15, true},  {0, 0x80, 0, 8, 16, true},
      {0, 0, 0, 0, 17, false},
  };
  SetVersion(c, sig2, 10);
  for (const Case& k : cases) {
    auto b = Block(k.a, k.b, k.cc, k.ext);
    c.capabilities.Assign(b.data(), b.size());
    EXPECT_EQ(c.HasCapability(k.id), k.expect) << k.id;
  }

  // The value counts only while extended bit 0x10 is set. Without that bit the answer is 0,
  // although 0x1234 is still in the block.
  auto ext = Block(0, 0x80, 0, 0x10, 0x1234);
  c.capabilities.Assign(ext.data(), ext.size());
  EXPECT_EQ(c.GetExtendedCapability(), 0x1234u);
  ext = Block(0, 0x80, 0, 0x0, 0x1234);
  c.capabilities.Assign(ext.data(), ext.size());
  EXPECT_EQ(c.GetExtendedCapability(), 0u);
}

TEST(BoxConfigTest, CapabilityBlockShorterThanItsFields) {
  // A block cut after the header: the flag bytes count as absent.
  BoxConfig c;
  // 40 bytes are the header and 8 body bytes, so the flags at 48 to 50 lie past the end. The 0xFF
  // fill would show up as set bits if present bytes were mistaken for flags. Absent flags read as
  // 0, which makes the inverted capability 11 true.
  std::vector<uint8_t> cut(40, 0xFF);
  c.capabilities.Assign(cut.data(), cut.size());
  EXPECT_FALSE(c.HasCapability(1));
  EXPECT_TRUE(c.HasCapability(11));
  uint8_t entry[28];
  EXPECT_FALSE(c.GetVideoModeEntry(1, entry));
}

// The table offset counts from its own field at body byte 24: an offset of 24 puts the first entry
// at body byte 48. Each 28-byte entry starts with a mask of the kinds it serves; the byte after
// the mask is a tag, 0xA0 plus the index, that tells the tests which entry was returned.
std::vector<uint8_t> BlockWithModes(uint32_t kindMask, uint32_t offset,
                                    const std::vector<uint32_t>& entryMasks, size_t cutTo = 0) {
  size_t bodyLen = 24 + offset + 28 * entryMasks.size();
  RequestBuffer m(kMsgReadCapabilities, bodyLen);
  auto body = m.body();
  WriteU32(body, 20, kindMask);
  WriteU32(body, 24, offset);
  for (size_t i = 0; i < entryMasks.size(); ++i) {
    WriteU32(body, 24 + offset + 28 * i, entryMasks[i]);
    body[24 + offset + 28 * i + 4] = static_cast<uint8_t>(0xA0 + i);
  }
  std::vector<uint8_t> v(m.bytes().begin(), m.bytes().end());
  // cutTo counts from the start of the message, header included; 0 keeps the whole block.
  if (cutTo) v.resize(cutTo);
  return v;
}

TEST(BoxConfigTest, VideoModeEntries) {
  BoxConfig c;
  uint8_t entry[28] = {};
  // Kind k is looked up as bit k-1. Kind 2 is 0x2, found in the second entry's 0x6; kind 11 is
  // 0x400, found in the third. Kind 4 would be 0x8, which no entry has.
  auto block = BlockWithModes(0b111, 24, {0x1, 0x6, 0x400});
  c.capabilities.Assign(block.data(), block.size());
  ASSERT_TRUE(c.GetVideoModeEntry(2, entry));
  EXPECT_EQ(entry[4], 0xA1);
  ASSERT_TRUE(c.GetVideoModeEntry(11, entry));
  EXPECT_EQ(entry[4], 0xA2);
  EXPECT_FALSE(c.GetVideoModeEntry(4, entry));
  EXPECT_FALSE(c.GetVideoModeEntry(0, entry));
  EXPECT_FALSE(c.GetVideoModeEntry(12, entry));

  // Only as many entries as the kind mask has bits are looked at.
  block = BlockWithModes(0b1, 24, {0x1, 0x400});
  c.capabilities.Assign(block.data(), block.size());
  EXPECT_FALSE(c.GetVideoModeEntry(11, entry));

  // A table reaching past the block, or an offset pointing far away.
  block = BlockWithModes(0b111, 24, {0x1, 0x6, 0x400}, 32 + 24 + 24 + 28 * 2 + 10);
  // The cut leaves 10 bytes of the third entry. Kind 3 is 0x4 and still matches the complete
  // second entry; kind 11 fails although its mask survived, because an entry must fit whole.
  c.capabilities.Assign(block.data(), block.size());
  EXPECT_TRUE(c.GetVideoModeEntry(3, entry));
  EXPECT_FALSE(c.GetVideoModeEntry(11, entry));
  block = BlockWithModes(0b1, 0xFFFFFFF0, {});
  c.capabilities.Assign(block.data(), block.size());
  EXPECT_FALSE(c.GetVideoModeEntry(1, entry));

  const uint8_t sig2[3] = {0, 0, 2};
  block = BlockWithModes(0b11111, 4, {0x10});
  c.capabilities.Assign(block.data(), block.size());
  EXPECT_TRUE(c.GetVideoModeEntry(5, entry));
  // The same block now gives no entry for kind 5: this signature rules it out whatever the table
  // says.
  std::memcpy(c.productSignature, sig2, 3);
  EXPECT_FALSE(c.GetVideoModeEntry(5, entry));
}

TEST(BoxConfigTest, SupportsVideoMode) {
  BoxConfig c;
  EXPECT_FALSE(c.SupportsVideoMode({2, 0, 8}));
  EXPECT_TRUE(c.SupportsVideoMode({2, 0, 16}));
  EXPECT_FALSE(c.SupportsVideoMode({1, 3, 16}));
  EXPECT_TRUE(c.SupportsVideoMode({1, 2, 16}));
  // With a block the rate mask decides. 8, refused without a block, now passes, and so does 96,
  // but 17 between them does not: the third value must match a listed rate, not fall in a range.
  auto block = Block(0, 0x01, 0, 0, 0, 0xFF);
  c.capabilities.Assign(block.data(), block.size());
  EXPECT_TRUE(c.SupportsVideoMode({2, 0, 8}));
  EXPECT_TRUE(c.SupportsVideoMode({2, 0, 96}));
  EXPECT_FALSE(c.SupportsVideoMode({2, 0, 17}));
  EXPECT_TRUE(c.SupportsVideoMode({3, 3, 64}));
}

class FakeServices : public BoxConfigServices {
 public:
  bool CountryHasDvbt(uint32_t country) override { return country == 14; }
  bool LookupAvdbDevice(std::string_view key, uint32_t& code) override {
    if (key == "CABLEBOX") {
      code = 0x02002A;
      return true;
    }
    return false;
  }
};

TEST(InputSlotTest, Setters) {
  FakeServices services;
  // The pointer refers to a local object, so it has to be cleared at the end of the test or later
  // tests would call into a dead one.
  SetBoxConfigServices(&services);
  InputSlot in;
  in.set_deviceType(34);
  in.channels.push_back(OXChannel(5));
  // Changing the country drops the channel list. Device type 34 survives only where the country
  // has DVB-T, as 14 does here; moving to 11 turns it into 32.
  in.SetCountry(14);
  EXPECT_EQ(in.deviceType(), 34u);
  EXPECT_TRUE(in.channels.empty());
  in.channels.push_back(OXChannel(5));
  in.changed = 0;
  in.SetCountry(11);
  EXPECT_EQ(in.deviceType(), 32u);
  EXPECT_TRUE(in.channels.empty());
  EXPECT_EQ(in.changed, 1u);

  in.changed = 0;
  in.SetCountry(11);
  EXPECT_EQ(in.changed, 0u);

  // The looked-up code 0x02002A carries two values: 0x02 becomes the device type and 0x2A, 42, the
  // IR code set.
  EXPECT_TRUE(in.SetDevice("CABLEBOX", "Acme", false));
  EXPECT_EQ(in.deviceTypeKey(), "CABLEBOX");
  EXPECT_EQ(in.brand(), "Acme");
  EXPECT_EQ(in.deviceType(), 2u);
  EXPECT_EQ(in.irCodeSet(), 42u);
  EXPECT_TRUE(in.IsConfigured());

  // An unknown key is no failure: it is stored cut to 15 characters, with 255 and 9999 as the type
  // and code set. A null brand becomes an empty text.
  EXPECT_TRUE(in.SetDevice("SOMETHINGLONGERTHANFIFTEEN", nullptr, false));
  EXPECT_EQ(in.deviceTypeKey(), "SOMETHINGLONGER");
  EXPECT_EQ(in.deviceType(), 255u);
  EXPECT_EQ(in.irCodeSet(), 9999u);
  EXPECT_EQ(in.brand(), "");
  SetBoxConfigServices(nullptr);
}

BoxConfig Filled() {
  BoxConfig c;
  const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  c.boxId.Assign(id, 16);
  c.name = u"Den";
  c.sessionFlags = 5;
  c.ipAddress = 0x0A000005;
  c.lastConflictedIp = 0x0A000006;
  c.routerPort = 80;
  std::strcpy(c.upnpUri, "/igd");
  c.serverAddress = 0x01020304;
  c.remoteConfiguration = 1;
  c.wanAccess = 1;
  c.inputCount = 3;
  c.currentInput = 1;
  c.accounts[1].text = u"hello";
  c.inputs[2].descriptor[20] = 'X';
  c.inputs[2].country = 6;
  c.inputs[2].video[1] = 50;
  c.inputs[2].audio[0] = 70;
  c.inputs[2].lineup[130] = 1;
  c.inputs[2].channels.push_back(OXChannel(12));
  // The closing 0 is not counted, so the config ends up with two IR codes.
  const uint8_t codes[] = {3, 9, 0};
  c.SetIrCodes(codes, sizeof codes);
  auto block = Block(1, 2, 3);
  c.capabilities.Assign(block.data(), block.size());
  return c;
}

TEST(BoxConfigTest, DiffFindsEachPartAndCopyClearsIt) {
  BoxConfig empty;
  BoxConfig full = Filled();
  BoxConfigMask all(0x3000073F);
  BoxConfigMask d = full.Diff(empty, all);
  EXPECT_EQ(d.parts, kPartGeneral | kPartSessionFlags | kPartNetwork | kPartRouter | kPartServer |
                         kPartWanAccess | kPartInputSelection);
  EXPECT_EQ(d.accounts[0], 0);
  EXPECT_EQ(d.accounts[1], 1);
  EXPECT_EQ(d.inputs[2], kInputAll);
  EXPECT_EQ(d.inputs[1], 0);

  // The result names what was asked for and copied, not what differed, and the target records it
  // in its own mask.
  BoxConfigMask copied = empty.CopyFrom(full, all);
  EXPECT_EQ(copied, all);
  EXPECT_TRUE(full.Diff(empty, all).IsEmpty());
  EXPECT_EQ(empty.mask, all);
  EXPECT_EQ(empty.lastConflictedIp, 0x0A000006u);  // copied, never compared
  EXPECT_EQ(empty.irCodeCount, 2u);
  EXPECT_TRUE(empty.capabilities.Equals(full.capabilities));
  EXPECT_EQ(empty.inputs[2].channels.size(), 1u);

  // General copies everything but the session flags.
  BoxConfig g;
  g.CopyFrom(full, BoxConfigMask(kPartGeneral));
  EXPECT_EQ(g.sessionFlags, 0u);
  EXPECT_EQ(g.name, u"Den");
  // Comparing the general part does look at the session flags, so 0 against 5 still reports a
  // difference right after the copy.
  EXPECT_EQ(g.Diff(full, BoxConfigMask(kPartGeneral)).parts, kPartGeneral);

  // Channel lists differ by an entry's field, and by length.
  BoxConfig h = full;
  h.inputs[2].channels[0].enabled = 0;
  EXPECT_EQ(h.Diff(full, all).inputs[2], kInputChannels);
  h.inputs[2].channels.clear();
  EXPECT_EQ(h.Diff(full, all).inputs[2], kInputChannels);
  // Only what `which` selects is compared.
  EXPECT_TRUE(h.Diff(full, BoxConfigMask(kPartNetwork)).IsEmpty());
}

TEST(BoxConfigTest, ClearPasswordsAndTuning) {
  BoxConfig c = Filled();
  c.inputs[0].set_inputType(3);
  // The tuned channel is held both in this field and in descriptor byte 12; clearing has to reach
  // the two of them.
  c.inputs[0].inputChannel = 40;
  c.inputs[0].descriptor[12] = 40;
  c.inputs[0].country = 5;
  c.inputs[0].channels.push_back(OXChannel(4));
  c.ClearPasswordsAndTuning();
  EXPECT_TRUE(c.accounts[0].password.empty());
  EXPECT_EQ(c.inputs[0].inputChannel, 0u);
  EXPECT_EQ(c.inputs[0].descriptor[12], 0);
  EXPECT_EQ(c.inputs[0].country, 0u);
  EXPECT_TRUE(c.inputs[0].channels.empty());
  EXPECT_EQ(c.inputs[2].country, 0u);
  EXPECT_EQ(c.registerEnabled + c.pingEnabled + c.remoteConfiguration + c.wanAccess, 4u);
}

TEST(BoxConfigTest, AccountsAndChips) {
  EXPECT_EQ(AccountIndex(u"GUEST"), 1);
  EXPECT_EQ(AccountIndex(u"Admin"), 0);
  EXPECT_EQ(AccountIndex(u"root"), -1);
  EXPECT_EQ(AccountName(2), nullptr);
  EXPECT_EQ(AccountRadioValue(u"admin"), 1);
  // An unknown name gives 0, the same value as guest, so the radio value cannot tell the two
  // apart. Use AccountIndex, which returns -1, to detect an unknown name.
  EXPECT_EQ(AccountRadioValue(u"other"), 0);
  EXPECT_EQ(std::u16string(AccountNameOfRadio(0)), u"guest");
  BoxConfig c;
  c.irBlasterVersion = 5;
  EXPECT_EQ(c.GetIrChipName(), u"UEI");
  c.irBlasterVersion = 10;
  EXPECT_EQ(c.GetIrChipName(), u"ZILOG");
  // 7 lies between two versions that have a name and still gets an empty one, so the versions are
  // matched singly, not by range.
  c.irBlasterVersion = 7;
  EXPECT_EQ(c.GetIrChipName(), u"");
}

}  // namespace
}  // namespace ox
