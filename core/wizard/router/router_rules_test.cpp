/*
 * Runs the router rules on values built in memory, so no library file, settings or network are
 * needed. PeImage builds a small image, and Machine passes it to ReadPeMachine through a reader
 * that keeps to the vector's bounds. The tests share no state and may run in any order. Limits are
 * tried from both sides, so a loosened or tightened rule shows up as a failure.
 */
#include "core/wizard/router/router_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ox::router {
namespace {

TEST(RouterRulesTest, LibraryResultsAsThePageSeesThem) {
  struct Case {
    const char* what;
    HResult got;
    uint32_t want;
  } cases[] = {
      {"detect 0, no user", DetectRouterResult(0, false), 0x81370006u},
      {"detect 0, user", DetectRouterResult(0, true), 0x8137138Bu},
      {"detect 21", DetectRouterResult(21, false), 0x81370015u},
      {"detect 21 with user", DetectRouterResult(21, true), 0x81370015u},
      {"detect 1", DetectRouterResult(1, false), 0u},
      {"detect -1", DetectRouterResult(-1, true), 0u},
      {"upnp 0", SwitchUpnpResult(0), 0u},
      {"upnp 7", SwitchUpnpResult(7), 0x81370007u},
      {"port 0", OpenPortResult(0), 0u},
      {"port 100", OpenPortResult(100), 0x01370064u},
      {"port 3", OpenPortResult(3), 0x81370003u},
  };
  for (const Case& c : cases) EXPECT_EQ(uint32_t(c.got), c.want) << c.what;
  // 33 is 0x21: bit 5 set, bit 4 clear, and 1 in the low four bits.
  const OpenPortFlags flags = SplitOpenPortFlags(33);
  EXPECT_FALSE(flags.bit4);
  EXPECT_TRUE(flags.bit5);
  EXPECT_EQ(flags.number, 1);
}

// lfanew must be at least 0x40, or the signature would overwrite the offset field at 0x3C to 0x3F.
// The 24 bytes after it hold the signature and a 20-byte file header, of which just the machine is
// filled in. Copying lfanew as it lies in memory relies on a little-endian host.
std::vector<uint8_t> PeImage(uint32_t lfanew, uint16_t machine) {
  std::vector<uint8_t> image(lfanew + 24, 0);
  image[0] = 'M';
  image[1] = 'Z';
  std::memcpy(&image[0x3C], &lfanew, 4);
  std::memcpy(&image[lfanew], "PE\0\0", 4);
  image[lfanew + 4] = uint8_t(machine);
  image[lfanew + 5] = uint8_t(machine >> 8);
  return image;
}

bool Machine(const std::vector<uint8_t>& file, uint16_t* machine) {
  return ReadPeMachine(
      [&](uint32_t offset, void* out, uint32_t size) {
        // The first test keeps the subtraction from going below zero; adding offset and size
        // instead could wrap.
        if (offset > file.size() || file.size() - offset < size) return false;
        std::memcpy(out, file.data() + offset, size);
        return true;
      },
      machine);
}

TEST(RouterRulesTest, MachineFieldOfALibraryFile) {
  uint16_t machine = 0;
  ASSERT_TRUE(Machine(PeImage(0x80, 0x8664), &machine));
  EXPECT_EQ(machine, kMachineX64);
  // Other machines are read successfully too: ReadPeMachine reports the value, and choosing x64 is
  // up to its caller.
  ASSERT_TRUE(Machine(PeImage(0x100, 0x014C), &machine));
  EXPECT_EQ(machine, 0x014C);
  ASSERT_TRUE(Machine(PeImage(0x40, 0xAA64), &machine));
  EXPECT_EQ(machine, 0xAA64);

  std::vector<uint8_t> noMz = PeImage(0x80, 0x8664);
  noMz[0] = 'Z';
  EXPECT_FALSE(Machine(noMz, &machine));
  std::vector<uint8_t> noPe = PeImage(0x80, 0x8664);
  noPe[0x81] = 'X';
  EXPECT_FALSE(Machine(noPe, &machine));
  // e_lfanew beyond the file, or so large the offset would wrap.
  std::vector<uint8_t> far = PeImage(0x80, 0x8664);
  // The image is 0x80 + 24 = 152 bytes long, so this offset passes the wrap test and is refused by
  // the reader.
  uint32_t beyond = 0x10000;
  std::memcpy(&far[0x3C], &beyond, 4);
  EXPECT_FALSE(Machine(far, &machine));
  // Above 0xFFFFFFF9, so ReadPeMachine gives up before it asks the reader.
  uint32_t wrap = 0xFFFFFFFE;
  std::memcpy(&far[0x3C], &wrap, 4);
  EXPECT_FALSE(Machine(far, &machine));
  // Passes the "MZ" test and fails on the read at 0x3C.
  EXPECT_FALSE(Machine(std::vector<uint8_t>{'M', 'Z'}, &machine));
  EXPECT_FALSE(Machine({}, &machine));
}

TEST(RouterRulesTest, OnlyPlainKeysComeFromAnUpdateDescription) {
  for (const char16_t* key : {u"UpdateURL", u"AlwaysDownload", u"a", u"Router.Kit_2-x", u"0"}) {
    EXPECT_TRUE(IsPlainIniKey(key)) << std::string(key, key + std::char_traits<char16_t>::length(key));
  }
  // Apart from the empty key, each of these holds a character outside the plain set; dots alone
  // would pass, so the first fails by its backslash.
  for (const char16_t* key : {u"", u"..\\OXCore.ini", u"a/b", u"C:x", u"[RouterKitTrust]", u"two words",
                              u"key=value", u"tab\tkey", u"\u00e9t\u00e9", u"semi;colon", u"new\nline"}) {
    EXPECT_FALSE(IsPlainIniKey(key)) << std::string(key, key + std::char_traits<char16_t>::length(key));
  }
  EXPECT_TRUE(IsPlainIniKey(std::u16string(255, u'k')));
  EXPECT_FALSE(IsPlainIniKey(std::u16string(256, u'k')));
}

TEST(RouterRulesTest, OnlyAbsoluteWebAddressesAreFetched) {
  for (const char16_t* url : {u"http://127.0.0.1:8080/RouterKit.DLL", u"HTTPS://update.example/x?y=1",
                              u"http://host", u"http://user@host/p"}) {
    EXPECT_TRUE(IsAbsoluteWebUrl(url));
  }
  for (const char16_t* url : {u"", u"ftp://host/RouterKit.DLL", u"file:///C:/x.dll", u"\\\\server\\share\\x.dll",
                              u"C:\\Windows\\x.dll", u"RouterKit.DLL", u"../RouterKit.DLL", u"http://",
                              u"http:///path", u"https://:80/x", u"http://host/a b", u"http://user@/x",
                              u"http:\\\\host\\x", u"//host/x", u"http://host/\r\nx"}) {
    EXPECT_FALSE(IsAbsoluteWebUrl(url));
  }
}

TEST(RouterRulesTest, DigestListsMatchWholeEntriesInAnyCase) {
  uint8_t digest[32];
  // Gives A0, A9, B2 and so on, wrapping past FF to 03 at i = 11; the letters among the digits
  // make the case tests count.
  for (int i = 0; i < 32; ++i) digest[i] = uint8_t(i * 9 + 0xA0);
  std::u16string hex;
  for (uint8_t b : digest) {
    const char16_t* digits = u"0123456789ABCDEF";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  std::u16string lower = hex;
  for (char16_t& c : lower) c = (c >= u'A' && c <= u'F') ? char16_t(c + 32) : c;
  std::u16string colons;
  for (size_t i = 0; i < hex.size(); i += 2) colons += (i ? u":" : u"") + hex.substr(i, 2);

  EXPECT_TRUE(DigestListHas(hex, digest, 32));
  EXPECT_TRUE(DigestListHas(u"00, " + lower + u" ;ff", digest, 32));
  EXPECT_TRUE(DigestListHas(colons, digest, 32));
  EXPECT_FALSE(DigestListHas(u"", digest, 32));
  // 62 digits are 31 matching bytes: a correct beginning is not enough.
  EXPECT_FALSE(DigestListHas(hex.substr(0, 62), digest, 32));
  EXPECT_FALSE(DigestListHas(hex + u"00", digest, 32));
  EXPECT_FALSE(DigestListHas(u"x" + hex, digest, 32));
  std::u16string other = hex;
  // The last byte is 0xB7, so its final '7' becomes '0' and one wrong nibble must refuse the
  // entry.
  other[63] = other[63] == u'0' ? u'1' : u'0';
  EXPECT_FALSE(DigestListHas(other, digest, 32));
  // A thumbprint of another length is compared with its own size.
  EXPECT_TRUE(DigestListHas(hex.substr(0, 40), digest, 20));
  // The first 40 digits match the 20 bytes, and the 41st makes the entry too long.
  EXPECT_FALSE(DigestListHas(hex, digest, 20));
}

}  // namespace
}  // namespace ox::router
