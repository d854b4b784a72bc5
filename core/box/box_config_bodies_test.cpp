/*
 * Checks the conversions between configuration messages and the record, byte by byte. Replies are
 * built by hand with Reply and the Put helpers, passed to the Load methods and compared with the
 * fields and masks they fill. In the other direction a request buffer is created for a code,
 * filled by a Store method, and its body compared with a complete expected vector, so a stray byte
 * fails as well as a missing one. Message codes and lengths are written as plain numbers, which
 * makes a changed constant or table entry show up here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/box/box_config.h"
#include "core/box/box_message.h"

namespace ox {
namespace {

// A reply message: header with the code and length, then the body.
std::vector<uint8_t> Reply(uint32_t code, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> m(32, 0);
  // The same two leading bytes that a built request carries. The code goes to offset 4 and the
  // body length to offset 16 of the 32-byte header.
  m[0] = m[1] = 1;
  std::memcpy(&m[4], &code, 4);  // little-endian hosts only in these tests
  uint32_t len = static_cast<uint32_t>(body.size());
  std::memcpy(&m[16], &len, 4);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// Put16 and Put32 do no bounds check, so the vector must already have its full size.
void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }
void PutWide(std::vector<uint8_t>& b, size_t off, std::u16string_view s) {
  // Stops at the end of the vector instead of growing it, which lets a test place a text that the
  // body cuts off. No terminator is written, so the rest of the field has to be zero already.
  for (size_t i = 0; i < s.size() && off + 2 * i + 2 <= b.size(); ++i) Put16(b, off + 2 * i, s[i]);
}

std::vector<uint8_t> Body(const RequestBuffer& r) {
  return std::vector<uint8_t>(r.body().begin(), r.body().end());
}

TEST(ConfigBodiesTest, GeneralReply) {
  std::vector<uint8_t> b(118, 0);
  // Sixteen consecutive values from 0x10 to 0x1F, so a wrong offset or a swapped byte shows in the
  // formatted id.
  for (int i = 0; i < 16; ++i) b[4 + i] = static_cast<uint8_t>(0x10 + i);
  PutWide(b, 20, u"Living room");
  Put16(b, 84, 1), Put16(b, 86, 0), Put16(b, 88, 81);
  std::memcpy(&b[90], "2024-05-01XY", 12);  // byte 11 counts as 0
  const uint8_t mac[6] = {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(&b[102], mac, 6);
  Put16(b, 108, 2), Put16(b, 110, 3), Put16(b, 112, 4);
  b[114] = 10;
  b[115] = 0, b[116] = 0, b[117] = 2;
  BoxConfig c;
  BoxConfigMask m = c.LoadGeneral(Reply(109, b));
  EXPECT_EQ(m.parts, kPartGeneral);
  EXPECT_EQ(c.mask.parts, kPartGeneral);
  EXPECT_EQ(c.boxId.ToHexString(), u"10111213-1415-16171819-1A1B-1C1D1E1F");
  EXPECT_EQ(c.name, u"Living room");
  // Versions 1, 0 and 81 combine as (1 << 8 | 0) << 16 | 81, and 81 is 0x51.
  EXPECT_EQ(c.CombinedFirmwareVersion(), 0x01000051u);
  EXPECT_EQ(c.firmwareDate, "2024-05-01X");
  EXPECT_EQ(c.mac.FormatHex(u"", u':'), u"00:1A:2B:3C:4D:5E");
  EXPECT_EQ(c.hardwareVersion[2], 4);
  EXPECT_EQ(c.irBlasterVersion, 10);
  EXPECT_EQ(c.productSignature[2], 2);
}

TEST(ConfigBodiesTest, ShortRepliesAreRefused) {
  // Each length is one byte below what the code requires, so these cases pin the exact limits.
  struct Case {
    uint32_t code;
    size_t length;
  } cases[] = {{109, 117}, {111, 195}, {113, 23}, {115, 23}, {118, 3}, {129, 129},
               {143, 133}, {134, 0},   {131, 71}, {146, 11}, {162, 11}, {188, 128}, {138, 0}};
  for (const Case& k : cases) {
    BoxConfig c;
    // Filled with ones so that an input index in the body would be valid; the refusal can then
    // come from the length alone.
    std::vector<uint8_t> body(k.length, 1);
    // Without a known name the account reader would return an empty mask anyway and the case would
    // prove nothing about the length.
    if (k.code == 111 && k.length > 4) PutWide(body, 4, u"admin");
    EXPECT_TRUE(c.LoadReply(Reply(k.code, body)).IsEmpty()) << k.code;
    EXPECT_TRUE(c.mask.IsEmpty()) << k.code;
    // The full length is accepted.
    std::vector<uint8_t> full(RequiredReplyBody(k.code), 0);
    // An all-zero body is enough for the other codes, since index 0 is a valid input, but an
    // account reply needs a name that matches.
    if (k.code == 111) PutWide(full, 4, u"admin");
    EXPECT_FALSE(c.LoadReply(Reply(k.code, full)).IsEmpty()) << k.code;
  }
  // A header whose length claims more than was received reads only what came.
  BoxConfig c;
  auto m = Reply(113, std::vector<uint8_t>(24, 0));
  // Leaves 8 of the 24 body bytes that the header still claims. The second call has 31 bytes, one
  // less than a header.
  m.resize(40);
  EXPECT_TRUE(c.LoadNetwork(m).IsEmpty());
  EXPECT_TRUE(c.LoadNetwork(std::vector<uint8_t>(31, 0)).IsEmpty());
}

TEST(ConfigBodiesTest, AccountReplyKeepsTextNeverPassword) {
  std::vector<uint8_t> b(196, 0);
  // Upper case on purpose: the name still matches account 1, and the record keeps its own
  // spelling.
  PutWide(b, 4, u"GUEST");
  PutWide(b, 36, u"secret");
  PutWide(b, 68, u"the guest");
  BoxConfig c;
  BoxConfigMask m = c.LoadAccount(Reply(111, b));
  EXPECT_EQ(m.accounts[1], 1);
  EXPECT_EQ(m.accounts[0], 0);
  EXPECT_EQ(c.accounts[1].text, u"the guest");
  // The placeholder from Reset is still there, which shows that the password field of the reply
  // was passed over.
  EXPECT_EQ(c.accounts[1].password, u"Kw4$pT9zQe2Lx7");
  EXPECT_EQ(c.accounts[1].name, u"guest");

  PutWide(b, 4, u"root\0");
  EXPECT_TRUE(c.LoadAccount(Reply(111, b)).IsEmpty());
}

TEST(ConfigBodiesTest, NetworkServerRouterSelectionFlags) {
  BoxConfig c;
  std::vector<uint8_t> net(24, 0);
  Put32(net, 0, 3), Put32(net, 4, 0xC0A80014), Put32(net, 8, 0xFFFFFF00);
  Put32(net, 12, 0xC0A80001), Put16(net, 16, 5001), Put32(net, 20, 0xC0A80099);
  EXPECT_EQ(c.LoadNetwork(Reply(113, net)).parts, kPartNetwork);
  EXPECT_EQ(c.ipAddress, 0xC0A80014u);
  EXPECT_EQ(c.port, 5001u);
  EXPECT_EQ(c.lastConflictedIp, 0xC0A80099u);

  std::vector<uint8_t> srv(24, 0);
  Put32(srv, 0, 0x01020304), Put16(srv, 4, 8080);
  srv[6] = 1, srv[7] = 1, srv[8] = 0;
  Put32(srv, 12, 600), srv[16] = 1, Put32(srv, 20, 30);
  // A single server reply has to report both parts.
  EXPECT_EQ(c.LoadServer(Reply(115, srv)).parts, kPartServer | kPartWanAccess);
  EXPECT_EQ(c.serverPort, 8080u);
  EXPECT_EQ(c.wanAccess, 1u);
  EXPECT_EQ(c.registrationPeriod, 600u);
  EXPECT_EQ(c.pingPeriod, 30u);

  // No zero anywhere in the URI field, the worst case for its termination: 127 characters remain
  // and the last array element ends the string.
  std::vector<uint8_t> rt(136, 'u');
  Put32(rt, 0, 0x0A000001), Put16(rt, 4, 1900);
  EXPECT_EQ(c.LoadRouter(Reply(143, rt)).parts, kPartRouter);
  EXPECT_EQ(std::strlen(c.upnpUri), 127u);
  EXPECT_EQ(c.routerPort, 1900);

  std::vector<uint8_t> sel(130, 0);
  sel[128] = 3, sel[129] = 2;
  c.LoadInputSelection(Reply(129, sel));
  EXPECT_EQ(c.inputCount, 3u);
  EXPECT_EQ(c.currentInput, 2u);
  std::vector<uint8_t> fl(4, 0);
  Put32(fl, 0, 0xDEADBEEF);
  c.LoadSessionFlags(Reply(118, fl));
  EXPECT_EQ(c.sessionFlags, 0xDEADBEEFu);
}

TEST(ConfigBodiesTest, InputReplies) {
  BoxConfig c;
  // The non-zero filler makes it visible which descriptor bytes the reader clears (43 and 63) and
  // which it leaves alone (13).
  std::vector<uint8_t> in(72, 0x55);
  Put32(in, 0, 3), Put32(in, 4, 34);
  in[12] = 0x34;
  in[64] = 2;
  in[65] = 0x12;
  Put32(in, 68, 14);
  BoxConfigMask m = c.LoadInput(Reply(131, in));
  EXPECT_EQ(m.inputs[2], kInputDescriptor);
  // Low byte 0x34 from descriptor byte 12, high byte 0x12 from body byte 65.
  EXPECT_EQ(c.inputs[2].inputChannel, 0x1234u);
  EXPECT_EQ(c.inputs[2].descriptor[12], 0x34);
  EXPECT_EQ(c.inputs[2].descriptor[43], 0);
  EXPECT_EQ(c.inputs[2].descriptor[63], 0);
  EXPECT_EQ(c.inputs[2].descriptor[13], 0x55);
  EXPECT_EQ(c.inputs[2].country, 14u);
  Put32(in, 4, 32);  // not DVB-T: the high byte is not used
  c.LoadInput(Reply(131, in));
  // The same slot held 0x1234 before, so this also shows that the old high byte does not survive a
  // new reply.
  EXPECT_EQ(c.inputs[2].inputChannel, 0x34u);
  // The first index past the 32 slots.
  in[64] = 32;
  EXPECT_TRUE(c.LoadInput(Reply(131, in)).IsEmpty());

  std::vector<uint8_t> v(12, 0);
  v[0] = 1, Put32(v, 4, 15), v[8] = 10, v[9] = 20, v[10] = 30, v[11] = 40;
  EXPECT_EQ(c.LoadInputVideo(Reply(146, v)).inputs[1], kInputVideo);
  EXPECT_EQ(c.inputs[1].videoMask, 15u);
  EXPECT_EQ(c.inputs[1].video[3], 40);
  v[0] = 40;
  EXPECT_TRUE(c.LoadInputVideo(Reply(146, v)).IsEmpty());
  // Reuses the video body with a valid index again. The values at offset 8 are unchanged, hence
  // the 10 expected in audio[0].
  v[0] = 1, Put32(v, 4, 3);
  EXPECT_EQ(c.LoadInputAudio(Reply(162, v)).inputs[1], kInputAudio);
  EXPECT_EQ(c.inputs[1].audio[0], 10);

  std::vector<uint8_t> l(129, 0);
  // Body byte 26 corresponds to lineup[25], because the lineup starts at body byte 1.
  l[0] = 1, l[1] = 0, l[26] = '9';
  EXPECT_EQ(c.LoadInputLineup(Reply(188, l)).inputs[1], kInputLineup);
  EXPECT_EQ(c.inputs[1].lineup[25], 0);  // not stored: no data flag
  l[1] = 1;
  c.LoadInputLineup(Reply(188, l));
  EXPECT_EQ(c.inputs[1].lineup[0], 1);
  EXPECT_EQ(c.inputs[1].lineup[25], '9');

  std::vector<uint8_t> ir(256, 0);
  // The leading 255 is outside the list. The codes are 3, 255 and 7, and the zero after them ends
  // the list.
  ir[0] = 255, ir[1] = 3, ir[2] = 255, ir[3] = 7;
  EXPECT_EQ(c.LoadIrCodes(Reply(134, ir)).parts, kPartIrCodes);
  EXPECT_EQ(c.irCodeCount, 3u);
  EXPECT_EQ(c.irCodes[3] + c.irCodes[7], 2);
  // A list that runs to the end of a short body stops there.
  std::vector<uint8_t> ir2 = {0, 1, 2, 3};
  c.LoadIrCodes(Reply(134, ir2));
  // No zero ends this list, so the received length has to. The count is 3 again and not 6, as a
  // new list replaces the former one.
  EXPECT_EQ(c.irCodeCount, 3u);
}

TEST(ConfigBodiesTest, ChannelEntries) {
  BoxConfig c;
  // Short form: 87 bytes.
  std::vector<uint8_t> e(87, 0x77);
  // One byte below the 88 of the long form. Everything else is 0x77, so equality with
  // OXChannel(21) shows that only the number was taken from the body.
  Put16(e, 0, 21);
  e[52] = 1;
  EXPECT_EQ(c.AddInputChannel(Reply(101, e)).inputs[1], kInputChannels);
  ASSERT_EQ(c.inputs[1].channels.size(), 1u);
  EXPECT_EQ(c.inputs[1].channels[0], OXChannel(21));

  // Kind 2 with a wide name cut by the end of the body.
  std::vector<uint8_t> w(100, 0);
  Put16(w, 0, 7), Put32(w, 8, 2);
  float f = 474.5f;
  std::memcpy(&w[12], &f, 4);
  Put16(w, 16, 0x4242);
  // The values 3 and 2 at this offset both lead to the wide name at 56, while the last entry, with
  // 0, gets the narrow name at 20.
  w[18] = 3;
  w[52] = 1;
  PutWide(w, 56, u"News channel long name");
  c.AddInputChannel(Reply(101, w));
  ASSERT_EQ(c.inputs[1].channels.size(), 2u);
  const OXChannel& ch = c.inputs[1].channels[1];
  EXPECT_EQ(ch.kind, 2u);
  EXPECT_EQ(ch.value, 474.5f);
  EXPECT_EQ(ch.extra, 0x4242u);
  EXPECT_EQ(ch.flag, 1);
  EXPECT_EQ(ch.name, u"News channel long name");  // units 56..99: all 22 fit
  // Still appended, but as a short entry, so the kind 2 at offset 8 no longer counts.
  w.resize(70);
  c.AddInputChannel(Reply(101, w));  // 70 < 88: short form
  std::vector<uint8_t> w2(100, 0);
  Put16(w2, 0, 8), Put32(w2, 8, 2), w2[18] = 2, w2[52] = 1;
  // From offset 56 to the end of 100 bytes there is room for 44 / 2 = 22 units, so the alphabet
  // stops at V.
  PutWide(w2, 56, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  c.AddInputChannel(Reply(101, w2));
  EXPECT_EQ(c.inputs[1].channels.back().name, u"ABCDEFGHIJKLMNOPQRSTUV");

  // Narrow name, and a kind that carries a frequency only.
  std::vector<uint8_t> n(88, 0);
  // Copies four bytes to include the terminating zero.
  Put16(n, 0, 9), Put32(n, 8, 2), std::memcpy(&n[20], "BBC", 4), n[52] = 0;
  c.AddInputChannel(Reply(101, n));
  EXPECT_EQ(c.inputs[0].channels.back().name, u"BBC");
  Put32(n, 8, 3);
  EXPECT_TRUE(c.AddInputChannel(Reply(101, n)).IsEmpty());
  // The kind is accepted again, so the refusal is due to index 32. The call after it has 52 bytes,
  // and the index would be byte 52.
  Put32(n, 8, 1), n[52] = 32;
  EXPECT_TRUE(c.AddInputChannel(Reply(101, n)).IsEmpty());
  EXPECT_TRUE(c.AddInputChannel(Reply(101, std::vector<uint8_t>(52, 0))).IsEmpty());
}

TEST(ConfigBodiesTest, DefaultCapabilities) {
  BoxConfig c;
  EXPECT_EQ(c.LoadDefaultCapabilities().parts, kPartCapabilities);
  // 32 header bytes plus 56 body bytes; the header is part of the stored block.
  ASSERT_EQ(c.capabilities.size(), 88u);
  std::vector<uint8_t> expect = {1, 1, 0, 0, 172, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(c.capabilities.data(), c.capabilities.data() + 8), expect);
  EXPECT_EQ(ReadU32(std::span(c.capabilities.data(), 88), 16), 56u);
  // The third word of the body, read past the 32-byte header.
  EXPECT_EQ(ReadU32(std::span(c.capabilities.data(), 88), 32 + 8), 0x40108442u);
  EXPECT_FALSE(c.HasCapability(1));
  EXPECT_TRUE(c.HasCapability(11));
}

TEST(ConfigBodiesTest, WriteBodiesByteExact) {
  BoxConfig c;
  c.name = u"Den";
  c.accounts[0].password = u"pw";
  c.accounts[0].text = u"t";
  c.ipType = 3, c.ipAddress = 0x01020304, c.subnetMask = 0xFFFF0000, c.gateway = 0x01020301;
  c.port = 5001;
  c.serverAddress = 0x0A0B0C0D, c.serverPort = 80, c.registerEnabled = 1;
  c.remoteConfiguration = 1, c.registrationPeriod = 0x100, c.pingEnabled = 1, c.pingPeriod = 9;
  // Neither 0 nor 1, to show that the request carries a plain 1.
  c.wanAccess = 5;
  c.currentInput = 2, c.inputCount = 3;
  c.routerAddress = 0xC0A80001, c.routerPort = 1900;
  std::strcpy(c.upnpUri, "/u");

  auto r = RequestBuffer::ForCode(110);
  ASSERT_TRUE(c.StoreGeneral(r.body()));
  std::vector<uint8_t> g(120, 0);
  g[0] = 1, PutWide(g, 20, u"Den");
  EXPECT_EQ(Body(r), g);

  r = RequestBuffer::ForCode(112);
  ASSERT_TRUE(c.StoreAccount(0, r.body()));
  std::vector<uint8_t> a(200, 0);
  // The name was not set in this test; it comes from the defaults that Reset gives account 0.
  a[0] = 1, PutWide(a, 4, u"admin"), PutWide(a, 36, u"pw"), PutWide(a, 68, u"t");
  EXPECT_EQ(Body(r), a);
  // Reads the name back from the finished request, so writer and lookup must agree on offset 4.
  EXPECT_EQ(AccountIndexOfMessage(r.bytes()), 0);

  r = RequestBuffer::ForCode(114);
  ASSERT_TRUE(c.StoreNetwork(r.body()));
  // Addresses appear with their least significant byte first: 0x01020304 becomes 4, 3, 2, 1. Port
  // 5001 is 0x1389, hence 0x89, 0x13.
  std::vector<uint8_t> n = {3, 0, 0, 0, 3, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0xFF, 0xFF,
                            1, 3, 2, 1, 0x89, 0x13, 0, 0};
  EXPECT_EQ(Body(r), n);

  r = RequestBuffer::ForCode(192);
  ASSERT_TRUE(c.StoreNetworkMtu(1400, r.body()));
  std::vector<uint8_t> mtu(48, 0);
  std::copy(n.begin(), n.end(), mtu.begin());
  // Apart from the first byte, 7 instead of 3, the start equals the plain network body; the MTU
  // follows at 32.
  mtu[0] = 7, Put16(mtu, 32, 1400);
  EXPECT_EQ(Body(r), mtu);

  r = RequestBuffer::ForCode(116);
  ASSERT_TRUE(c.StoreServer(r.body()));
  std::vector<uint8_t> s(32, 0);
  s[0] = 0x7F, Put32(s, 4, 0x0A0B0C0D), Put16(s, 8, 80), s[10] = 1, s[11] = 1;
  Put32(s, 12, 0x100), s[16] = 1, Put32(s, 20, 9);
  EXPECT_EQ(Body(r), s);

  r = RequestBuffer::ForCode(117);
  ASSERT_TRUE(c.StoreWanAccess(r.body()));
  EXPECT_EQ(Body(r), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
  r = RequestBuffer::ForCode(133);
  ASSERT_TRUE(c.StoreInputSelection(r.body()));
  EXPECT_EQ(Body(r), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));

  r = RequestBuffer::ForCode(144);
  ASSERT_TRUE(c.StoreRouter(r.body()));
  std::vector<uint8_t> rt(136, 0);
  Put32(rt, 0, 0xC0A80001), Put16(rt, 4, 1900), rt[6] = '/', rt[7] = 'u';
  EXPECT_EQ(Body(r), rt);

  // Header of a built request.
  EXPECT_EQ(r.size(), 32u + 136u);
  EXPECT_EQ(r.data()[0], 1);
  EXPECT_EQ(r.data()[1], 1);
  EXPECT_EQ(r.code(), 144u);
  EXPECT_EQ(ReadU32(r.bytes(), 16), 136u);

  // Too small a body is refused.
  std::vector<uint8_t> small(10);
  EXPECT_FALSE(c.StoreGeneral(small));
}

TEST(ConfigBodiesTest, AccountPasswordIsNeverCut) {
  BoxConfig c;
  c.accounts[1].password = u"0123456789ABCDEF";  // 16 characters
  auto r = RequestBuffer::ForCode(112);
  EXPECT_FALSE(c.StoreAccount(1, r.body()));
  c.accounts[1].password = u"0123456789ABCDE";
  EXPECT_TRUE(c.StoreAccount(1, r.body()));
  // Reading all 16 units returns 15 characters, so the terminator fits behind the longest password
  // accepted.
  EXPECT_EQ(ReadUtf16Field(r.body(), 36, 16), u"0123456789ABCDE");
  EXPECT_FALSE(c.StoreAccount(2, r.body()));
}

TEST(ConfigBodiesTest, InputWriteBodies) {
  BoxConfig c;
  c.inputCount = 3;
  InputSlot& in = c.inputs[1];
  // Every byte differs from its neighbours and none is zero, so a shifted copy or a byte that was
  // left out is noticed.
  for (size_t i = 0; i < 64; ++i) in.descriptor[i] = static_cast<uint8_t>(i + 1);
  in.country = 11;
  in.videoMask = 0xF0000, in.video[0] = 50;
  in.audio[0] = 80, in.audio[3] = 9;
  // Index 127 is the last lineup byte on the wire and lands at body byte 128; the 0xDD behind it
  // must not appear.
  in.lineup[0] = 1, in.lineup[127] = 0xEE, in.lineup[128] = 0xDD;

  auto r = RequestBuffer::ForCode(130);
  ASSERT_TRUE(c.StoreInput(1, r.body()));
  std::vector<uint8_t> d(72, 0);
  for (size_t i = 0; i < 64; ++i) d[i] = static_cast<uint8_t>(i + 1);
  d[13] = 0, d[64] = 1, Put32(d, 68, 11);
  EXPECT_EQ(Body(r), d);

  r = RequestBuffer::ForCode(145);
  ASSERT_TRUE(c.StoreInputVideo(1, r.body()));
  EXPECT_EQ(Body(r), (std::vector<uint8_t>{1, 0, 0, 0, 0x0F, 0, 0x0F, 0, 50, 0, 0, 0, 0, 0, 0, 0}));
  r = RequestBuffer::ForCode(161);
  ASSERT_TRUE(c.StoreInputAudio(1, r.body()));
  std::vector<uint8_t> au(24, 0);
  // The audio mask was never set, so the 3 consists only of the bits the writer adds.
  au[0] = 1, au[4] = 3, au[8] = 80, au[11] = 9;
  EXPECT_EQ(Body(r), au);
  r = RequestBuffer::ForCode(187);
  ASSERT_TRUE(c.StoreInputLineup(1, r.body()));
  std::vector<uint8_t> lu(136, 0);
  lu[0] = 1, lu[1] = 1, lu[128] = 0xEE;
  EXPECT_EQ(Body(r), lu);

  // The index is written as given; the slot resolves like GetInput.
  c.currentInput = 1;
  r = RequestBuffer::ForCode(130);
  // The slot comes from currentInput, which is 1, so the body starts with that slot's first
  // descriptor byte.
  ASSERT_TRUE(c.StoreInput(-1, r.body()));
  EXPECT_EQ(r.body()[64], 255);
  EXPECT_EQ(r.body()[0], 1);
}

TEST(ConfigBodiesTest, ChannelListMask) {
  BoxConfig c;
  c.inputCount = 1;
  OXChannel disabled(9);
  disabled.enabled = 0;
  // Channel 9 is disabled and 900 lies beyond the mask, so neither sets a bit nor counts as the
  // last channel, although 900 ends the list.
  c.inputs[0].channels = {OXChannel(5), disabled, OXChannel(12), OXChannel(900)};
  auto r = RequestBuffer::ForCode(138);
  ASSERT_TRUE(c.StoreInputChannels(0, r.body()));
  std::vector<uint8_t> expect(256, 0);
  expect[1] = 2, expect[2] = 0x20, expect[3] = 0x10, Put16(expect, 104, 12);
  EXPECT_EQ(Body(r), expect);

  c.inputs[0].channels = {disabled};
  r = RequestBuffer::ForCode(138);
  // A list with nothing to send is still a valid request: an empty mask and 0 as the last channel.
  ASSERT_TRUE(c.StoreInputChannels(0, r.body()));
  std::vector<uint8_t> none(256, 0);
  none[1] = 2;
  EXPECT_EQ(Body(r), none);
}

TEST(ConfigBodiesTest, RequestTable) {
  // Lengths of request bodies, not of replies: code 109 is requested with an empty body although
  // its reply needs 118 bytes. The -1 for 101 stands for a code that has no request.
  struct Case {
    uint32_t code;
    int length;
  } cases[] = {{105, 16}, {106, 176}, {109, 0}, {110, 120}, {111, 32}, {112, 200}, {114, 24},
               {116, 32}, {117, 8},   {126, 8}, {131, 72},  {134, 256}, {135, 480}, {137, 16},
               {138, 256}, {144, 136}, {147, 72}, {166, 96}, {172, 0},   {175, 16},  {179, 40},
               {181, 160}, {187, 136}, {188, 8}, {192, 48},  {196, 80},  {101, -1}};
  for (const Case& k : cases) EXPECT_EQ(RequestBodyLength(k.code), k.length) << k.code;
}

}  // namespace
}  // namespace ox
